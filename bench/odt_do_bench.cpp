// One replace on a large OpenDocument text (bench/make_odt_bench.py), against
// the least work that edit needs: inflate content.xml, deflate it again, and
// copy and write the file (flushed to disk, as the save flushes). Also the
// same replace through the quirepad executable, a child process whose peak
// memory is reported, and sub * over generated parts of growing size, whose
// time per paragraph must stay flat.
//
//   /usr/bin/python3 bench/make_odt_bench.py /tmp/quirepad-bench/large.odt
//   build-bench/bench/odt_do_bench --odt=/tmp/quirepad-bench/large.odt
//
// --quirepad=PATH names the executable (default: ../quirepad next to this
// program).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "roads/roads.hpp"
#include "odt/plan.hpp"
#include "pkg/pkg.hpp"
#include "script/ops.hpp"
#include "bench_util.hpp"

namespace {

using benchutil::child_bench;

std::string g_odt = "/tmp/quirepad-bench/large.odt";
std::string g_exe;
std::string g_out;

const char* const OPS = "replace p2 'The replaced first paragraph.'";

// The least work: read, inflate content.xml, deflate it, copy the file's
// bytes into a new buffer and write that out, flushed.
void BM_Baseline(benchmark::State& state) { benchutil::least_edit(state, g_odt, "content.xml", g_out); }

// The do road in this process: read, plan, rebuild, compare, save to --out.
void BM_RunDo(benchmark::State& state) { benchutil::run_do(state, g_odt, OPS, g_out); }

void BM_QuirepadProcess(benchmark::State& state) {
    child_bench(state, {g_exe, "do", g_odt, OPS, "--out", g_out});
}

// A content.xml of n paragraphs, each with one match of "bold" in a span.
std::string generated_content(std::size_t n) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>";
    for (std::size_t i = 0; i < n; ++i)
        out += "<text:p>Paragraph " + std::to_string(i) +
               " with <text:span text:style-name=\"T1\">some bold text</text:span> and a tail.</text:p>";
    out += "</office:text></office:body></office:document-content>";
    return out;
}

// sub * over n paragraphs with one match each: the plan, splice and read-back.
void BM_SubEveryParagraph(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::string content = generated_content(n);
    lib::Result<std::vector<script::Op>> ops = script::parse_ops("sub * 'bold' 'BOLD'");
    for (auto _ : state) {
        lib::Result<pkg::EditResult> r = odt::plan_part(content, std::nullopt, "content.xml", *ops);
        if (!r || r->lines.size() != n) {
            state.SkipWithError(r ? "wrong line count" : r.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(r->lines.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunDo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuirepadProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubEveryParagraph)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    g_exe = benchutil::quirepad_beside(argv[0]);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.starts_with("--odt=")) g_odt = a.substr(6);
        else if (a.starts_with("--quirepad=")) g_exe = a.substr(11);
        else rest.push_back(argv[i]);
    }
    g_out = g_odt + ".out.odt";
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_out.c_str());
    return 0;
}
