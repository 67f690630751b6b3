#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace {

struct AffixCase {
    std::string_view old_text, new_text;
    std::size_t prefix, suffix;
};

TEST(CommonAffix, ByCharacters) {
    const AffixCase cases[] = {
        {"", "abc", 0, 0},
        {"lo Wo", "lo wo", 3, 1},
        {"bcde", "XY", 0, 0},
        {"ab", "aXb", 1, 1},
        {"aa", "a", 1, 0},
        {"abc", "abc", 3, 0},
        {"Straße", "Strasse", 4, 1},
        // The suffix stops where the shorter rest is used up and never
        // overlaps the prefix.
        {"aXa", "a", 1, 0},
        {"a", "aa", 1, 0},
        {"xab", "yab", 0, 2},
        // Characters share a lead byte but differ: no partial character.
        {"é", "è", 0, 0},
        {"aé", "aè", 1, 0},
    };
    for (const AffixCase& c : cases) {
        text::Affix a = text::common_affix(c.old_text, c.new_text);
        EXPECT_EQ(a.prefix, c.prefix) << c.old_text << " -> " << c.new_text;
        EXPECT_EQ(a.suffix, c.suffix) << c.old_text << " -> " << c.new_text;
    }
}

struct RunsCase {
    std::vector<std::string_view> runs;
    std::string_view old_text, new_text;
    std::vector<std::string> want;
    std::uint64_t count;
};

TEST(ReplaceInRuns, KeepsRunBoundaries) {
    const RunsCase cases[] = {
        {{"Hel", "lo W", "orld"}, "lo Wo", "lo wo", {"Hel", "lo w", "orld"}, 1},
        {{"ab", "cd", "ef"}, "bcde", "XY", {"aXY", "", "f"}, 1},
        {{"a", "b"}, "ab", "aXb", {"aX", "b"}, 1},
        {{"aaaa"}, "aa", "b", {"bb"}, 2},
        {{"aaaa"}, "aa", "a", {"aa"}, 2},
        {{"a-b-c"}, "-", "", {"abc"}, 2},
        {{"same", " same"}, "same", "same", {"same", " same"}, 2},
        {{"abc", "def"}, "zz", "y", {"abc", "def"}, 0},
        // An old middle starting at a run boundary goes into the run that
        // begins there, passing over empty runs.
        {{"ab", "", "cd"}, "cd", "X", {"ab", "", "X"}, 1},
        // One ending at a boundary leaves the next run alone.
        {{"ab", "cd"}, "ab", "X", {"X", "cd"}, 1},
        // A pure insertion at the very start joins the run holding byte 0.
        {{"", "bc"}, "b", "Xb", {"", "Xbc"}, 1},
        // A run wholly inside an old middle comes back empty.
        {{"a", "b", "c", "d"}, "abcd", "Z", {"Z", "", "", ""}, 1},
        {{"Straße"}, "Straße", "Strasse", {"Strasse"}, 1},
        {{"He", "llo"}, "Hello", "Help", {"He", "lp"}, 1},
        {{}, "a", "b", {}, 0},
    };
    for (const RunsCase& c : cases) {
        text::Affix a = text::common_affix(c.old_text, c.new_text);
        text::RunsReplaced r = text::replace_in_runs(c.runs, c.old_text, c.new_text, a);
        EXPECT_EQ(r.runs, c.want) << c.old_text << " -> " << c.new_text;
        EXPECT_EQ(r.count, c.count) << c.old_text << " -> " << c.new_text;
    }
}

TEST(ReplaceInRuns, CopyBackFillsEveryRunInOrder) {
    std::vector<std::string> out(3);
    text::copy_back_to_run(out, {2, 2, 5}, "abcde", 1, 4);
    EXPECT_EQ(out, (std::vector<std::string>{"b", "", "cd"}));
}

}  // namespace
