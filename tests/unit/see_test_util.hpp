#pragma once
// What the format test helpers share: the see options a test asks for, and
// a see result as the text the tests compare.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "roads/roads.hpp"

namespace seetest {

inline lib::SeeOptions options(std::optional<std::string> ref = std::nullopt,
                               std::uint64_t budget = 4000, bool full = false) {
    lib::SeeOptions o;
    o.ref = std::move(ref);
    o.budget = budget;
    o.full = full;
    return o;
}

// The text, or "error: " and the error chain.
inline std::string show(const lib::Result<std::string>& r) {
    return r ? *r : "error: " + r.error().display();
}

}  // namespace seetest
