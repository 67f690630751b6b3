#!/usr/bin/python3
"""OpenDocument spreadsheet see on a sheet of 1,000,000 filled cells against
inflating its content.xml and against the tool a user would pick instead,
side by side in one run: time (hyperfine, median) and peak memory (maximum
resident set, /usr/bin/time) of

    unzip -p of content.xml             the baseline: inflating it, nothing more
    quirepad see FILE                   default budget of 4000 bytes
    quirepad see FILE --full            every row
    soffice --convert-to csv            LibreOffice headless (one run: it is slow)

and how much of the sheet the default-budget see wrote lines for.

    /usr/bin/python3 bench/ods_see_bench.py [QUIREPAD] [FILE]

QUIREPAD defaults to build/quirepad, FILE to /tmp/quirepad-bench/large.ods
(made by bench/make_ods_bench.py when missing). Needs hyperfine, unzip and,
for the last row, LibreOffice.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from see_bench_common import peak_kib, print_budget_cover, print_table, timed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    qp = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "build", "quirepad")
    path = sys.argv[2] if len(sys.argv) > 2 else "/tmp/quirepad-bench/large.ods"
    if not os.path.exists(path):
        subprocess.run(["/usr/bin/python3", os.path.join(here, "make_ods_bench.py"), path], check=True)
    part_size = int(subprocess.run(f"unzip -p '{path}' content.xml | wc -c", shell=True,
                                   capture_output=True, text=True, check=True).stdout)
    with tempfile.TemporaryDirectory() as tmp:
        runs = [
            ("unzip -p content.xml (baseline)", f"unzip -p '{path}' content.xml"),
            ("quirepad see", f"'{qp}' see '{path}'"),
            ("quirepad see --full", f"'{qp}' see '{path}' --full"),
        ]
        times = timed(runs, os.path.join(tmp, "t.json"), 5)
        if shutil.which("soffice"):
            profile = os.path.join(tmp, "profile")
            lo = ("soffice csv, LibreOffice headless",
                  f"soffice -env:UserInstallation=file://{profile} --headless --convert-to csv "
                  f"--outdir '{tmp}/csv' '{path}'")
            times.update(timed([lo], os.path.join(tmp, "lo.json"), 1))
            runs.append(lo)
        peaks = {name: peak_kib(c) for name, c in runs}

    print_table(runs, times, peaks, path, "content.xml", "content.xml", part_size)
    if len(runs) > 3:
        lo = runs[3][0]
        for name in (runs[1][0], runs[2][0]):
            print(f"\n{name}: {times[name] / times[lo]:.3f} of LibreOffice's time, "
                  f"{peaks[name] / peaks[lo]:.2f} of its peak memory")

    print_budget_cover(qp, path)


if __name__ == "__main__":
    main()
