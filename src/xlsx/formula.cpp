// Formula texts: a cell's own formula, or a shared formula's dependent
// rebuilt from its master by moving the master's relative references.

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
            char32_t next = peek(f, j);
            bool ends = j == f.size() || (!is_alnum(next) && next != U'(' && next != U'_' && next != U'!');
            if (!letters.empty() && !digits.empty() && ends) {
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
