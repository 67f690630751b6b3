#pragma once
// What a see request asks of a format's see function.

#include <cstdint>
#include <optional>
#include <string>

namespace lib {

struct SeeOptions {
    std::optional<std::string> ref;  // the ref to zoom in on
    std::uint64_t budget = 4000;     // bytes
    bool full = false;
};

}  // namespace lib
