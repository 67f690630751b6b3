#!/usr/bin/python3
"""Writes the seeds of xlsx_do_fuzz into fuzz/corpus/xlsx_do_fuzz/: a
worksheet, "\\n--ops--\\n" and a batch of ops. Hand-made sheets hold what the
tools rarely write (a prefixed namespace, rows and cells without r, shared
formulas, a merge, a row with extensions); the others are the first sheet of
the sample workbook and of the openpyxl fixture. The fuzz target's workbook
gives styles 1, 2 and 3 a percent, a date and a time format. Every batch is
one the planner carries out, so that each seed reaches the rebuild; the
guarded shapes stay in the sheets for the fuzzer to reach by changing an op."""
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = os.path.join(here, "corpus", "xlsx_do_fuzz")
os.makedirs(out, exist_ok=True)
SEP = b"\n--ops--\n"

HANDMADE = {
    "empty": ('<x:worksheet xmlns:x="m"><x:sheetData/></x:worksheet>', "set s1.B2 1; set s1.A1 =SUM(A1:A3)"),
    "rows": ('<worksheet><dimension ref="A1:C3"/><sheetData><row r="1"><c r="A1" s="1"><v>0.5</v></c>'
             '<c r="B1" s="2"><v>45000</v></c><c r="C1"><f>A1*2</f><v>1</v></c></row><row r="3"><c r="B3"><v>2</v></c>'
             '<extLst/></row></sheetData><mergeCells><mergeCell ref="F1:G2"/></mergeCells></worksheet>',
             "set s1.A2 41%; set s1.B2 2025-11-30T12:00; set s1.C1 =IF(A1=\"x\",1,2); set s1.A3 'x'; set s1.D9 TRUE; "
             "clear s1.B3; set s1.F1 1"),
    "shared": ('<worksheet><sheetData><row><c><f t="shared" ref="A1:A3" si="0">B1</f></c></row><row>'
               '<c><f t="shared" si="0"/></c><c s="1"/></row></sheetData></worksheet>',
               "set s1.A2 5; set s1.B2 1e300%; set Data!C3 x; set s1.A3 2"),
    # Well formed, but one changed byte away from what the syntax check
    # refuses: a group, a quoted sheet, a table ref, the last row, an empty
    # argument.
    "formulas": ('<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f><v>2</v></c></row>'
                 '</sheetData></worksheet>',
                 "set s1.C1 =IF(A1=\"x\",SUM(A1:A3),{1,2}); set s1.C2 ='Q1 Sales'!A1+T[[#Totals],[Amount]]-#N/A; "
                 "set s1.C3 =SUM(B3,G1048576); set s1.C4 =FOO(B3,)"),
}
SHEETS = {
    "sample": (os.path.join(root, "samples", "sample.xlsx"),
               "set s1.D5 95; set s1.B4 2025-01-31; set s1.E6 =D6*2; clear s1.A6; set s1.F8 'note'"),
    "openpyxl": (os.path.join(root, "tests", "fixtures", "xlsx", "openpyxl.xlsx"),
                 "set s1.A1 'Title'; set s1.B2 7; clear s1.C3; set s1.H20 =SUM(B2:B3)"),
}
seeds = {name: (sheet.encode(), ops) for name, (sheet, ops) in HANDMADE.items()}
for name, (path, ops) in SHEETS.items():
    with zipfile.ZipFile(path) as z:
        seeds[name] = (z.read("xl/worksheets/sheet1.xml"), ops)
for name, (sheet, ops) in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(sheet + SEP + ops.encode())
