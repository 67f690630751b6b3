#!/usr/bin/python3
"""Builds samples/sample.odt: headings, a list, a table, a picture and some
bold and italic text, written as an OpenDocument package directly (no other
program needed):

    /usr/bin/python3 samples/make_sample_odt.py
"""
import os
import struct
import zipfile
import zlib

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
}
DECLS = " ".join(f'xmlns:{k}="{v}"' for k, v in NS.items())
MIME = "application/vnd.oasis.opendocument.text"


def tiny_png(width=8, height=8):
    """A small solid-colour RGB PNG, built by hand so nothing else is needed."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\x2a\x6f\xb4" * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


STYLES = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-styles {DECLS} office:version="1.3"><office:styles>
<style:style style:name="Standard" style:family="paragraph"/>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:parent-style-name="Standard" style:default-outline-level="1"><style:text-properties fo:font-size="18pt" fo:font-weight="bold"/></style:style>
<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:parent-style-name="Standard" style:default-outline-level="2"><style:text-properties fo:font-size="14pt" fo:font-weight="bold"/></style:style>
<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard"/>
<style:style style:name="List_20_Bullet" style:display-name="List Bullet" style:family="paragraph" style:parent-style-name="Standard"/>
<style:style style:name="Table_20_Contents" style:display-name="Table Contents" style:family="paragraph" style:parent-style-name="Standard"/>
</office:styles></office:document-styles>
"""


def cell(text):
    return (f'<table:table-cell office:value-type="string">'
            f'<text:p text:style-name="Table_20_Contents">{text}</text:p></table:table-cell>')


def content():
    rows = (("Region", "Q1", "Q2"), ("North", "120", "150"), ("South", "90", "130"))
    table = ('<table:table table:name="Figures"><table:table-column table:number-columns-repeated="3"/>'
             + "".join("<table:table-row>" + "".join(cell(t) for t in r) + "</table:table-row>" for r in rows)
             + "</table:table>")
    items = "".join(f'<text:list-item><text:p text:style-name="List_20_Bullet">{t}</text:p></text:list-item>'
                    for t in ("New office opened", "Two products launched", "Costs held flat"))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-content {DECLS} office:version="1.3"><office:automatic-styles>
<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
<style:style style:name="fr1" style:family="graphic"/>
</office:automatic-styles><office:body><office:text>
<text:h text:style-name="Heading_20_1" text:outline-level="1">Quarterly report</text:h>
<text:p text:style-name="Text_20_body">Sales grew in every region; the <text:span text:style-name="T1">north</text:span> did best, and the <text:span text:style-name="T2">south</text:span> caught up.</text:p>
<text:h text:style-name="Heading_20_2" text:outline-level="2">Highlights</text:h>
<text:list>{items}</text:list>
<text:h text:style-name="Heading_20_2" text:outline-level="2">Figures</text:h>
{table}
<text:p text:style-name="Text_20_body">The logo of the team: <draw:frame draw:style-name="fr1" draw:name="Logo" text:anchor-type="as-char" svg:width="1in" svg:height="1in"><draw:image xlink:href="Pictures/logo.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/><svg:title>Team logo</svg:title></draw:frame></text:p>
<text:p text:style-name="Text_20_body">Prepared by the finance team.</text:p>
</office:text></office:body></office:document-content>
"""


MANIFEST = f"""<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">
<manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="{MIME}"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
<manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
<manifest:file-entry manifest:full-path="Pictures/logo.png" manifest:media-type="image/png"/>
</manifest:manifest>
"""

META = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta {DECLS} xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.3"><office:meta><meta:generator>quirepad samples/make_sample_odt.py</meta:generator></office:meta></office:document-meta>
"""


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.odt")
    stamp = (2025, 1, 1, 12, 0, 0)

    def put(z, name, data, method=zipfile.ZIP_DEFLATED):
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.compress_type = method
        z.writestr(info, data)

    with zipfile.ZipFile(out, "w") as z:
        put(z, "mimetype", MIME, zipfile.ZIP_STORED)  # first and stored, as readers expect
        put(z, "content.xml", content())
        put(z, "styles.xml", STYLES)
        put(z, "meta.xml", META)
        put(z, "Pictures/logo.png", tiny_png(), zipfile.ZIP_STORED)
        put(z, "META-INF/manifest.xml", MANIFEST)


if __name__ == "__main__":
    main()
