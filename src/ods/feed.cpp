// Which sheets an edit reaches: the edited sheets and, to a fixed point,
// every sheet whose formulas name one of them, span one in a cross-sheet
// range, or use a named range or expression that does. Judged on the text
// of formulas alone; what can't be resolved counts as reading.

#include <algorithm>
#include <set>

#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "ods/plan.hpp"

namespace ods {

namespace {

// Finds the sheets that depend on a set of edited sheets by growing that set until a pass adds
// nothing. affected_sheets drives it: reads_from tests a formula or definition against the current
// set, first by sheet name and then by ranges whose two ends lie on different sheets. Named items
// that reach the set are gathered by name, and formulas are then searched for those names as whole
// tokens. Names and tokens are lowercased on both sides before they are compared, so items should
// come from named_items.
bool ident_char(char32_t c) { return lib::is_alphanumeric(c) || c == U'_'; }

// The code point that ends just before byte `at`.
char32_t before(std::string_view s, std::size_t at) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, then decodes forward
    // from there. The caller makes sure that at is above 0.
    std::size_t i = at;
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) break;
    }
    return lib::next_code_point(s, i);
}

bool mentions(std::string_view formula, std::string_view pattern) {
    std::size_t from = 0;
    while (!pattern.empty()) {
        std::size_t at = formula.find(pattern, from);
        if (at == std::string_view::npos) return false;
        // A '$' marking an absolute reference may stand before the sheet name, so it is skipped
        // before the preceding character is judged.
        std::size_t i = at;
        while (i > 0 && formula[i - 1] == '$') --i;
        if (i == 0) return true;
        char32_t c = before(formula, i);
        // A letter, digit, '_' or '.' in front means the match is the tail of a longer name:
        // "sheet1." inside "mysheet1.a1" does not count, and the search goes on behind it.
        if (!(lib::is_alphanumeric(c) || c == U'_' || c == U'.')) return true;
        from = at + pattern.size();
    }
    return false;
}

bool reads_from(const OdsSpreadsheet& m, std::string_view text, const std::set<std::size_t>& s) {
    for (std::size_t sheet : s)
        if (formula_mentions_sheet(text, m.sheets[sheet].name)) return true;
    for (std::string_view ref : reference_texts(text)) {
        std::optional<std::pair<std::string, std::string>> pair = cross_sheet_range(ref);
        if (!pair) continue;
        std::optional<std::size_t> a = sheet_position(m.sheets, pair->first);
        std::optional<std::size_t> b = sheet_position(m.sheets, pair->second);
        // An end that names no known sheet leaves the span open, so the text is taken to read from
        // the set.
        if (!a || !b) return true;
        auto lo = std::min(*a, *b), hi = std::max(*a, *b);
        // The first member at or above lo decides. With sheet 1 in the set, a range from sheet 0
        // to sheet 2 finds 1, which is not above 2, and so reads it although its name is not in
        // the text.
        auto it = s.lower_bound(lo);
        if (it != s.end() && *it <= hi) return true;
    }
    return false;
}

}  // namespace

// A doubled apostrophe inside a quoted name flips the flag twice and leaves it as it was, so in
// 'It''s:x'.A1 the colon still counts as quoted. The search should start outside quotes.
std::size_t find_unquoted(std::string_view s, char stop, std::size_t from) {
    bool quoted = false;
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\'') quoted = !quoted;
        else if (s[i] == stop && !quoted) return i;
    }
    return std::string_view::npos;
}

std::vector<NamedItem> named_items(const OdsSpreadsheet& m) {
    std::vector<NamedItem> out;
    const std::string& tp = m.prefixes.table;
    for (NodeIndex i = 0; i < m.tree.size(); ++i) {
        if (!odf::is_element(m.tree, i, tp, "named-range") && !odf::is_element(m.tree, i, tp, "named-expression"))
            continue;
        NamedItem item;
        item.name = lib::to_lower_full(xml::attr_by_prefixed_name(m.tree, i, tp, "name").value_or(""));
        // A range's address is taken first, and the expression only when there is none; with
        // neither, the definition is empty.
        std::optional<std::string_view> d = xml::attr_by_prefixed_name(m.tree, i, tp, "cell-range-address");
        if (!d) d = xml::attr_by_prefixed_name(m.tree, i, tp, "expression");
        item.definition = std::string(d.value_or(""));
        out.push_back(std::move(item));
    }
    return out;
}

// Looks for the name both plain and quoted, with its apostrophes doubled as in formulas: Bob's is
// sought as bob's. and as 'bob''s'. with the dot included.
bool formula_mentions_sheet(std::string_view formula, std::string_view sheet_name) {
    std::string f = lib::to_lower_full(formula);
    std::string name = lib::to_lower_full(sheet_name);
    return mentions(f, name + ".") || mentions(f, "'" + double_apostrophes(name) + "'.");
}

// The pieces are views into the text, which must outlive them. Text with a '[' is read as a
// formula, so "[.A1]+[B.C1]" gives ".A1" and "B.C1"; other text is split at blanks like a list of
// addresses.
std::vector<std::string_view> reference_texts(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.find('[') != std::string_view::npos) {
        std::size_t at = text.find('[');
        while (at != std::string_view::npos) {
            std::size_t close = find_unquoted(text, ']', at + 1);
            // An unclosed bracket yields the rest of the text, so a reference cut short is still
            // looked at.
            if (close == std::string_view::npos) {
                out.push_back(text.substr(at + 1));
                break;
            }
            out.push_back(text.substr(at + 1, close - at - 1));
            at = text.find('[', close + 1);
        }
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t sp = text.find(' ', start);
        out.push_back(text.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
        if (sp == std::string_view::npos) break;
        start = sp + 1;
    }
    return out;
}

std::optional<std::pair<std::string, std::string>> cross_sheet_range(std::string_view ref) {
    std::size_t colon = find_unquoted(ref, ':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::optional<OdfAddress> a = parse_odf_address(ref.substr(0, colon));
    std::optional<OdfAddress> b = parse_odf_address(ref.substr(colon + 1));
    // Both ends must name their sheet for the range to span sheets.
    if (!a || !b || !a->sheet || !b->sheet) return std::nullopt;
    if (a->sheet->size() == b->sheet->size()) {
        bool same = true;
        for (std::size_t i = 0; i < a->sheet->size() && same; ++i) {
            auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            same = low((*a->sheet)[i]) == low((*b->sheet)[i]);
        }
        // A range within one sheet needs no span test, as reads_from has already looked for the
        // sheet's name.
        if (same) return std::nullopt;
    }
    return std::pair<std::string, std::string>(std::move(*a->sheet), std::move(*b->sheet));
}

std::optional<std::size_t> sheet_position(std::span<const OdsSheetEntry> sheets, std::string_view name) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string& n = sheets[i].name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < n.size() && same; ++k) same = low(n[k]) == low(name[k]);
        if (same) return i;
    }
    return std::nullopt;
}

// Cuts the text into runs of letters, digits and underscores, so "tax_rate*2" gives "tax_rate" and
// "2". Case is kept; callers lowercase first.
std::vector<std::string> identifier_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        char32_t c = lib::next_code_point(text, i);
        if (ident_char(c)) {
            cur.append(text.substr(at, i - at));
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            // A moved-from string has no specified content, so it is cleared before the next
            // token.
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::vector<std::size_t> affected_sheets(const OdsSpreadsheet& m, const std::vector<NamedItem>& items,
                                         const std::vector<std::vector<std::string>>& formulas,
                                         const std::vector<std::size_t>& edited) {
    std::set<std::size_t> s(edited.begin(), edited.end());
    if (s.empty()) return {};
    // Lowercased definitions and formula tokens, made once.
    std::vector<std::vector<std::string>> item_tokens;
    for (const NamedItem& it : items) item_tokens.push_back(identifier_tokens(lib::to_lower_full(it.definition)));
    for (;;) {
        // Rebuilt in each round, because a sheet added in the last one may bring in further named
        // items.
        std::set<std::string> f;
        for (const NamedItem& it : items)
            if (reads_from(m, it.definition, s)) f.insert(it.name);
        // Items can build on other items listed later, so the sweep repeats until no name is
        // added. If the first uses the second and only the second reads an edited sheet, the first
        // is found in the next sweep.
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t k = 0; k < items.size(); ++k) {
                if (f.contains(items[k].name)) continue;
                for (const std::string& t : item_tokens[k])
                    if (f.contains(t)) {
                        f.insert(items[k].name);
                        grew = true;
                        break;
                    }
            }
        }
        bool added = false;
        for (std::size_t sheet = 0; sheet < m.sheets.size() && sheet < formulas.size(); ++sheet) {
            if (s.contains(sheet)) continue;
            for (const std::string& formula : formulas[sheet]) {
                bool hit = reads_from(m, formula, s);
                if (!hit && !f.empty())
                    for (const std::string& t : identifier_tokens(lib::to_lower_full(formula)))
                        if (f.contains(t)) {
                            hit = true;
                            break;
                        }
                if (hit) {
                    // The new sheet counts at once for the sheets after it. Those before it, and
                    // the named items, are tested again in the next round, which added brings
                    // about. The set only grows and is bounded by the sheets, so the rounds end.
                    s.insert(sheet);
                    added = true;
                    break;
                }
            }
        }
        if (!added) break;
    }
    return std::vector<std::size_t>(s.begin(), s.end());
}

}  // namespace ods
