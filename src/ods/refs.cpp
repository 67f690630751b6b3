// Sheet refs of a spreadsheet: the grammar shared with workbooks, over the
// sheets' names.

#include "ods/ods.hpp"

namespace ods {

namespace {

std::vector<std::string_view> sheet_names(std::span<const OdsSheetEntry> sheets) {
    std::vector<std::string_view> names;
    names.reserve(sheets.size());
    for (const OdsSheetEntry& s : sheets) names.push_back(s.name);
    return names;
}

}  // namespace

lib::Result<std::size_t> resolve_sheet(std::span<const OdsSheetEntry> sheets,
                                       std::string_view text) {
    return cells::resolve_sheet(sheet_names(sheets), text);
}

lib::Result<cells::SheetRef> parse_sheet_ref(std::span<const OdsSheetEntry> sheets,
                                             std::string_view text) {
    return cells::parse_sheet_ref(sheet_names(sheets), text);
}

}  // namespace ods
