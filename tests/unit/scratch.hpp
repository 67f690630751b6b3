#pragma once
// Scratch folders and the system texts that differ between POSIX and Windows,
// for tests that touch the file system on both.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace testfs {

// A new empty folder under the system's temporary folder, named after `stem`
// and random characters; "" when it could not be made.
std::string make_temp_dir(std::string_view stem);

// A file's whole bytes ("" when it can't be read), and a file written with
// the bytes, replacing what it held.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The system's text for a file that does not exist, without the
// " (os error N)" that the platform layer adds.
std::string missing_file_text();

// The platform layer's whole error text for a file created in a folder that
// does not exist.
std::string missing_folder_error();

// Sets or clears what the save treats as read-only: the read-only attribute
// on Windows, every write bit on POSIX (cleared: 0644). True on success.
bool set_read_only(const std::string& path, bool read_only);

// The bytes of samples/sample.docx with one more entry, stored (so that no
// save compresses it): `noise_bytes` of noise that an edit never touches.
// Reading, writing and flushing it then take a while, for tests that need a
// save in progress; "" when the sample can't be read.
std::string large_sample_docx(std::size_t noise_bytes);

}  // namespace testfs
