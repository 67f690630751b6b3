#pragma once
// The package store: the input file read whole, the ZIP package held in
// memory, parts found and read by name, and the rebuilt package with its
// read-back check.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "pkg/save.hpp"
#include "pkg/zip.hpp"
#include "platform/files.hpp"

namespace pkg {

// The largest input file, and the largest part, that the program loads.
inline constexpr std::uint64_t MAX_INPUT_BYTES = 1ull << 30;
// The most bytes one request may inflate from a package, all parts together:
// a small archive of many highly compressed parts must not exhaust memory.
inline constexpr std::uint64_t MAX_INFLATED_BYTES = 1ull << 30;

// One opened ZIP package. It owns the file bytes (shared with every copy of
// `archive`) and is only read.
struct Package {
    ZipArchive archive;
    std::uint64_t len = 0;
    // The name the inflate refusal shows (the roads set the display name).
    std::string name;
    // Bytes `read_part` has inflated so far in this request, and the total it
    // may reach.
    mutable std::uint64_t inflated = 0;
    std::uint64_t inflate_limit = MAX_INFLATED_BYTES;
};

// The write plan of one request. Every name equals an entry's decoded name
// exactly (byte for byte, in case); use `find_part_name` or `entry_name` to
// key changes by the entry's real name.
struct PartChanges {
    std::map<std::string, std::string> replaced;  // part name -> complete new bytes
    std::set<std::string> removed;
};

// Reads a whole file, refusing one larger than 1 GiB; `room` bytes of
// capacity stay free past its bytes. `stamp`, when given, gets the file's
// stamp as it was read, for a save to check that nobody changed it since.
lib::Result<std::string> read_input(const std::string& path, std::size_t room = 0,
                                    platform::FileStamp* stamp = nullptr);

// Opens the file bytes (taken over) as a ZIP package. `name`, the file as
// shown, names it in the refusals that are about the file as a whole.
lib::Result<Package> open_package(std::string bytes, std::string_view name = {});

// The entry of a part: the exact name first, then the first entry whose name
// equals it with ASCII letters folded. Never fails.
std::optional<std::size_t> find_part(const Package& package, std::string_view name);

// The decoded name of entry `index` (as `PartChanges` must name it).
const std::string& entry_name(const Package& package, std::size_t index);

// The real entry name of the part `find_part` finds, if any.
std::optional<std::string> find_part_name(const Package& package, std::string_view name);

// The part's uncompressed bytes. Each read counts toward the package's
// inflate limit; a read that would pass it fails before inflating more.
lib::Result<std::string> read_part(const Package& package, std::string_view name);

// The bytes of a new archive: untouched entries copied raw, replaced parts
// written fresh, removed parts left out; opened again and checked.
lib::Result<std::string> rebuild_package(const Package& package, const PartChanges& changes);

// The rebuilt archive written straight into the atomic save of `path`,
// entry by entry as it is built, untouched entries copied raw from the
// input's bytes; the flushed temporary file is then read back and checked as
// `rebuild_package` checks its bytes, before it takes the target's name. No
// second copy of the file is held in memory.
lib::Status save_rebuilt_package(const std::string& path, const Package& package,
                                 const PartChanges& changes, const EditedFile* edited = nullptr);

// The read-back check of a rebuilt archive saved at `path`: it opens as a
// ZIP, holds `entries` entries, and every replaced part inflates again to
// exactly its planned bytes. The file is read at offsets, never mapped.
lib::Status check_rebuilt_file(const std::string& path, std::size_t entries, const PartChanges& changes);

// "internal error: rebuilt entry {} doesn't match".
lib::ErrorChain entry_mismatch_error(std::string_view name);

}  // namespace pkg
