// The Excel do planner's frame: value typing, pass 1 over the ops, pass 2
// sheet by sheet, the lines in op order and the recalculation rules.

#include "xlsx/plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"

namespace xlsx {

namespace {

// A longer text makes text_value fail, so it is refused and not cut.
constexpr std::size_t MAX_TEXT_CHARS = 32767;

// A signed 64-bit decimal: an optional sign ('-' only when allowed), then
// ASCII digits.
std::optional<std::int64_t> read_i64(std::string_view s, bool minus_allowed) {
    // The sign is stripped here because the unsigned from_chars below accepts none. A sign on its
    // own leaves an empty string and gives nothing.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || (minus_allowed && s.front() == '-'))) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // The magnitude is read unsigned so that 9223372036854775808, one more than INT64_MAX, still
    // fits and can become INT64_MIN when negative. Anything past 64 bits comes back as an error in
    // ec.
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        if (v > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        // INT64_MIN is returned by name because its magnitude has no positive int64_t to negate.
        return v == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// The serial of an ISO date (and time), or nothing when t is no valid date.
// Each format reads dates by its own rules: here the pieces are read as
// numbers and the serial is stored; the .ods planner keeps the text as typed,
// with digits of strict widths.
std::optional<double> date_serial(std::string_view t, bool date1904) {
    std::size_t tpos = t.find('T');
    std::string_view date = t.substr(0, tpos);
    // Only the total length is fixed, not the width of each piece: 2024-01-15 passes, 2024-1-15
    // does not.
    if (date.size() != 10) return std::nullopt;
    std::vector<std::string_view> pieces = lib::split(date, '-');
    if (pieces.size() != 3) return std::nullopt;
    std::optional<std::int64_t> y = read_i64(pieces[0], false);
    std::optional<std::int64_t> m = read_i64(pieces[1], false);
    std::optional<std::int64_t> d = read_i64(pieces[2], false);
    if (!y || !m || !d) return std::nullopt;
    // The month is checked first, so month_length is only asked about months 1 to 12.
    if (*m < 1 || *m > 12 || *d < 1 || *d > cells::month_length(*y, *m)) return std::nullopt;
    std::int64_t days = days_from_civil(*y, *m, *d);
    // The serial of 1970-01-01 is 24107 in the 1904 system and 25569 in the 1900 system. The 1900
    // system counts a 29 February 1900 that never existed, as serial 60, so dates before 1 March
    // 1900 take one less: day -25508 (1 March) gives 61 and day -25509 (28 February) gives 59.
    std::int64_t serial = date1904 ? days + 24107 : days >= -25508 ? days + 25569 : days + 25568;
    if (serial < 0) return std::nullopt;
    double value = static_cast<double>(serial);
    if (tpos != std::string_view::npos) {
        // Seconds may be left out, but a T with nothing after it is no valid date.
        std::vector<std::string_view> hms = lib::split(t.substr(tpos + 1), ':');
        if (hms.size() < 2 || hms.size() > 3) return std::nullopt;
        std::optional<std::int64_t> h = read_i64(hms[0], true);
        std::optional<std::int64_t> mi = read_i64(hms[1], true);
        std::optional<std::int64_t> s = hms.size() == 3 ? read_i64(hms[2], true) : std::optional<std::int64_t>(0);
        if (!h || !mi || !s || *h < 0 || *h > 23 || *mi < 0 || *mi > 59 || *s < 0 || *s > 59)
            return std::nullopt;
        // The time is at most 86399 seconds, so it adds a fraction below 1 and never moves the
        // day: 2024-01-15T12:00 gives 45306.5 in the 1900 system.
        value += static_cast<double>(*h * 3600 + *mi * 60 + *s) / 86400.0;
    }
    return value;
}

lib::Result<CellValue> text_value(std::string_view t) {
    QP_CHECK(lib::check_text(t));
    std::size_t chars = 0;
    // The limit is counted in code points, not bytes. next_code_point moves i itself, so the loop
    // header only counts.
    for (std::size_t i = 0; i < t.size(); ++chars) lib::next_code_point(t, i);
    if (chars > MAX_TEXT_CHARS) return lib::fail("text is longer than Excel's 32,767-character cell limit");
    return CellValue{CellValueKind::text, false, std::string(t)};
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    return cells::days_from_civil(y, m, d);
}

lib::Result<CellValue> type_value(const script::Token& token, bool date1904) {
    // The same date has serials 1462 apart in the two date systems, so the workbook's own setting
    // has to reach date_serial. Text that is no valid date gives nothing here, not an error.
    auto serial_text = [date1904](std::string_view t) -> std::optional<std::string> {
        if (std::optional<double> serial = date_serial(t, date1904)) return cells::number_text(*serial);
        return std::nullopt;
    };
    return cells::type_by_look(token, serial_text, text_value);
}

lib::Result<pkg::EditResult> plan(const pkg::Package& package, const std::vector<script::Op>& ops) {
    Workbook wb = QP_TRY(load_workbook(package, false));

    // Chart sheets and dialog sheets have no cells to set.
    auto worksheet_only = [&](const cells::SheetRef& ref, std::string_view context) -> lib::Status {
        const SheetEntry& entry = wb.sheets[ref.sheet];
        if (entry.kind_label)
            return lib::fail("{}: s{} is a {}; only worksheets can be edited", context, ref.sheet + 1,
                             *entry.kind_label);
        return {};
    };
    // Every op is typed and resolved before any sheet is edited, so a bad value or ref in a late
    // op fails the request with no edit begun. The op's context is added to errors of both kinds.
    std::vector<PendingCellEdit> pending = QP_TRY(cells::read_cell_edits(
        ops, "xlsx",
        [&](std::size_t i, const script::Token& token) {
            return script::op_context(type_value(token, wb.date1904), i, ops[i]);
        },
        [&](std::size_t i, std::string_view text) {
            return script::op_context(parse_sheet_ref(wb.sheets, text), i, ops[i]);
        },
        worksheet_only));

    std::vector<std::size_t> edited;
    for (const PendingCellEdit& e : pending) edited.push_back(e.sheet);
    // Ops on sheets 2, 0 and 2 become 0 and 2. Each sheet is then edited once with the whole
    // pending list, and the ascending order is what keeps changed_sheets sorted for the binary
    // search below.
    std::sort(edited.begin(), edited.end());
    edited.erase(std::unique(edited.begin(), edited.end()), edited.end());

    pkg::EditResult result;
    PlanState state;
    for (std::size_t sheet : edited) QP_CHECK(edit_sheet(package, wb, sheet, pending, result.changes, state));
    if (!state.changed_sheets.empty()) {
        Reach reach = QP_TRY(reach_of_edits(package, wb, state.changed_sheets, edited));
        state.unedited_formulas = reach.unedited_formulas;
        // Sheets whose part edit_sheet already replaced are skipped. A sheet that ops name but
        // that pass 2 left unchanged is still handled here if the edits reach it.
        for (std::size_t sheet : reach.sheets)
            if (!std::binary_search(state.changed_sheets.begin(), state.changed_sheets.end(), sheet))
                QP_CHECK(drop_stale_results(package, wb, sheet, result.changes, state.kept_areas));
    }

    // Records were gathered sheet by sheet, so op 1 on the first sheet comes before op 0 on the
    // second. The sort has to be stable to keep several lines of one op in the order they were
    // made.
    std::stable_sort(state.records.begin(), state.records.end(),
                     [](const ChangeRecord& a, const ChangeRecord& b) { return a.op < b.op; });
    for (ChangeRecord& r : state.records) result.lines.push_back(std::move(r.line));
    for (std::string& note : cells::group_borrow_notes(std::move(state.notes))) result.lines.push_back(std::move(note));
    // With no part replaced, the workbook part and the calculation chain stay as they are. The
    // rules come last because they read the flags and kept areas that the steps above collected in
    // state.
    if (result.changes.replaced.empty()) return result;
    QP_CHECK(apply_recalc_rules(package, wb, state, result.changes, result.lines));
    return result;
}

}  // namespace xlsx
