#pragma once
// The generated Unicode property tables (tools/gen_unicode_tables.py writes
// their definitions into the build tree). Only src/lib/unicode.cpp reads them;
// everyone else goes through lib/unicode.hpp.

#include <cstddef>
#include <cstdint>

namespace lib::unicode_tables {

inline constexpr unsigned BLOCK_SHIFT = 7;

// Flag bits of a record; the generator uses the same values.
inline constexpr std::uint8_t WHITE_SPACE = 1;
inline constexpr std::uint8_t CASED = 2;
inline constexpr std::uint8_t CASE_IGNORABLE = 4;
inline constexpr std::uint8_t SPECIAL_LOWER = 8;  // lowercases to several characters
inline constexpr std::uint8_t FINAL_SIGMA = 16;   // lowercases differently at a word end
inline constexpr std::uint8_t ALPHANUMERIC = 32;  // Alphabetic, or of a numeric category
inline constexpr std::uint8_t BIDI_CONTROL = 64;

struct Record {
    std::int32_t lower_delta;  // simple lowercase mapping minus the code point
    std::uint8_t flags;
};

struct SpecialLower {
    char32_t cp;
    const char* utf8;  // the full lowercase mapping
};

struct FinalSigma {
    char32_t cp;
    char32_t lower;  // the mapping when the final-sigma condition holds
};

extern const char version[];
extern const std::uint16_t stage1[];  // block number per 128 code points
extern const std::uint8_t stage2[];   // record number per code point, by block
extern const Record records[];
extern const SpecialLower special_lower[];  // sorted by code point
extern const std::size_t special_lower_count;
extern const FinalSigma final_sigma[];      // sorted by code point
extern const std::size_t final_sigma_count;

}  // namespace lib::unicode_tables
