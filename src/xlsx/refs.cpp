// Sheet refs of a workbook: the shared grammar over the sheets' names.

#include "xlsx/xlsx.hpp"

namespace xlsx {

namespace {

std::vector<std::string_view> sheet_names(std::span<const SheetEntry> sheets) {
    std::vector<std::string_view> names;
    names.reserve(sheets.size());
    for (const SheetEntry& s : sheets) names.push_back(s.name);
    return names;
}

}  // namespace

lib::Result<std::size_t> resolve_sheet(std::span<const SheetEntry> sheets, std::string_view text) {
    return cells::resolve_sheet(sheet_names(sheets), text);
}

lib::Result<cells::SheetRef> parse_sheet_ref(std::span<const SheetEntry> sheets,
                                             std::string_view ref) {
    return cells::parse_sheet_ref(sheet_names(sheets), ref);
}

}  // namespace xlsx
