/*
 * Backs file-system tests with whole-file reads and writes, fresh temporary folders, a read-only
 * switch and the error texts to expect from the platform layer. The texts and the switch have one
 * body for Windows and one for other systems, chosen at compile time. A failed folder or docx
 * comes back as an empty string, so callers check for that before use, while write_file reports
 * nothing. The docx builder repacks the sample archive entry by entry and adds bulk to it.
 */
#include "scratch.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "platform/files.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.hpp"
#else
#include <cerrno>

#include <sys/stat.h>
#endif

namespace testfs {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Six random bytes become twelve hex digits, so the stem "save" gives a name such as
// qp-save-0a1b2c3d4e5f. random_bytes yields a true value when it fails, which ends the search at
// once.
std::string make_temp_dir(std::string_view stem) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char r[6];
        if (platform::random_bytes(r, sizeof r)) return {};
        std::string name = fmt::format("qp-{}-", stem);
        for (unsigned char b : r) name += fmt::format("{:02x}", b);
        fs::path dir = base / name;
        // True comes back only when this call made the folder, so a name already taken, or an
        // error, leads to another random name.
        if (fs::create_directory(dir, ec)) return dir.string();
    }
    return {};
}

#ifdef _WIN32

namespace {
std::string without_code(std::string text) {
    auto at = text.rfind(" (os error ");
    return at == std::string::npos ? text : text.substr(0, at);
}
}  // namespace

std::string missing_file_text() { return without_code(platform::os_error_text(ERROR_FILE_NOT_FOUND)); }

std::string missing_folder_error() { return platform::os_error_text(ERROR_PATH_NOT_FOUND); }

bool set_read_only(const std::string& path, bool read_only) {
    auto wide = platform::utf8_to_wide(path);
    // The call replaces the whole attribute set, so either value also drops others, such as
    // hidden.
    return wide && SetFileAttributesW(wide->c_str(), read_only ? FILE_ATTRIBUTE_READONLY
                                                               : FILE_ATTRIBUTE_NORMAL) != 0;
}

#else

std::string missing_file_text() { return std::strerror(ENOENT); }

std::string missing_folder_error() { return fmt::format("{} (os error {})", std::strerror(ENOENT), ENOENT); }

bool set_read_only(const std::string& path, bool read_only) {
    return ::chmod(path.c_str(), read_only ? 0444 : 0644) == 0;
}

#endif

std::string large_sample_docx(std::size_t noise_bytes) {
    std::ifstream in(std::filesystem::path(QUIREPAD_SOURCE_DIR) / "samples" / "sample.docx", std::ios::binary);
    auto sample = pkg::open_package(std::string(std::istreambuf_iterator<char>(in), {}));
    if (!sample) return {};
    pkg::ZipWriter writer;
    for (std::size_t i = 0; i < sample->archive.size(); ++i)
        if (!writer.raw_copy(sample->archive, i)) return {};
    std::string noise(noise_bytes, '\0');
    // The state must not start at zero, since shifts and xors would keep it there. The fixed start
    // gives the same noise on each call.
    std::uint32_t x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    pkg::NewEntry entry;
    entry.name = "word/media/noise.bin";
    entry.method = pkg::ZIP_STORED;
    if (!writer.add(entry, noise)) return {};
    auto bytes = writer.finish();
    return bytes ? std::move(*bytes) : std::string();
}

}  // namespace testfs
