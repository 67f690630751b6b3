#!/usr/bin/python3
"""Edits real Excel workbooks with quirepad and has real readers check them.

For every kind of edit on a LibreOffice-written and an openpyxl-written
workbook the saved file must pass `unzip -t`; every entry whose bytes changed
must be one the edit may touch (the edited sheets and those that read
them, the workbook part, and with a dropped calculation chain its
relationships and content types) and
pass `xmllint --noout`; every other entry must keep its CRC-32, compressed
size and compressed bytes; python3-openpyxl must open it and read the new
values and formulas, and with data_only no stored result the edit made
stale; LibreOffice at its default settings (which takes stored results as
they are) must convert each edited sheet to CSV showing the new values and
the formula results that follow from them, as the reply lines show them
where a case names them. A shared formula over whole columns and rows must
show in quirepad's view of the cell that copies it as openpyxl reads it and
LibreOffice computes it. An edit of a shared formula's master, a malformed
formula and an edit inside a pivot table must be refused with the file
untouched. All files go through one LibreOffice call.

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
BUDGET = "tests/fixtures/xlsx/budget.xlsx"
ARRAYS = "tests/fixtures/xlsx/arrays.xlsx"
# Made in the work folder by counted_cells_book: rows whose cells have no r.
COUNTED = "counted_cells.xlsx"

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
    # Every result an edit may change goes with it, on the sheets that read
    # the edited one too (by name, by a defined name); LibreOffice, which
    # takes stored results as they are, computes them instead.
    (BUDGET, "budget", "set s1.D2 1250; clear s1.D5",
     [("Budget", "D2", 1250), ("Budget", "D5", None), ("Budget", "E2", "=SUM(B2:D2)")],
     [("Budget", "E2", "3650"), ("Budget", "E5", "200"), ("Budget", "E6", "5510"),
      ("Summary", "B1", "3650"), ("Summary", "B2", "5510"), ("Notes", "C1", "42")]),
    # An array formula's area keeps its stored results, as the reply says:
    # LibreOffice shows the whole area, and a reader of stored results finds
    # it, stale but not lost; the plain formula beside it loses its own.
    (ARRAYS, "arrays", "set s1.A1 5",
     [("Arrays", "A1", 5), ("Arrays", "B1", "=A1:A2*10"), ("Arrays", "C1", "=A1+1")],
     [("Arrays", "B1", "50"), ("Arrays", "B2", "20"), ("Arrays", "C1", "6")]),
    (BUDGET, "plain", "set s3.A1 14",
     [("Plain", "A1", 14), ("Plain", "B1", "=A1*2")],
     [("Plain", "A1", "14"), ("Plain", "B1", "28")]),
    # Cells written without r count on from the cell before them: whatever
    # the op, the other cells of the row keep their columns.
    (COUNTED, "clear", "clear s1.A1; clear s1.A2",
     [("S", "A1", None), ("S", "B1", "Rate"), ("S", "C1", 3), ("S", "A2", None), ("S", "B2", 0.5),
      ("S", "C2", 7)],
     [("S", "A1", ""), ("S", "B1", "Rate"), ("S", "C1", "3"), ("S", "A2", ""), ("S", "B2", "50%"),
      ("S", "C2", "7")]),
    (COUNTED, "middle", "clear s1.B1; clear s1.B2",
     [("S", "A1", "Name"), ("S", "B1", None), ("S", "C1", 3), ("S", "B2", None), ("S", "C2", 7)],
     [("S", "A1", "Name"), ("S", "B1", ""), ("S", "C1", "3"), ("S", "B2", ""), ("S", "C2", "7")]),
    (COUNTED, "set", "set s1.A1 'Who'; set s1.B2 25%",
     [("S", "A1", "Who"), ("S", "B1", "Rate"), ("S", "C1", 3), ("S", "A2", 0.2), ("S", "B2", 0.25),
      ("S", "C2", 7)],
     [("S", "A1", "Who"), ("S", "B1", "Rate"), ("S", "C1", "3"), ("S", "A2", "20%"), ("S", "B2", "25%"),
      ("S", "C2", "7"), ("S", "B3", "6")]),
    # Shown percents round halves away from zero, as LibreOffice shows them.
    (OPENPYXL, "rounding", "set s1.B4 12.5%; set s1.B2 1.005%",
     [("Formats", "B4", 0.125), ("Formats", "B2", 0.01005)],
     [("Formats", "B4", "13%"), ("Formats", "B2", "1.01%")]),
]

# Per case: the reply line of each ref must show the cell as LibreOffice does.
REPLIES = {
    "rounding": [("s1.B4", "Formats", "B4"), ("s1.B2", "Formats", "B2")],
}

# Per case: what a reader of stored results (openpyxl with data_only) takes
# from the saved file: no result the edit made stale, and the results of the
# sheets it does not reach as they were.
STORED = {
    "budget": [("Budget", "E2", None), ("Budget", "E3", None), ("Budget", "E6", None),
               ("Summary", "B1", None), ("Summary", "B2", None), ("Plain", "B1", 26), ("Notes", "C1", 42)],
    "plain": [("Plain", "B1", None), ("Budget", "E2", 3600), ("Summary", "B1", 3600)],
    "arrays": [("Arrays", "B1", 10), ("Arrays", "B2", 20), ("Arrays", "C1", None)],
}


def reply_value(stdout, ref):
    for line in stdout.splitlines():
        if line[:2] in ("+ ", "~ ") and line[2:].startswith(ref + " "):
            return line[3 + len(ref):]
    return None


def save_patched(wb, path, patch):
    """Saves the openpyxl workbook as path with its first sheet's XML
    turned by patch(text), for what openpyxl does not write."""
    import zipfile
    plain = path + ".plain.xlsx"
    wb.save(plain)
    with zipfile.ZipFile(plain) as zi, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zo:
        for info in zi.infolist():
            data = zi.read(info.filename)
            if info.filename == "xl/worksheets/sheet1.xml":
                data = patch(data.decode("utf-8")).encode("utf-8")
            zo.writestr(info, data)
    os.remove(plain)


def shared_past_the_grid(path):
    """A workbook whose shared formula B1 (copied to B2) has a ref past the
    last row, as some writers leave it. Made by openpyxl, the formulas then
    written as one shared formula."""
    import openpyxl
    import re
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"], ws["A2"], ws["B1"], ws["B2"] = 1, 2, "=A1*2", "=A2*2"

    def patch(text):
        text = re.sub(r'<c r="B1"><f>A1\*2</f><v\s*/?>(</v>)?',
                      '<c r="B1"><f t="shared" ref="B1:B1048577" si="0">A1*2</f>', text)
        text = re.sub(r'<c r="B2"><f>A2\*2</f><v\s*/?>(</v>)?', '<c r="B2"><f t="shared" si="0"/>', text)
        if 'ref="B1:B1048577"' not in text or 'si="0"/>' not in text:
            fail("shared formula fixture", f"openpyxl wrote the formulas otherwise: {text}")
        return text
    save_patched(wb, path, patch)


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


def counted_cells_book(path):
    """A workbook whose rows write no r on their cells, as some producers
    do: row 1 Name|Rate|3, row 2 20%|50%|7 (the first two formatted as
    percentages), row 3 =C1*2 in B3. Made by openpyxl, the r attributes of
    the cells of rows 1 and 2 then taken out."""
    import openpyxl
    import re
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    ws.append(("Name", "Rate", 3))
    ws.append((0.2, 0.5, 7))
    ws["A2"].number_format = ws["B2"].number_format = "0%"
    ws["B3"] = "=C1*2"

    def patch(text):
        text = re.sub(r'<c r="[A-C][12]"', "<c", text)
        if text.count("<c ") + text.count("<c>") < 7 or 'r="A1"' in text:
            fail("counted cells fixture", f"openpyxl wrote the cells otherwise: {text}")
        return text
    save_patched(wb, path, patch)


def check_shared_lines(exe, work):
    """Shared formulas over whole columns and rows: the cell that copies
    SUM(F:G) one column right shows SUM(G:H) in quirepad's view, as openpyxl
    reads it and LibreOffice computes it; a cell's own view shows a formula
    that holds '|' as stored. Gives the file and its LibreOffice checks."""
    import openpyxl
    import re
    path = os.path.join(work, "shared_lines.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    for r in range(1, 6):
        for col, value in zip("FGH", (1, 10, 100)):
            ws[f"{col}{r}"] = value * r
    ws["A1"], ws["B1"] = "=SUM(F:G)", "=SUM(G:H)"
    ws["A8"], ws["A9"] = "=SUM(3:5)", "=SUM(4:6)"
    ws["A7"] = '=F1&"|"&G1'

    def patch(text):
        for si, (master, copy, ref, formula) in enumerate((("A1", "B1", "A1:B1", "SUM(F:G)"),
                                                           ("A8", "A9", "A8:A9", "SUM(3:5)"))):
            text = re.sub(rf'<c r="{master}"><f>[^<]*</f><v\s*/?>(</v>)?',
                          f'<c r="{master}"><f t="shared" ref="{ref}" si="{si}">{formula}</f>', text)
            text = re.sub(rf'<c r="{copy}"><f>[^<]*</f><v\s*/?>(</v>)?', f'<c r="{copy}"><f t="shared" si="{si}"/>', text)
        if text.count('t="shared"') != 4:
            fail("shared lines fixture", f"openpyxl wrote the formulas otherwise: {text}")
        return text
    save_patched(wb, path, patch)
    read = openpyxl.load_workbook(path)["S"]
    for ref, want in (("B1", "SUM(G:H)"), ("A9", "SUM(4:6)"), ("A7", 'F1&"|"&G1')):
        r = subprocess.run([exe, "see", path, f"s1.{ref}"], capture_output=True, text=True)
        shown = r.stdout.strip()
        if shown != f"s1.{ref} ={want}":
            fail(f"shared lines {ref}", f"quirepad shows {shown!r}{r.stderr}, not ={want}")
        if read[ref].value != "=" + want:
            fail(f"shared lines {ref}", f"openpyxl reads {read[ref].value!r}, not ={want}")
    # F and G hold 1 and 10 times 1 to 5, G and H 10 and 100 times; rows 3
    # to 5 hold 1+10+100 times 3, 4 and 5, rows 4 to 6 times 4 and 5.
    return path, [("S", "A1", "165"), ("S", "B1", "1650"), ("S", "A8", "1332"), ("S", "A9", "999")]


def may_change(name):
    return (name.startswith("xl/worksheets/sheet") or name == "xl/workbook.xml"
            or name == "xl/_rels/workbook.xml.rels" or name == "[Content_Types].xml")


def check_package(what, original, edited, work):
    check_entries(what, original, edited, work, may_change, dropped=("xl/calcChain.xml",))


def check_openpyxl(what, path, checks, stored=()):
    import warnings
    warnings.simplefilter("ignore")
    import openpyxl
    try:
        wb = openpyxl.load_workbook(path)
        results = openpyxl.load_workbook(path, data_only=True)
    except Exception as e:  # any failure to open is the finding
        fail(what, f"openpyxl can't open it: {e}")
        return
    for sheet, cell, want in stored:
        got = results[sheet][cell].value
        if got != want:
            fail(what, f"openpyxl (data_only) reads the stored result of {sheet}!{cell} as {got!r}, not {want!r}")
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
        counted_cells_book(os.path.join(work, COUNTED))
        for fixture, name, ops, py_checks, lo_checks in CASES:
            original = os.path.join(source if fixture != COUNTED else work, fixture)
            what = f"{os.path.basename(fixture)} {name}"
            base = f"{os.path.splitext(os.path.basename(fixture))[0]}_{name}"
            target = os.path.join(work, base + ".xlsx")
            shutil.copyfile(original, target)
            r = run_do(exe, what, target, ops)
            if r is None:
                continue
            check_package(what, original, target, work)
            check_openpyxl(what, target, py_checks, STORED.get(name, ()))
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
        shared, shared_checks = check_shared_lines(exe, work)
        edited.append(("shared lines", "shared_lines", shared, shared_checks))

        out = os.path.join(work, "csv")
        # LibreOffice at its default settings, in a profile of its own: it
        # does not recalculate an Excel file on load and shows every stored
        # result as it is, so the CSV shows a formula's new result only where
        # the edit left none stored.
        profile = os.path.join(work, "lo-profile")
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
