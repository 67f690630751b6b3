// Formula texts: a cell's own formula, or a shared formula's dependent
// rebuilt from its master by moving the master's relative references, cell
// references and whole-column and whole-row ranges alike.

#include <fmt/format.h>

#include "lib/unicode.hpp"
#include "xlsx/xlsx.hpp"

namespace xlsx {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c) || lib::is_alphanumeric(c); }

char32_t peek(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    return lib::next_code_point(s, i);
}

// The position after the code point at i.
std::size_t after(std::string_view s, std::size_t i) {
    lib::next_code_point(s, i);
    return i;
}

// row + offset when it stays at least 1; nothing otherwise (also on overflow).
std::optional<std::int64_t> moved(std::uint32_t at, std::int64_t offset) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(at), offset, &out) || out < 1)
        return std::nullopt;
    return out;
}

// Whether a reference may end before the character at j.
bool ends_reference(std::string_view f, std::size_t j) {
    if (j >= f.size()) return true;
    char32_t next = peek(f, j);
    return !is_alnum(next) && next != U'(' && next != U'_' && next != U'!';
}

// One end of a whole-column range (F, $F) or whole-row range (3, $3).
struct LineEnd {
    bool absolute = false;
    std::uint32_t at = 0;    // the column or row
    std::size_t from = 0;    // where it is written
    std::size_t end = 0;     // just after it
};

std::optional<LineEnd> read_line_end(std::string_view f, std::size_t i, bool columns) {
    LineEnd e;
    e.from = i;
    e.absolute = i < f.size() && f[i] == '$';
    if (e.absolute) ++i;
    std::size_t first = i;
    while (i < f.size() && (columns ? is_ascii_letter(static_cast<unsigned char>(f[i]))
                                    : is_ascii_digit(static_cast<unsigned char>(f[i]))))
        ++i;
    std::string_view text = f.substr(first, i - first);
    if (text.empty() || (columns && text.size() > 3)) return std::nullopt;
    // Read as a cell of row 1 or of column A, so that the grid's limits hold.
    std::optional<cells::CellRef> cell = cells::parse_cell(columns ? std::string(text) + "1" : "A" + std::string(text));
    if (!cell) return std::nullopt;
    e.at = columns ? cell->col : cell->row;
    e.end = i;
    return e;
}

// A whole-column (F:G) or whole-row (3:5) range starting at i, its ends
// moved as the columns and rows of cell references move; the text and where
// the range ends, or nothing when none starts there.
std::optional<std::pair<std::string, std::size_t>> moved_lines(std::string_view f, std::size_t i,
                                                               std::int64_t row_offset, std::int64_t col_offset) {
    for (bool columns : {true, false}) {
        std::optional<LineEnd> a = read_line_end(f, i, columns);
        if (!a || a->end >= f.size() || f[a->end] != ':') continue;
        std::optional<LineEnd> b = read_line_end(f, a->end + 1, columns);
        if (!b || !ends_reference(f, b->end)) continue;
        std::int64_t offset = columns ? col_offset : row_offset;
        std::string out;
        // An end that would leave the grid's first row or column stays as
        // written, as a cell reference does.
        auto write = [&](const LineEnd& e) {
            std::optional<std::int64_t> at = e.absolute ? std::optional<std::int64_t>(e.at) : moved(e.at, offset);
            if (!at) {
                out.append(f.substr(e.from, e.end - e.from));
                return;
            }
            if (e.absolute) out += '$';
            if (columns) out += cells::column_letters(static_cast<std::uint64_t>(*at));
            else fmt::format_to(std::back_inserter(out), "{}", *at);
        };
        write(*a);
        out += ':';
        write(*b);
        return std::make_pair(std::move(out), b->end);
    }
    return std::nullopt;
}

}  // namespace

std::string shift_formula(std::string_view f, std::int64_t row_offset, std::int64_t col_offset) {
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    char32_t prev = 0;  // the last character copied or written
    while (i < f.size()) {
        char32_t c = peek(f, i);
        // A reference begins only where no name could be going on.
        bool boundary = i == 0 || !(is_alnum(prev) || prev == U'_' || prev == U'.');
        if (c == U'\'' || c == U'"') {
            std::size_t close = f.find(static_cast<char>(c), i + 1);
            std::size_t stop = close == std::string_view::npos ? f.size() : close + 1;
            out.append(f.substr(i, stop - i));
            prev = c;
            i = stop;
            continue;
        }
        if (boundary && (c == U'$' || is_ascii_letter(c) || is_ascii_digit(c))) {
            if (std::optional<std::pair<std::string, std::size_t>> lines = moved_lines(f, i, row_offset, col_offset)) {
                out += lines->first;
                prev = U'0';
                i = lines->second;
                continue;
            }
        }
        if (boundary && (c == U'$' || is_ascii_letter(c))) {
            std::size_t j = i;
            bool col_abs = f[j] == '$';
            if (col_abs) ++j;
            std::size_t letters_at = j;
            while (j < f.size() && j - letters_at < 3 && is_ascii_letter(static_cast<unsigned char>(f[j]))) ++j;
            std::string_view letters = f.substr(letters_at, j - letters_at);
            bool row_abs = j < f.size() && f[j] == '$';
            if (row_abs) ++j;
            std::size_t digits_at = j;
            while (j < f.size() && is_ascii_digit(static_cast<unsigned char>(f[j]))) ++j;
            std::string_view digits = f.substr(digits_at, j - digits_at);
            if (!letters.empty() && !digits.empty() && ends_reference(f, j)) {
                std::string name = std::string(letters) + std::string(digits);
                if (std::optional<cells::CellRef> at = cells::parse_cell(name)) {
                    std::optional<std::int64_t> row = row_abs ? std::optional<std::int64_t>(at->row)
                                                              : moved(at->row, row_offset);
                    std::optional<std::int64_t> col = col_abs ? std::optional<std::int64_t>(at->col)
                                                              : moved(at->col, col_offset);
                    if (row && col) {
                        fmt::format_to(std::back_inserter(out), "{}{}{}{}", col_abs ? "$" : "",
                                       cells::column_letters(static_cast<std::uint64_t>(*col)),
                                       row_abs ? "$" : "", *row);
                        prev = U'0';
                        i = j;
                        continue;
                    }
                }
            }
            // Not a reference, or one kept as written: the whole name, as it stands.
            std::size_t k = i;
            while (k < f.size()) {
                char32_t x = peek(f, k);
                if (!(is_alnum(x) || x == U'$' || x == U'.' || x == U'_')) break;
                prev = x;
                k = after(f, k);
            }
            out.append(f.substr(i, k - i));
            i = k;
            continue;
        }
        std::size_t k = after(f, i);
        out.append(f.substr(i, k - i));
        prev = c;
        i = k;
    }
    return out;
}

std::optional<std::string> cell_formula_text(const SheetModel& m, const CellRecord& cell) {
    std::optional<NodeIndex> f = xml::child_by_local_name(m.tree, cell.node, "f");
    if (!f) return std::nullopt;
    std::string text = xml::inner_text(m.tree, *f);
    if (!text.empty()) return text;
    std::optional<std::string_view> t = xml::attr_by_local_name(m.tree, *f, "t");
    if (!t || *t != "shared") return std::string();
    std::optional<std::string_view> si = xml::attr_by_local_name(m.tree, *f, "si");
    if (!si) return std::nullopt;
    auto it = m.shared_masters.find(std::string(*si));
    if (it == m.shared_masters.end()) return std::nullopt;
    const CellRecord& master = m.cells[it->second];
    std::optional<NodeIndex> mf = xml::child_by_local_name(m.tree, master.node, "f");
    if (!mf) return std::nullopt;
    return shift_formula(xml::inner_text(m.tree, *mf),
                         static_cast<std::int64_t>(cell.row) - static_cast<std::int64_t>(master.row),
                         static_cast<std::int64_t>(cell.col) - static_cast<std::int64_t>(master.col));
}

}  // namespace xlsx
