#pragma once
// The budgeted writer every see function writes its outline through. Lines
// are taken while they fit the budget (bytes of UTF-8 output); from the first
// line that does not fit, every later line is only counted, and the footer
// says how many were left out and where to zoom in.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "lib/see_options.hpp"

namespace lib {

class TreeWriter {
public:
    static constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

    // `mcp`: the footer's hint names the MCP tool's arguments.
    explicit TreeWriter(std::uint64_t limit, bool mcp = false) : limit_(limit), mcp_(mcp) {}
    // The budget of the options, or no limit when full is set.
    explicit TreeWriter(const SeeOptions& options)
        : limit_(options.full ? NO_LIMIT : options.budget), mcp_(options.mcp) {}

    // Takes the line (plus LF) when nothing was left out yet and it fits;
    // otherwise counts it, keeping its ref if it is the first left-out ref.
    // True when taken.
    bool push(std::string_view line, std::optional<std::string_view> ref = std::nullopt);

    // Takes the line whatever the budget; it still counts toward the length
    // later push calls compare.
    void push_always(std::string_view line);

    // Counts one line as left out without building it.
    void omit(std::optional<std::string_view> ref = std::nullopt);

    // Adds the footer when lines were left out, and returns the text without
    // trailing line feeds.
    static std::string finish(TreeWriter writer, std::string_view display_name);

    const std::string& out() const { return out_; }
    const std::optional<std::string>& first_omitted_ref() const { return first_omitted_ref_; }
    std::uint64_t limit() const { return limit_; }
    std::uint64_t omitted() const { return omitted_; }

private:
    std::string out_;
    std::optional<std::string> first_omitted_ref_;
    std::uint64_t limit_;
    std::uint64_t omitted_ = 0;
    bool mcp_ = false;
};

inline bool TreeWriter::push(std::string_view line, std::optional<std::string_view> ref) {
    // out + line + LF <= limit, written so that no sum can wrap around.
    std::uint64_t have = out_.size();
    std::uint64_t need = line.size();
    if (omitted_ == 0 && have <= limit_ && need < limit_ - have) {
        out_ += line;
        out_ += '\n';
        return true;
    }
    omit(ref);
    return false;
}

inline void TreeWriter::omit(std::optional<std::string_view> ref) {
    ++omitted_;
    if (!first_omitted_ref_ && ref) first_omitted_ref_.emplace(*ref);
}

}  // namespace lib
