#!/usr/bin/env bash
# The PDF open benchmark side by side with qpdf --check on the same file:
# time (hyperfine) and peak memory (/usr/bin/time). Builds the input with
# make_pdf_bench.py when it is missing. Run from the repository root after
# building build-bench with -DQUIREPAD_BENCH=ON.
set -euo pipefail
file=${1:-build/benchdata/big.pdf}
bench=${BENCH_DIR:-build-bench}/bench/pdf_open_bench
[ -f "$file" ] || { mkdir -p "$(dirname "$file")"; /usr/bin/python3 bench/make_pdf_bench.py "$file"; }
ls -l "$file"
"$bench" --once "$file"
QUIREPAD_PDF_BENCH_FILE="$file" "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
hyperfine --warmup 1 --runs 5 -i \
  "cat '$file' > /dev/null" \
  "$bench --once '$file'" \
  "qpdf --check '$file'"
for cmd in "$bench --once" "qpdf --check"; do
  /usr/bin/time -f "$cmd: peak RSS %M KB, %e s" $cmd "$file" > /dev/null 2> >(tail -1 >&2) || true
  sleep 1
done
