// PowerPoint do on a large generated deck (bench/make_pptx_bench.py), each
// run planned on the opened package and rebuilt in memory (no save):
//   BM_LeastWork      baseline: read the file, inflate one slide part,
//                     deflate it again and copy the file's bytes, the least
//                     any edit of one slide must do
//   BM_ReplaceOne     one replace on slide 1000, planned and rebuilt
//   BM_SubWest        sub * of a text with 30,000 matches, planned and rebuilt
//   BM_SubRevenue     sub * of a text with 284,000 matches, planned and rebuilt
//   BM_SubTitle       sub * of a text with 2,000 matches, planned and rebuilt
// The runs report their peak heap as a ratio to the file's size and to the
// inflated slide and notes parts.
//
// The file is QUIREPAD_PPTX_BENCH_FILE, or /tmp/quirepad-bench/large.pptx.

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "pkg/pkg.hpp"
#include "pptx/plan.hpp"
#include "script/ops.hpp"
#define QUIREPAD_BENCH_COUNT_HEAP
#include "bench_util.hpp"

namespace {

std::string g_path;
std::size_t g_file_size = 0;
std::size_t g_inflated = 0;

void run_ops(benchmark::State& state, const char* ops_text) {
    double peak_file = 0, peak_parts = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        std::size_t base = benchutil::start_peak();
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        lib::Result<std::vector<script::Op>> ops = script::parse_ops(ops_text);
        lib::Result<pkg::EditResult> plan = pptx::plan(*package, *ops);
        if (!plan) {
            state.SkipWithError(plan.error().display().c_str());
            return;
        }
        lib::Result<std::string> rebuilt = pkg::rebuild_package(*package, plan->changes);
        if (!rebuilt) {
            state.SkipWithError(rebuilt.error().display().c_str());
            return;
        }
        lines = plan->lines.size();
        benchmark::DoNotOptimize(rebuilt->data());
        std::size_t used = benchutil::peak_since(base);
        peak_file = static_cast<double>(used) / static_cast<double>(g_file_size);
        peak_parts = static_cast<double>(used) / static_cast<double>(g_inflated);
    }
    state.counters["change_lines"] = static_cast<double>(lines);
    state.counters["peak_heap_over_file"] = peak_file;
    state.counters["peak_heap_over_parts"] = peak_parts;
}

void BM_LeastWork(benchmark::State& state) {
    for (auto _ : state) {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        lib::Result<pkg::Package> package =
            bytes ? pkg::open_package(std::move(*bytes)) : lib::Result<pkg::Package>(lib::fail(std::move(bytes).error()));
        lib::Result<std::string> part = package ? pkg::read_part(*package, "ppt/slides/slide1000.xml")
                                                : lib::Result<std::string>(lib::fail(std::move(package).error()));
        if (!part) {
            // A deck of fewer slides than the generator makes has no slide 1000.
            state.SkipWithError(part.error().display().c_str());
            return;
        }
        uLongf out_len = compressBound(static_cast<uLong>(part->size()));
        std::string out(out_len, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &out_len,
                  reinterpret_cast<const Bytef*>(part->data()), static_cast<uLong>(part->size()), 6);
        const std::string& file = package->archive.bytes();
        std::string copy(file.size(), '\0');
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ReplaceOne(benchmark::State& state) { run_ops(state, "replace sl1000.sh2.p7 'A new point'"); }
void BM_SubTitle(benchmark::State& state) { run_ops(state, "sub * 'of the review' 'of the year'"); }
void BM_SubWest(benchmark::State& state) { run_ops(state, "sub * 'the west' 'the East'"); }
void BM_SubRevenue(benchmark::State& state) { run_ops(state, "sub * 'revenue grew' 'turnover rose'"); }

BENCHMARK(BM_LeastWork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubTitle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubWest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubRevenue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("QUIREPAD_PPTX_BENCH_FILE");
    g_path = env ? env : "/tmp/quirepad-bench/large.pptx";
    {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        if (!bytes) {
            std::fprintf(stderr, "%s\nmake it with: /usr/bin/python3 bench/make_pptx_bench.py\n",
                         bytes.error().display().c_str());
            return 1;
        }
        g_file_size = bytes->size();
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        if (!package) {
            std::fprintf(stderr, "%s\n", package.error().display().c_str());
            return 1;
        }
        for (const pkg::ZipEntry& e : package->archive.entries())
            if ((e.name.starts_with("ppt/slides/slide") || e.name.starts_with("ppt/notesSlides/")) &&
                e.name.ends_with(".xml"))
                g_inflated += e.uncompressed_size;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
