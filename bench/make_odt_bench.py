#!/usr/bin/python3
"""Writes a large .odt for odt_see_bench: 100,000 body paragraphs (a heading
every 50, a bold and an italic span in each, a text:s now and then, every
tenth in a list item), a 3x2 table every 1,000, with its styles.xml.

    /usr/bin/python3 bench/make_odt_bench.py [OUT] [PARAGRAPHS]

OUT defaults to /tmp/quirepad-bench/large.odt. The file is not committed.
"""
import os
import sys
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')
MIME = "application/vnd.oasis.opendocument.text"


def body(paragraphs):
    out = []
    for i in range(1, paragraphs + 1):
        if i % 50 == 1:
            out.append(f'<text:h text:style-name="Heading_20_2" text:outline-level="2">Section {i // 50 + 1}</text:h>')
            continue
        p = (f'<text:p text:style-name="P1">Paragraph {i} of the generated report, with '
             f'<text:span text:style-name="T1">some bold text</text:span> and '
             f'<text:span text:style-name="T2">italics</text:span>,<text:s text:c="2"/>a tail &amp; an entity.</text:p>')
        out.append(f"<text:list><text:list-item>{p}</text:list-item></text:list>" if i % 10 == 0 else p)
        if i % 1000 == 0:
            rows = "".join(f"<table:table-row><table:table-cell><text:p>r{r}c1</text:p></table:table-cell>"
                           f"<table:table-cell><text:p>r{r}c2</text:p></table:table-cell></table:table-row>"
                           for r in range(3))
            out.append(f'<table:table table:name="T{i}"><table:table-column table:number-columns-repeated="2"/>{rows}</table:table>')
    return "".join(out)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quirepad-bench/large.odt"
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS} office:version="1.3">'
               '<office:automatic-styles>'
               '<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Text_20_body"/>'
               '<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>'
               '<style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>'
               f'</office:automatic-styles><office:body><office:text>{body(n)}</office:text></office:body></office:document-content>')
    styles = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {NS} office:version="1.3"><office:styles>'
              '<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"/>'
              '<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph"/>'
              '</office:styles></office:document-styles>')
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
                f'<manifest:file-entry manifest:full-path="/" manifest:media-type="{MIME}"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
                '</manifest:manifest>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), MIME, compress_type=zipfile.ZIP_STORED)
        z.writestr("content.xml", content)
        z.writestr("styles.xml", styles)
        z.writestr("META-INF/manifest.xml", manifest)
    print(f"{out}: {n} paragraphs, content.xml {len(content.encode())} bytes")


if __name__ == "__main__":
    main()
