/*
 * Turns paragraph style names into outline markers and finds the style a user means by a loosely
 * typed name. Both sides compare ASCII-lowercased text, so bytes outside A to Z pass through
 * unchanged and the locale plays no part. Blanks are always dropped for a marker, while a lookup
 * tries each display name with and without them.
 */
#include "lib/style_names.hpp"

#include <algorithm>

namespace lib {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string normalize_style_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (c != ' ') out += ascii_lower(c);
    return out;
}

std::optional<std::string> style_tag(std::string_view name,
                                     std::span<const std::string_view> plain_styles) {
    constexpr std::string_view HEADING = "heading";
    std::string norm = normalize_style_name(name);
    std::string_view v = norm;
    // The size test keeps a bare "heading" out, since all_of is true for no characters and would
    // give just "h". "Heading 2" becomes "heading2" and gives "h2".
    if (v.size() > HEADING.size() && v.starts_with(HEADING) &&
        std::all_of(v.begin() + HEADING.size(), v.end(), is_digit))
        return "h" + std::string(v.substr(HEADING.size()));
    if (std::find(plain_styles.begin(), plain_styles.end(), v) != plain_styles.end())
        return std::nullopt;
    if (v == "listparagraph") return std::string("li");
    return norm;
}

std::optional<std::string> resolve_style_name(std::span<const StyleCandidate> candidates,
                                              std::string_view wanted) {
    std::string form1 = ascii_lowercase(wanted);
    std::string form2 = form1;
    // "H2" gives "heading2", which meets a display name "Heading 2" through its blank-free form.
    if (form1.size() == 2 && form1[0] == 'h' && is_digit(form1[1]))
        form2 = "heading" + form1.substr(1);
    auto matches = [&](const std::string& s) { return s == form1 || s == form2; };
    for (const StyleCandidate& c : candidates) {
        std::string name = ascii_lowercase(c.name);
        std::string bare;
        std::copy_if(name.begin(), name.end(), std::back_inserter(bare),
                     [](char ch) { return ch != ' '; });
        if (matches(ascii_lowercase(c.id)) || matches(name) || matches(bare)) return c.id;
    }
    return std::nullopt;
}

}  // namespace lib
