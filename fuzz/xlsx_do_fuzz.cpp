// The Excel do planner on an arbitrary worksheet and ops text; xlsx_do.hpp
// holds the input form and the checks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xlsx_do.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::finish(fuzz::xlsx_do(std::string_view(reinterpret_cast<const char*>(data), size)));
}
