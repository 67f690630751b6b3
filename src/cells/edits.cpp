#include "cells/edits.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

namespace cells {

std::string format_borrow_note(std::string_view source, std::string_view word,
                               const std::vector<std::string>& targets) {
    std::string named;
    for (std::size_t i = 0; i < targets.size() && i < 3; ++i) {
        if (i > 0) named += ", ";
        named += targets[i];
    }
    if (targets.size() > 3) fmt::format_to(std::back_inserter(named), " and {} more", targets.size() - 3);
    return fmt::format("\xC2\xB7 {} took the {} format of {}", named, word, source);
}

std::vector<std::string> group_borrow_notes(std::vector<BorrowNote> notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const BorrowNote& a, const BorrowNote& b) { return a.op < b.op; });
    struct Group {
        std::string source;
        std::string_view word;
        std::vector<std::string> targets;
    };
    std::vector<Group> groups;
    // Keyed by word and source, so that many groups cost no search each.
    std::unordered_map<std::string, std::size_t> index;
    for (BorrowNote& n : notes) {
        std::string key = std::string(n.word) + '\n' + n.source;
        auto [it, added] = index.try_emplace(std::move(key), groups.size());
        if (added) groups.push_back(Group{std::move(n.source), n.word, {std::move(n.target)}});
        else groups[it->second].targets.push_back(std::move(n.target));
    }
    std::vector<std::string> lines;
    lines.reserve(groups.size());
    for (const Group& g : groups) lines.push_back(format_borrow_note(g.source, g.word, g.targets));
    return lines;
}

std::vector<std::reference_wrapper<const PendingCellEdit>> edits_for_sheet(
    const std::vector<PendingCellEdit>& edits, std::size_t sheet) {
    std::vector<std::reference_wrapper<const PendingCellEdit>> out;
    for (const PendingCellEdit& e : edits) {
        if (e.sheet != sheet) continue;
        if (out.empty()) out.reserve(4);
        out.push_back(std::cref(e));
    }
    return out;
}

}  // namespace cells
