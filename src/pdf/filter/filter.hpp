#pragma once
// Decoding of the two kinds of stream the program reads (cross-reference
// and object streams): FlateDecode with or without a PNG predictor, or no
// filter, always under a byte limit.

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "pdf/lex/lex.hpp"

namespace pdf::filter {

inline constexpr std::size_t INPUT_STEP = 32 * 1024;

// The decoded bytes of a stream whose dictionary is `dict` and whose raw
// data is `data`; more than `limit` bytes of output are refused.
lib::Result<std::string> decode(const PdfDict& dict, std::string_view data, std::size_t limit);

}  // namespace pdf::filter
