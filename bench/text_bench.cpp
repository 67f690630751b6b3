// The see writer, the op scanner and quote_cut against the cheapest loop that
// does the same kind of work over the same input: the figures that matter are
// the ratios, printed as benchmark pairs run side by side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/text_fns.hpp"
#include "lib/tree_writer.hpp"
#include "lib/utf8.hpp"
#include "script/ops.hpp"

namespace {

constexpr std::size_t LINES = 1'000'000;

struct Line {
    std::string text;
    std::string ref;
};

const std::vector<Line>& lines() {
    static const std::vector<Line> v = [] {
        std::vector<Line> out;
        out.reserve(LINES);
        for (std::size_t i = 0; i < LINES; ++i) {
            std::string ref = "p";
            ref += std::to_string(i + 1);
            std::string line = ref;
            line += " Body text of paragraph ";
            line += std::to_string(i);
            out.push_back({std::move(line), std::move(ref)});
        }
        return out;
    }();
    return v;
}

// Baseline: one addition and one comparison per line, nothing stored: the
// least any budgeted writer does, which must look at every line's length.
// Only the result is kept from the optimiser, so that the loop stays as
// tight as the compiler can make it and is a true floor.
void BM_LineBudgetBaseline(benchmark::State& state) {
    const auto& ls = lines();
    for (auto _ : state) {
        std::uint64_t used = 0, taken = 0;
        for (const auto& l : ls) {
            std::uint64_t next = used + l.text.size() + 1;
            bool fits = next <= 4000;
            used = fits ? next : used;
            taken += fits;
        }
        benchmark::DoNotOptimize(taken);
        benchmark::DoNotOptimize(used);
    }
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_LineBudgetBaseline)->Unit(benchmark::kMillisecond);

// A million lines under the default budget: all but the first few are only
// counted; the text held stays at the budget.
void BM_TreeWriterHiddenLines(benchmark::State& state) {
    const auto& ls = lines();
    std::size_t held = 0;
    for (auto _ : state) {
        lib::TreeWriter w(4000);
        for (const auto& l : ls) w.push(l.text, l.ref);
        held = w.out().capacity();
        benchmark::DoNotOptimize(lib::TreeWriter::finish(std::move(w), "big.docx"));
    }
    state.counters["held_bytes"] = static_cast<double>(held);
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_TreeWriterHiddenLines)->Unit(benchmark::kMillisecond);

std::string make_ops_text(std::size_t bytes) {
        std::string out;
        for (int i = 0; out.size() < bytes; ++i) {
            std::string n = std::to_string(i);
            out += "set t1.r";
            out += n;
            out += ".c2 'Caf\xC3\xA9 \\'";
            out += n;
            out += "\\' \xE6\x97\xA5\xE6\x9C\xAC'; replace p";
            out += n;
            out += " \"Final text\"\n";
        }
        return out;
}

const std::string& ops_text(std::size_t mib) {
    static const std::string one = make_ops_text(1u << 20);
    static const std::string eight = make_ops_text(8u << 20);
    return mib == 1 ? one : eight;
}

// Baseline: decode every character once and copy it twice.
void BM_DecodeCopyTwiceBaseline(benchmark::State& state) {
    const std::string& text = ops_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string a, b;
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t start = i;
            lib::next_code_point(text, i);
            a.append(text, start, i - start);
            b.append(text, start, i - start);
        }
        benchmark::DoNotOptimize(a.size() + b.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DecodeCopyTwiceBaseline)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ParseOps(benchmark::State& state) {
    const std::string& text = ops_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto r = script::parse_ops(text);
        benchmark::DoNotOptimize(r->size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseOps)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

const std::string& long_text() {
    static const std::string s = [] {
        std::string out;
        while (out.size() < (16u << 20)) out += "Lorem ipsum d\xC3\xB6lor sit \xE2\x80\x9C" "amet\xE2\x80\x9D, ";
        return out;
    }();
    return s;
}

// Baseline: counting the characters of the whole text, which quote_cut must
// do to know whether to cut it, in the cheapest way there is: the bytes that
// are not UTF-8 continuation bytes (a loop the compiler vectorises).
void BM_CountCharsBaseline(benchmark::State& state) {
    const std::string& text = long_text();
    for (auto _ : state) {
        std::size_t n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CountCharsBaseline)->Unit(benchmark::kMillisecond);

void BM_QuoteCut60(benchmark::State& state) {
    const std::string& text = long_text();
    for (auto _ : state) benchmark::DoNotOptimize(lib::quote_cut(text, 60));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_QuoteCut60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
