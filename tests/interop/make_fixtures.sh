#!/bin/sh
# Builds the Word documents the interop suite edits, with the same text in
# each: a heading, three paragraphs, a 2x2 table and a closing paragraph.
#   interop_py.docx  written by python-docx
#   interop_lo.docx  written by LibreOffice from interop_lo.fodt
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
PY

profile=$(mktemp -d)
soffice -env:UserInstallation=file://$profile --headless --convert-to docx:"MS Word 2007 XML" \
    --outdir "$here" "$here/interop_lo.fodt" >/dev/null
rm -rf "$profile"
