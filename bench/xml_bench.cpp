// XML parse, check and splice on a large worksheet-like part, side by side
// with pugixml's parse of the same bytes.
//
//   python3 bench/make_sheet.py build/benchdata/sheet.xml 100
//   build-bench/bench/xml_bench build/benchdata/sheet.xml
//
// The ratio that matters is xml_parse / pugixml_parse from the same run.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    g_part = ss.str();
    if (g_part.empty()) {
        std::fprintf(stderr, "xml_bench: cannot read %s\n", argv[1]);
        return 2;
    }
    pugi::set_memory_management_functions(counting_alloc, counting_free);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
