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
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def peak_kib(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd + " >/dev/null"],
                       capture_output=True, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])


def timed(runs, out_json, count):
    cmd = ["hyperfine", "--warmup", "1" if count > 1 else "0", "--runs", str(count),
           "--export-json", out_json, "--style", "none"]
    for name, c in runs:
        cmd += ["-n", name, c + " >/dev/null"]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    with open(out_json) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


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

    base_t = times[runs[0][0]]
    base_m = peaks[runs[0][0]]
    print(f"content.xml: {part_size} bytes ({part_size / 1e6:.1f} MB); file {os.path.getsize(path)} bytes")
    print()
    print("| run | median wall | / unzip -p | peak RSS | / unzip -p | / content.xml |")
    print("|---|---|---|---|---|---|")
    for name, _ in runs:
        t, m = times[name], peaks[name]
        print(f"| {name} | {t * 1000:.0f} ms | {t / base_t:.2f} | {m / 1024:.1f} MiB | {m / base_m:.1f} | "
              f"{m * 1024 / part_size:.2f} |")
    if len(runs) > 3:
        lo = runs[3][0]
        for name in (runs[1][0], runs[2][0]):
            print(f"\n{name}: {times[name] / times[lo]:.3f} of LibreOffice's time, "
                  f"{peaks[name] / peaks[lo]:.2f} of its peak memory")

    text = subprocess.run([qp, "see", path], capture_output=True, text=True, check=True).stdout
    lines = [l for l in text.splitlines() if re.match(r"^[A-Z]+[0-9]+ ", l)]
    more = re.search(r"\+(\d+) more", text)
    left = int(more.group(1)) if more else 0
    print(f"\ndefault-budget see: {len(text.encode())} bytes of output, row lines built for "
          f"{len(lines)} of {len(lines) + left} rows ({100 * len(lines) / (len(lines) + left):.2f} %); "
          f"the other {left} rows only counted")


if __name__ == "__main__":
    main()
