// Word see on a large generated document (bench/make_docx_bench.py):
//   BM_UnzipMainPart   baseline: `unzip -p` of the same main part
//   BM_ReadAndParse    reading the file, the main part and parsing it: the
//                      floor under any see
//   BM_SeeBudget       see with the default budget of 4000 bytes
//   BM_SeeFull         see --full; throughput in bytes of document.xml
// Both see runs include reading the file and opening the package, as the
// baseline includes reading and inflating it, and report their peak heap as a
// ratio to the size of document.xml.
//
// The file is QUIREPAD_DOCX_BENCH_FILE, or /tmp/quirepad-bench/large.docx.


#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "docx/docx.hpp"
#include "pkg/pkg.hpp"
#include "pkg/rels.hpp"
#define QUIREPAD_BENCH_COUNT_HEAP
#include "bench_util.hpp"

namespace {

std::string g_path;
std::size_t g_part_size = 0;

void run_see(benchmark::State& state, bool full) {
    benchutil::run_see(state, docx::see, g_path, "large.docx", full, g_part_size, "peak_heap_over_part");
}

void BM_UnzipMainPart(benchmark::State& state) {
    benchutil::unzip_bench(state, "unzip -p '" + g_path + "' word/document.xml", g_part_size);
}

void BM_ReadAndParse(benchmark::State& state) {
    for (auto _ : state) {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        lib::Result<std::string> part = pkg::read_part(*package, "word/document.xml");
        lib::Result<xml::XmlTree> tree = xml::parse(*part);
        if (!tree) {
            state.SkipWithError(tree.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(tree->nodes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_part_size));
}

void BM_SeeBudget(benchmark::State& state) { run_see(state, false); }
void BM_SeeFull(benchmark::State& state) { run_see(state, true); }

BENCHMARK(BM_UnzipMainPart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeBudget)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeFull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("QUIREPAD_DOCX_BENCH_FILE");
    g_path = env ? env : "/tmp/quirepad-bench/large.docx";
    {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        if (!bytes) {
            std::fprintf(stderr, "%s\nmake it with: /usr/bin/python3 bench/make_docx_bench.py\n",
                         bytes.error().display().c_str());
            return 1;
        }
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        lib::Result<std::string> part =
            package ? pkg::read_part(*package, "word/document.xml")
                    : lib::Result<std::string>(lib::fail("not a package"));
        if (!part) {
            std::fprintf(stderr, "%s\n", part.error().display().c_str());
            return 1;
        }
        g_part_size = part->size();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
