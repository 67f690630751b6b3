#include "lib/tree_writer.hpp"

#include <fmt/format.h>

namespace lib {

void TreeWriter::push_always(std::string_view line) {
    out_ += line;
    out_ += '\n';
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
