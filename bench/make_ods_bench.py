#!/usr/bin/python3
"""Writes a large OpenDocument spreadsheet for the ods see benchmark: one
sheet of 100,000 rows by 10 columns, 1,000,000 filled cells (texts, numbers
with their shown text, percentages, dates and formulas with results), then
the empty rest of the sheet as LibreOffice writes it, one row repeated to
row 1,048,576. Not committed; made on demand:

    /usr/bin/python3 bench/make_ods_bench.py [OUT]

OUT defaults to /tmp/quirepad-bench/large.ods.
"""
import os
import sys
import zipfile

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
    'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"'
)
ROWS = 100_000
MANIFEST = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
    '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
    '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
    '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
    '</manifest:manifest>'
)
STYLES = (
    f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {NS}><office:styles>'
    '<number:percentage-style style:name="P1"><number:number number:decimal-places="1"/><number:text>%</number:text></number:percentage-style>'
    '<number:date-style style:name="D1"><number:year/><number:text>-</number:text><number:month/><number:text>-</number:text><number:day/></number:date-style>'
    '<style:style style:name="pct" style:family="table-cell" style:data-style-name="P1"/>'
    '<style:style style:name="day" style:family="table-cell" style:data-style-name="D1"/>'
    '</office:styles></office:document-styles>'
)


def row(r):
    v = r * 1.5
    return (
        "<table:table-row>"
        f'<table:table-cell office:value-type="string"><text:p>Item {r}</text:p></table:table-cell>'
        f'<table:table-cell office:value-type="float" office:value="{r}"><text:p>{r}</text:p></table:table-cell>'
        f'<table:table-cell office:value-type="float" office:value="{v}"><text:p>{v}</text:p></table:table-cell>'
        f'<table:table-cell table:style-name="pct" office:value-type="percentage" office:value="0.{r % 1000:03d}"><text:p>{(r % 1000) / 10:.1f}%</text:p></table:table-cell>'
        f'<table:table-cell table:style-name="day" office:value-type="date" office:date-value="2024-{r % 12 + 1:02d}-{r % 28 + 1:02d}"><text:p>2024-{r % 12 + 1:02d}-{r % 28 + 1:02d}</text:p></table:table-cell>'
        f'<table:table-cell table:formula="of:=[.B{r}]*2" office:value-type="float" office:value="{r * 2}"><text:p>{r * 2}</text:p></table:table-cell>'
        f'<table:table-cell table:formula="of:=SUM([.B{r}:.C{r}])" office:value-type="float" office:value="{r + v}"><text:p>{r + v}</text:p></table:table-cell>'
        f'<table:table-cell office:value-type="boolean" office:boolean-value="{"true" if r % 2 else "false"}"><text:p>{"TRUE" if r % 2 else "FALSE"}</text:p></table:table-cell>'
        f'<table:table-cell office:value-type="string"><text:p>note {r % 97}</text:p></table:table-cell>'
        f'<table:table-cell office:value-type="float" office:value="{r % 7}"><text:p>{r % 7}</text:p></table:table-cell>'
        '<table:table-cell table:number-columns-repeated="16374"/>'
        "</table:table-row>"
    )


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quirepad-bench/large.ods"
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    parts = [f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS}>'
             "<office:body><office:spreadsheet><table:table table:name=\"Data\">"
             '<table:table-column table:number-columns-repeated="16384"/>']
    parts += [row(r) for r in range(1, ROWS + 1)]
    parts.append(f'<table:table-row table:number-rows-repeated="{1048576 - ROWS}">'
                 '<table:table-cell table:number-columns-repeated="16384"/></table:table-row>')
    parts.append("</table:table></office:spreadsheet></office:body></office:document-content>")
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", MANIFEST, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("styles.xml", STYLES, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", "".join(parts), compress_type=zipfile.ZIP_DEFLATED)
    print(out, os.path.getsize(out))


if __name__ == "__main__":
    main()
