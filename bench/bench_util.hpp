#pragma once
// What the benchmarks share: the heap they hold at the peak, reading and
// writing files, the least work of an edit (deflating a part again), the
// quirepad executable beside the bench, and child processes with their peak
// resident memory. POSIX only, as the benchmarks are.
//
// A bench that measures its heap defines QUIREPAD_BENCH_COUNT_HEAP before it
// includes this header, which then replaces the global operators new and
// delete of that program (each bench is one source file) to count every
// allocation.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "roads/roads.hpp"
#include "pkg/pkg.hpp"
#include "xml/xml.hpp"

namespace benchutil {

inline std::atomic<std::size_t> heap_live{0};
inline std::atomic<std::size_t> heap_peak{0};

inline void note_alloc(void* p) {
    if (!p) return;
    std::size_t now = heap_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
}

inline void note_free(void* p) {
    if (p) heap_live.fetch_sub(malloc_usable_size(p));
}

// Starts a peak measurement: the heap in use now, which peak_since subtracts.
inline std::size_t start_peak() {
    std::size_t base = heap_live.load();
    heap_peak.store(base);
    return base;
}

inline std::size_t peak_since(std::size_t base) { return heap_peak.load() - base; }

// The file's bytes; empty when it can't be read.
inline std::string read_file(const std::string& path) {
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

// Writes the bytes and flushes them to disk, as a save does.
inline void write_flushed(const std::string& path, const std::string& bytes) {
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

// Raw DEFLATE at level 6, as a ZIP entry holds it.
inline std::string deflate_raw(const std::string& in) {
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

// How many bytes a shell command writes to its standard output; -1 when it
// can't be started.
inline long long piped_bytes(const std::string& cmd) {
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    static char buf[1 << 16];
    long long got = 0;
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) got += static_cast<long long>(n);
    pclose(f);
    return got;
}

// The least work one edit of the part needs: read the file, inflate the
// part, deflate it again, copy the file's bytes into a new buffer and write
// that out to `out`, flushed.
inline void least_edit(benchmark::State& state, const std::string& path, const std::string& part_name,
                       const std::string& out) {
    for (auto _ : state) {
        std::string bytes = read_file(path);
        lib::Result<pkg::Package> p = pkg::open_package(bytes);
        if (!p) {
            state.SkipWithError("can't open the input");
            return;
        }
        lib::Result<std::string> part = pkg::read_part(*p, part_name);
        std::string packed = deflate_raw(*part);
        std::string copy(bytes.size(), '\0');
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        write_flushed(out, copy);
        benchmark::DoNotOptimize(packed);
    }
}

// The do road in this process: read, plan, rebuild, compare, save to `out`.
inline void run_do(benchmark::State& state, const std::string& path, const std::string& ops,
                   const std::string& out) {
    roads::DoOptions o;
    o.out = out;
    for (auto _ : state) {
        lib::Result<std::string> r = roads::run_do_cut(path, ops, o);
        if (!r) {
            state.SkipWithError(r.error().display().c_str());
            return;
        }
    }
}

// A format's see road (docx::see and the like).
using SeeRoad = lib::Result<std::string> (*)(const pkg::Package&, std::string_view, const lib::SeeOptions&);

// A see of the file from reading it on, shown as `name`: the outline, or
// "error: " and the chain.
inline std::string see_path(SeeRoad see, const std::string& path, std::string_view name, bool full) {
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) return "error: " + bytes.error().display();
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    if (!package) return "error: " + package.error().display();
    lib::SeeOptions options;
    options.full = full;
    lib::Result<std::string> out = see(*package, name, options);
    return out ? std::move(*out) : "error: " + out.error().display();
}

// Times see_path runs, with the inflated parts' bytes as the throughput, and
// reports the output's size and the peak heap over those bytes as the
// counter `peak_counter`.
inline void run_see(benchmark::State& state, SeeRoad see, const std::string& path, std::string_view name,
                    bool full, std::size_t inflated, const char* peak_counter) {
    std::size_t out_size = 0;
    double peak_ratio = 0;
    for (auto _ : state) {
        std::size_t base = start_peak();
        std::string out = see_path(see, path, name, full);
        if (out.starts_with("error: ")) {
            state.SkipWithError(out.c_str());
            return;
        }
        out_size = out.size();
        peak_ratio = static_cast<double>(peak_since(base)) / static_cast<double>(inflated);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated));
    state.counters["output_bytes"] = static_cast<double>(out_size);
    state.counters[peak_counter] = peak_ratio;
}

// Times the floor a see of one part stands on: reading the file, inflating
// the part and parsing it.
inline void read_and_parse(benchmark::State& state, const std::string& path, const std::string& part_name,
                           std::size_t part_size) {
    for (auto _ : state) {
        lib::Result<std::string> bytes = pkg::read_input(path);
        lib::Result<pkg::Package> package =
            bytes ? pkg::open_package(std::move(*bytes)) : lib::Result<pkg::Package>(lib::fail(std::move(bytes).error()));
        lib::Result<std::string> part =
            package ? pkg::read_part(*package, part_name) : lib::Result<std::string>(lib::fail(std::move(package).error()));
        lib::Result<xml::XmlTree> tree =
            part ? xml::parse(*part) : lib::Result<xml::XmlTree>(lib::fail(std::move(part).error()));
        if (!tree) {
            state.SkipWithError(tree.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(tree->nodes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * part_size));
}

// The inflated size of the part, or 0 after saying on stderr why the file
// can't be benchmarked and which script makes it.
inline std::size_t part_size(const std::string& path, const std::string& part_name, const char* maker) {
    lib::Result<std::string> bytes = pkg::read_input(path);
    if (!bytes) {
        std::fprintf(stderr, "%s\nmake it with: /usr/bin/python3 %s\n", bytes.error().display().c_str(), maker);
        return 0;
    }
    lib::Result<pkg::Package> package = pkg::open_package(std::move(*bytes));
    lib::Result<std::string> part =
        package ? pkg::read_part(*package, part_name) : lib::Result<std::string>(lib::fail(std::move(package).error()));
    if (!part) {
        std::fprintf(stderr, "%s\n", part.error().display().c_str());
        return 0;
    }
    return part->size();
}

// Times the command (an `unzip -p` of the parts a see reads), which must
// write the `inflated` bytes.
inline void unzip_bench(benchmark::State& state, const std::string& cmd, std::size_t inflated) {
    std::size_t got = 0;
    for (auto _ : state) {
        long long n = piped_bytes(cmd);
        if (n < 0) {
            state.SkipWithError("popen failed");
            return;
        }
        got = static_cast<std::size_t>(n);
    }
    if (got != inflated) state.SkipWithError("unzip gave another size");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated));
}

// The quirepad executable of the build the bench at argv0 belongs to.
inline std::string quirepad_beside(const std::string& argv0) {
    std::size_t slash = argv0.rfind('/');
    return (slash == std::string::npos ? std::string(".") : argv0.substr(0, slash)) + "/../quirepad";
}

// Runs a child and gives its peak resident memory in KiB (-1 on failure).
inline long run_child(const std::vector<std::string>& argv) {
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

// Times the child and reports its peak memory as "peak_MiB".
inline void child_bench(benchmark::State& state, const std::vector<std::string>& argv) {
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

}  // namespace benchutil

#ifdef QUIREPAD_BENCH_COUNT_HEAP

// The replaced operators below pair malloc with free by design; g++ cannot
// see that once it inlines them.
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    benchutil::note_alloc(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    benchutil::note_alloc(p);
    return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
    benchutil::note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

#endif
