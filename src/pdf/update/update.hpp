#pragma once
// Writing changes into a PDF as one incremental update appended to its
// bytes: byte edits spliced into the text of existing objects, whole new
// objects, and a cross-reference section of the file's own kind that points
// back at the newest old one. The old bytes are never rewritten.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "pdf/file/file.hpp"

namespace pdf {

// One splice in an existing object's source (the file, or the decoded
// object stream that holds it).
struct ByteEdit {
    std::string bytes;
    std::size_t start = 0;
    std::size_t end = 0;
};

struct EditPlan {
    std::vector<std::pair<std::uint32_t, std::string>> new_objects;
    std::map<std::uint32_t, std::vector<ByteEdit>> edits;
    std::uint32_t next_number = 0;
};

namespace update {

inline constexpr std::uint32_t MAX_OBJECT = 8388608;  // every number stays below

void add_edit(EditPlan& plan, std::uint32_t object, ByteEdit edit);
void set_key(EditPlan& plan, std::uint32_t object, const PdfDict& dict, std::string_view key,
             std::string_view value);
bool remove_key(EditPlan& plan, std::uint32_t object, const PdfDict& dict, std::string_view key);

// The update alone, the bytes that follow the document's bytes in the new
// file; its offsets count from the start of the document's bytes.
lib::Result<std::string> write_update(EditPlan plan, PdfDocument& document);

// The whole new file: the document's bytes, then the update.
lib::Result<std::string> write_incremental_update(EditPlan plan, PdfDocument& document);

}  // namespace update
}  // namespace pdf
