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

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "lib/roads.hpp"
#include "pkg/pkg.hpp"

namespace {

std::string g_xlsx = "/tmp/quirepad-bench/large.xlsx";
std::string g_exe;
std::string g_out;
std::size_t g_part_size = 0;

const char* const SHEET = "xl/worksheets/sheet1.xml";
const char* const OPS = "set s1.E500 12.5";
std::string read_file(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bytes.resize(got);
    std::fclose(f);
    return bytes;
}

void write_flushed(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

std::string deflate_raw(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The least work: read, inflate the sheet, deflate it, copy the file's
// bytes into a new buffer and write that out, flushed.
void BM_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        std::string bytes = read_file(g_xlsx);
        lib::Result<pkg::Package> p = pkg::open_package(bytes);
        if (!p) {
            state.SkipWithError("can't open the input");
            return;
        }
        lib::Result<std::string> part = pkg::read_part(*p, SHEET);
        std::string packed = deflate_raw(*part);
        std::string copy(bytes.size(), '\0');
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        write_flushed(g_out, copy);
        benchmark::DoNotOptimize(packed);
    }
}

// The do road in this process: read, plan, rebuild, compare, save to --out.
void run_do(benchmark::State& state, const std::string& ops, std::size_t count) {
    lib::DoOptions o;
    o.out = g_out;
    for (auto _ : state) {
        lib::Result<std::string> r = lib::run_do_cut(g_xlsx, ops, o);
        if (!r) {
            state.SkipWithError(r.error().display().c_str());
            return;
        }
    }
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

// Runs a child and gives its peak resident memory in KiB (-1 on failure).
long run_child(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void child_bench(benchmark::State& state, const std::vector<std::string>& argv) {
    long peak = 0;
    for (auto _ : state) {
        long kib = run_child(argv);
        if (kib < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        peak = std::max(peak, kib);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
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
    std::string self = argv[0];
    std::size_t slash = self.rfind('/');
    g_exe = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../quirepad";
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
