// OpenDocument text see on a large generated document (bench/make_odt_bench.py):
//   BM_UnzipContent    baseline: `unzip -p` of the same content.xml
//   BM_ReadAndParse    reading the file, content.xml and parsing it: the
//                      floor under any see
//   BM_SeeBudget       see with the default budget of 4000 bytes
//   BM_SeeFull         see --full; throughput in bytes of content.xml
// Both see runs include reading the file and opening the package, as the
// baseline includes reading and inflating it, and report their peak heap as a
// ratio to the size of content.xml.
//
// The file is QUIREPAD_ODT_BENCH_FILE, or /tmp/quirepad-bench/large.odt.


#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "odt/odt.hpp"
#include "pkg/pkg.hpp"
#define QUIREPAD_BENCH_COUNT_HEAP
#include "bench_util.hpp"

namespace {

std::string g_path;
std::size_t g_part_size = 0;

void run_see(benchmark::State& state, bool full) {
    benchutil::run_see(state, odt::see, g_path, "large.odt", full, g_part_size, "peak_heap_over_part");
}

void BM_UnzipContent(benchmark::State& state) {
    benchutil::unzip_bench(state, "unzip -p '" + g_path + "' content.xml", g_part_size);
}

void BM_ReadAndParse(benchmark::State& state) {
    benchutil::read_and_parse(state, g_path, "content.xml", g_part_size);
}

void BM_SeeBudget(benchmark::State& state) { run_see(state, false); }
void BM_SeeFull(benchmark::State& state) { run_see(state, true); }

BENCHMARK(BM_UnzipContent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeBudget)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeFull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("QUIREPAD_ODT_BENCH_FILE");
    g_path = env ? env : "/tmp/quirepad-bench/large.odt";
    g_part_size = benchutil::part_size(g_path, "content.xml", "bench/make_odt_bench.py");
    if (g_part_size == 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
