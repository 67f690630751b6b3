#!/usr/bin/python3
"""Builds samples/sample.odp: a title slide with a bulleted body in bold and
italic and speaker notes, a slide with a table and a picture, and a hidden
closing slide, written as an OpenDocument package directly (no other program
needed):

    /usr/bin/python3 samples/make_sample_odp.py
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
    "presentation": "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
}
DECLS = " ".join(f'xmlns:{k}="{v}"' for k, v in NS.items())
MIME = "application/vnd.oasis.opendocument.presentation"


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
<style:style style:name="standard" style:family="graphic"/>
</office:styles><office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>
</office:automatic-styles><office:master-styles>
<style:master-page style:name="Default" style:page-layout-name="PM1"/>
</office:master-styles></office:document-styles>
"""


def frame(cls, x, y, w, h, inner):
    return (f'<draw:frame presentation:class="{cls}" svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" '
            f'svg:height="{h}cm"><draw:text-box>{inner}</draw:text-box></draw:frame>')


def notes(text):
    return ('<presentation:notes><draw:page-thumbnail presentation:class="page"/>'
            + frame("notes", 2, 12, 17, 12, f"<text:p>{text}</text:p>") + "</presentation:notes>")


def cell(text):
    return f'<table:table-cell><text:p>{text}</text:p></table:table-cell>'


def content():
    items = ("Sales up <text:span text:style-name=\"T1\">12%</text:span>",
             "Costs <text:span text:style-name=\"T2\">held flat</text:span>")
    body = "<text:list>" + "".join(f"<text:list-item><text:p>{t}</text:p></text:list-item>" for t in items) + "</text:list>"
    rows = (("Region", "Q1", "Q2"), ("North", "120", "150"), ("South", "90", "130"))
    table = ('<draw:frame draw:name="Figures" svg:x="1cm" svg:y="3cm" svg:width="16cm" svg:height="4cm"><table:table>'
             '<table:table-column table:number-columns-repeated="3"/>'
             + "".join("<table:table-row>" + "".join(cell(t) for t in r) + "</table:table-row>" for r in rows)
             + "</table:table></draw:frame>")
    picture = ('<draw:frame draw:name="Logo" svg:x="20cm" svg:y="3cm" svg:width="1in" svg:height="1in">'
               '<draw:image xlink:href="Pictures/logo.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/>'
               '<svg:title>Team logo</svg:title></draw:frame>')
    slides = (
        '<draw:page draw:name="Review" draw:master-page-name="Default">'
        + frame("title", 1, 0.5, 26, 2, "<text:p>Quarterly review</text:p>")
        + frame("outline", 1, 3, 26, 10, body)
        + notes("Thank the regional teams") + "</draw:page>",
        '<draw:page draw:name="Figures" draw:master-page-name="Default">'
        + frame("title", 1, 0.5, 26, 2, "<text:p>Figures</text:p>") + table + picture
        + notes("North leads; south catching up") + "</draw:page>",
        '<draw:page draw:name="Backup" draw:master-page-name="Default" presentation:visibility="hidden">'
        + frame("title", 1, 0.5, 26, 2, "<text:p>Questions</text:p>") + "</draw:page>",
    )
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-content {DECLS} office:version="1.3"><office:automatic-styles>
<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
</office:automatic-styles><office:body><office:presentation>
{"".join(slides)}
</office:presentation></office:body></office:document-content>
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
<office:document-meta {DECLS} xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.3"><office:meta><meta:generator>quirepad samples/make_sample_odp.py</meta:generator></office:meta></office:document-meta>
"""


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.odp")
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
