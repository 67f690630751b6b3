#pragma once
// What every do target shares: how far one input got, and the end of every
// target that plans on a package. A plan with changes must rebuild into an
// archive (with the rebuild's own read-back check) that opens again with the
// same entries in the same order: each replaced part holding exactly the
// planned bytes, none of the removed ones, and every other entry copied as it
// was (its compressed bytes, CRC, sizes and method; the header flags and a
// code-page name may be written anew). Anything else is a mismatch, which
// the fuzz targets turn into an abort.
//
// The targets' bodies live in headers beside this one (docx_do.hpp and so
// on), so that a unit test can run the committed seeds through the same
// code and hold them to reaching the rebuild.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/edit_result.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "script/ops.hpp"

namespace fuzz {

// The last stage one input reached: its bytes did not make ops and a file;
// the planner refused it or planned no change; the new file was built and
// read back.
enum class Reached { Input, Plan, Rebuild };

struct DoRun {
    Reached reached = Reached::Input;
    // Why the input stopped short of the rebuild.
    std::string note;
    // What the new file holds that the plan did not ask for.
    std::optional<std::string> mismatch;
};

inline DoRun stopped(Reached at, std::string note) { return DoRun{at, std::move(note), std::nullopt}; }

inline DoRun mismatched(Reached at, std::string what) { return DoRun{at, {}, std::move(what)}; }

// The fuzz target's return: a mismatch aborts, so that the fuzzer keeps the
// input and reports it.
inline int finish(const DoRun& run) {
    if (run.mismatch) {
        std::fprintf(stderr, "read-back mismatch: %s\n", run.mismatch->c_str());
        std::abort();
    }
    return 0;
}

// How the archive `rebuilt` differs from `before` with `changes` applied,
// or nothing when it holds exactly that.
inline std::optional<std::string> compare_rebuilt(const pkg::Package& before, const pkg::PartChanges& changes,
                                                  std::string rebuilt) {
    for (const auto& [name, bytes] : changes.replaced)
        if (!before.archive.index_of(name)) return "planned part " + name + " is not in the package";
    for (const std::string& name : changes.removed) {
        if (!before.archive.index_of(name)) return "removed part " + name + " is not in the package";
        if (changes.replaced.contains(name)) return "part " + name + " is both replaced and removed";
    }
    lib::Result<pkg::Package> opened = pkg::open_package(std::move(rebuilt));
    if (!opened) return "the rebuilt package does not open: " + opened.error().display();
    const pkg::ZipArchive& old_zip = before.archive;
    const pkg::ZipArchive& new_zip = opened->archive;
    std::size_t k = 0;
    for (std::size_t i = 0; i < old_zip.size(); ++i) {
        const pkg::ZipEntry& was = old_zip.entry(i);
        if (changes.removed.contains(was.name)) continue;
        if (k == new_zip.size()) return "the rebuilt package ends before " + was.name;
        const pkg::ZipEntry& now = new_zip.entry(k);
        const std::size_t at = k++;
        if (now.name != was.name) return "entry " + std::to_string(at) + " is " + now.name + ", not " + was.name;
        if ((now.method == pkg::ZIP_STORED) != (was.method == pkg::ZIP_STORED))
            return "entry " + was.name + " changed between stored and compressed";
        if (auto it = changes.replaced.find(was.name); it != changes.replaced.end()) {
            lib::Result<std::string> part = pkg::read_part(*opened, was.name);
            if (!part) return "replaced part " + was.name + " does not read back: " + part.error().display();
            if (*part != it->second) return "replaced part " + was.name + " reads back other bytes than planned";
            continue;
        }
        if (now.method != was.method || now.crc32 != was.crc32 || now.compressed_size != was.compressed_size ||
            now.uncompressed_size != was.uncompressed_size || new_zip.raw_data(at) != old_zip.raw_data(i))
            return "untouched entry " + was.name + " is not copied byte for byte";
    }
    if (k != new_zip.size())
        return "the rebuilt package has " + std::to_string(new_zip.size()) + " entries, not " + std::to_string(k);
    return std::nullopt;
}

// Rebuilds the package from a plan and compares what it reads back.
inline DoRun check_rebuilt(const pkg::Package& package, const pkg::PartChanges& changes) {
    if (changes.replaced.empty() && changes.removed.empty()) return stopped(Reached::Plan, "the plan changes nothing");
    lib::Result<std::string> rebuilt = pkg::rebuild_package(package, changes);
    if (!rebuilt) return mismatched(Reached::Plan, "the rebuild fails: " + rebuilt.error().display());
    if (auto what = compare_rebuilt(package, changes, std::move(*rebuilt))) return mismatched(Reached::Rebuild, *what);
    return DoRun{Reached::Rebuild, {}, std::nullopt};
}

// One entry of the package a target plans on.
struct PartSpec {
    std::string_view name;
    std::string_view bytes;
    std::uint16_t method = pkg::ZIP_STORED;
};

// The package of the entries, in order, opened as the do road opens a file.
inline lib::Result<pkg::Package> make_package(std::span<const PartSpec> parts) {
    pkg::ZipWriter writer;
    for (const PartSpec& part : parts) {
        pkg::NewEntry e;
        e.name = std::string(part.name);
        e.method = part.method;
        QP_CHECK(writer.add(e, part.bytes));
    }
    return pkg::open_package(QP_TRY(writer.finish()));
}

inline lib::Result<pkg::Package> make_package(std::initializer_list<PartSpec> parts) {
    return make_package(std::span<const PartSpec>(parts.begin(), parts.size()));
}

// The end of a package target: a plan that succeeds must give a line when
// it changes anything, and every part it replaces must pass `part_check`
// (which names what is wrong with it, or nothing), before the rebuild.
template <class PartCheck>
DoRun check_plan(const pkg::Package& package, const lib::Result<pkg::EditResult>& result, PartCheck&& part_check) {
    if (!result) return stopped(Reached::Plan, result.error().display());
    const pkg::PartChanges& changes = result->changes;
    if ((!changes.replaced.empty() || !changes.removed.empty()) && result->lines.empty())
        return mismatched(Reached::Plan, "the plan changes the package without a line");
    for (const auto& [name, bytes] : changes.replaced)
        if (std::optional<std::string> what = part_check(name, bytes)) return mismatched(Reached::Plan, *what);
    return check_rebuilt(package, changes);
}

// The two sides of a target's input around the first `separator`; nothing
// when the input has none.
inline std::optional<std::pair<std::string_view, std::string_view>> split_input(std::string_view input,
                                                                                std::string_view separator) {
    std::size_t at = input.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{input.substr(0, at), input.substr(at + separator.size())};
}

// A target's input read: its ops and the rest, the file or part they edit.
struct OpsAndRest {
    std::vector<script::Op> ops;
    std::string_view rest;
};

enum class OpsAt { Front, Back };

// The ops text stands before `separator` (Front) or after it (Back).
inline lib::Result<OpsAndRest> read_ops(std::string_view input, std::string_view separator, OpsAt at) {
    auto sides = split_input(input, separator);
    if (!sides) return lib::fail("no separator between the ops and the part");
    auto [ops_text, rest] = at == OpsAt::Front ? *sides : std::pair{sides->second, sides->first};
    return OpsAndRest{QP_TRY(script::parse_ops(ops_text)), rest};
}

inline constexpr std::string_view NUL_BYTE("\0", 1);

}  // namespace fuzz
