// The Excel do planner's frame: value typing, pass 1 over the ops, pass 2
// sheet by sheet, the lines in op order and the recalculation rules.

#include "xlsx/plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"

namespace xlsx {

namespace {

constexpr std::size_t MAX_TEXT_CHARS = 32767;
constexpr std::string_view SET_USAGE = "set <cell> <value>   (quote text: 'Q3'; =SUM(A1:A3); 41%; 2025-11-30)";
constexpr std::string_view CLEAR_USAGE = "clear <cell>";

std::string op_text(std::size_t index, const script::Op& op) {
    return fmt::format("op {} `{}`", index + 1, lib::echo_cut(op.source, lib::OP_ECHO_WIDTH));
}

// A signed 64-bit decimal: an optional sign ('-' only when allowed), then
// ASCII digits.
std::optional<std::int64_t> read_i64(std::string_view s, bool minus_allowed) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || (minus_allowed && s.front() == '-'))) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        if (v > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return v == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// The serial of an ISO date (and time), or nothing when t is no valid date.
std::optional<double> date_serial(std::string_view t, bool date1904) {
    std::size_t tpos = t.find('T');
    std::string_view date = t.substr(0, tpos);
    if (date.size() != 10) return std::nullopt;
    std::vector<std::string_view> pieces = split(date, '-');
    if (pieces.size() != 3) return std::nullopt;
    std::optional<std::int64_t> y = read_i64(pieces[0], false);
    std::optional<std::int64_t> m = read_i64(pieces[1], false);
    std::optional<std::int64_t> d = read_i64(pieces[2], false);
    if (!y || !m || !d) return std::nullopt;
    if (*m < 1 || *m > 12 || *d < 1 || *d > cells::month_length(*y, *m)) return std::nullopt;
    std::int64_t days = days_from_civil(*y, *m, *d);
    std::int64_t serial = date1904 ? days + 24107 : days >= -25508 ? days + 25569 : days + 25568;
    if (serial < 0) return std::nullopt;
    double value = static_cast<double>(serial);
    if (tpos != std::string_view::npos) {
        std::vector<std::string_view> hms = split(t.substr(tpos + 1), ':');
        if (hms.size() < 2 || hms.size() > 3) return std::nullopt;
        std::optional<std::int64_t> h = read_i64(hms[0], true);
        std::optional<std::int64_t> mi = read_i64(hms[1], true);
        std::optional<std::int64_t> s = hms.size() == 3 ? read_i64(hms[2], true) : std::optional<std::int64_t>(0);
        if (!h || !mi || !s || *h < 0 || *h > 23 || *mi < 0 || *mi > 59 || *s < 0 || *s > 59)
            return std::nullopt;
        value += static_cast<double>(*h * 3600 + *mi * 60 + *s) / 86400.0;
    }
    return value;
}

lib::Result<CellValue> text_value(std::string_view t) {
    QP_CHECK(lib::check_text(t));
    std::size_t chars = 0;
    for (std::size_t i = 0; i < t.size(); ++chars) lib::next_code_point(t, i);
    if (chars > MAX_TEXT_CHARS) return lib::fail("text is longer than Excel's 32,767-character cell limit");
    return CellValue{CellValueKind::text, false, std::string(t)};
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    return cells::days_from_civil(y, m, d);
}

lib::Result<CellValue> type_value(const script::Token& token, bool date1904) {
    if (std::optional<CellValue> f = QP_TRY(cells::formula_value(token))) return std::move(*f);
    const std::string& t = token.text;
    if (token.quoted) return text_value(t);
    if (std::optional<bool> b = cells::boolean_word(t)) return CellValue{CellValueKind::boolean, *b, {}};
    if (std::optional<double> v = cells::plain_number(t))
        return CellValue{CellValueKind::number, false, cells::number_text(*v)};
    if (std::optional<double> fraction = QP_TRY(cells::percent_value(t)))
        return CellValue{CellValueKind::percent, false, cells::number_text(*fraction)};
    if (std::optional<double> serial = date_serial(t, date1904))
        return CellValue{CellValueKind::date, false, cells::number_text(*serial)};
    if (cells::begins_like_date(t)) return lib::fail(cells::invalid_date(t));
    return text_value(t);
}

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops) {
    Workbook wb = QP_TRY(load_workbook(package, false));

    std::vector<PendingCellEdit> pending;
    std::unordered_set<std::uint64_t> seen;  // sheet, row and col in one key
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const script::Op& op = ops[i];
        std::string context = op_text(i, op);
        bool is_set = op.verb == "set";
        if (!is_set && op.verb != "clear")
            return lib::fail("{}: unknown verb '{}' for xlsx; use set, clear", context, lib::escape_controls(op.verb));
        if (op.args.size() != (is_set ? 2u : 1u))
            return lib::fail(lib::ErrorChain(fmt::format("usage: {}", is_set ? SET_USAGE : CLEAR_USAGE))
                                 .context(context));
        CellValue value;
        if (is_set) value = QP_TRY(script::op_context(type_value(op.args[1], wb.date1904), i, op));
        cells::SheetRef ref = QP_TRY(script::op_context(parse_sheet_ref(wb.sheets, op.args[0].text), i, op));
        const SheetEntry& entry = wb.sheets[ref.sheet];
        if (entry.kind_label)
            return lib::fail("{}: s{} is a {}; only worksheets can be edited", context, ref.sheet + 1,
                             *entry.kind_label);
        if (ref.kind != cells::SheetRef::Kind::cell || !ref.range.is_one_cell())
            return lib::fail("{}: set one cell at a time, e.g. s{}.B3", context, ref.sheet + 1);
        std::uint32_t row = ref.range.row1, col = ref.range.col1;
        // Rows take 21 bits and columns 15: the key is unique for any sheet count.
        std::uint64_t key = (static_cast<std::uint64_t>(ref.sheet) << 36) | (static_cast<std::uint64_t>(row) << 15) | col;
        if (!seen.insert(key).second)
            return lib::fail("{}: s{}.{} is already set earlier in this call", context, ref.sheet + 1,
                             cells::cell_name(row, col));
        pending.push_back(PendingCellEdit{op.source, std::move(value), ref.sheet, i, row, col});
    }

    std::vector<std::size_t> edited;
    for (const PendingCellEdit& e : pending) edited.push_back(e.sheet);
    std::sort(edited.begin(), edited.end());
    edited.erase(std::unique(edited.begin(), edited.end()), edited.end());

    pkg::EditResult result;
    PlanState state;
    for (std::size_t sheet : edited) QP_CHECK(edit_sheet(package, wb, sheet, pending, result.changes, state));

    std::stable_sort(state.records.begin(), state.records.end(),
                     [](const ChangeRecord& a, const ChangeRecord& b) { return a.op < b.op; });
    for (ChangeRecord& r : state.records) result.lines.push_back(std::move(r.line));
    for (std::string& note : cells::group_borrow_notes(std::move(state.notes))) result.lines.push_back(std::move(note));
    if (result.changes.replaced.empty()) return result;
    QP_CHECK(apply_recalc_rules(package, wb, edited, state, result.changes, result.lines));
    return result;
}

}  // namespace xlsx
