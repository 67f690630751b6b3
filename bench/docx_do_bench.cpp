// One replace on a large Word document with pictures, against the least work
// that edit needs: inflate document.xml, deflate it again, and copy and write
// the file (flushed to disk, as the save flushes). Also side by side: the
// same replace through the quirepad executable and through python-docx
// (open, set the first paragraph's text, save), each a child process whose
// peak memory is reported.
//
//   /usr/bin/python3 bench/make_docx_do_bench.py /tmp/quirepad-bench/images.docx
//   build-bench/bench/docx_do_bench --docx=/tmp/quirepad-bench/images.docx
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

using benchutil::child_bench;

std::string g_docx = "/tmp/quirepad-bench/images.docx";
std::string g_exe;
std::string g_out;

const char* const OPS = "replace p1 'The replaced first paragraph.'";

// The least work: read, inflate document.xml, deflate it, copy the file's
// bytes into a new buffer and write that out, flushed.
void BM_Baseline(benchmark::State& state) { benchutil::least_edit(state, g_docx, "word/document.xml", g_out); }

// The do road in this process: read, plan, rebuild, compare, save to --out.
void BM_RunDo(benchmark::State& state) { benchutil::run_do(state, g_docx, OPS, g_out); }

void BM_QuirepadProcess(benchmark::State& state) {
    child_bench(state, {g_exe, "do", g_docx, OPS, "--out", g_out});
}

void BM_PythonDocx(benchmark::State& state) {
    child_bench(state, {"/usr/bin/python3", "-c",
                        "import sys, docx\n"
                        "d = docx.Document(sys.argv[1])\n"
                        "d.paragraphs[0].text = 'The replaced first paragraph.'\n"
                        "d.save(sys.argv[2])\n",
                        g_docx, g_out});
}

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunDo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuirepadProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonDocx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    g_exe = benchutil::quirepad_beside(argv[0]);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.starts_with("--docx=")) g_docx = a.substr(7);
        else if (a.starts_with("--quirepad=")) g_exe = a.substr(11);
        else rest.push_back(argv[i]);
    }
    g_out = g_docx + ".out.docx";
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_out.c_str());
    return 0;
}
