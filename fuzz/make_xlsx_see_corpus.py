#!/usr/bin/python3
"""Writes the seeds of xlsx_see_fuzz into fuzz/corpus/xlsx_see_fuzz/: the
first worksheet, the shared strings and the styles of each Excel fixture and
of the sample, behind a budget byte and a workbook that names the fuzz
target's two sheets."""
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = os.path.join(here, "corpus", "xlsx_see_fuzz")
os.makedirs(out, exist_ok=True)

SEP = b"\n--part--\n"
WORKBOOK = (b'<workbook xmlns:r="r"><sheets><sheet name="Data" r:id="rId1"/>'
            b'<sheet name="Chart" r:id="rId2"/></sheets><calcPr fullCalcOnLoad="1"/></workbook>')

sources = {
    "openpyxl": os.path.join(root, "tests", "fixtures", "xlsx", "openpyxl.xlsx"),
    "lo": os.path.join(root, "tests", "fixtures", "xlsx", "lo.xlsx"),
    "sample": os.path.join(root, "samples", "sample.xlsx"),
}
for name, path in sources.items():
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        def part(n):
            return z.read(n) if n in names else b""
        seed = (b"\x40" + part("xl/worksheets/sheet1.xml") + SEP + WORKBOOK + SEP
                + part("xl/sharedStrings.xml") + SEP + part("xl/styles.xml"))
    with open(os.path.join(out, name), "wb") as f:
        f.write(seed)

# What the tools never write: shared formulas, inline strings, rows and cells
# without r, rich and phonetic shared strings.
with open(os.path.join(out, "handmade"), "wb") as f:
    f.write(b"\x08" + b'<worksheet><sheetData><row><c><f t="shared" ref="A1:A3" si="0">B1*2</f><v>2</v></c>'
            b'<c t="inlineStr"><is><r><t>x</t></r><rPh><t>y</t></rPh></is></c></row>'
            b'<row r="3"><c r="A3"><f t="shared" si="0"/><v>4</v></c><c t="s"><v>1</v></c>'
            b'<c s="1"><v>0.5</v></c><c s="2"><v>60</v></c><c s="3"><v>45000.5</v></c>'
            b'<c t="e"><v>#N/A</v></c><c t="b"><v>1</v></c></row></sheetData>'
            b'<mergeCells><mergeCell ref="A1:B2"/></mergeCells></worksheet>')

# Shared formulas over whole columns and rows, which the copies move, and a
# formula that holds '|'.
with open(os.path.join(out, "shared_lines"), "wb") as f:
    f.write(b"\x40" + b'<worksheet><sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:B2" si="0">'
            b'SUM($F:G)+SUM(3:$5)</f><v>1</v></c><c r="B1"><f t="shared" si="0"/><v>2</v></c></row>'
            b'<row r="2"><c r="A2"><f t="shared" si="0"/></c><c r="B2" t="str"><f>A1&amp;"|"</f><v>a|b</v></c>'
            b'</row></sheetData></worksheet>')
