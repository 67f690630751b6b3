// The stored results an edit makes stale. A workbook keeps the last result
// of every formula beside it, and LibreOffice (at its default settings) and
// every reader of stored results take them as they are, whatever
// fullCalcOnLoad asks for: so the formulas of every sheet an edit reaches
// lose their stored results, and a reader that finds none computes them.
//
// An edit reaches the edited sheets and, to a fixed point, every sheet whose
// formulas read from a reached sheet: by its name, through a range over
// several sheets, through a table on it, or through a defined name whose
// definition reads from it. This is judged on the text of the formulas
// alone; what can't be resolved (a sheet or table no one has, INDIRECT)
// counts as reading. Each sheet's formulas are read once, and the fixed
// point is a walk over who reads whom, so the work grows with the formulas
// and not with the rounds.

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "pkg/rels.hpp"
#include "xlsx/plan.hpp"

namespace xlsx {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool same_ascii_word(std::string_view word, std::string_view lowercase) {
    return std::equal(word.begin(), word.end(), lowercase.begin(), lowercase.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The end of the name-like run at i: letters and digits of any script, '_',
// '.', '\' and '?', as sheet names written without quotes, defined names,
// table names and functions are made.
std::size_t name_end(std::string_view f, std::size_t i) {
    while (i < f.size()) {
        unsigned char c = static_cast<unsigned char>(f[i]);
        if (c < 0x80) {
            if (!(is_ascii_alnum(static_cast<char>(c)) || c == '_' || c == '.' || c == '\\' || c == '?')) break;
            ++i;
            continue;
        }
        std::size_t next = i;
        if (!lib::is_alphanumeric(lib::next_code_point(f, next))) break;
        i = next;
    }
    return i;
}

// Just after the ']' that closes the bracket opened at i (nested brackets
// and the "'" escape of structured references counted); the end when none.
std::size_t bracket_end(std::string_view f, std::size_t i) {
    std::size_t depth = 0;
    for (; i < f.size(); ++i) {
        if (f[i] == '\'') {
            ++i;
            continue;
        }
        if (f[i] == '[') ++depth;
        else if (f[i] == ']' && --depth == 0) return i + 1;
    }
    return f.size();
}

// What one formula or definition reads, as the walk over its text finds it.
struct Reads {
    virtual ~Reads() = default;
    virtual void sheet(std::string_view name) = 0;  // as written, quotes undone
    virtual void sheet_span(std::string_view first, std::string_view last) = 0;
    virtual void table(std::string_view name) = 0;
    virtual void name(std::string_view name) = 0;
    virtual void unresolved() = 0;
};

// A quoted sheet part ('Q1 Sales', 'Jan:Mar', '[1]Data'): one sheet, a span
// of sheets, or another workbook's.
void quoted_sheet(std::string_view text, Reads& out) {
    if (text.find('[') != std::string_view::npos || text.find(']') != std::string_view::npos) {
        // Another workbook's sheet, unless [0], this workbook.
        if (!text.starts_with("[0]")) return;
        text.remove_prefix(3);
    }
    std::size_t colon = text.find(':');  // no sheet name holds one
    if (colon == std::string_view::npos) out.sheet(text);
    else out.sheet_span(text.substr(0, colon), text.substr(colon + 1));
}

// The walk over one formula as stored (A1 style, without '='): string
// literals and error values are passed over; a name or quoted text before
// '!' names a sheet, two names joined by ':' before '!' a span of sheets; a
// name before '[' is a table; any other name may be a defined name.
void scan_formula(std::string_view f, Reads& out) {
    bool external = false;  // the sheet or name that follows is another workbook's
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') {
            std::size_t close = f.find('"', i + 1);
            i = close == std::string_view::npos ? f.size() : close + 1;
            continue;
        }
        if (c == '\'') {
            std::string text;
            std::size_t j = i + 1;
            for (; j < f.size(); ++j) {
                if (f[j] != '\'') {
                    text += f[j];
                } else if (j + 1 < f.size() && f[j + 1] == '\'') {
                    text += '\'';
                    ++j;
                } else {
                    break;
                }
            }
            i = std::min(j + 1, f.size());
            if (i < f.size() && f[i] == '!') {
                if (!external) quoted_sheet(text, out);
                ++i;
            }
            external = false;
            continue;
        }
        if (c == '[') {
            // At a boundary: another workbook's index ([1]Data!A1, [1]!Name)
            // or a column of the formula's own table ([@Amount]).
            std::size_t end = bracket_end(f, i);
            std::string_view inside = f.substr(i + 1, end > i + 1 ? end - i - 2 : 0);
            external = inside != "0" && !inside.empty() &&
                       std::all_of(inside.begin(), inside.end(), [](char d) { return d >= '0' && d <= '9'; });
            i = end;
            if (i < f.size() && f[i] == '!') ++i;
            continue;
        }
        if (c == '#') {
            // #REF!, #N/A, #DIV/0!: no sheet before that '!'.
            ++i;
            while (i < f.size() && (is_ascii_alnum(f[i]) || f[i] == '/' || f[i] == '_')) ++i;
            if (i < f.size() && (f[i] == '!' || f[i] == '?')) ++i;
            continue;
        }
        std::size_t end = name_end(f, i);
        if (end == i) {
            ++i;
            continue;
        }
        std::string_view word = f.substr(i, end - i);
        bool was_external = external;
        external = false;
        if (end < f.size() && f[end] == '!') {
            // What follows is read on: a cell, or a name of that sheet's own.
            if (!was_external) out.sheet(word);
            i = end + 1;
            continue;
        }
        if (end < f.size() && f[end] == ':') {
            std::size_t last_end = name_end(f, end + 1);
            if (last_end > end + 1 && last_end < f.size() && f[last_end] == '!') {
                if (!was_external) out.sheet_span(word, f.substr(end + 1, last_end - end - 1));
                i = last_end + 1;
                continue;
            }
        }
        if (end < f.size() && f[end] == '[') {
            out.table(word);
            i = bracket_end(f, end);
            continue;
        }
        if (was_external) {
            i = end;
            continue;
        }
        // A text turned into a reference could name any sheet.
        if (word.size() == 8 && (same_ascii_word(word, "indirect") || same_ascii_word(word, "evaluate")))
            out.unresolved();
        out.name(word);
        i = end;
    }
}

// The element named f (any prefix) and its text, for each formula of a
// worksheet part, found without parsing it: every '<' of a well-formed part
// starts markup, and a formula holds no markup.
template <class Fn>
void for_each_formula(std::string_view bytes, Fn&& fn) {
    std::string text;
    for (std::size_t lt = bytes.find('<'); lt != std::string_view::npos; lt = bytes.find('<', lt + 1)) {
        std::size_t i = lt + 1;
        std::size_t name_from = i;
        while (i < bytes.size() && !std::string_view(" \t\r\n/>").contains(bytes[i])) ++i;
        std::string_view name = bytes.substr(name_from, i - name_from);
        if (name != "f" && !(name.size() > 2 && name.ends_with(":f"))) continue;
        // The end of the start tag; a quoted value may hold '>'.
        char quote = 0;
        for (; i < bytes.size(); ++i) {
            if (quote) {
                if (bytes[i] == quote) quote = 0;
            } else if (bytes[i] == '"' || bytes[i] == '\'') {
                quote = bytes[i];
            } else if (bytes[i] == '>') {
                break;
            }
        }
        if (i >= bytes.size()) return;
        if (bytes[i - 1] == '/') continue;  // a shared formula's copy: its master reads the same sheets
        std::size_t close = bytes.find('<', i + 1);
        std::string_view raw = bytes.substr(i + 1, (close == std::string_view::npos ? bytes.size() : close) - i - 1);
        text.clear();
        if (!xml::unescape(raw, text)) text.assign(raw);
        fn(std::string_view(text));
        if (close == std::string_view::npos) return;
        lt = close - 1;
    }
}

// Table name (lowercased) to the sheet that holds the table; tables that
// can't be read are left out, and a reference to them counts as unresolved.
std::unordered_map<std::string, std::size_t> table_sheets(const pkg::Package& package, const Workbook& wb) {
    std::unordered_map<std::string, std::size_t> out;
    for (std::size_t s = 0; s < wb.sheets.size(); ++s) {
        if (wb.sheets[s].kind_label) continue;
        lib::Result<std::vector<pkg::Relationship>> rels = pkg::relationships(package, wb.sheets[s].part_path);
        if (!rels) continue;
        for (const pkg::Relationship& rel : *rels) {
            if (rel.external || !rel.rel_type.ends_with("/table") || !pkg::find_part(package, rel.target)) continue;
            lib::Result<std::string> bytes = pkg::read_part(package, rel.target);
            if (!bytes) continue;
            lib::Result<xml::XmlTree> tree = xml::parse(*bytes);
            if (!tree) continue;
            for (std::string_view attr : {"displayName", "name"})
                if (std::optional<std::string_view> v = xml::attr_by_local_name(*tree, tree->root, attr))
                    out.emplace(lib::to_lower_full(*v), s);
        }
    }
    return out;
}

// Who reads whom: holders are the sheets (0 to S-1) and the defined names
// (S on). `readers[x]` lists the holders that read sheet or name x.
struct ReadGraph {
    std::size_t sheet_count = 0;
    std::vector<std::vector<std::size_t>> readers;
    std::vector<bool> unresolved;
    std::vector<std::pair<std::size_t, std::string>> tables;  // holder, lowercased table name
};

// Records what one holder reads, once per sheet or name it reads.
class HolderReads final : public Reads {
public:
    HolderReads(ReadGraph& g, const std::unordered_map<std::string, std::size_t>& sheets,
                const std::unordered_map<std::string, std::vector<std::size_t>>& names)
        : g_(g), sheets_(sheets), names_(names), seen_(g.readers.size(), NONE) {}

    void start(std::size_t holder) { holder_ = holder; }

    void sheet(std::string_view name) override {
        std::optional<std::size_t> s = position(name);
        if (!s) return unresolved();
        read(*s);
    }
    void sheet_span(std::string_view first, std::string_view last) override {
        std::optional<std::size_t> a = position(first), b = position(last);
        if (!a || !b) return unresolved();
        for (std::size_t s = std::min(*a, *b); s <= std::max(*a, *b); ++s) read(s);
    }
    void table(std::string_view name) override { g_.tables.emplace_back(holder_, lib::to_lower_full(name)); }
    void name(std::string_view name) override {
        if (names_.empty()) return;
        auto it = names_.find(lib::to_lower_full(name));
        if (it == names_.end()) return;
        for (std::size_t k : it->second) read(g_.sheet_count + k);
    }
    void unresolved() override { g_.unresolved[holder_] = true; }
    void read(std::size_t node) {
        if (seen_[node] == holder_) return;
        seen_[node] = holder_;
        g_.readers[node].push_back(holder_);
    }

private:
    static constexpr std::size_t NONE = SIZE_MAX;
    std::optional<std::size_t> position(std::string_view name) {
        auto it = sheets_.find(lib::to_lower_full(name));
        if (it == sheets_.end()) return std::nullopt;
        return it->second;
    }
    ReadGraph& g_;
    const std::unordered_map<std::string, std::size_t>& sheets_;
    const std::unordered_map<std::string, std::vector<std::size_t>>& names_;
    std::vector<std::size_t> seen_;
    std::size_t holder_ = 0;
};

}  // namespace

lib::Result<Reach> reach_of_edits(const pkg::Package& package, const Workbook& wb,
                                  const std::vector<std::size_t>& changed, const std::vector<std::size_t>& edited) {
    Reach out;
    const std::size_t sheet_count = wb.sheets.size();
    const std::vector<DefinedName>& names = wb.defined_names;

    std::unordered_map<std::string, std::size_t> sheet_index;
    for (std::size_t s = 0; s < sheet_count; ++s)
        sheet_index.emplace(lib::to_lower_full(wb.sheets[s].name), s);  // the first of a name, as refs resolve it
    std::unordered_map<std::string, std::vector<std::size_t>> name_index;
    for (std::size_t k = 0; k < names.size(); ++k) name_index[lib::to_lower_full(names[k].name)].push_back(k);

    ReadGraph g;
    g.sheet_count = sheet_count;
    g.readers.resize(sheet_count + names.size());
    g.unresolved.assign(sheet_count + names.size(), false);
    HolderReads reads(g, sheet_index, name_index);
    for (std::size_t k = 0; k < names.size(); ++k) {
        reads.start(sheet_count + k);
        scan_formula(names[k].definition, reads);
    }
    // The changed sheets are reached already: what they read does not matter.
    for (std::size_t s = 0; s < sheet_count; ++s) {
        if (wb.sheets[s].kind_label || std::binary_search(changed.begin(), changed.end(), s)) continue;
        lib::Result<std::string> bytes = pkg::read_part(package, wb.sheets[s].part_path);
        if (!bytes) continue;  // an unreadable sheet keeps nothing that could be dropped
        if (!std::binary_search(edited.begin(), edited.end(), s) && has_formula_tag(*bytes)) out.unedited_formulas = true;
        reads.start(s);
        for_each_formula(*bytes, [&](std::string_view formula) { scan_formula(formula, reads); });
    }
    if (!g.tables.empty()) {
        std::unordered_map<std::string, std::size_t> tables = table_sheets(package, wb);
        for (const auto& [holder, table] : g.tables) {
            reads.start(holder);
            auto it = tables.find(table);
            if (it == tables.end()) reads.unresolved();
            else reads.read(it->second);
        }
    }

    std::vector<bool> reached(g.readers.size(), false);
    std::vector<std::size_t> queue;
    auto reach = [&](std::size_t node) {
        if (reached[node]) return;
        reached[node] = true;
        queue.push_back(node);
    };
    for (std::size_t s : changed) reach(s);
    if (queue.empty()) return out;
    for (std::size_t h = 0; h < g.unresolved.size(); ++h)
        if (g.unresolved[h]) reach(h);
    for (std::size_t next = 0; next < queue.size(); ++next)
        for (std::size_t reader : g.readers[queue[next]]) reach(reader);
    for (std::size_t s = 0; s < sheet_count; ++s)
        if (reached[s] && !wb.sheets[s].kind_label) out.sheets.push_back(s);
    return out;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes of one attribute of a start tag with the blank before it, so
// that taking them out leaves the tag as it was otherwise.
std::optional<std::pair<std::size_t, std::size_t>> attr_bytes(const xml::XmlTree& tree, NodeIndex node,
                                                              const xml::Attr& a) {
    std::string_view src = tree.src;
    const xml::Node& n = tree.node(node);
    std::size_t name_at = static_cast<std::size_t>(a.name.data() - src.data());
    std::size_t start = name_at;
    while (start > n.start && is_blank(src[start - 1])) --start;
    std::size_t i = name_at + a.name.size();
    while (i < n.inner_start && is_blank(src[i])) ++i;
    if (start == name_at || i >= n.inner_start || src[i] != '=') return std::nullopt;
    ++i;
    while (i < n.inner_start && is_blank(src[i])) ++i;
    if (i >= n.inner_start || (src[i] != '"' && src[i] != '\'')) return std::nullopt;
    std::size_t close = src.find(src[i], i + 1);
    if (close == std::string_view::npos || close >= n.inner_start) return std::nullopt;
    return std::make_pair(start, close + 1);
}

// Which cells lie in one of the areas (the results of array formulas and
// data tables), found through the cells sorted by position, so that each
// area costs the rows it spans and the cells inside it.
std::vector<bool> cells_in_areas(const SheetModel& m, const std::vector<CellRange>& areas) {
    std::vector<bool> in(m.cells.size(), false);
    std::vector<std::uint32_t> order(m.cells.size());
    std::iota(order.begin(), order.end(), 0u);
    auto key = [&](std::uint32_t i) { return cell_key(m.cells[i].row, m.cells[i].col); };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    auto from = [&](auto it, std::uint64_t k) {
        return std::lower_bound(it, order.end(), k, [&](std::uint32_t i, std::uint64_t v) { return key(i) < v; });
    };
    for (const CellRange& area : areas) {
        for (auto it = from(order.begin(), cell_key(area.row1, area.col1)); it != order.end();) {
            const CellRecord& c = m.cells[*it];
            if (c.row > area.row2) break;
            if (c.col < area.col1) {
                it = from(it, cell_key(c.row, area.col1));
            } else if (c.col > area.col2) {
                if (c.row == UINT32_MAX) break;
                it = from(it, cell_key(c.row + 1, area.col1));
            } else {
                in[*it] = true;
                ++it;
            }
        }
    }
    return in;
}

}  // namespace

std::vector<StaleBytes> stale_results(const SheetModel& m, const std::unordered_set<NodeIndex>& rewritten,
                                      std::size_t sheet, std::vector<KeptArea>& kept) {
    std::vector<StaleBytes> out;
    std::vector<std::size_t> formulas;
    std::vector<CellRange> areas;
    for (std::size_t i = 0; i < m.cells.size(); ++i) {
        std::optional<NodeIndex> f = xml::child_by_local_name(m.tree, m.cells[i].node, "f");
        if (!f) continue;
        std::optional<std::string_view> t = xml::attr_by_local_name(m.tree, *f, "t");
        std::optional<std::string_view> ref = xml::attr_by_local_name(m.tree, *f, "ref");
        if (t && ref && (*t == "array" || *t == "dataTable"))
            if (lib::Result<CellRange> r = cells::parse_range(*ref)) {
                areas.push_back(*r);
                if (xml::child_by_local_name(m.tree, m.cells[i].node, "v")) kept.push_back({sheet, *r, *t == "dataTable"});
            }
        formulas.push_back(i);
    }
    auto drop = [&](const CellRecord& c) {
        if (rewritten.contains(c.node)) return;
        bool dropped = false;
        for (NodeIndex child : m.tree.children(c.node)) {
            if (xml::local_name(m.tree, child) != "v") continue;
            out.push_back({m.tree.node(child).start, m.tree.node(child).end});
            dropped = true;
        }
        if (!dropped) return;
        // The type told what the result was; an inline string's belongs to
        // its text, which stays.
        for (xml::Attr a : m.tree.attrs(c.node)) {
            if (a.name != "t") continue;
            if (a.value != "inlineStr")
                if (auto at = attr_bytes(m.tree, c.node, a))
                    out.push_back({static_cast<std::uint32_t>(at->first), static_cast<std::uint32_t>(at->second)});
            break;
        }
    };
    std::vector<bool> in = areas.empty() ? std::vector<bool>() : cells_in_areas(m, areas);
    for (std::size_t i : formulas)
        if (in.empty() || !in[i]) drop(m.cells[i]);
    return out;
}

void append_deletions(std::vector<xml::Edit>& edits, const std::vector<StaleBytes>& stale, std::size_t op) {
    edits.reserve(edits.size() + stale.size());
    for (const StaleBytes& s : stale) edits.push_back(xml::Edit{std::string(), s.start, s.end, op});
}

lib::Status drop_stale_results(const pkg::Package& package, const Workbook& wb, std::size_t sheet,
                               pkg::PartChanges& changes, std::vector<KeptArea>& kept) {
    const SheetEntry& entry = wb.sheets[sheet];
    auto failed = [&](lib::ErrorChain e) {
        return lib::fail(std::move(e.context(fmt::format(
            "s{} reads from an edited sheet, and its stored results can't be dropped", sheet + 1))));
    };
    lib::Result<std::string> read = pkg::read_part(package, entry.part_path);
    if (!read) return failed(std::move(read).error());
    std::string bytes = std::move(*read);
    lib::Result<SheetModel> model = load_sheet(bytes, package, entry.part_path);
    if (!model) return failed(std::move(model).error());
    std::vector<StaleBytes> stale = stale_results(*model, {}, sheet, kept);
    if (stale.empty()) return {};
    { SheetModel spent = std::move(*model); }
    std::vector<xml::Edit> edits;
    append_deletions(edits, stale, 0);
    stale = {};
    return replace_sheet_part(package, entry, bytes, std::move(edits), changes);
}

}  // namespace xlsx
