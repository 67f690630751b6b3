#pragma once
// The matches a `sub *` leaves where it does not edit: the text of nested
// tables, headers, footers, text boxes and speaker notes. A user renaming
// something throughout a document must learn that some of it is still
// there, and where, rather than read "saved".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lib {

enum class LeftPlace : std::uint8_t { nested_table = 0, header = 1, footer = 2, text_box = 3, notes = 4 };
inline constexpr std::size_t LEFT_PLACE_KINDS = 5;

// Counted while a format walks those places once, in document order, so
// that the paragraphs of one place come one after the other: a place is
// counted when its key differs from that of the last place of its kind.
struct LeftMatches {
    std::uint64_t matches = 0;
    std::array<std::uint64_t, LEFT_PLACE_KINDS> places{};
    std::array<std::optional<std::uint64_t>, LEFT_PLACE_KINDS> last{};

    // Adds the matches of one paragraph of the place `key` of that kind.
    void add(LeftPlace kind, std::uint64_t key, std::uint64_t count);
};

// "· 6 more in a nested table and a header, not changed"; nothing when no
// match was left.
std::optional<std::string> left_note(const LeftMatches& left);

// What a no-match error adds when the text is there all the same:
// "; it occurs 6 times in a nested table and a header, which sub * doesn't
// change"; empty when no match was left.
std::string left_tail(const LeftMatches& left);

}  // namespace lib
