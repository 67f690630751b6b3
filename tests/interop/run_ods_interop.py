#!/usr/bin/python3
"""Edits real OpenDocument spreadsheets with quirepad and has real readers
check them.

For every kind of edit on LibreOffice-written spreadsheets (with styled
filler rows that LibreOffice writes as one row repeated to the last row of
the grid) the saved file must pass `unzip -t`, keep the
mimetype entry first and stored, keep every entry but content.xml with its
CRC-32, compressed size and compressed bytes, and have a content.xml that
passes `xmllint --noout`. LibreOffice must convert each edited sheet to CSV
showing the new values and the recalculated formula results; a sheet split
around the edited cell must show every other cell as before. Refusals and a
request that changes nothing must leave the file byte-identical. All files
go through one LibreOffice call.

Usage: run_ods_interop.py QUIREPAD SOURCE_DIR
Exit status 0 when every check passed, 1 when one failed, 77 when a reader
is missing.
"""
import csv
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

EDIT = "tests/fixtures/ods/edit.ods"
SAMPLE = "samples/sample.ods"
# edit.ods with the office namespace as the default one of content.xml.
DEFAULT_NS = "tests/fixtures/ods/default_ns.ods"

# (fixture, name, ops, LibreOffice checks (sheet, cell, shown text), sheets
# that must show as before outside the given cells)
CASES = [
    (EDIT, "batch",
     "set s1.B3 500; set s1.C3 12.5%; set s1.D3 2025-11-30; set s1.E2 =IF(B2>0,\"y\",\"n\"); "
     "set s1.A20 'note'; clear s1.A4",
     [("Data", "B3", "500"), ("Data", "C3", "12.5%"), ("Data", "D3", "2025-11-30"), ("Data", "E2", "y"),
      ("Data", "A20", "note"), ("Data", "A4", ""), ("Data", "B5", "2000"), ("Data", "C5", "60.0%")],
     []),
    (EDIT, "filler", "set s2.D5000 7",
     [("Filler", "D5000", "7"), ("Filler", "C1", "7"), ("Filler", "B1", "9"), ("Filler", "A10", "filler")],
     [("Filler", {"D5000", "C1"})]),
    (EDIT, "number", "set s1.B2 1000",
     [("Data", "B2", "1000"), ("Data", "B5", "1750")], [("Filler", set())]),
    (EDIT, "text", "set s1.A2 'Lease'; set s1.C8 'two words'",
     [("Data", "A2", "Lease"), ("Data", "C8", "two words"), ("Data", "C7", "same"), ("Data", "C9", "same")],
     []),
    (EDIT, "clear", "clear s1.B4",
     [("Data", "B4", ""), ("Data", "B5", "1650")], []),
    (EDIT, "boolean", "set s1.B9 true; set s1.H3 =B2*2",
     [("Data", "B9", "TRUE"), ("Data", "H3", "2400")], []),
    (EDIT, "far", "set s1.D40 9",
     [("Data", "D40", "9"), ("Data", "C9", "same")], []),
    (DEFAULT_NS, "default_ns", "set s1.B3 500; set s1.A20 'note'; set s1.E2 =B2*2",
     [("Data", "B3", "500"), ("Data", "A20", "note"), ("Data", "E2", "2400"), ("Data", "A2", "Rent")], []),
    (SAMPLE, "sample", "set s2.B2 400; set s1.A3 'Lease'",
     [("Q1 Costs", "B2", "400"), ("Budget", "B5", "795"), ("Budget", "A3", "Lease")], []),
]

# Requests that must leave the file byte-identical.
UNCHANGED = [
    (EDIT, "protected", "set s3.A1 x"),
    (EDIT, "covered", "set s1.B6 x"),
    (EDIT, "unformatted percent", "set s1.E9 40%"),
    (EDIT, "clear of an empty cell", "clear s1.E30"),
]

failures = []


def fail(what, why):
    failures.append(f"{what}: {why}")
    print(f"FAIL {what}: {why}")


def raw_entry(data, info):
    """The compressed bytes of an entry, read at its local header."""
    off = info.header_offset
    if data[off:off + 4] != b"PK\x03\x04":
        return None
    n, m = struct.unpack("<HH", data[off + 26:off + 30])
    start = off + 30 + n + m
    return data[start:start + info.compress_size]


def check_package(what, original, edited, work):
    r = subprocess.run(["unzip", "-tq", edited], capture_output=True, text=True)
    if r.returncode != 0:
        fail(what, f"unzip -t: {r.stdout}{r.stderr}")
    with open(original, "rb") as f:
        old_bytes = f.read()
    with open(edited, "rb") as f:
        new_bytes = f.read()
    with zipfile.ZipFile(original) as zo, zipfile.ZipFile(edited) as zn:
        infos = zn.infolist()
        if not infos or infos[0].filename != "mimetype" or infos[0].compress_type != zipfile.ZIP_STORED:
            fail(what, "mimetype is not the first entry, stored")
        old = {i.filename: i for i in zo.infolist()}
        new = {i.filename: i for i in infos}
        if list(old) != list(new):
            fail(what, f"entries differ: {list(old)} vs {list(new)}")
            return
        for name in old:
            oi, ni = old[name], new[name]
            same = (oi.CRC == ni.CRC and oi.compress_size == ni.compress_size
                    and raw_entry(old_bytes, oi) == raw_entry(new_bytes, ni))
            if name == "content.xml":
                part = os.path.join(work, "content.xml")
                with open(part, "wb") as f:
                    f.write(zn.read(name))
                r = subprocess.run(["xmllint", "--noout", part], capture_output=True, text=True)
                if r.returncode != 0:
                    fail(what, f"xmllint content.xml: {r.stderr}")
            elif not same:
                fail(what, f"untouched entry {name} changed")


def cell_name(row, col):
    letters = ""
    while col:
        col, rem = divmod(col - 1, 26)
        letters = chr(65 + rem) + letters
    return f"{letters}{row}"


def csv_cells(path):
    """Every non-empty shown cell of a CSV file, by name."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    return {cell_name(r + 1, c + 1): v for r, row in enumerate(rows) for c, v in enumerate(row) if v != ""}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, source = sys.argv[1], sys.argv[2]
    for tool in ("soffice", "unzip", "xmllint"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (bash .ci/deps installs it)")
            return 77

    with tempfile.TemporaryDirectory(prefix="quirepad-ods-interop-") as work:
        convert = []
        originals = {}
        for fixture, _, _, _, _ in CASES:
            base = os.path.splitext(os.path.basename(fixture))[0] + "_original"
            if base not in originals:
                target = os.path.join(work, base + ".ods")
                shutil.copyfile(os.path.join(source, fixture), target)
                originals[fixture] = base
                convert.append(target)
        edited = []
        for fixture, name, ops, lo_checks, same_sheets in CASES:
            original = os.path.join(source, fixture)
            what = f"{os.path.basename(fixture)} {name}"
            base = f"{os.path.splitext(os.path.basename(fixture))[0]}_{name}"
            target = os.path.join(work, base + ".ods")
            shutil.copyfile(original, target)
            r = subprocess.run([exe, "do", target, ops], capture_output=True, text=True)
            saved = f"saved {os.path.basename(target)}"
            if r.returncode != 0 or not r.stdout.rstrip("\n").endswith(saved):
                fail(what, f"do failed ({r.returncode}): {r.stdout}{r.stderr}")
                continue
            check_package(what, original, target, work)
            edited.append((what, base, originals[fixture], lo_checks, same_sheets))
            convert.append(target)

        for fixture, name, ops in UNCHANGED:
            original = os.path.join(source, fixture)
            target = os.path.join(work, "unchanged.ods")
            shutil.copyfile(original, target)
            subprocess.run([exe, "do", target, ops], capture_output=True, text=True)
            with open(original, "rb") as a, open(target, "rb") as b:
                if a.read() != b.read():
                    fail(f"{os.path.basename(fixture)} {name}", "the file changed")

        out = os.path.join(work, "csv")
        profile = os.path.join(work, "lo-profile")
        # Recalculate on load always, so that the CSV shows what the formulas
        # give with the new values and not what a file may have cached.
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                    '<prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>'
                    '</oor:items>')
        # Every sheet to its own CSV file, cells as shown, UTF-8.
        filt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
        r = subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                            "--convert-to", filt, "--outdir", out] + convert,
                           capture_output=True, text=True, timeout=600)

        def sheet_cells(base, sheet, what):
            path = os.path.join(out, f"{base}-{sheet}.csv")
            if not os.path.exists(path):
                fail(what, f"LibreOffice did not convert {sheet}: {r.stdout}{r.stderr}")
                return None
            return csv_cells(path)

        for what, base, original, lo_checks, same_sheets in edited:
            for sheet, cell, want in lo_checks:
                cells = sheet_cells(base, sheet, what)
                if cells is None:
                    continue
                got = cells.get(cell, "")
                if got != want:
                    fail(what, f"LibreOffice shows {sheet}!{cell} as {got!r}, not {want!r}")
            for sheet, changed in same_sheets:
                before = sheet_cells(original, sheet, what)
                after = sheet_cells(base, sheet, what)
                if before is None or after is None:
                    continue
                for name in sorted(set(before) | set(after)):
                    if name not in changed and before.get(name) != after.get(name):
                        fail(what, f"LibreOffice shows {sheet}!{name} as {after.get(name)!r}, "
                                   f"before {before.get(name)!r}")
                        break
        print(f"{len(edited)} edited files checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
