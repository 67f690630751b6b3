#!/usr/bin/python3
"""Writes a large .odp for odp_see_bench: 2,000 slides, each with a title, a
body of a bulleted list of five paragraphs (two levels, a bold and an italic
span in each), a picture with alternative text and speaker notes of two
paragraphs; every tenth slide has a 4x3 table in a frame, every fiftieth a
group of two shapes and a connector, and the timing tree of an animation.

    /usr/bin/python3 bench/make_odp_bench.py [OUT] [SLIDES]

OUT defaults to /tmp/quirepad-bench/large.odp. The file is not committed.
"""
import os
import sys
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:smil="urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0" '
      'xmlns:anim="urn:oasis:names:tc:opendocument:xmlns:animation:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')
MIME = "application/vnd.oasis.opendocument.presentation"


def frame(cls, inner):
    return (f'<draw:frame presentation:class="{cls}" svg:width="20cm" svg:height="3cm" svg:x="1cm" svg:y="1cm">'
            f'<draw:text-box>{inner}</draw:text-box></draw:frame>')


def slide(n):
    items = "".join(
        f'<text:list-item><text:p text:id="p{n}_{k}">Point {k} of slide {n}, with '
        f'<text:span text:style-name="T1">bold words</text:span> and <text:span text:style-name="T2">italics</text:span>'
        f'<text:s text:c="2"/>&amp; a tail.</text:p>'
        + (f'<text:list><text:list-item><text:p>Detail {k}</text:p></text:list-item></text:list>' if k == 2 else "")
        + '</text:list-item>'
        for k in range(1, 5))
    parts = [frame("title", f"<text:p>Slide {n}: a generated title</text:p>"),
             frame("outline", f"<text:list>{items}</text:list>"),
             '<draw:frame draw:name="Picture" svg:width="4cm" svg:height="3cm" svg:x="20cm" svg:y="5cm">'
             '<draw:image xlink:href="Pictures/p.png"/><svg:desc>A generated picture</svg:desc></draw:frame>']
    if n % 10 == 0:
        rows = "".join("<table:table-row>" + "".join(
            f"<table:table-cell><text:p>r{r}c{c}</text:p></table:table-cell>" for c in range(1, 4))
            + "</table:table-row>" for r in range(1, 5))
        parts.append(f'<draw:frame svg:width="10cm" svg:height="4cm"><table:table>'
                     f'<table:table-column table:number-columns-repeated="3"/>{rows}</table:table></draw:frame>')
    if n % 50 == 0:
        parts.append(f'<draw:g><draw:rect draw:id="a{n}"><text:p>A</text:p></draw:rect>'
                     f'<draw:ellipse draw:id="b{n}"><text:p>B</text:p></draw:ellipse></draw:g>'
                     f'<draw:connector draw:start-shape="a{n}" draw:end-shape="b{n}"/>'
                     f'<anim:par presentation:node-type="timing-root"><anim:seq><anim:par>'
                     f'<anim:set smil:targetElement="p{n}_1" smil:attributeName="visibility" smil:to="visible"/>'
                     f'</anim:par></anim:seq></anim:par>')
    parts.append('<presentation:notes><draw:page-thumbnail presentation:class="page"/>'
                 + frame("notes", f"<text:p>Notes of slide {n}</text:p><text:p>Second thought</text:p>")
                 + '</presentation:notes>')
    return f'<draw:page draw:name="page{n}" draw:style-name="dp1">{"".join(parts)}</draw:page>'


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quirepad-bench/large.odp"
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    content = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {NS} office:version="1.3">'
               '<office:automatic-styles>'
               '<style:style style:name="dp1" style:family="drawing-page"/>'
               '<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>'
               '<style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>'
               '</office:automatic-styles><office:body><office:presentation>'
               + "".join(slide(i) for i in range(1, n + 1))
               + '</office:presentation></office:body></office:document-content>')
    styles = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {NS} office:version="1.3">'
              '<office:styles><style:style style:name="standard" style:family="graphic"/></office:styles>'
              '</office:document-styles>')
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
    print(f"{out}: {n} slides, content.xml {len(content)} bytes")


if __name__ == "__main__":
    main()
