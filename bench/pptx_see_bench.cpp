// PowerPoint see on a large generated deck (bench/make_pptx_bench.py):
//   BM_UnzipSlides    the tool a user would reach for: `unzip -p` of every
//                     slide and notes part into a pipe
//   BM_InflateParts   baseline: reading the file and inflating every slide
//                     and notes part, the least any see must do since every
//                     part is read
//   BM_InflateParse   the same with every part parsed into an XML tree: the
//                     floor under a see that must parse every part
//   BM_SeeBudget      see with the default budget of 4000 bytes
//   BM_SeeFull        see --full
// The see runs include reading the file and opening the package, as the
// baseline does, and report their peak heap as a ratio to the inflated size
// of the slide and notes parts.
//
// The file is QUIREPAD_PPTX_BENCH_FILE, or /tmp/quirepad-bench/large.pptx.


#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "pkg/pkg.hpp"
#include "pptx/pptx.hpp"
#define QUIREPAD_BENCH_COUNT_HEAP
#include "bench_util.hpp"

namespace {

std::string g_path;
std::size_t g_inflated = 0;  // slide and notes parts, uncompressed

void run_see(benchmark::State& state, bool full) {
    benchutil::run_see(state, pptx::see, g_path, "large.pptx", full, g_inflated, "peak_heap_over_parts");
}

bool is_slide_part(const std::string& name) {
    return (name.starts_with("ppt/slides/slide") || name.starts_with("ppt/notesSlides/notesSlide")) &&
           name.ends_with(".xml");
}

void BM_UnzipSlides(benchmark::State& state) {
    benchutil::unzip_bench(state, "unzip -p '" + g_path + "' 'ppt/slides/slide*.xml' 'ppt/notesSlides/notesSlide*.xml'", g_inflated);
}

void BM_InflateParts(benchmark::State& state) {
    for (auto _ : state) {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        std::size_t total = 0;
        for (const pkg::ZipEntry& e : package->archive.entries()) {
            if (!is_slide_part(e.name)) continue;
            lib::Result<std::string> part = pkg::read_part(*package, e.name);
            total += part->size();
            benchmark::DoNotOptimize(part->data());
        }
        if (total != g_inflated) state.SkipWithError("another size");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_inflated));
}

void BM_InflateParse(benchmark::State& state) {
    for (auto _ : state) {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        for (const pkg::ZipEntry& e : package->archive.entries()) {
            if (!is_slide_part(e.name)) continue;
            lib::Result<std::string> part = pkg::read_part(*package, e.name);
            lib::Result<xml::XmlTree> tree = xml::parse(*part);
            benchmark::DoNotOptimize(tree->nodes.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_inflated));
}

void BM_SeeBudget(benchmark::State& state) { run_see(state, false); }
void BM_SeeFull(benchmark::State& state) { run_see(state, true); }

BENCHMARK(BM_UnzipSlides)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateParts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeBudget)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeFull)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        if (!package) {
            std::fprintf(stderr, "%s\n", package.error().display().c_str());
            return 1;
        }
        for (const pkg::ZipEntry& e : package->archive.entries())
            if (is_slide_part(e.name)) g_inflated += e.uncompressed_size;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
