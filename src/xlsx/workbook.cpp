// The workbook part: sheets with their kinds and states, the date system,
// the recalculation flag, shared strings and the format class of every cell
// style.

#include <charconv>

#include <fmt/format.h>

#include "lib/utf8.hpp"
#include "pkg/rels.hpp"
#include "xlsx/xlsx.hpp"

namespace xlsx {

namespace {

using xml::XmlTree;

// Builds the Workbook in one pass: load_workbook finds the main part, walks its sheets and defined
// names, then follows relationships to the shared strings, styles and calculation chain.
// Relationship types are compared by their last path segment, so the namespace in front of it does
// not matter. The two readers append one entry per source element, because cells refer to strings
// and styles by position. Number formats end up as a NumFmt class, from builtin_format or
// classify_format_code.
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The text after the last '/', or all of it.
std::string_view last_segment(std::string_view type) {
    std::size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// No label means an ordinary worksheet. The labels are string literals, so the returned view stays
// valid after the relationships are gone.
std::optional<std::string_view> kind_label(const pkg::Relationship* rel) {
    if (!rel) return "sheet with a missing part";
    std::string_view kind = last_segment(rel->rel_type);
    if (kind == "worksheet") return std::nullopt;
    if (kind == "chartsheet") return "chart sheet";
    if (kind == "dialogsheet") return "dialog sheet";
    if (kind == "xlMacrosheet" || kind == "xlIntlMacrosheet") return "macro sheet";
    return "sheet of an unknown kind";
}

bool flag_value(const XmlTree& tree, NodeIndex root, std::string_view element,
                std::string_view attribute) {
    std::optional<NodeIndex> node = xml::child_by_local_name(tree, root, element);
    if (!node) return false;
    std::optional<std::string_view> v = xml::attr_by_local_name(tree, *node, attribute);
    // A missing element, a missing attribute and any other spelling all count as false.
    return v && (*v == "true" || *v == "1");
}

// Returns the first match as a pointer into rels, so the vector must outlive it. The suffixes
// passed in start with '/', which makes them match a whole last segment and not the tail of a
// longer word. External relationships are skipped because their targets are not parts of the
// package.
const pkg::Relationship* internal_rel_by_type(const std::vector<pkg::Relationship>& rels,
                                              std::string_view suffix) {
    for (const pkg::Relationship& r : rels)
        if (!r.external && ends_with(r.rel_type, suffix)) return &r;
    return nullptr;
}

lib::Status read_shared_strings(const pkg::Package& package, const std::string& path,
                                std::vector<std::string>& out) {
    // An absent part is not an error: the list stays empty and lookups by index find nothing.
    if (!pkg::find_part(package, path)) return {};
    std::string bytes = QP_TRY(pkg::read_part(package, path));
    XmlTree tree = QP_TRY(xml::parse(bytes));
    for (NodeIndex si : xml::children_by_local_name(tree, tree.root, "si")) {
        std::string text;
        // Only direct t children and the t of each r run are joined. Text below other children,
        // such as phonetic rPh runs, stays out of the string.
        for (NodeIndex child : tree.children(si)) {
            std::string_view local = xml::local_name(tree, child);
            if (local == "t") {
                text += xml::inner_text(tree, child);
            } else if (local == "r") {
                if (std::optional<NodeIndex> t = xml::child_by_local_name(tree, child, "t"))
                    text += xml::inner_text(tree, *t);
            }
        }
        // An entry is added even when the text is empty; dropping one would shift the index of
        // every string after it.
        out.push_back(std::move(text));
    }
    return {};
}

lib::Status read_formats(const pkg::Package& package, const std::string& path,
                         std::vector<NumFmt>& out) {
    if (!pkg::find_part(package, path)) return {};
    std::string bytes = QP_TRY(pkg::read_part(package, path));
    XmlTree tree = QP_TRY(xml::parse(bytes));
    // Custom codes are collected before the cell styles are read, since each xf names its format
    // only by id.
    std::unordered_map<std::uint32_t, std::string> custom;
    if (std::optional<NodeIndex> fmts = xml::child_by_local_name(tree, tree.root, "numFmts")) {
        for (NodeIndex f : xml::children_by_local_name(tree, *fmts, "numFmt")) {
            std::optional<std::string_view> id = xml::attr_by_local_name(tree, f, "numFmtId");
            std::optional<std::string_view> code = xml::attr_by_local_name(tree, f, "formatCode");
            std::optional<std::uint32_t> n = id ? parse_u32(*id) : std::nullopt;
            if (!n || !code) continue;
            // If an id is declared twice, the later code replaces the earlier one.
            custom[*n] = std::string(*code);
        }
    }
    if (std::optional<NodeIndex> xfs = xml::child_by_local_name(tree, tree.root, "cellXfs")) {
        for (NodeIndex xf : xml::children_by_local_name(tree, *xfs, "xf")) {
            std::optional<std::string_view> id = xml::attr_by_local_name(tree, xf, "numFmtId");
            // A missing or unreadable id becomes 0, which is General unless the file declares a
            // custom format with id 0.
            std::uint32_t n = id ? parse_u32(*id).value_or(0) : 0;
            auto it = custom.find(n);
            // A custom code takes precedence over the built-in meaning of the same id. One entry
            // is added per xf, so a cell's s attribute can index the list directly.
            out.push_back(it != custom.end() ? classify_format_code(it->second) : builtin_format(n));
        }
    }
    return {};
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // std::from_chars does not accept a leading '+', so one is removed here; a second one fails
    // the digit check.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches overflow: 4294967295 is read, 4294967296 gives none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

NumFmt builtin_format(std::uint32_t id) {
    switch (id) {
        case 0: return NumFmt::general();
        case 1: return NumFmt::pattern("0");
        case 2: return NumFmt::pattern("0.00");
        case 3: return NumFmt::pattern("#,##0");
        case 4: return NumFmt::pattern("#,##0.00");
        case 9: return NumFmt::percent(0);
        case 10: return NumFmt::percent(2);
        case 22: return NumFmt::date(true, true);
        case 49: return NumFmt::pattern("@");
        default: break;
    }
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return NumFmt::date(true, false);
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || (id >= 45 && id <= 47))
        return NumFmt::date(false, true);
    // Ids without a class of their own keep their number in the code, so 37 becomes the pattern
    // "#37" and stays distinguishable from other ids.
    return NumFmt::pattern(fmt::format("#{}", id));
}

NumFmt classify_format_code(std::string_view code) {
    // Only a code that is General as a whole ends here. A longer one such as "General;-General" is
    // scanned below and becomes a pattern.
    if (code.size() == 7) {
        std::string lower(code);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower == "general") return NumFmt::general();
    }
    std::string_view section = code.substr(0, code.find(';'));

    // Decoding to code points first lets the escape handling below skip one whole character, even
    // when it takes several bytes in UTF-8.
    std::u32string chars;
    for (std::size_t i = 0; i < section.size();) chars += lib::next_code_point(section, i);
    std::u32string cleaned;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        // Quoted text is dropped so its letters are not taken for date codes: 0.0" mph" leaves
        // "0.0", a pattern, where the m and h would otherwise make it a time. An unclosed quote
        // drops the rest of the section.
        if (c == U'"') {
            std::size_t close = chars.find(U'"', i + 1);
            if (close == std::u32string::npos) break;
            i = close;
        } else if (c == U'\\' || c == U'_' || c == U'*') {
            // The character after a backslash, '_' or '*' is a literal, a width or a fill, so it
            // is skipped along with the mark.
            ++i;
        } else if (c == U'[') {
            std::size_t close = chars.find(U']', i + 1);
            std::size_t stop = close == std::u32string::npos ? chars.size() : close;
            std::u32string inside = chars.substr(i + 1, stop - i - 1);
            // Brackets made only of h, m and s are elapsed times and keep their letters, so [h]:mm
            // leaves "h:mm". Colours, locales and conditions are dropped; otherwise the d in [Red]
            // would read as a day.
            bool elapsed = inside.find_first_not_of(U"hHmMsS") == std::u32string::npos;
            if (elapsed)
                for (char32_t x : inside) cleaned += x >= U'A' && x <= U'Z' ? x - U'A' + U'a' : x;
            i = stop;
        } else {
            cleaned += c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
        }
    }

    // Percent is tested before the date letters, so a '%' decides whatever else the section holds.
    // Decimals are the unbroken zeros after the first '.': "0.00%" gives 2, "0.0#%" gives 1 and
    // "0%" gives 0.
    if (std::size_t pct = cleaned.find(U'%'); pct != std::u32string::npos) {
        std::uint32_t decimals = 0;
        if (std::size_t dot = cleaned.find(U'.'); dot != std::u32string::npos)
            for (std::size_t k = dot + 1; k < cleaned.size() && cleaned[k] == U'0'; ++k) ++decimals;
        return NumFmt::percent(decimals);
    }
    auto has = [&](char32_t c) { return cleaned.find(c) != std::u32string::npos; };
    bool time = has(U'h') || has(U's');
    if (has(U'y') || has(U'd')) return NumFmt::date(true, time);
    // The letter m alone is ambiguous: with h or s present it means minutes, otherwise months. So
    // "mm:ss" is a time only, and "mmm" a date only.
    if (has(U'm')) return NumFmt::date(!time, time);
    if (time) return NumFmt::date(false, true);
    // The pattern keeps the code as given, with all its sections, not the cleaned letters.
    return NumFmt::pattern(std::string(code));
}

lib::Result<Workbook> load_workbook(const pkg::Package& package, bool with_shared_strings) {
    Workbook wb;
    wb.main_part = QP_TRY(pkg::office_document_part(package));
    std::string bytes = QP_TRY(pkg::read_part(package, wb.main_part));
    XmlTree tree = QP_TRY(xml::parse(bytes));
    if (xml::local_name(tree, tree.root) != "workbook")
        return lib::fail("main part is not an Excel workbook");
    std::vector<pkg::Relationship> rels = QP_TRY(pkg::relationships(package, wb.main_part));

    if (std::optional<NodeIndex> sheets = xml::child_by_local_name(tree, tree.root, "sheets")) {
        for (NodeIndex s : xml::children_by_local_name(tree, *sheets, "sheet")) {
            // Matching by local name finds the relationship id under any prefix; sheetId is a
            // different local name and is not confused with it.
            std::string_view id = xml::attr_by_local_name(tree, s, "id").value_or("");
            const pkg::Relationship* rel = nullptr;
            for (const pkg::Relationship& r : rels) {
                if (r.id == id) {
                    rel = &r;
                    break;
                }
            }
            SheetEntry entry;
            entry.name = std::string(xml::attr_by_local_name(tree, s, "name").value_or(""));
            std::optional<std::string_view> state = xml::attr_by_local_name(tree, s, "state");
            entry.hidden = state && (*state == "hidden" || *state == "veryHidden");
            if (rel) entry.part_path = rel->target;
            entry.kind_label = kind_label(rel);
            // A sheet is listed even when no relationship matches it, because sheets are numbered
            // by their place in this list.
            wb.sheets.push_back(std::move(entry));
        }
    }
    if (std::optional<NodeIndex> names = xml::child_by_local_name(tree, tree.root, "definedNames"))
        for (NodeIndex n : xml::children_by_local_name(tree, *names, "definedName"))
            wb.defined_names.push_back(
                {std::string(xml::attr_by_local_name(tree, n, "name").value_or("")), xml::inner_text(tree, n)});
    wb.date1904 = flag_value(tree, tree.root, "workbookPr", "date1904");
    wb.full_calc_on_load = flag_value(tree, tree.root, "calcPr", "fullCalcOnLoad");
    // A missing calcMode compares unequal to "manual", so the flag stays false.
    if (std::optional<NodeIndex> calc = xml::child_by_local_name(tree, tree.root, "calcPr"))
        wb.manual_calc = xml::attr_by_local_name(tree, *calc, "calcMode") == std::optional<std::string_view>("manual");

    // Without this step the list stays empty, and cell_display_value then shows shared-string
    // cells as empty text.
    if (with_shared_strings) {
        if (const pkg::Relationship* r = internal_rel_by_type(rels, "/sharedStrings"))
            QP_CHECK(read_shared_strings(package, r->target, wb.shared_strings));
    }
    // With no styles relationship the formats stay empty, and every style lookup falls back to
    // General.
    if (const pkg::Relationship* r = internal_rel_by_type(rels, "/styles"))
        QP_CHECK(read_formats(package, r->target, wb.formats));
    // Only the target path is recorded here; the part itself is not read.
    if (const pkg::Relationship* r = internal_rel_by_type(rels, "/calcChain"))
        wb.calc_chain = r->target;
    return wb;
}

}  // namespace xlsx
