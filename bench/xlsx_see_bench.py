#!/usr/bin/python3
"""Excel see on a sheet of 1,000,000 cells against the tools a user would
pick instead, side by side in one run: time (hyperfine, median) and peak
memory (maximum resident set, /usr/bin/time) of

    unzip -p of the sheet part          the baseline: inflating it, nothing more
    quirepad see FILE                   default budget of 4000 bytes
    quirepad see FILE --full            every row
    python3-openpyxl, read-only mode    iterating every cell's value of the sheet

and how much of the sheet the default-budget see wrote lines for.

    /usr/bin/python3 bench/xlsx_see_bench.py [QUIREPAD] [FILE]

QUIREPAD defaults to build/quirepad, FILE to /tmp/quirepad-bench/large.xlsx
(made by bench/make_xlsx_bench.py when missing). Needs hyperfine and unzip.
"""
import os
import subprocess
import sys
import tempfile

from see_bench_common import peak_kib, print_budget_cover, print_table, timed

OPENPYXL = """
import sys, warnings
warnings.simplefilter("ignore")
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    n += len(row)
print(n)
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    qp = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "build", "quirepad")
    path = sys.argv[2] if len(sys.argv) > 2 else "/tmp/quirepad-bench/large.xlsx"
    if not os.path.exists(path):
        subprocess.run(["/usr/bin/python3", os.path.join(here, "make_xlsx_bench.py"), path], check=True)
    part_size = int(subprocess.run(f"unzip -p '{path}' xl/worksheets/sheet1.xml | wc -c", shell=True,
                                   capture_output=True, text=True, check=True).stdout)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "read.py")
        with open(script, "w") as f:
            f.write(OPENPYXL)
        runs = [
            ("unzip -p sheet1.xml (baseline)", f"unzip -p '{path}' xl/worksheets/sheet1.xml"),
            ("quirepad see", f"'{qp}' see '{path}'"),
            ("quirepad see --full", f"'{qp}' see '{path}' --full"),
            ("openpyxl read-only, every cell", f"/usr/bin/python3 '{script}' '{path}'"),
        ]
        times = timed(runs, os.path.join(tmp, "times.json"), 5)
        peaks = {name: peak_kib(c) for name, c in runs}

    print_table(runs, times, peaks, path, "sheet1.xml", "sheet part", part_size)
    opx = runs[3][0]
    for name in (runs[1][0], runs[2][0]):
        print(f"\n{name}: {times[name] / times[opx]:.2f} of openpyxl's time, "
              f"{peaks[name] / peaks[opx]:.2f} of its peak memory")

    print_budget_cover(qp, path)


if __name__ == "__main__":
    main()
