#!/usr/bin/env bash
# See of a 50,000-field PDF form with the default budget, against see --full,
# against the floor (see of one field: open and load the field tree) and
# against python3-pypdf listing the same fields, side by side in one
# hyperfine run. Builds the input with make_pdf_form_bench.py when missing.
# Run from the repository root after building quirepad (build/ by default).
set -euo pipefail
file=${1:-build/benchdata/form50k.pdf}
exe=${QUIREPAD:-build/quirepad}
[ -f "$file" ] || { mkdir -p "$(dirname "$file")"; /usr/bin/python3 bench/make_pdf_form_bench.py "$file"; }
ls -l "$file"
"$exe" see "$file" | tail -2
# The floor: opening the file and loading its field tree, with one field shown.
hyperfine --warmup 1 --runs 5 -N \
  "$exe see $file f1" \
  "$exe see $file" \
  "$exe see $file --full" \
  "/usr/bin/python3 bench/pypdf_list_fields.py $file"
