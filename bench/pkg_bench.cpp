// Rebuilding a large package with one small part replaced, against a plain
// copy of its bytes and against Info-ZIP updating the same entry.
//
//   /usr/bin/python3 bench/make_big_package.py build-bench/big.docx
//   QUIREPAD_BENCH_PKG=build-bench/big.docx build-bench/bench/pkg_bench
//
// After the timings it prints the rebuild's peak memory as a ratio to the
// file size.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pkg/pkg.hpp"

namespace {

const char* DOC = "word/document.xml";

std::string bench_path() {
    const char* p = std::getenv("QUIREPAD_BENCH_PKG");
    return p ? p : "build-bench/big.docx";
}

// The package owns the only copy of the file bytes, as in a request.
const pkg::Package& package() {
    static const pkg::Package p = [] {
        auto bytes = pkg::read_input(bench_path());
        if (!bytes) {
            std::fprintf(stderr, "%s\n", bytes.error().display().c_str());
            std::exit(1);
        }
        auto r = pkg::open_package(std::move(*bytes));
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().display().c_str());
            std::exit(1);
        }
        return std::move(*r);
    }();
    return p;
}

const std::string& file_bytes() { return package().archive.bytes(); }

pkg::PartChanges plan() {
    pkg::PartChanges c;
    std::string doc = pkg::read_part(package(), DOC).value();
    doc.insert(doc.find("Hello"), "Changed ");
    c.replaced[DOC] = doc;
    return c;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& src = file_bytes();
    for (auto _ : state) {
        std::string copy(src.size(), '\0');
        std::memcpy(copy.data(), src.data(), src.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

void BM_RebuildOnePart(benchmark::State& state) {
    const pkg::Package& p = package();
    pkg::PartChanges c = plan();
    for (auto _ : state) {
        auto out = pkg::rebuild_package(p, c);
        if (!out) state.SkipWithError(out.error().display().c_str());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.len));
}

// cp + zip -u of the one entry: what a script with Info-ZIP would do.
void BM_CpZipUpdate(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / fmt::format("qp-bench-{}", getpid());
    fs::create_directories(dir / "word");
    std::ofstream(dir / DOC, std::ios::binary) << plan().replaced.begin()->second;
    const std::string src = fs::absolute(bench_path()).string();
    const std::string cmd = fmt::format("cp '{}' '{}/out.zip' && cd '{}' && touch {} && zip -q -u out.zip {}", src,
                                        dir.string(), dir.string(), DOC, DOC);
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file_bytes().size()));
    fs::remove_all(dir);
}

long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Peak resident memory while rebuilding, with the package already loaded.
void report_memory() {
    const pkg::Package& p = package();
    pkg::PartChanges c = plan();
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak
    const long before = status_kb("VmRSS:");
    auto out = pkg::rebuild_package(p, c);
    const long peak = status_kb("VmHWM:");
    const double file_kb = static_cast<double>(p.len) / 1024.0;
    std::printf("file size: %.1f MB\n", file_kb / 1024.0);
    std::printf("peak RSS while rebuilding / file size: %.2f (loaded package before: %.2f; added by the rebuild: %.2f)\n",
                peak / file_kb, before / file_kb, (peak - before) / file_kb);
    if (!out) std::printf("rebuild failed: %s\n", out.error().display().c_str());
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RebuildOnePart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CpZipUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    package();
    report_memory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
