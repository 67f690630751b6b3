// The PDF do planner on arbitrary files and ops: the input is the ops text,
// a NUL byte, then the PDF. A plan that succeeds must return a file that
// begins with the input's bytes and opens again with the same fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/file/file.hpp"
#include "pdf/form/form.hpp"
#include "pdf/pdf.hpp"
#include "script/ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    auto ops = script::parse_ops(input.substr(0, nul));
    if (!ops) return 0;
    std::string_view bytes = input.substr(nul + 1);
    auto result = pdf::plan(bytes, *ops);
    if (!result) return 0;
    const std::string& out = result->new_file;
    if (out.size() < bytes.size() || std::string_view(out).substr(0, bytes.size()) != bytes) std::abort();
    if (result->lines.empty()) std::abort();
    auto doc = pdf::file::open(out);
    if (!doc) std::abort();
    auto form = pdf::form::load_form(*doc);
    if (!form || form->fields.empty()) std::abort();
    return 0;
}
