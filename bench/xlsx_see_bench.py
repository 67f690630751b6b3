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
import json
import os
import re
import subprocess
import sys
import tempfile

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


def peak_kib(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd + " >/dev/null"],
                       capture_output=True, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])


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
        out_json = os.path.join(tmp, "times.json")
        cmd = ["hyperfine", "--warmup", "1", "--runs", "5", "--export-json", out_json, "--style", "none"]
        for name, c in runs:
            cmd += ["-n", name, c + " >/dev/null"]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        with open(out_json) as f:
            times = {r["command"]: r["median"] for r in json.load(f)["results"]}
        peaks = {name: peak_kib(c) for name, c in runs}

    base_t = times[runs[0][0]]
    base_m = peaks[runs[0][0]]
    print(f"sheet1.xml: {part_size} bytes ({part_size / 1e6:.1f} MB); file {os.path.getsize(path)} bytes")
    print()
    print("| run | median wall | / unzip -p | peak RSS | / unzip -p | / sheet part |")
    print("|---|---|---|---|---|---|")
    for name, _ in runs:
        t, m = times[name], peaks[name]
        print(f"| {name} | {t * 1000:.0f} ms | {t / base_t:.2f} | {m / 1024:.1f} MiB | {m / base_m:.1f} | "
              f"{m * 1024 / part_size:.2f} |")
    opx = runs[3][0]
    for name in (runs[1][0], runs[2][0]):
        print(f"\n{name}: {times[name] / times[opx]:.2f} of openpyxl's time, "
              f"{peaks[name] / peaks[opx]:.2f} of its peak memory")

    text = subprocess.run([qp, "see", path], capture_output=True, text=True, check=True).stdout
    lines = [l for l in text.splitlines() if re.match(r"^[A-Z]+[0-9]+ ", l)]
    more = re.search(r"\+(\d+) more", text)
    left = int(more.group(1)) if more else 0
    print(f"\ndefault-budget see: {len(text.encode())} bytes of output, row lines built for "
          f"{len(lines)} of {len(lines) + left} rows ({100 * len(lines) / (len(lines) + left):.2f} %); "
          f"the other {left} rows only counted")


if __name__ == "__main__":
    main()
