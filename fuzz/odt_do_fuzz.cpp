// The OpenDocument text do planner on arbitrary content.xml bytes and ops: the
// input is the ops text, a NUL byte, then content.xml. A fixed styles.xml
// gives the style ops their choices. A plan that succeeds must leave a
// content.xml that builds a model again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "odt/plan.hpp"
#include "script/ops.hpp"

namespace {

constexpr std::string_view STYLES =
    R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"><office:styles>)"
    R"(<style:style style:name="Standard" style:family="paragraph"/>)"
    R"(<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>)"
    R"(<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:default-outline-level="2"/>)"
    R"(</office:styles></office:document-styles>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    lib::Result<std::vector<script::Op>> ops = script::parse_ops(input.substr(0, nul));
    if (!ops) return 0;
    lib::Result<lib::EditResult> r =
        odt::plan_part(std::string(input.substr(nul + 1)), std::string(STYLES), "content.xml", *ops);
    if (!r) return 0;
    auto it = r->changes.replaced.find("content.xml");
    if (it == r->changes.replaced.end()) return 0;
    // The planner checked the edited part itself; it must build again.
    if (!odt::build_model(it->second, std::nullopt, false)) std::abort();
    return 0;
}
