#include <unordered_map>

#include "lib/text_fns.hpp"
#include "pdf/form/change.hpp"
#include "pdf/pdf.hpp"
#include "pdf/update/update.hpp"
#include "pdf/verify.hpp"

namespace pdf {

using lib::fail;
using lib::Result;
using lib::Status;

Status verify_update(std::string_view old_bytes, std::string_view new_bytes, const PdfForm& old_form,
                     const ChangeMap& changes) {
    // An update appended in place shares the old bytes' memory: nothing to compare.
    bool shared = new_bytes.data() == old_bytes.data();
    if (new_bytes.size() < old_bytes.size() || (!shared && new_bytes.substr(0, old_bytes.size()) != old_bytes))
        return fail("internal error: the update does not keep the original bytes");
    // In place, the old document has read the sections the update chains to.
    auto doc = shared && old_form.document ? file::open(new_bytes, *old_form.document) : file::open(new_bytes);
    if (!doc) return fail(std::move(doc.error()).context("internal error: the updated PDF does not parse"));
    auto form = form::load_form(*doc);
    if (!form) return fail(std::move(form.error()).context("internal error: the updated form does not parse"));
    if (form->fields.size() != old_form.fields.size())
        return fail("internal error: the update changed the number of fields");
    for (std::size_t i = 0; i < old_form.fields.size(); ++i) {
        if (form->fields[i].full_name != old_form.fields[i].full_name)
            return fail("internal error: the update renamed f{}", i + 1);
        std::string expected;
        if (auto it = changes.find(i); it != changes.end()) expected = form::change_text(it->second);
        else expected = QP_TRY(form::value_text(old_form, old_form.fields[i]));
        std::string actual = QP_TRY(form::value_text(*form, form->fields[i]));
        if (actual != expected)
            return fail("internal error: f{} reads back as {} instead of {}", i + 1,
                        lib::escape_controls(lib::quote_cut(actual, 40)),
                        lib::escape_controls(lib::quote_cut(expected, 40)));
    }
    return {};
}

Result<pdf::PdfEditResult> plan(std::string_view bytes, const std::vector<script::Op>& ops) {
    // A small room: most updates fit, and a larger one is appended to a copy.
    std::string file;
    file.reserve(bytes.size() + 65536);
    file.append(bytes);
    return plan_owned(std::move(file), ops);
}

Result<pdf::PdfEditResult> plan_owned(std::string file, const std::vector<script::Op>& ops) {
    // Every view into the file below is of its bytes as read; the update is
    // appended after them only once it is written.
    const std::string_view bytes(file);
    auto label = [&](std::size_t n) { return script::op_label(n, ops[n].source); };
    for (std::size_t n = 0; n < ops.size(); ++n) {
        const std::string& verb = ops[n].verb;
        if (verb == "set" || verb == "clear") continue;
        if (verb == "sub" || verb == "style" || verb == "insert" || verb == "delete" || verb == "replace")
            return fail("{}: PDF page text editing is not supported; only form fields. Use set <field> '<value>' or "
                        "clear <field>",
                        label(n));
        return fail("{}: unknown verb '{}' for pdf; use set, clear", label(n), lib::escape_controls(verb));
    }
    PdfDocument doc = QP_TRY(file::open(bytes));
    PdfForm form = QP_TRY(form::load_form(doc));
    if (form.fields.empty())
        return fail("this PDF has no form fields to fill; quirepad edits form fields only, not page text");
    QP_CHECK(form::check_document(form));
    if (doc.size >= update::MAX_OBJECT)
        return fail("PDF's /Size is {}; quirepad only edits files whose object numbers stay below {}", doc.size,
                    update::MAX_OBJECT);

    ChangeMap changes;
    std::vector<std::size_t> order;
    for (std::size_t n = 0; n < ops.size(); ++n) {
        const script::Op& op = ops[n];
        auto one = [&]() -> Result<std::pair<std::size_t, FieldChange>> {
            bool set = op.verb == "set";
            if (set && op.args.size() != 2) return fail("usage: set <field> <value>");
            if (!set && op.args.size() != 1) return fail("usage: clear <field>");
            std::size_t index = QP_TRY(form::find_field(form, op.args[0].text));
            // A field named twice, by ref and by name or alike, would keep
            // only the last value without a word about the first.
            if (changes.contains(index))
                return fail("f{} '{}' is already set earlier in this call", index + 1,
                            lib::escape_controls(form.fields[index].full_name));
            FieldChange change = set ? QP_TRY(form::plan_set(form, index, op.args[1].text))
                                     : QP_TRY(form::plan_clear(form, index));
            return std::make_pair(index, std::move(change));
        };
        auto r = one();
        if (!r) return fail(std::move(r.error()).context(label(n)));
        auto [index, change] = std::move(*r);
        order.push_back(index);
        changes.emplace(index, std::move(change));
    }

    EditPlan edit_plan;
    edit_plan.next_number = doc.size;
    std::vector<std::string> lines, dropped;
    for (std::size_t index : order) {
        const FieldChange& change = changes.at(index);
        bool was_dropped = QP_TRY(form::apply_change(form, index, change, edit_plan));
        if (was_dropped) dropped.push_back(fmt::format("f{}", index + 1));
        std::string shown;
        if (std::holds_alternative<FieldChange::Check>(change.v)) shown = form::change_text(change);
        else if (auto* r = std::get_if<FieldChange::Radio>(&change.v); r && !r->state) shown = "off";
        else shown = lib::escape_controls(lib::quote_cut(form::change_text(change), 60));
        lines.push_back(fmt::format("~ f{} {}", index + 1, shown));
    }
    if (!dropped.empty()) {
        form::set_need_appearances(form, edit_plan);
        lines.push_back(fmt::format("· {}: no appearance could be built from the PDF's own font, so the stored one "
                                    "was dropped; NeedAppearances is set and viewers redraw the field from its value",
                                    join_limited(dropped)));
    }
    std::string update = QP_TRY(update::write_update(std::move(edit_plan), doc));
    if (file.capacity() - file.size() >= update.size()) {
        // Within the capacity the bytes as read stay where they are, so the
        // document and form that view them stay valid for the read-back.
        file.append(update);
        QP_CHECK(verify_update(bytes, file, form, changes));
        return pdf::PdfEditResult{std::move(lines), std::move(file)};
    }
    std::string new_file;
    new_file.reserve(file.size() + update.size());
    new_file.append(file);
    new_file.append(update);
    QP_CHECK(verify_update(bytes, new_file, form, changes));
    return pdf::PdfEditResult{std::move(lines), std::move(new_file)};
}

}  // namespace pdf
