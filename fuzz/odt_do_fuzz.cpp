// The OpenDocument text do planner on arbitrary content.xml bytes and ops;
// odt_do.hpp holds the input form and the checks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "odt_do.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::finish(fuzz::odt_do(std::string_view(reinterpret_cast<const char*>(data), size)));
}
