#!/bin/sh
# Process-level side-by-side of quirepad see on a large .odp and the tool a
# user would reach for instead, `unzip -p` of its content.xml: wall time
# (hyperfine) and peak resident memory (/usr/bin/time).
#   sh bench/odp_see_rss.sh [QUIREPAD] [FILE]
# FILE defaults to /tmp/quirepad-bench/large.odp (bench/make_odp_bench.py).
set -eu
exe=${1:-build/quirepad}
file=${2:-/tmp/quirepad-bench/large.odp}
hyperfine -N --warmup 1 --runs 5 \
    "unzip -p $file content.xml" \
    "$exe see $file" \
    "$exe see $file --full"
/usr/bin/time -f "%M KiB peak RSS: unzip -p" unzip -p "$file" content.xml >/dev/null
/usr/bin/time -f "%M KiB peak RSS: see" "$exe" see "$file" >/dev/null
/usr/bin/time -f "%M KiB peak RSS: see --full" "$exe" see "$file" --full >/dev/null
