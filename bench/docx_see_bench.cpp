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
    benchutil::read_and_parse(state, g_path, "word/document.xml", g_part_size);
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
    g_part_size = benchutil::part_size(g_path, "word/document.xml", "bench/make_docx_bench.py");
    if (g_part_size == 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
