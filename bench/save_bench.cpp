// The atomic save against the least a durable write costs: one write of the
// same bytes into a new file and one flush. The save adds link and
// attribute checks, a temporary file, a rename and a flush of the folder; its
// cost should stay close to the baseline's, since no copy of the old file is
// made and the bytes are written once from the caller's buffer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "pkg/save.hpp"

namespace {

namespace fs = std::filesystem;

std::string bench_dir() {
    static std::string dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "qp-save-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        std::atexit([] { fs::remove_all(bench_dir()); });
        return tmpl;
    }();
    return dir;
}

std::string payload(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
}

// One durable write of new bytes: a new file created, written once and
// flushed, and nothing else (no rename, no flush of the folder). Writing
// over an existing file in place is no floor: truncating its blocks and
// rewriting them costs the file system more than a fresh file does.
double write_new_and_flush(const std::string& path, std::string_view bytes) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) std::abort();
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::fsync(fd);
    ::close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Both sides in every iteration, alternating which goes first, so that the
// disk's and the machine's moods fall on both alike. The reported time is
// the save's; the baseline and the ratio of the sums are counters.
void BM_SaveAgainstFloor(benchmark::State& state) {
    const std::string bytes = payload(static_cast<std::size_t>(state.range(0)));
    const std::string target = bench_dir() + "/target.bin";
    const std::string fresh = bench_dir() + "/fresh.bin";
    {
        auto r = pkg::save_atomically(target, bytes);  // the save replaces an existing file
        if (!r) state.SkipWithError(r.error().display().c_str());
    }
    double floor_s = 0, save_s = 0;
    bool save_first = false;
    for (auto _ : state) {
        double f = 0, sv = 0;
        auto save = [&] {
            auto t0 = std::chrono::steady_clock::now();
            auto r = pkg::save_atomically(target, bytes);
            sv = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!r) state.SkipWithError(r.error().display().c_str());
        };
        if (save_first) save();
        f = write_new_and_flush(fresh, bytes);
        if (!save_first) save();
        save_first = !save_first;
        ::unlink(fresh.c_str());
        floor_s += f;
        save_s += sv;
        state.SetIterationTime(sv);
    }
    state.counters["floor_ms"] = floor_s * 1e3 / static_cast<double>(state.iterations());
    state.counters["save_over_floor"] = save_s / floor_s;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_SaveAgainstFloor)->Arg(64 << 10)->Arg(4 << 20)->Arg(64 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
