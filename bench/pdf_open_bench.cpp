// Opening a large PDF (bench/make_pdf_bench.py: 1,000,000 objects in object
// streams) and reading its catalog and /AcroForm with its fields:
//   BM_ReadFile           baseline: reading the file into memory, the floor
//                         under any request
//   BM_Open               pdf::file::open on the bytes in memory
//   BM_OpenCatalogForm    reading the file, opening it and resolving the
//                         catalog, /AcroForm and every field of /Fields
// The last reports how much it touched (objects loaded, object streams
// decoded) and its peak heap as a ratio to the file size.
//
// `pdf_open_bench --once FILE` does the last once and prints what it
// touched, for a side-by-side run under /usr/bin/time against qpdf --check
// (bench/run_pdf_bench.sh). The file is QUIREPAD_PDF_BENCH_FILE, or
// build/benchdata/big.pdf.

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "pdf/file/file.hpp"
#include "pkg/pkg.hpp"

namespace {

// Counters for heap use, updated by the operators new and delete at the end of the file. Memory
// taken by calling malloc directly does not pass through them and is not counted.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
    if (!p) return;
    // The value returned is the old total, hence the second addition: 1,000 live bytes plus a
    // 48-byte block give 1,048.
    std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // peak is refreshed whenever the exchange fails, so a higher mark from another thread is kept
    // and not overwritten.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void note_free(void* p) {
    if (p) g_live.fetch_sub(malloc_usable_size(p));
}

std::string g_path;

// What one walk through the document touched. An empty error means success, and the callers test
// only that.
struct Touched {
    std::size_t objects = 0, streams = 0, fields = 0, xref = 0;
    std::string error;
};

// Follows trailer, /Root, /AcroForm and /Fields, resolving each link through the document. The
// first step that fails ends the walk with a short message.
Touched open_catalog_form(std::string_view bytes) {
    Touched t;
    auto doc = pdf::file::open(bytes);
    if (!doc) return {0, 0, 0, 0, doc.error().display()};
    // Returns a copy of t as it stands: if the third field is bad, fields is 2 while the other
    // counts are still 0.
    auto fail = [&](std::string e) {
        t.error = std::move(e);
        return t;
    };
    const pdf::DictEntry* root = pdf::lex::dict_get(doc->trailer, "Root");
    auto catalog = pdf::file::resolve_dict(*doc, root->value);
    // Two tests are needed: the first catches a call that failed, the second a call that succeeded
    // without yielding a dictionary.
    if (!catalog || !*catalog) return fail("no catalog");
    const pdf::DictEntry* af = pdf::lex::dict_get(*(*catalog)->dict(), "AcroForm");
    if (!af) return fail("no /AcroForm");
    auto form = pdf::file::resolve_dict(*doc, af->value);
    if (!form || !*form) return fail("no /AcroForm dictionary");
    const pdf::DictEntry* fe = pdf::lex::dict_get(*(*form)->dict(), "Fields");
    auto fields = pdf::file::resolve(*doc, fe->value);
    if (!fields || !fields->value->as_array()) return fail("no /Fields");
    // Counts the direct entries of /Fields only; the children a field may have under /Kids are not
    // followed.
    for (const auto& f : fields->value->as_array()->items) {
        auto fd = pdf::file::resolve_dict(*doc, f.object);
        if (!fd || !*fd) return fail("a field is not a dictionary");
        ++t.fields;
    }
    // Read after the walk, because the caches fill as objects are resolved; earlier they would
    // miss the fields.
    t.objects = doc->object_cache.size();
    t.streams = doc->object_stream_cache.size();
    t.xref = doc->xref.size();
    return t;
}

void BM_ReadFile(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = pkg::read_input(g_path);
        if (!bytes) {
            state.SkipWithError(bytes.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(bytes->data());
        // The size is known only once the file is read, so the total grows pass by pass: three
        // passes over 5,000,000 bytes give 15,000,000.
        state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(bytes->size()));
    }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
    // Read once before the loop, so disk time stays out of the measured open.
    auto bytes = pkg::read_input(g_path);
    if (!bytes) {
        state.SkipWithError(bytes.error().display().c_str());
        return;
    }
    for (auto _ : state) {
        auto doc = pdf::file::open(*bytes);
        if (!doc) {
            state.SkipWithError(doc.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(doc->xref.size());
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_OpenCatalogForm(benchmark::State& state) {
    Touched t;
    std::size_t size = 0;
    // Set once before the loop, so the peak covers all iterations. Each pass frees its bytes and
    // document before the next, so the mark reflects the most demanding pass and not their sum.
    g_peak = g_live.load();
    std::size_t base = g_live.load();
    for (auto _ : state) {
        auto bytes = pkg::read_input(g_path);
        if (!bytes) {
            state.SkipWithError(bytes.error().display().c_str());
            return;
        }
        size = bytes->size();
        // t is declared outside the loop so that the counters below can report the last pass.
        t = open_catalog_form(*bytes);
        if (!t.error.empty()) {
            state.SkipWithError(t.error.c_str());
            return;
        }
    }
    state.counters["objects_loaded"] = static_cast<double>(t.objects);
    state.counters["objstms_decoded"] = static_cast<double>(t.streams);
    state.counters["xref_entries"] = static_cast<double>(t.xref);
    // Decimal megabytes: a rise of 300,000,000 bytes over base shows as 300, and as 1.5 per byte
    // for a file of 200,000,000.
    state.counters["peak_heap_MB"] = static_cast<double>(g_peak.load() - base) / 1e6;
    state.counters["peak_heap_per_file_byte"] = static_cast<double>(g_peak.load() - base) / static_cast<double>(size);
}
BENCHMARK(BM_OpenCatalogForm)->Unit(benchmark::kMillisecond);

}  // namespace

#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
// The array forms forward to the single-object forms, so a block is counted once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    // No null test is needed before this call, since note_alloc ignores null; the caller gets the
    // null back.
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
    // The block has to be measured before it is freed.
    note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }


int main(int argc, char** argv) {
    // Handled before benchmark::Initialize, so this mode runs no benchmarks and takes its path
    // from the command line, not the environment. Errors go to stderr with status 1, leaving
    // stdout for the one result line.
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        g_path = argv[2];
        auto bytes = pkg::read_input(g_path);
        if (!bytes) {
            std::fprintf(stderr, "%s\n", bytes.error().display().c_str());
            return 1;
        }
        Touched t = open_catalog_form(*bytes);
        if (!t.error.empty()) {
            std::fprintf(stderr, "%s\n", t.error.c_str());
            return 1;
        }
        std::printf("%zu xref entries; loaded %zu objects from %zu object streams; %zu fields\n", t.xref,
                    t.objects, t.streams, t.fields);
        return 0;
    }
    const char* env = std::getenv("QUIREPAD_PDF_BENCH_FILE");
    // The default path is relative, so it depends on the directory the program is started from.
    g_path = env ? env : "build/benchdata/big.pdf";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
