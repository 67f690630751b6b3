/*
 * Fits the lines of an edit into a character limit and joins them with the closing message. Only
 * change lines may be dropped, with a marker counting them; other lines are kept whatever the
 * limit. The message given to cut_lines must be the one given to build_reply, because its length
 * is part of the sum.
 */
#include "roads/reply.hpp"

#include <fmt/format.h>

#include "lib/utf8.hpp"

namespace roads {

std::string cut_marker(std::uint64_t count, MarkerForm form, bool mcp) {
    const char* noun = count == 1 ? "change" : "changes";
    if (form == MarkerForm::Short)
        return fmt::format("\u2026 +{} more {} ({})", count, noun, mcp ? "full: true" : "--full");
    return fmt::format("\u2026 +{} more {} (all saved; use {} first, or {}, to list them)", count,
                       noun, mcp ? "dry: true with full: true" : "--dry --full", mcp ? "out" : "--out");
}

std::vector<std::string> cut_lines(const std::vector<ChangeLine>& lines, std::string_view message,
                                   std::uint64_t limit, MarkerForm form, bool mcp) {
    // Sums saturate: a limit near 2^64 must never wrap into a cut.
    auto add = [](std::uint64_t a, std::uint64_t b) {
        return a > UINT64_MAX - b ? UINT64_MAX : a + b;
    };
    const std::uint64_t message_chars = lib::char_count(message);
    std::uint64_t total = 0;
    std::uint64_t others = 0;
    std::uint64_t changes = 0;
    for (const auto& line : lines) {
        // Counted in characters, not bytes, plus one for the line feed.
        std::uint64_t cost = lib::char_count(line) + 1;
        total = add(total, cost);
        if (lib::is_change_line(line)) ++changes;
        else others = add(others, cost);
    }
    total = add(add(total, message_chars), 1);
    if (total <= limit) return std::vector<std::string>(lines.begin(), lines.end());

    // The marker is measured with the count of all change lines, the largest it can show, so the
    // real one is never longer. The 2 covers the marker's line feed and the one counted with the
    // message.
    std::uint64_t fixed =
        add(add(add(others, lib::char_count(cut_marker(changes, form, mcp))), message_chars), 2);
    // Tested first because the unsigned subtraction would wrap. With no room left, every change
    // line is dropped.
    std::uint64_t room = fixed >= limit ? 0 : limit - fixed;

    std::vector<std::string> kept;
    kept.reserve(lines.size());
    bool dropping = false;
    std::size_t marker_at = 0;
    std::uint64_t dropped = 0;
    for (const auto& line : lines) {
        if (!lib::is_change_line(line)) {
            kept.push_back(line);
            continue;
        }
        std::uint64_t cost = lib::char_count(line) + 1;
        // After the first drop even a short line is dropped, so the marker stands for all changes
        // from there on. With room 10 and costs 6, 7 and 3, only the first is kept and the marker
        // counts 2.
        if (!dropping && cost <= room) {
            room -= cost;
            kept.push_back(line);
            continue;
        }
        if (!dropping) {
            dropping = true;
            marker_at = kept.size();
        }
        ++dropped;
    }
    // The position is still right, since lines were only appended after it was noted.
    if (dropped > 0) {
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(marker_at),
                    cut_marker(dropped, form, mcp));
    }
    return kept;
}

std::string build_reply(const std::vector<std::string>& kept, std::string_view message) {
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '\n';
        out += kept[i];
    }
    if (!out.empty()) out += '\n';
    out += message;
    return out;
}

}  // namespace roads
