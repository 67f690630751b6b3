#!/usr/bin/env bash
# One set on a form field of a 200 MB PDF (make_pdf_do_bench.py's file), against
# copying the file (the least work: the update is appended to the old bytes)
# and against python3-pypdf filling the same field and writing the file;
# time with hyperfine and peak memory with /usr/bin/time. Run from the
# repository root after building quirepad (build/ by default).
set -euo pipefail
file=${1:-build/benchdata/big_do.pdf}
exe=${QUIREPAD:-build/quirepad}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -f "$file" ] || { mkdir -p "$(dirname "$file")"; /usr/bin/python3 bench/make_pdf_do_bench.py "$file"; }
ls -l "$file"
"$exe" do "$file" "set field5 'Ada Lovelace'" --out "$tmp/q.pdf"
hyperfine --warmup 1 --runs 5 -N \
  "cp $file $tmp/c.pdf" \
  "$exe do $file \"set field5 'Ada Lovelace'\" --out $tmp/q.pdf"
if [ "${PYPDF:-1}" = 1 ]; then
  hyperfine --runs 1 -N "/usr/bin/python3 bench/pypdf_fill_field.py $file $tmp/p.pdf field5 'Ada Lovelace'"
fi
/usr/bin/time -f "quirepad do: peak RSS %M KB, %e s" "$exe" do "$file" "set field5 'Ada Lovelace'" --out "$tmp/q.pdf" >/dev/null
if [ "${PYPDF:-1}" = 1 ]; then
  /usr/bin/time -f "pypdf fill: peak RSS %M KB, %e s" /usr/bin/python3 bench/pypdf_fill_field.py "$file" "$tmp/p.pdf" field5 'Ada Lovelace'
fi
