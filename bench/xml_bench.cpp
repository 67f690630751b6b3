// XML parse, check and splice on a large part, side by side with pugixml's
// parse of the same bytes.
//
//   python3 bench/make_sheet.py build/benchdata/sheet.xml 100
//   build-bench/bench/xml_bench build/benchdata/sheet.xml [MORE.xml ...]
//
// First, for each part given, interleaved rounds compare the CPU time of
// xml::parse with pugixml's in-place minimal parse (load_buffer_inplace with
// parse_minimal on a mutable copy of the bytes: like xml::parse it borrows
// the bytes and decodes no text, so it is the like-for-like anchor) and with
// pugixml's default parse. Each round runs the three sides in a rotated
// order, so that machine load falls on all of them alike; the medians and
// their ratios are printed. Then the Google Benchmark cases run on the first
// part. The ratio that matters is xml_parse / pugixml minimal in place.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <ctime>

#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xml/xml.hpp"

namespace {

std::string g_part;

// pugixml allocations are counted so that its memory per element can be set
// beside ours.
std::size_t g_pugi_bytes = 0;
void* counting_alloc(size_t n) {
    g_pugi_bytes += n;
    auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::size_t) * 2));
    if (!p) return nullptr;
    p[0] = n;
    return p + 2;
}
void counting_free(void* q) {
    if (!q) return;
    auto* p = static_cast<std::size_t*>(q) - 2;
    g_pugi_bytes -= p[0];
    std::free(p);
}

void BM_pugixml_parse(benchmark::State& state) {
    std::size_t elements = 0, bytes = 0;
    for (auto _ : state) {
        pugi::xml_document doc;
        auto res = doc.load_buffer(g_part.data(), g_part.size());
        if (!res) state.SkipWithError("pugixml refused the part");
        state.PauseTiming();
        bytes = g_pugi_bytes;
        elements = 0;
        for (auto n : doc.select_nodes("//*")) (void)n, ++elements;
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_part.size()));
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["bytes_per_element"] = static_cast<double>(bytes) / static_cast<double>(elements);
}

void BM_xml_parse(benchmark::State& state) {
    std::size_t elements = 0, bytes = 0;
    for (auto _ : state) {
        auto tree = xml::parse(g_part);
        if (!tree) {
            state.SkipWithError(tree.error().display().c_str());
            break;
        }
        elements = tree->size();
        bytes = tree->nodes.capacity() * sizeof(xml::Node) +
                tree->attr_slots.capacity() * sizeof(xml::AttrSlot) +
                tree->owned_text.capacity();
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_part.size()));
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["bytes_per_element"] = static_cast<double>(bytes) / static_cast<double>(elements);
}

void BM_xml_check(benchmark::State& state) {
    for (auto _ : state) {
        auto r = xml::check_well_formed(g_part);
        if (!r) state.SkipWithError(r.error().display().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_part.size()));
}

// 10,000 replacements of <v> contents spread over the whole part.
void BM_xml_splice_10000(benchmark::State& state) {
    auto tree = xml::parse(g_part);
    if (!tree) {
        state.SkipWithError(tree.error().display().c_str());
        return;
    }
    std::vector<xml::NodeIndex> vs;
    for (xml::NodeIndex i = 0; i < tree->size(); ++i)
        if (tree->name(i) == "v") vs.push_back(i);
    std::vector<xml::Edit> edits;
    const std::size_t want = 10000;
    for (std::size_t k = 0; k < want && !vs.empty(); ++k) {
        const xml::Node& n = tree->node(vs[(vs.size() - 1) * k / (want - 1)]);
        edits.push_back(xml::Edit{"42", n.inner_start, n.inner_end, k});
    }
    // Planners hand edits over in op order, not byte order.
    std::reverse(edits.begin(), edits.end());
    for (auto _ : state) {
        auto r = xml::splice(g_part, edits);
        if (!r) {
            state.SkipWithError(r.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_part.size()));
    state.counters["edits"] = static_cast<double>(edits.size());
}

// The cost of one plain copy of the part: the floor under any splice.
void BM_copy_part(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy;
        copy.reserve(g_part.size() + 256);
        copy.append(g_part);
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_part.size()));
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The interleaved comparison on one part; the tree and document are dropped
// outside the timed stretch on both sides.
int interleaved(const std::string& path, const std::string& part, int rounds) {
    std::vector<double> ours, minimal, deflt;
    std::vector<char> mutable_copy(part.size());
    std::size_t elements = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
            int side = (r + k) % 3;
            if (side == 0) {
                double t0 = cpu_seconds();
                auto tree = xml::parse(part);
                double t1 = cpu_seconds();
                if (!tree) {
                    std::fprintf(stderr, "%s: %s\n", path.c_str(), tree.error().display().c_str());
                    return 1;
                }
                elements = tree->size();
                ours.push_back(t1 - t0);
            } else if (side == 1) {
                std::memcpy(mutable_copy.data(), part.data(), part.size());
                pugi::xml_document doc;
                double t0 = cpu_seconds();
                auto res = doc.load_buffer_inplace(mutable_copy.data(), mutable_copy.size(),
                                                   pugi::parse_minimal);
                double t1 = cpu_seconds();
                if (!res) {
                    std::fprintf(stderr, "%s: pugixml refused the part\n", path.c_str());
                    return 1;
                }
                minimal.push_back(t1 - t0);
            } else {
                pugi::xml_document doc;
                double t0 = cpu_seconds();
                auto res = doc.load_buffer(part.data(), part.size());
                double t1 = cpu_seconds();
                if (!res) {
                    std::fprintf(stderr, "%s: pugixml refused the part\n", path.c_str());
                    return 1;
                }
                deflt.push_back(t1 - t0);
            }
        }
    }
    double mb = static_cast<double>(part.size()) / 1e6;
    double o = median(ours), m = median(minimal), d = median(deflt);
    std::printf("%s: %.1f MB, %zu elements, %d interleaved rounds, CPU time medians\n", path.c_str(), mb,
                elements, rounds);
    std::printf("  pugixml in-place minimal  %8.1f ms  %6.0f MB/s  1.00\n", m * 1e3, mb / m);
    std::printf("  pugixml default           %8.1f ms  %6.0f MB/s  %.2f\n", d * 1e3, mb / d, d / m);
    std::printf("  xml::parse                %8.1f ms  %6.0f MB/s  %.2f\n", o * 1e3, mb / o, o / m);
    std::fflush(stdout);
    return 0;
}

std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

BENCHMARK(BM_pugixml_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xml_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xml_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xml_splice_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_part)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: xml_bench [benchmark flags] PART.xml\n"
                             "  (make one with: python3 bench/make_sheet.py PART.xml 100)\n");
        return 2;
    }
    // Freed memory stays in the process, so that every round after the
    // first reuses pages already mapped: the rounds then compare parsing,
    // not the kernel's page faults (which both sides pay alike once).
    if (!std::getenv("QUIREPAD_XML_FRESH_PAGES")) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, -1);
    }
    int rounds = 11;
    if (const char* r = std::getenv("QUIREPAD_XML_ROUNDS")) rounds = std::max(1, std::atoi(r));
    for (int a = 1; a < argc; ++a) {
        std::string part = read_whole(argv[a]);
        if (part.empty()) {
            std::fprintf(stderr, "xml_bench: cannot read %s\n", argv[a]);
            return 2;
        }
        if (int rc = interleaved(argv[a], part, rounds)) return rc;
        if (a == 1) g_part = std::move(part);
    }
    pugi::set_memory_management_functions(counting_alloc, counting_free);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
