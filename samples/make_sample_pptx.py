#!/usr/bin/python3
"""Builds samples/sample.pptx: a titled slide with a bulleted body at two
levels, a picture with alternative text and speaker notes, and a hidden slide
with a table and a group of a text box and a connector. It writes the deck
as flat OpenDocument XML and has LibreOffice Impress convert it:

    /usr/bin/python3 samples/make_sample_pptx.py
"""
import base64
import os
import shutil
import struct
import subprocess
import tempfile
import zlib


def tiny_png(width=8, height=8):
    """A small solid-colour RGB PNG, built by hand so nothing else is needed."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\x2a\x6f\xb4" * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


FODP = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
  xmlns:xlink="http://www.w3.org/1999/xlink"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles>
  <style:presentation-page-layout style:name="AL1T1">
   <presentation:placeholder presentation:object="title" svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="2cm"/>
   <presentation:placeholder presentation:object="outline" svg:x="2cm" svg:y="4cm" svg:width="24cm" svg:height="9cm"/>
  </style:presentation-page-layout>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:page-width="28cm" fo:page-height="15.75cm"/>
  </style:page-layout>
  <style:style style:name="dp1" style:family="drawing-page"/>
  <style:style style:name="dp2" style:family="drawing-page">
   <style:drawing-page-properties presentation:visibility="hidden"/>
  </style:style>
  <style:style style:name="pr1" style:family="presentation"/>
  <text:list-style style:name="L1">
   <text:list-level-style-bullet text:level="1" text:bullet-char="•"/>
   <text:list-level-style-bullet text:level="2" text:bullet-char="–"/>
  </text:list-style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="Review" draw:style-name="dp1" draw:master-page-name="Default"
     presentation:presentation-page-layout-name="AL1T1">
    <draw:frame draw:layer="layout" presentation:style-name="pr1" presentation:class="title"
      presentation:user-transformed="true" svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="2cm">
     <draw:text-box><text:p>Quarterly review</text:p></draw:text-box>
    </draw:frame>
    <draw:frame draw:layer="layout" presentation:style-name="pr1" presentation:class="outline"
      presentation:user-transformed="true" svg:x="2cm" svg:y="4cm" svg:width="16cm" svg:height="8cm">
     <draw:text-box>
      <text:list text:style-name="L1">
       <text:list-item><text:p>Revenue up</text:p></text:list-item>
       <text:list-item><text:list><text:list-item><text:p>Costs down</text:p></text:list-item></text:list></text:list-item>
      </text:list>
     </draw:text-box>
    </draw:frame>
    <draw:frame draw:name="Team photo" svg:x="19cm" svg:y="4cm" svg:width="6cm" svg:height="4cm">
     <draw:image><office:binary-data>{png}</office:binary-data></draw:image>
     <svg:desc>Team photo</svg:desc>
    </draw:frame>
    <presentation:notes>
     <draw:page-thumbnail draw:layer="layout" presentation:class="page" svg:x="2cm" svg:y="2cm"
       svg:width="17cm" svg:height="10cm" draw:page-number="1"/>
     <draw:frame draw:layer="layout" presentation:style-name="pr1" presentation:class="notes"
       presentation:user-transformed="true" svg:x="2cm" svg:y="14cm" svg:width="17cm" svg:height="10cm">
      <draw:text-box><text:p>Mention the office</text:p></draw:text-box>
     </draw:frame>
    </presentation:notes>
   </draw:page>
   <draw:page draw:name="Figures" draw:style-name="dp2" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="12cm" svg:height="3cm">
     <table:table>
      <table:table-column table:number-columns-repeated="2"/>
      <table:table-row>
       <table:table-cell><text:p>Region</text:p></table:table-cell>
       <table:table-cell><text:p>Sales</text:p></table:table-cell>
      </table:table-row>
      <table:table-row>
       <table:table-cell><text:p>North</text:p></table:table-cell>
       <table:table-cell><text:p>12</text:p></table:table-cell>
      </table:table-row>
     </table:table>
    </draw:frame>
    <draw:g>
     <draw:rect draw:id="note" xml:id="note" svg:x="2cm" svg:y="8cm" svg:width="5cm" svg:height="2cm">
      <text:p>Note</text:p>
     </draw:rect>
     <draw:connector draw:type="standard" draw:start-shape="note" draw:start-glue-point="1"
       svg:x1="7cm" svg:y1="9cm" svg:x2="12cm" svg:y2="12cm"/>
    </draw:g>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="quirepad-sample-")
    try:
        src = os.path.join(work, "sample.fodp")
        with open(src, "w", encoding="utf-8") as f:
            f.write(FODP.replace("{png}", base64.b64encode(tiny_png()).decode("ascii")))
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                        "--headless", "--convert-to", "pptx", "--outdir", work, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(work, "sample.pptx"), os.path.join(here, "sample.pptx"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
