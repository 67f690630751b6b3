#!/bin/sh
# Builds the Word documents the interop suite edits, with the same text in
# each: a heading, three paragraphs, a 2x2 table and a closing paragraph.
#   interop_py.docx  written by python-docx
#   interop_lo.docx  written by LibreOffice from interop_lo.fodt
# and the documents of paragraphs with fields ("Page " and a page number,
# "Dated " and a date, then " here", a closing paragraph):
#   interop_fields_py.docx  python-docx, the fields as simple fields
#   interop_fields_lo.docx  LibreOffice from interop_fields_lo.fodt, the
#                           fields as begin/separate/end marks
# and interop_default_ns.docx: python-docx's package with a main part written
# by hand whose elements use a default namespace and no prefix (which no
# tool here writes): a heading-to-be and a second paragraph; and
# interop_sdt_cells.docx, the same package with a hand-written table whose
# second cell of row 1 and whose whole row 2 are wrapped in content controls.
# Needs /usr/bin/python3 with python3-docx and LibreOffice (soffice).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

/usr/bin/python3 - <<'PY'
import docx
d = docx.Document()
d.add_heading("Interop heading", level=1)
p = d.add_paragraph("Alpha paragraph with Q3 ")
p.add_run("figures").bold = True
d.add_paragraph("Beta paragraph")
d.add_paragraph("Gamma paragraph")
t = d.add_table(rows=2, cols=2)
for r, row in enumerate((("North", "Q3 sales"), ("South", "SouthValue"))):
    for c, text in enumerate(row):
        t.cell(r, c).text = text
d.add_paragraph("Closing words")
d.save("interop_py.docx")

from docx.oxml import OxmlElement
from docx.oxml.ns import qn

def simple_field(paragraph, instr, shown):
    fld = OxmlElement("w:fldSimple")
    fld.set(qn("w:instr"), instr)
    r = OxmlElement("w:r")
    t = OxmlElement("w:t")
    t.text = shown
    r.append(t)
    fld.append(r)
    paragraph._p.append(fld)

d = docx.Document()
simple_field(d.add_paragraph("Page "), " PAGE ", "1")
p = d.add_paragraph("Dated ")
simple_field(p, ' DATE \\@ "M/d/yy" ', "12/26/26")
p.add_run(" here")
d.add_paragraph("Closing words")
d.save("interop_fields_py.docx")

import io, zipfile
buf = io.BytesIO()
docx.Document().save(buf)
main = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<document xmlns="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><body>'
        '<p><r><t>Default namespace heading</t></r></p><p><r><t>Second paragraph</t></r></p>'
        '</body></document>')

def with_main(name, main):
    with zipfile.ZipFile(buf) as src, zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = main.encode() if info.filename == "word/document.xml" else src.read(info)
            dst.writestr(info, data, zipfile.ZIP_DEFLATED)

with_main("interop_default_ns.docx", main)

def cell(text):
    return f'<w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/></w:tcPr><w:p><w:r><w:t>{text}</w:t></w:r></w:p></w:tc>'

def sdt(inner):
    return f'<w:sdt><w:sdtPr><w:id w:val="1"/></w:sdtPr><w:sdtContent>{inner}</w:sdtContent></w:sdt>'

rows = [cell("North") + sdt(cell("Wrapped")) + cell("Third"),
        cell("South") + cell("SouthMid") + cell("SouthEnd")]
table = ('<w:tbl><w:tblPr><w:tblW w:w="6000" w:type="dxa"/></w:tblPr><w:tblGrid>'
         + '<w:gridCol w:w="2000"/>' * 3 + '</w:tblGrid>'
         + f'<w:tr>{rows[0]}</w:tr>' + sdt(f'<w:tr>{rows[1]}</w:tr>') + '</w:tbl>')
main = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
        + table + '<w:p><w:r><w:t>Closing words</w:t></w:r></w:p></w:body></w:document>')
with_main("interop_sdt_cells.docx", main)
PY

profile=$(mktemp -d)
soffice -env:UserInstallation=file://$profile --headless --convert-to docx:"MS Word 2007 XML" \
    --outdir "$here" "$here/interop_lo.fodt" "$here/interop_fields_lo.fodt" >/dev/null
rm -rf "$profile"
