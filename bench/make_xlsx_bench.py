#!/usr/bin/python3
"""Writes a large .xlsx for bench/xlsx_see_bench.sh: one worksheet of
100,000 rows by 10 columns (1,000,000 cells, about 50 MB of sheet XML):
shared strings, plain and percent- and date-formatted numbers, and formulas
with cached results.

    /usr/bin/python3 bench/make_xlsx_bench.py [OUT] [ROWS]

OUT defaults to /tmp/quirepad-bench/large.xlsx. The file is not committed.
"""
import os
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
COLS = "ABCDEFGHIJ"


def sheet(rows):
    yield (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><dimension ref="A1:J{rows}"/><sheetData>')
    for r in range(1, rows + 1):
        cells = [
            f'<c r="A{r}" s="0" t="s"><v>{r % 1000}</v></c>',
            f'<c r="B{r}" s="0"><v>{r}</v></c>',
            f'<c r="C{r}" s="1"><v>{(r % 97) / 97:.6f}</v></c>',
            f'<c r="D{r}" s="2"><v>{44000 + r % 3000}</v></c>',
            f'<c r="E{r}" s="0"><v>{r * 1.2345678:.6f}</v></c>',
            f'<c r="F{r}"><f>B{r}*2</f><v>{r * 2}</v></c>',
            f'<c r="G{r}" s="0" t="s"><v>{(r * 7) % 1000}</v></c>',
            f'<c r="H{r}" s="0"><v>{r * 1000003 + 0.5}</v></c>',
            f'<c r="I{r}"><f>SUM(B{r}:H{r})</f><v>{r}</v></c>',
            f'<c r="J{r}" s="0" t="b"><v>{r % 2}</v></c>',
        ]
        yield f'<row r="{r}" spans="1:10" ht="15" customHeight="1">' + "".join(cells) + "</row>"
    yield "</sheetData></worksheet>"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quirepad-bench/large.xlsx"
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    sst = (f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}" count="1000" uniqueCount="1000">'
           + "".join(f"<si><t>item {i}</t></si>" for i in range(1000)) + "</sst>")
    styles = (f'<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="{MAIN}">'
              '<numFmts count="1"><numFmt numFmtId="164" formatCode="0.0%"/></numFmts>'
              '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs></styleSheet>')
    size = 0
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels",
                   f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml",
                   f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{MAIN}" xmlns:r="{REL}">'
                   '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG_REL}">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
                   f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/></Relationships>')
        z.writestr("xl/sharedStrings.xml", sst)
        z.writestr("xl/styles.xml", styles)
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=False) as f:
            for piece in sheet(rows):
                data = piece.encode()
                size += len(data)
                f.write(data)
    print(f"{out}: {rows} rows x 10 cells, sheet1.xml {size} bytes")


if __name__ == "__main__":
    main()
