#include "pdf/pdf.hpp"

#include "lib/text_fns.hpp"
#include "lib/tree_writer.hpp"
#include "pdf/file/file.hpp"
#include "pdf/form/form.hpp"

namespace pdf {

using lib::Result;

std::string join_limited(const std::vector<std::string>& items) {
    std::string out;
    std::size_t shown = std::min<std::size_t>(items.size(), 20);
    for (std::size_t k = 0; k < shown; ++k) {
        if (k) out += ", ";
        out += items[k];
    }
    if (items.size() > 20) return fmt::format("{} \u2026 (+{} more)", out, items.size() - 20);
    return out;
}

namespace {

lib::Status list_fields(const PdfForm& form, lib::TreeWriter& writer, std::size_t first, std::size_t last) {
    std::size_t n = form.fields.size();
    for (std::size_t i = first; i < last; ++i) {
        std::string ref = fmt::format("f{}:f{}", i + 1, n);
        // Once a line is left out every later one is only counted, and never read.
        if (writer.omitted() > 0) {
            writer.omit(ref);
            continue;
        }
        std::string line = QP_TRY(form::field_line(form, i));
        writer.push(line, ref);
    }
    return {};
}

}  // namespace

Result<std::string> see(std::string_view bytes, const std::string& display_name, const lib::SeeOptions& options) {
    PdfDocument doc = QP_TRY(file::open(bytes));
    PdfForm form = QP_TRY(form::load_form(doc));
    std::size_t n = form.fields.size();
    lib::TreeWriter writer(options);
    if (options.ref) {
        auto parsed = form::parse_field_range(form, *options.ref);
        // Only '.' parts a field name, so a name may hold a ':' and the
        // listing shows it bare, as a name to see or fill by: a ref that is
        // no range but names a field is that field.
        std::optional<std::size_t> named;
        if (!parsed)
            if (auto i = form::find_field(form, *options.ref)) named = *i;
        if (!parsed && !named) return lib::Failure{std::move(parsed).error()};
        if (parsed && *parsed) {
            QP_CHECK(list_fields(form, writer, (*parsed)->first, (*parsed)->second));
        } else {
            std::size_t i = named ? *named : QP_TRY(form::find_field(form, *options.ref));
            std::string line = QP_TRY(form::field_line(form, i));
            std::string detail = QP_TRY(form::describe_field(form, i));
            writer.push_always(line);
            writer.push_always(detail);
        }
        return lib::TreeWriter::finish(std::move(writer), display_name);
    }
    auto pages = form::page_count(form);
    std::string page_text = pages ? lib::count_noun(*pages, "page") : std::string("unknown page count");
    writer.push_always(fmt::format("{} pdf {}, {}", display_name, page_text, lib::count_noun(n, "form field")));
    QP_CHECK(list_fields(form, writer, 0, n));
    return lib::TreeWriter::finish(std::move(writer), display_name);
}

}  // namespace pdf
