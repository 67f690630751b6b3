// OpenDocument presentation see on a large generated deck (bench/make_odp_bench.py):
//   BM_UnzipContent    baseline: `unzip -p` of the same content.xml
//   BM_ReadAndParse    reading the file, content.xml and parsing it: the
//                      floor under any see
//   BM_SeeBudget       see with the default budget of 4000 bytes
//   BM_SeeFull         see --full; throughput in bytes of content.xml
// Both see runs include reading the file and opening the package, as the
// baseline includes reading and inflating it, and report their peak heap as a
// ratio to the size of content.xml.
//
// The file is QUIREPAD_ODP_BENCH_FILE, or /tmp/quirepad-bench/large.odp.

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "odp/odp.hpp"
#include "pkg/pkg.hpp"


namespace {

// Live heap bytes and their high-water mark, fed by the replaced new and delete operators below
// and read by run_see. Both are constant-initialized, so they are ready before a static
// constructor can allocate.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
    if (!p) return;
    // fetch_add returns the total before this block, so the size is added again: with 100 bytes
    // live and a 24-byte block, now is 124.
    std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends with now stored or with a mark at least as
    // high set by another thread.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

// Must run before std::free, because malloc_usable_size needs a block that is still allocated.
// Using the same measure on both sides makes a block subtract what it added.
void note_free(void* p) {
    if (p) g_live.fetch_sub(malloc_usable_size(p));
}

std::string g_path;
std::size_t g_part_size = 0;

// A failure comes back as text starting with "error: ", the prefix run_see tests, so the two must
// change together.
std::string see_once(bool full) {
    lib::Result<std::string> bytes = pkg::read_input(g_path);
    if (!bytes) return "error: " + bytes.error().display();
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    if (!package) return "error: " + package.error().display();
    lib::SeeOptions options;
    options.full = full;
    lib::Result<std::string> out = odp::see(*package, "large.odp", options);
    return out ? std::move(*out) : "error: " + out.error().display();
}

void run_see(benchmark::State& state, bool full) {
    std::size_t out_size = 0;
    double peak_ratio = 0;
    for (auto _ : state) {
        // Starting the peak at the current live total leaves out memory held before this pass. If
        // the part is 10,000,000 bytes and live memory climbs from 2,000,000 to 27,000,000, the
        // ratio is 2.5.
        std::size_t base = g_live.load();
        g_peak.store(base);
        std::string out = see_once(full);
        if (out.starts_with("error: ")) {
            state.SkipWithError(out.c_str());
            return;
        }
        out_size = out.size();
        // Overwritten on each pass, so the counter shows the last iteration, not an average.
        peak_ratio = static_cast<double>(g_peak.load() - base) / static_cast<double>(g_part_size);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_part_size));
    state.counters["output_bytes"] = static_cast<double>(out_size);
    state.counters["peak_heap_over_part"] = peak_ratio;
}

void BM_UnzipContent(benchmark::State& state) {
    std::string cmd = "unzip -p '" + g_path + "' content.xml";
    std::size_t got = 0;
    for (auto _ : state) {
        FILE* f = popen(cmd.c_str(), "r");
        if (!f) {
            state.SkipWithError("popen failed");
            return;
        }
        static char buf[1 << 16];
        // Reset on each pass, so the check after the loop compares the output of one run and not a
        // sum.
        got = 0;
        // Drains the pipe so that unzip can write all its output; pclose then waits for it to
        // exit, which keeps the child's whole run inside the timing.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) got += n;
        pclose(f);
    }
    if (got != g_part_size) state.SkipWithError("unzip gave another size");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_part_size));
}

void BM_ReadAndParse(benchmark::State& state) {
    for (auto _ : state) {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        lib::Result<std::string> part = pkg::read_part(*package, "content.xml");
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

// unzip works in a child process, whose CPU time this process's clock would miss, so wall time is
// used; the other runs use it too and stay comparable.
BENCHMARK(BM_UnzipContent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeBudget)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeeFull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The replaced operators below pair malloc with free by design; g++ cannot
// see that once it inlines them.
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    // malloc may return null for zero bytes, which would look like exhausted memory, so one byte
    // is requested instead.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
    note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The size passed in is ignored, since note_free asks the allocator for it.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
    const char* env = std::getenv("QUIREPAD_ODP_BENCH_FILE");
    g_path = env ? env : "/tmp/quirepad-bench/large.odp";
    {
        lib::Result<std::string> bytes = pkg::read_input(g_path);
        if (!bytes) {
            std::fprintf(stderr, "%s\nmake it with: /usr/bin/python3 bench/make_odp_bench.py\n",
                         bytes.error().display().c_str());
            return 1;
        }
        lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
        lib::Result<std::string> part =
            package ? pkg::read_part(*package, "content.xml")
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
