// The PDF file layer on arbitrary bytes: open, then reach every object the
// cross-reference lists through get_object, and resolve the catalog and its
// form the way the form code will; then the see of the form's fields, in
// full, cut by a small budget, as a range and zoomed on one field.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/file/file.hpp"
#include "pdf/pdf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto doc = pdf::file::open(bytes);
    if (!doc) return 0;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(doc->xref.size());
    for (const auto& kv : doc->xref) numbers.push_back(kv.first);
    std::sort(numbers.begin(), numbers.end());
    for (std::uint32_t n : numbers) {
        auto o = pdf::file::get_object(*doc, n);
        if (o) (void)pdf::file::resolve(*doc, o.value()->value);
    }
    if (const pdf::DictEntry* root = pdf::lex::dict_get(doc->trailer, "Root")) {
        auto catalog = pdf::file::resolve_dict(*doc, root->value);
        if (catalog && *catalog) {
            if (const pdf::DictEntry* form = pdf::lex::dict_get(*(*catalog)->dict(), "AcroForm"))
                (void)pdf::file::resolve_dict(*doc, form->value);
        }
    }
    lib::SeeOptions options;
    options.full = true;
    (void)pdf::see(bytes, "fuzz.pdf", options);
    options.full = false;
    options.budget = 200;
    (void)pdf::see(bytes, "fuzz.pdf", options);
    for (const char* ref : {"f1", "f2:f3", "f1:f99", "a.b", "F2"}) {
        options.ref = ref;
        (void)pdf::see(bytes, "fuzz.pdf", options);
    }
    return 0;
}
