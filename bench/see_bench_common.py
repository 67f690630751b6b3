"""What the spreadsheet see benches share: peak memory of a command, hyperfine
medians, the table of runs against the baseline (the first run), and how much
of the sheet the default-budget see wrote lines for."""
import json
import os
import re
import subprocess


def peak_kib(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd + " >/dev/null"],
                       capture_output=True, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])


def timed(runs, out_json, count):
    """The median wall time of each (name, command), by name."""
    cmd = ["hyperfine", "--warmup", "1" if count > 1 else "0", "--runs", str(count),
           "--export-json", out_json, "--style", "none"]
    for name, c in runs:
        cmd += ["-n", name, c + " >/dev/null"]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    with open(out_json) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


def print_table(runs, times, peaks, path, part_name, part_column, part_size):
    base_t = times[runs[0][0]]
    base_m = peaks[runs[0][0]]
    print(f"{part_name}: {part_size} bytes ({part_size / 1e6:.1f} MB); file {os.path.getsize(path)} bytes")
    print()
    print(f"| run | median wall | / unzip -p | peak RSS | / unzip -p | / {part_column} |")
    print("|---|---|---|---|---|---|")
    for name, _ in runs:
        t, m = times[name], peaks[name]
        print(f"| {name} | {t * 1000:.0f} ms | {t / base_t:.2f} | {m / 1024:.1f} MiB | {m / base_m:.1f} | "
              f"{m * 1024 / part_size:.2f} |")


def print_budget_cover(qp, path):
    text = subprocess.run([qp, "see", path], capture_output=True, text=True, check=True).stdout
    lines = [l for l in text.splitlines() if re.match(r"^[A-Z]+[0-9]+ ", l)]
    more = re.search(r"\+(\d+) more", text)
    left = int(more.group(1)) if more else 0
    print(f"\ndefault-budget see: {len(text.encode())} bytes of output, row lines built for "
          f"{len(lines)} of {len(lines) + left} rows ({100 * len(lines) / (len(lines) + left):.2f} %); "
          f"the other {left} rows only counted")
