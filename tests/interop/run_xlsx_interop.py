#!/usr/bin/python3
"""Edits real Excel workbooks with quirepad and has real readers check them.

For every kind of edit on a LibreOffice-written and an openpyxl-written
workbook the saved file must pass `unzip -t`; every entry whose bytes changed
must be one the edit may touch (the edited sheets, the workbook part, and
with a dropped calculation chain its relationships and content types) and
pass `xmllint --noout`; every other entry must keep its CRC-32, compressed
size and compressed bytes; python3-openpyxl must open it and read the new
values and formulas; LibreOffice must convert each edited sheet to CSV
showing the new values and the recalculated formula results, as the reply
lines show them where a case names them. An edit of a shared formula's
master, a malformed formula and an edit inside a pivot table must be
refused with the file untouched.
All files go through one LibreOffice call.

Usage: run_xlsx_interop.py QUIREPAD SOURCE_DIR
Exit status 0 when every check passed, 1 when one failed, 77 when a reader
is missing.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

from interop_common import check_package as check_entries, fail, failures, missing_tool, run_do, soffice

SAMPLE = "samples/sample.xlsx"
OPENPYXL = "tests/fixtures/xlsx/openpyxl.xlsx"
POSITIONAL = "tests/fixtures/xlsx/positional_names.xlsx"
# A pivot table that LibreOffice made (tests/fixtures/xlsx/make_pivot.py).
PIVOT = "tests/fixtures/xlsx/pivot.xlsx"

# (fixture, name, ops, openpyxl checks (sheet, cell, value), LibreOffice
# checks (sheet, cell, shown text))
CASES = [
    (SAMPLE, "batch",
     "set s1.B7 41%; set s1.E12 'note'; set s1.C2 =SUM(A1:A3); set s1.D2 =IF(A1=\"x\",1,2); clear s1.A1",
     [("Q1 Sales", "B7", 0.41), ("Q1 Sales", "E12", "note"), ("Q1 Sales", "C2", "=SUM(A1:A3)"),
      ("Q1 Sales", "D2", '=IF(A1="x",1,2)'), ("Q1 Sales", "A1", None)],
     [("Q1 Sales", "B7", "41.0%"), ("Q1 Sales", "E12", "note"), ("Q1 Sales", "C2", "0"),
      ("Q1 Sales", "D2", "2"), ("Q1 Sales", "A1", "")]),
    (SAMPLE, "number", "set s1.D5 95",
     [("Q1 Sales", "D5", 95)],
     [("Q1 Sales", "D5", "95"), ("Q1 Sales", "D7", "345"), ("Q1 Sales", "B5", "27.5%")]),
    (SAMPLE, "date", "set s1.C5 2025-11-30",
     [("Q1 Sales", "C5", datetime.datetime(2025, 11, 30))],
     [("Q1 Sales", "C5", "2025-11-30")]),
    (SAMPLE, "text", "set s2.B2 'West'",
     [("Summary", "B2", "West")],
     [("Summary", "B2", "West")]),
    (SAMPLE, "clear", "clear s1.E4",
     [("Q1 Sales", "E4", None)],
     [("Q1 Sales", "E4", ""), ("Q1 Sales", "E7", "2820.25")]),
    (OPENPYXL, "batch", "set s1.B2 55%; set s1.A14 'new'; set s1.B14 7; set s1.C16 =B2*3; set s5.B1 12.5",
     [("Formats", "B2", 0.55), ("Formats", "A14", "new"), ("Formats", "B14", 7), ("Formats", "C16", "=B2*3"),
      ("Q1 Sales", "B1", 12.5)],
     [("Formats", "B2", "55.00%"), ("Formats", "A14", "new"), ("Formats", "B14", "7"),
      ("Formats", "C16", "1.65"), ("Q1 Sales", "B1", "12.5")]),
    # s1 is the first sheet though another is named S1; that one is S1!B1.
    (POSITIONAL, "positional", "set s1.A1 42; set S1!B1 7",
     [("Input", "A1", 42), ("S1", "A1", "named S1"), ("S1", "B1", 7), ("S3", "B1", "=Input!A1*2")],
     [("Input", "A1", "42"), ("S1", "B1", "7"), ("S3", "B1", "84")]),
]

CASES += [
    # Beside a pivot table and in its source data: saved, the table kept.
    (PIVOT, "beside-pivot", "set s2.E1 'next'; set s2.D7 1; set s1.C2 99",
     [("Pivot", "E1", "next"), ("Pivot", "D7", 1), ("Data", "C2", 99)],
     [("Pivot", "E1", "next"), ("Pivot", "D7", "1"), ("Data", "C2", "99"), ("Pivot", "B4", "Region")]),
    # Formulas the syntax check lets through compute in LibreOffice: an
    # empty argument, a quoted sheet name, an array constant.
    (SAMPLE, "formula-forms", "set s1.H2 =IF(D4,,2); set s1.H3 ='Q1 Sales'!D4*2; set s1.H4 =SUM({1,2})",
     [("Q1 Sales", "H2", "=IF(D4,,2)"), ("Q1 Sales", "H3", "='Q1 Sales'!D4*2"), ("Q1 Sales", "H4", "=SUM({1,2})")],
     [("Q1 Sales", "H2", "0"), ("Q1 Sales", "H3", "240"), ("Q1 Sales", "H4", "3")]),
    # Shown percents round halves away from zero, as LibreOffice shows them.
    (OPENPYXL, "rounding", "set s1.B4 12.5%; set s1.B2 1.005%",
     [("Formats", "B4", 0.125), ("Formats", "B2", 0.01005)],
     [("Formats", "B4", "13%"), ("Formats", "B2", "1.01%")]),
]

# Per case: the reply line of each ref must show the cell as LibreOffice does.
REPLIES = {
    "rounding": [("s1.B4", "Formats", "B4"), ("s1.B2", "Formats", "B2")],
}


def reply_value(stdout, ref):
    for line in stdout.splitlines():
        if line[:2] in ("+ ", "~ ") and line[2:].startswith(ref + " "):
            return line[3 + len(ref):]
    return None


def shared_past_the_grid(path):
    """A workbook whose shared formula B1 (copied to B2) has a ref past the
    last row, as some writers leave it. Made by openpyxl, the formulas then
    written as one shared formula."""
    import openpyxl
    import re
    import zipfile
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"], ws["A2"], ws["B1"], ws["B2"] = 1, 2, "=A1*2", "=A2*2"
    plain = path + ".plain.xlsx"
    wb.save(plain)
    with zipfile.ZipFile(plain) as zi, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zo:
        for info in zi.infolist():
            data = zi.read(info.filename)
            if info.filename == "xl/worksheets/sheet1.xml":
                text = data.decode("utf-8")
                text = re.sub(r'<c r="B1"><f>A1\*2</f><v\s*/?>(</v>)?',
                              '<c r="B1"><f t="shared" ref="B1:B1048577" si="0">A1*2</f>', text)
                text = re.sub(r'<c r="B2"><f>A2\*2</f><v\s*/?>(</v>)?', '<c r="B2"><f t="shared" si="0"/>', text)
                if 'ref="B1:B1048577"' not in text or 'si="0"/>' not in text:
                    fail("shared formula fixture", f"openpyxl wrote the formulas otherwise: {text}")
                data = text.encode("utf-8")
            zo.writestr(info, data)
    os.remove(plain)


def check_refusals(exe, work):
    """Edits that would break a structure are refused, the file untouched."""
    import openpyxl
    path = os.path.join(work, "shared.xlsx")
    shared_past_the_grid(path)
    with open(path, "rb") as f:
        before = f.read()
    for ops in ("set s1.B1 5", "clear s1.B1"):
        r = subprocess.run([exe, "do", path, ops], capture_output=True, text=True)
        with open(path, "rb") as f:
            if f.read() != before:
                fail(f"shared master {ops}", f"the file changed: {r.stdout}{r.stderr}")
                return
        if r.returncode == 0 or "holds the shared formula that B1:B1048577 copies" not in r.stdout + r.stderr:
            fail(f"shared master {ops}", f"not refused as a shared master: {r.stdout}{r.stderr}")
    got = openpyxl.load_workbook(path)["Sheet"]["B2"].value
    if not (isinstance(got, str) and got.startswith("=") and len(got) > 1):
        fail("shared master", f"openpyxl reads the copy B2 as {got!r}")


# Formulas Excel takes for damaged content and LibreOffice shows as an
# error: refused, the file untouched.
MALFORMED = ["set s1.F1 =B3+", "set s1.F1 =SUM(A1:A3))", "set s1.F1 =FOO(B3", "set s1.F1 =1/",
             "set s1.F1 =SUM(B3,G1048580)"]


def check_untouched(exe, path, ops, message):
    """The request is refused with the message, the file left as it was."""
    with open(path, "rb") as f:
        before = f.read()
    r = subprocess.run([exe, "do", path, ops], capture_output=True, text=True)
    with open(path, "rb") as f:
        if f.read() != before:
            fail(ops, f"the file changed: {r.stdout}{r.stderr}")
    if r.returncode == 0 or message not in r.stderr:
        fail(ops, f"not refused with {message!r}: {r.stdout}{r.stderr}")


def may_change(name):
    return (name.startswith("xl/worksheets/sheet") or name == "xl/workbook.xml"
            or name == "xl/_rels/workbook.xml.rels" or name == "[Content_Types].xml")


def check_package(what, original, edited, work):
    check_entries(what, original, edited, work, may_change, dropped=("xl/calcChain.xml",))


def check_openpyxl(what, path, checks):
    import warnings
    warnings.simplefilter("ignore")
    import openpyxl
    try:
        wb = openpyxl.load_workbook(path)
    except Exception as e:  # any failure to open is the finding
        fail(what, f"openpyxl can't open it: {e}")
        return
    # Both workbooks hold formulas: an edit must leave them marked to
    # recalculate, since quirepad writes no results.
    if not wb.calculation.fullCalcOnLoad:
        fail(what, "openpyxl: calcPr fullCalcOnLoad is not set")
    for sheet, cell, want in checks:
        got = wb[sheet][cell].value
        if isinstance(want, float) and isinstance(got, (int, float)):
            ok = abs(got - want) < 1e-12
        else:
            ok = got == want
        if not ok:
            fail(what, f"openpyxl reads {sheet}!{cell} as {got!r}, not {want!r}")


def csv_cell(rows, cell):
    col = 0
    i = 0
    while cell[i].isalpha():
        col = col * 26 + ord(cell[i].upper()) - 64
        i += 1
    row = int(cell[i:])
    if row > len(rows) or col > len(rows[row - 1]):
        return ""
    return rows[row - 1][col - 1]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, source = sys.argv[1], sys.argv[2]
    if missing_tool(("soffice", "unzip", "xmllint")):
        return 77
    try:
        import openpyxl  # noqa: F401
    except ImportError:
        print("skipped: python3-openpyxl is not installed (bash .ci/deps installs it)")
        return 77

    import csv
    with tempfile.TemporaryDirectory(prefix="quirepad-xlsx-interop-") as work:
        edited = []
        for fixture, name, ops, py_checks, lo_checks in CASES:
            original = os.path.join(source, fixture)
            what = f"{os.path.basename(fixture)} {name}"
            base = f"{os.path.splitext(os.path.basename(fixture))[0]}_{name}"
            target = os.path.join(work, base + ".xlsx")
            shutil.copyfile(original, target)
            r = run_do(exe, what, target, ops)
            if r is None:
                continue
            check_package(what, original, target, work)
            check_openpyxl(what, target, py_checks)
            edited.append((what, base, target, lo_checks + [(sheet, cell, (ref, r.stdout))
                                                            for ref, sheet, cell in REPLIES.get(name, [])]))

        check_refusals(exe, work)
        sample = os.path.join(work, "malformed.xlsx")
        shutil.copyfile(os.path.join(source, SAMPLE), sample)
        for ops in MALFORMED:
            check_untouched(exe, sample, ops, " at character ")
        pivot = os.path.join(work, "pivot.xlsx")
        shutil.copyfile(os.path.join(source, PIVOT), pivot)
        for ops in ("set s2.C7 1", "set s2.C4 North", "clear s2.B5"):
            check_untouched(exe, pivot, ops, "is part of pivot table Sales (B4:C9)")
        import openpyxl
        if not openpyxl.load_workbook(pivot)["Pivot"]._pivots:
            fail("pivot", "openpyxl reads no pivot table")

        out = os.path.join(work, "csv")
        profile = os.path.join(work, "lo-profile")
        # LibreOffice asks before it recalculates an Excel file, and headless
        # it never asks: the profile tells it to recalculate always, so the
        # CSV shows what the formulas give with the new values.
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                    '<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>'
                    '</oor:items>')
        # Every sheet to its own CSV file, cells as shown, UTF-8.
        filt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
        r = soffice(profile, filt, out, [t for _, _, t, _ in edited])
        for what, base, target, lo_checks in edited:
            for sheet, cell, want in lo_checks:
                path = os.path.join(out, f"{base}-{sheet}.csv")
                if not os.path.exists(path):
                    fail(what, f"LibreOffice did not convert {sheet}: {r.stdout}{r.stderr}")
                    continue
                with open(path, encoding="utf-8-sig", newline="") as f:
                    rows = list(csv.reader(f))
                got = csv_cell(rows, cell)
                if isinstance(want, tuple):
                    ref, stdout = want
                    if reply_value(stdout, ref) != got:
                        fail(what, f"the reply shows {ref} as {reply_value(stdout, ref)!r}, LibreOffice as {got!r}")
                elif got != want:
                    fail(what, f"LibreOffice shows {sheet}!{cell} as {got!r}, not {want!r}")
        print(f"{len(edited)} edited files checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
