// The PowerPoint do planner on arbitrary slide and notes parts and ops;
// pptx_do.hpp holds the input form and the checks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pptx_do.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::finish(fuzz::pptx_do(std::string_view(reinterpret_cast<const char*>(data), size)));
}
