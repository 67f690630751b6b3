// One set on a sheet of 1,000,000 cells, against the least work that edit
// needs: inflate the sheet part, deflate it again, and copy and write the
// file (flushed to disk, as the save flushes). Side by side: the same set
// through the quirepad executable and through python3-openpyxl (load, set the
// cell, save), each a child process whose peak memory is reported, and
// batches of 1,000 and 10,000 sets in one call, whose time per op shows that
// the cost grows with the ops, not with their square.
//
//   /usr/bin/python3 bench/make_xlsx_bench.py /tmp/quirepad-bench/large.xlsx
//   build-bench/bench/xlsx_do_bench --xlsx=/tmp/quirepad-bench/large.xlsx
//
// --quirepad=PATH names the executable (default: ../quirepad next to this
// program).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "roads/roads.hpp"
#include "pkg/pkg.hpp"
#include "bench_util.hpp"

namespace {

using benchutil::read_file;
using benchutil::child_bench;

std::string g_xlsx = "/tmp/quirepad-bench/large.xlsx";
std::string g_exe;
std::string g_out;
std::size_t g_part_size = 0;

const char* const SHEET = "xl/worksheets/sheet1.xml";
const char* const OPS = "set s1.E500 12.5";
// The least work: read, inflate the sheet, deflate it, copy the file's
// bytes into a new buffer and write that out, flushed.
void BM_Baseline(benchmark::State& state) { benchutil::least_edit(state, g_xlsx, SHEET, g_out); }

// The do road in this process: read, plan, rebuild, compare, save to --out.
void run_do(benchmark::State& state, const std::string& ops, std::size_t count) {
    benchutil::run_do(state, g_xlsx, ops, g_out);
    state.counters["ops"] = static_cast<double>(count);
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(count),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_RunDo(benchmark::State& state) { run_do(state, OPS, 1); }

// n sets in one call: new cells at the end of existing rows, every 10th row.
void BM_Batch(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    std::string ops;
    for (std::size_t i = 0; i < n; ++i) ops += "set s1.K" + std::to_string(1 + i * 10) + " " + std::to_string(i) + ";";
    run_do(state, ops, n);
}

void BM_QuirepadProcess(benchmark::State& state) {
    child_bench(state, {g_exe, "do", g_xlsx, OPS, "--out", g_out});
    state.counters["peak_over_part"] = state.counters["peak_MiB"] * 1024.0 * 1024.0 / static_cast<double>(g_part_size);
}

void BM_Openpyxl(benchmark::State& state) {
    child_bench(state, {"/usr/bin/python3", "-c",
                        "import sys, warnings\n"
                        "warnings.simplefilter('ignore')\n"
                        "import openpyxl\n"
                        "wb = openpyxl.load_workbook(sys.argv[1])\n"
                        "wb.worksheets[0]['E500'] = 12.5\n"
                        "wb.save(sys.argv[2])\n",
                        g_xlsx, g_out});
    state.counters["peak_over_part"] = state.counters["peak_MiB"] * 1024.0 * 1024.0 / static_cast<double>(g_part_size);
}

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunDo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Batch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuirepadProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Openpyxl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    g_exe = benchutil::quirepad_beside(argv[0]);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.starts_with("--xlsx=")) g_xlsx = a.substr(7);
        else if (a.starts_with("--quirepad=")) g_exe = a.substr(11);
        else rest.push_back(argv[i]);
    }
    g_out = g_xlsx + ".out.xlsx";
    {
        lib::Result<pkg::Package> p = pkg::open_package(read_file(g_xlsx));
        lib::Result<std::string> part = p ? pkg::read_part(*p, SHEET) : lib::Result<std::string>(lib::fail("x"));
        if (!part) {
            std::fprintf(stderr, "can't read %s; make it with bench/make_xlsx_bench.py\n", g_xlsx.c_str());
            return 1;
        }
        g_part_size = part->size();
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_out.c_str());
    return 0;
}
