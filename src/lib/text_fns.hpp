#pragma once
// The small text functions every format's see function and do planner share,
// so that all formats refuse the same characters, show excerpts the same way
// and count nouns the same way. Lengths are counted in characters, and a cut
// never splits one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace lib {

// Refuses a text XML can't store: a character below U+0020 other than TAB, LF
// and CR, or U+FFFE or U+FFFF. Names the first such character.
Status check_text(std::string_view text);

// The text in double quotes for display, TAB, LF, CR, '"' and '\' escaped,
// terminal controls shown as \u{XX}; cut after max characters with "…" inside
// the closing quote and " (N chars)" after it.
std::string quote_cut(std::string_view text, std::size_t max);

// max characters of the text from character `start` on, quoted as
// quote_cut quotes them, with "…" at each cut end and " (N chars)" after the
// closing quote: a stretch from the middle of a long text.
std::string quote_window(std::string_view text, std::size_t start, std::size_t max);

// A text the user typed (an op, a ref, a range) as an error echoes it:
// LF as "\n", TAB and the other terminal controls in their visible form
// (as escape_controls shows them), cut after max characters with "…".
std::string echo_cut(std::string_view text, std::size_t max);

// The widths at which an op's text and a ref are echoed.
inline constexpr std::size_t OP_ECHO_WIDTH = 200;
inline constexpr std::size_t REF_ECHO_WIDTH = 80;

// The text trimmed and flattened to one line: TAB, LF and CR become blanks,
// "|" becomes "\|", terminal controls are shown as \u{XX}; cut after max
// characters with "…".
std::string one_line(std::string_view text, std::size_t max);
// The same with "|" kept as it is: for a line that shows one value, where no
// "|" separates cells and a formula must read back as it is stored.
std::string one_line_keeping_pipes(std::string_view text, std::size_t max);

// A decimal number as an attribute writes it: an optional sign, digits with
// an optional fraction and exponent, or inf / nan; no blanks around it.
std::optional<double> read_double(std::string_view s);
std::optional<float> read_float(std::string_view s);

// The shortest digits that read back as the same float, written out without
// an exponent (5e29 gives 500000000000000000000000000000, not the float's
// exact value); inf and nan as to_chars writes them.
std::string shortest_fixed(float v);

// The pieces of the text between the separators: always one at least,
// empty ones kept ("a,,b" gives a, "" and b).
std::vector<std::string_view> split(std::string_view text, char sep);

// The text with CR LF and every lone CR read as LF.
std::string normalize_newlines(std::string_view text);

// "1 {noun}" for one, "{n} {noun}s" for any other count.
std::string count_noun(std::uint64_t n, std::string_view noun);

// Characters that a terminal may act on rather than show: the C0 controls
// other than TAB and LF, DEL and the C1 controls (U+0080 to U+009F), and the
// characters of Unicode's Bidi_Control property (the marks U+061C, U+200E and
// U+200F, the embeddings, overrides and isolates). Document text is shown to
// people and agents at a console, and a crafted file must not be able to move
// the cursor, retitle the window, clear the screen or reorder what a line
// seems to say.
bool is_terminal_control(char32_t cp);

// Appends the visible form of such a control: "\u{" two upper-case hex digits "}".
void append_control_escape(std::string& out, char32_t cp);

// The text with every terminal control, and TAB, replaced by its visible
// form; other characters unchanged, bytes that are not well-formed UTF-8
// shown as U+FFFD. It serves names from a file (styles, parts, entries,
// sheets) printed on one line, where a raw TAB would pass for a blank.
std::string escape_controls(std::string_view text);

}  // namespace lib
