#include "text/text.hpp"

#include <algorithm>
#include <functional>

#include "lib/text_fns.hpp"
#include "lib/utf8.hpp"

namespace text {

namespace {

// Start of the character that ends just before byte `end` of s.
std::size_t previous_char_start(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
    return i;
}

// The run holding byte `pos`: the first run whose end is above it.
std::size_t run_holding(const RunEnds& ends, std::size_t pos) {
    auto it = std::upper_bound(ends.begin(), ends.end(), pos);
    return static_cast<std::size_t>(it - ends.begin());
}

}  // namespace

Affix common_affix(std::string_view old_text, std::string_view new_text) {
    Affix a;
    if (old_text.empty()) return a;
    std::size_t i = 0, j = 0;
    while (i < old_text.size() && j < new_text.size()) {
        std::size_t ni = i, nj = j;
        char32_t x = lib::next_code_point(old_text, ni);
        char32_t y = lib::next_code_point(new_text, nj);
        // Compare the bytes too, so two different ill-formed sequences that
        // both decode to U+FFFD never count as equal.
        if (x != y || old_text.substr(i, ni - i) != new_text.substr(j, nj - j)) break;
        i = ni;
        j = nj;
    }
    a.prefix = i;
    if (a.prefix == old_text.size()) return a;
    std::string_view old_rest = old_text.substr(a.prefix);
    std::string_view new_rest = new_text.substr(a.prefix);
    std::size_t oe = old_rest.size(), ne = new_rest.size();
    while (oe > 0 && ne > 0) {
        std::size_t os = previous_char_start(old_rest, oe);
        std::size_t ns = previous_char_start(new_rest, ne);
        if (old_rest.substr(os, oe - os) != new_rest.substr(ns, ne - ns)) break;
        oe = os;
        ne = ns;
    }
    a.suffix = old_rest.size() - oe;
    return a;
}

void copy_back_to_run(std::vector<std::string>& out, const RunEnds& ends, std::string_view joined,
                      std::size_t from, std::size_t to) {
    while (from < to) {
        std::size_t r = run_holding(ends, from);
        if (r >= ends.size()) return;
        std::size_t stop = std::min(ends[r], to);
        out[r].append(joined.substr(from, stop - from));
        from = ends[r];
    }
}

RunsReplaced replace_in_runs(const std::vector<std::string_view>& runs, std::string_view old_text,
                             std::string_view new_text, Affix affix) {
    RunsReplaced result;
    result.runs.resize(runs.size());
    if (runs.empty() || old_text.empty()) {
        for (std::size_t i = 0; i < runs.size(); ++i) result.runs[i] = std::string(runs[i]);
        return result;
    }
    std::string joined;
    RunEnds ends;
    ends.reserve(runs.size());
    std::size_t total = 0;
    for (std::string_view r : runs) total += r.size();
    joined.reserve(total);
    for (std::string_view r : runs) {
        joined.append(r);
        ends.push_back(joined.size());
    }
    std::string_view all = joined;
    std::string_view new_middle =
        new_text.substr(affix.prefix, new_text.size() - affix.prefix - affix.suffix);
    bool empty_old_middle = affix.prefix + affix.suffix >= old_text.size();

    const std::boyer_moore_horspool_searcher searcher(old_text.begin(), old_text.end());
    std::size_t cursor = 0;
    std::size_t search_from = 0;
    while (search_from <= all.size()) {
        auto [hit, hit_end] = searcher(all.begin() + static_cast<std::ptrdiff_t>(search_from), all.end());
        if (hit == all.end() && hit == hit_end) break;
        std::size_t m = static_cast<std::size_t>(hit - all.begin());
        copy_back_to_run(result.runs, ends, all, cursor, m + affix.prefix);
        std::size_t at = m + affix.prefix;
        std::size_t target = empty_old_middle ? (at == 0 ? run_holding(ends, 0) : run_holding(ends, at - 1))
                                              : run_holding(ends, at);
        if (target < result.runs.size()) result.runs[target].append(new_middle);
        cursor = m + old_text.size() - affix.suffix;
        search_from = m + old_text.size();
        ++result.count;
    }
    copy_back_to_run(result.runs, ends, all, cursor, all.size());
    return result;
}

std::uint64_t count_matches(std::string_view text, std::string_view old_text) {
    if (old_text.empty() || text.size() < old_text.size()) return 0;
    const std::boyer_moore_horspool_searcher searcher(old_text.begin(), old_text.end());
    std::uint64_t n = 0;
    for (auto from = text.begin();;) {
        auto hit = searcher(from, text.end()).first;
        if (hit == text.end()) return n;
        ++n;
        from = hit + static_cast<std::ptrdiff_t>(old_text.size());
    }
}

std::string quote_change(std::string_view old_text, std::string_view new_text, std::size_t max) {
    if (max == 0 || old_text == new_text) return lib::quote_cut(new_text, max);
    const std::size_t total = lib::char_count(new_text);
    const Affix affix = common_affix(old_text, new_text);
    const std::size_t first = lib::char_count(new_text.substr(0, affix.prefix));
    // The reader must see where the change ends as well as where it begins:
    // "up 9…" for 8% made 9% leaves the edit unconfirmed. So the usual cut
    // serves only when one character after the changed stretch (after the
    // place of a deletion) is still shown.
    const std::size_t end =
        std::max(first, total - lib::char_count(new_text.substr(new_text.size() - affix.suffix))) + 1;
    if (total <= max || end <= max) return lib::quote_cut(new_text, max);

    // A little of what comes before the change, so that the reader can place
    // it; the window never runs past the end of the text.
    std::size_t start = first - std::min(first, max / 4);
    if (start + max > total) start = total - max;
    return lib::quote_window(new_text, start, max);
}

}  // namespace text
