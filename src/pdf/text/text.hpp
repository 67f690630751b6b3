#pragma once
// PDF text strings and tokens: reading string and name bytes into UTF-8
// text, and writing names, text strings, literal strings and numbers.

#include <cstdint>
#include <string>
#include <string_view>

namespace pdf::text {

// The text of a PDF text string: UTF-16 (either byte order) or UTF-8 after
// their byte-order marks, PDFDocEncoding otherwise. Never fails: bytes that
// do not decode become U+FFFD.
std::string decode_pdf_text(std::string_view bytes);

// The bytes themselves when they are valid UTF-8, else decode_pdf_text.
std::string name_text(std::string_view bytes);

// The character of one PDFDocEncoding byte (U+FFFD where it has none).
char32_t pdfdoc_char(unsigned char byte);

// The character code page 1252 gives a byte (0 for the five bytes that have
// none).
char32_t cp1252_char(unsigned char byte);

// A name token: "/" and the bytes with "#" escapes.
std::string write_pdf_name(std::string_view name);

// A text string token for a value: a literal string when every character has
// the same PDFDocEncoding byte as its code point, else "<FEFF...>" in UTF-16.
std::string write_pdf_text(std::string_view text);

// A literal string token "(...)" of the bytes.
std::string escape_pdf_literal(std::string_view bytes);

// A string token of exactly these bytes: a literal string when they are
// printable ASCII, else a hex string ("<FEFF...>" for UTF-16).
std::string write_pdf_bytes(std::string_view bytes);

// A number for content streams: three decimals at most, trailing zeros and
// point dropped, never "-0".
std::string format_pdf_number(double value);

}  // namespace pdf::text
