#!/usr/bin/python3
"""OpenDocument spreadsheet do: one set in the middle of a sheet of
1,000,000 filled cells against the least work that edit needs, and a set in
a row repeated 1,000,000 times against a set in a plain row, side by side in
one run: time (hyperfine, median) and peak memory (maximum resident set,
/usr/bin/time) of

    least_edit                        the baseline: inflate content.xml, replace
                                      a few bytes, deflate it, copy the rest
    quirepad do FILE "set s1.C50000 42" --out OUT
    soffice --convert-to ods          LibreOffice headless opening and saving
                                      the file, the least a user's edit in
                                      LibreOffice costs (one run: it is slow)
    quirepad do REPEAT "set s1.B1 7"       a plain row
    quirepad do REPEAT "set s1.B500000 7"  inside the repeated row
    quirepad do REPEAT with 1,000 and 10,000 sets in one call

    /usr/bin/python3 bench/ods_do_bench.py QUIREPAD LEAST_EDIT [FILE]

FILE defaults to /tmp/quirepad-bench/large.ods (made by
bench/make_ods_bench.py when missing); the repeated-row file is written next
to it. Needs hyperfine and, for the LibreOffice row, LibreOffice.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"')

MANIFEST = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
            '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>')


def make_repeat(path):
    """A plain header row, then one row of ten cells repeated 1,000,000 times."""
    cells = "".join(f'<table:table-cell office:value-type="float" office:value="{c}"><text:p>{c}</text:p>'
                    "</table:table-cell>" for c in range(10))
    content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS}><office:body>'
               '<office:spreadsheet><table:table table:name="R">'
               '<table:table-column table:number-columns-repeated="10"/>'
               f"<table:table-row>{cells}</table:table-row>"
               f'<table:table-row table:number-rows-repeated="1000000">{cells}</table:table-row>'
               "</table:table></office:spreadsheet></office:body></office:document-content>")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", MANIFEST, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)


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
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    qp, least = sys.argv[1], sys.argv[2]
    path = sys.argv[3] if len(sys.argv) > 3 else "/tmp/quirepad-bench/large.ods"
    if not os.path.exists(path):
        subprocess.run(["/usr/bin/python3", os.path.join(here, "make_ods_bench.py"), path], check=True)
    repeat = os.path.join(os.path.dirname(os.path.abspath(path)), "repeat.ods")
    make_repeat(repeat)
    part_size = int(subprocess.run(f"unzip -p '{path}' content.xml | wc -c", shell=True,
                                   capture_output=True, text=True, check=True).stdout)
    old = '<text:p>Item 50000</text:p>'
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.ods")
        runs = [
            ("least_edit (baseline)", f"'{least}' '{path}' content.xml '{old}' '<text:p>Item 5000x</text:p>' '{out}'"),
            ("quirepad do, one set", f"'{qp}' do '{path}' 'set s1.C50000 42' --out '{out}'"),
            ("quirepad do, plain row", f"'{qp}' do '{repeat}' 'set s1.B1 7' --out '{out}'"),
            ("quirepad do, repeated row", f"'{qp}' do '{repeat}' 'set s1.B500000 7' --out '{out}'"),
        ]
        # Batches in one call, every 50th row of the repeated run: the run is
        # split into twice as many copies as there are sets.
        for n in (1000, 10000):
            ops = os.path.join(tmp, f"ops{n}.txt")
            with open(ops, "w") as f:
                f.write(";".join(f"set s1.K{2 + i * 50} {i}" for i in range(n)))
            runs.append((f"quirepad do, {n} sets in the repeated row", f"'{qp}' do '{repeat}' - --out '{out}' < '{ops}'"))
        times = timed(runs, os.path.join(tmp, "t.json"), 5)
        if shutil.which("soffice"):
            profile = os.path.join(tmp, "profile")
            lo = ("soffice open and save, LibreOffice headless",
                  f"soffice -env:UserInstallation=file://{profile} --headless --convert-to ods "
                  f"--outdir '{tmp}/lo' '{path}'")
            times.update(timed([lo], os.path.join(tmp, "lo.json"), 1))
            runs.append(lo)
        peaks = {name: peak_kib(c) for name, c in runs}

    base_t = times[runs[0][0]]
    print(f"content.xml: {part_size} bytes ({part_size / 1e6:.1f} MB); file {os.path.getsize(path)} bytes")
    print()
    print("| run | median wall | / baseline | peak RSS | / content.xml |")
    print("|---|---|---|---|---|")
    for name, _ in runs:
        t, m = times[name], peaks[name]
        print(f"| {name} | {t * 1000:.0f} ms | {t / base_t:.2f} | {m / 1024:.1f} MiB | {m * 1024 / part_size:.2f} |")
    plain, rep = times["quirepad do, plain row"], times["quirepad do, repeated row"]
    print()
    print(f"repeated row / plain row: {rep / plain:.2f}")
    t1, t10 = times["quirepad do, 1000 sets in the repeated row"], times["quirepad do, 10000 sets in the repeated row"]
    print(f"10,000 sets / 1,000 sets: {t10 / t1:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
