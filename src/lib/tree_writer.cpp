#include "lib/tree_writer.hpp"

#include <fmt/format.h>

namespace lib {

bool TreeWriter::push(std::string_view line, std::optional<std::string_view> ref) {
    // out + line + LF <= limit, written so that no sum can wrap around.
    std::uint64_t have = out_.size();
    std::uint64_t need = line.size();
    if (omitted_ == 0 && have <= limit_ && need < limit_ - have) {
        out_ += line;
        out_ += '\n';
        return true;
    }
    omit(ref);
    return false;
}

void TreeWriter::push_always(std::string_view line) {
    out_ += line;
    out_ += '\n';
}

void TreeWriter::omit(std::optional<std::string_view> ref) {
    ++omitted_;
    if (!first_omitted_ref_ && ref) first_omitted_ref_.emplace(*ref);
}

std::string TreeWriter::finish(TreeWriter writer, std::string_view display_name) {
    std::string out = std::move(writer.out_);
    if (writer.omitted_ > 0) {
        std::string hint = writer.first_omitted_ref_
                               ? fmt::format("see {} {} or --full", display_name,
                                             *writer.first_omitted_ref_)
                               : std::string("--full");
        fmt::format_to(std::back_inserter(out), "\xE2\x80\xA6 +{} more; {}\n", writer.omitted_,
                       hint);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace lib
