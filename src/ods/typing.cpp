// Set values typed by their look. Dates keep the text as typed (an .ods
// cell stores its ISO date, not a serial), with strict widths.

#include <charconv>

#include <fmt/format.h>

#include "lib/text_fns.hpp"
#include "ods/plan.hpp"

namespace ods {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::uint32_t digits_value(std::string_view s) {
    std::uint32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// An optional '+' and digits, within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (!all_digits(s)) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Each format reads dates by its own rules: here the pieces are digits of
// strict widths and the text stays as typed, as an .ods cell stores it; the
// Excel planner reads them as numbers and stores the serial.
std::optional<std::string> date_text(std::string_view t) {
    std::size_t tpos = t.find('T');
    std::string_view date = t.substr(0, tpos);
    std::vector<std::string_view> p = lib::split(date, '-');
    if (p.size() != 3 || p[0].size() != 4 || p[1].size() != 2 || p[2].size() != 2) return std::nullopt;
    if (!all_digits(p[0]) || !all_digits(p[1]) || !all_digits(p[2])) return std::nullopt;
    std::uint32_t y = digits_value(p[0]), m = digits_value(p[1]), d = digits_value(p[2]);
    if (m < 1 || m > 12 || d < 1 || d > cells::month_length(y, m)) return std::nullopt;
    if (tpos == std::string_view::npos) return std::string(date);
    std::vector<std::string_view> hms = lib::split(t.substr(tpos + 1), ':');
    if (hms.size() < 2 || hms.size() > 3) return std::nullopt;
    std::optional<std::uint32_t> h = read_u32(hms[0]), mi = read_u32(hms[1]);
    std::optional<std::uint32_t> s = hms.size() == 3 ? read_u32(hms[2]) : std::optional<std::uint32_t>(0);
    if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    return fmt::format("{}T{:02}:{:02}:{:02}", date, *h, *mi, *s);
}

lib::Result<CellValue> text_value(std::string_view t) {
    QP_CHECK(lib::check_text(t));
    return CellValue{CellValueKind::text, false, std::string(t)};
}

}  // namespace

lib::Result<CellValue> type_value(const script::Token& token) {
    return cells::type_by_look(token, date_text, text_value);
}

}  // namespace ods
