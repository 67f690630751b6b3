// The atomic save against the least a durable write costs: one write of the
// same bytes into an existing file and one flush. The save adds link and
// attribute checks, a temporary file, a rename and a flush of the folder; its
// cost should stay close to the baseline's, since no copy of the old file is
// made and the bytes are written once from the caller's buffer.

#include <benchmark/benchmark.h>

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

void BM_WriteAndFlushInPlace(benchmark::State& state) {
    const std::string bytes = payload(static_cast<std::size_t>(state.range(0)));
    const std::string path = bench_dir() + "/baseline.bin";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) state.SkipWithError("open failed");
        std::string_view rest = bytes;
        while (!rest.empty()) {
            ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_SaveAtomically(benchmark::State& state) {
    const std::string bytes = payload(static_cast<std::size_t>(state.range(0)));
    const std::string path = bench_dir() + "/target.bin";
    for (auto _ : state) {
        auto r = pkg::save_atomically(path, bytes);
        if (!r) state.SkipWithError(r.error().display().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_WriteAndFlushInPlace)->Arg(64 << 10)->Arg(4 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAtomically)->Arg(64 << 10)->Arg(4 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
