// One replace in a generated 2,000-slide presentation, against the least work
// that edit needs: inflate content.xml, deflate it again, and copy and write
// the file (flushed to disk, as the save flushes). Also the same replace
// through the quirepad executable, a child process whose peak memory is
// reported.
//
//   /usr/bin/python3 bench/make_odp_bench.py /tmp/quirepad-bench/large.odp
//   build-bench/bench/odp_do_bench --odp=/tmp/quirepad-bench/large.odp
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

#include "roads/roads.hpp"
#include "pkg/pkg.hpp"

namespace {

std::string g_odp = "/tmp/quirepad-bench/large.odp";
std::string g_exe;
std::string g_out;

const char* const OPS = "replace sl1.sh1.p1 'The replaced title.'";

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

// The least work: read, inflate content.xml, deflate it, copy the file's
// bytes into a new buffer and write that out, flushed.
void BM_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        std::string bytes = read_file(g_odp);
        lib::Result<pkg::Package> p = pkg::open_package(bytes);
        if (!p) {
            state.SkipWithError("can't open the input");
            return;
        }
        lib::Result<std::string> part = pkg::read_part(*p, "content.xml");
        std::string packed = deflate_raw(*part);
        std::string copy(bytes.size(), '\0');
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        write_flushed(g_out, copy);
        benchmark::DoNotOptimize(packed);
    }
}

// The do road in this process: read, plan, rebuild, compare, save to --out.
void BM_RunDo(benchmark::State& state) {
    roads::DoOptions o;
    o.out = g_out;
    for (auto _ : state) {
        lib::Result<std::string> r = roads::run_do_cut(g_odp, OPS, o);
        if (!r) {
            state.SkipWithError(r.error().display().c_str());
            return;
        }
    }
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
    child_bench(state, {g_exe, "do", g_odp, OPS, "--out", g_out});
}

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunDo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuirepadProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::string self = argv[0];
    std::size_t slash = self.rfind('/');
    g_exe = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../quirepad";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.starts_with("--odp=")) g_odp = a.substr(6);
        else if (a.starts_with("--quirepad=")) g_exe = a.substr(11);
        else rest.push_back(argv[i]);
    }
    g_out = g_odp + ".out.odp";
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_out.c_str());
    return 0;
}
