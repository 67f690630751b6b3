// The Word do planner on arbitrary main-part bytes and ops; docx_do.hpp
// holds the input form and the checks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docx_do.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::finish(fuzz::docx_do(std::string_view(reinterpret_cast<const char*>(data), size)));
}
