/*
 * Tallies matches by the kind of place they were found in and turns the tally into words.
 * LeftMatches::add collects the counts during the walk; left_note and left_tail then word the same
 * tally for two different messages, sharing the list of places.
 */
#include "lib/left_matches.hpp"

#include <string_view>

#include <fmt/format.h>

namespace lib {

namespace {

// "a nested table" for one, "3 nested tables" for more.
void append_place(std::string& out, LeftPlace kind, std::uint64_t n) {
    struct Noun {
        std::string_view one, many;
    };
    // Indexed by LeftPlace, so the rows must keep the order of the enum's values.
    static constexpr Noun NOUNS[LEFT_PLACE_KINDS] = {
        {"a nested table", "nested tables"}, {"a header", "headers"},     {"a footer", "footers"},
        {"a text box", "text boxes"},        {"the speaker notes of a slide", "slides"},
    };
    const Noun& noun = NOUNS[static_cast<std::size_t>(kind)];
    if (n == 1) out += noun.one;
    else if (kind == LeftPlace::notes) fmt::format_to(std::back_inserter(out), "the speaker notes of {} {}", n, noun.many);
    else fmt::format_to(std::back_inserter(out), "{} {}", n, noun.many);
}

// "a nested table, 2 headers and a text box".
std::string places_text(const LeftMatches& left) {
    // The number of kinds present is needed first, to know which separator is the last: with three
    // kinds, the second follows ", " and the third " and ".
    std::size_t total = 0;
    for (std::uint64_t n : left.places)
        if (n) ++total;
    std::string out;
    std::size_t written = 0;
    for (std::size_t k = 0; k < LEFT_PLACE_KINDS; ++k) {
        if (!left.places[k]) continue;
        if (written) out += written + 1 == total ? " and " : ", ";
        append_place(out, static_cast<LeftPlace>(k), left.places[k]);
        ++written;
    }
    return out;
}

}  // namespace

void LeftMatches::add(LeftPlace kind, std::uint64_t key, std::uint64_t count) {
    // Returning before `last` is touched keeps a place without matches out of the list.
    if (count == 0) return;
    const std::size_t k = static_cast<std::size_t>(kind);
    matches += count;
    // `last` starts empty, so even a first key of 0 counts as new. Keys 4, 4, 7 make two places.
    if (last[k] != key) {
        ++places[k];
        last[k] = key;
    }
}

std::optional<std::string> left_note(const LeftMatches& left) {
    if (left.matches == 0) return std::nullopt;
    return fmt::format("\u00b7 {} more in {}, not changed", left.matches, places_text(left));
}

std::string left_tail(const LeftMatches& left) {
    if (left.matches == 0) return {};
    const std::string times = left.matches == 1 ? std::string("once") : fmt::format("{} times", left.matches);
    return fmt::format("; it occurs {} in {}, which sub * doesn't change", times, places_text(left));
}

}  // namespace lib
