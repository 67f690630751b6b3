#!/usr/bin/python3
"""Writes the seeds of docx_do_fuzz into fuzz/corpus/docx_do_fuzz/: ops text,
a NUL byte and a document.xml. Hand-made parts hold what the tools rarely
write (fields, wrapped cells, content controls, a comment anchor, a part
without prefixes); the others are the main parts of the sample document and
the Word fixtures. Every batch is one the planner carries out, so that each
seed reaches the rebuild; the guarded shapes stay in the parts for the
fuzzer to reach by changing an op."""
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = os.path.join(here, "corpus", "docx_do_fuzz")
os.makedirs(out, exist_ok=True)
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'

HANDMADE = {
    # A simple field, a complex field around a hyperlink, and a field whose
    # begin and end marks lie in two paragraphs.
    "fields": ("replace p1 'T'; set p2 ''; replace t1.r1.c1.p1 x; delete t1.r1.c1.p2",
               f'<w:document {W}><w:body><w:p><w:r><w:t>Page </w:t></w:r><w:fldSimple w:instr="PAGE"><w:r><w:t>1</w:t>'
               '</w:r></w:fldSimple></w:p><w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>DATE'
               '</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:hyperlink><w:r><w:t>d</w:t></w:r>'
               '</w:hyperlink><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p><w:tbl><w:tr><w:tc><w:p/><w:p><w:r>'
               '<w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r></w:p>'
               '<w:p><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p></w:body></w:document>'),
    "paragraphs": ("replace p1 'New'; sub p2 a c; insert before p2 x; style p2 h1",
                   f'<w:document {W}><w:body><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>banana</w:t></w:r><w:r><w:t>and</w:t>'
                   '</w:r></w:p><w:p><w:pPr><w:jc/></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p></w:body>'
                   '</w:document>'),
    "table": ("set t1.r1.c1 x; delete p2; sub p3 c d; style p1 Heading2; insert after t1 y",
              f'<w:document {W}><w:body><w:p/><w:tbl><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p><w:p/></w:tc></w:tr>'
              '</w:tbl><w:p><w:r><w:t>z</w:t></w:r></w:p><w:p><w:r><w:t>c</w:t></w:r></w:p><w:p><w:pPr><w:sectPr/>'
              '</w:pPr></w:p></w:body></w:document>'),
    # Cells inside content controls and custom XML, one of them holding a
    # nested table, in a part that names the main namespace by default.
    "wrapped_cells": ("set t1.r1.c1 x; set t1.r2.c1 y; sub t1 a b; style p1 h1",
                      '<document xmlns="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><body><p/><tbl><tr>'
                      '<tc><p/></tc><sdt><sdtContent><tc><p><r><t>a</t></r></p></tc></sdtContent></sdt><customXml><tc>'
                      '<tbl><tr><tc><p/></tc></tr></tbl><p/></tc></customXml></tr><sdt><sdtContent><tr><tc><p/></tc></tr>'
                      '</sdtContent></sdt></tbl><p/></body></document>'),
    # A paragraph in a content control with a comment anchor, one with a
    # hyperlink and a tracked deletion.
    "wrappers": ("style p1 h1; insert after p2 'w'; replace p3 'e'",
                 f'<w:document {W}><w:body><w:sdt><w:sdtContent><w:p><w:commentRangeStart w:id="0"/></w:p></w:sdtContent>'
                 '</w:sdt><w:p><w:hyperlink><w:r><w:t>h</w:t></w:r></w:hyperlink><w:del><w:r><w:delText>d</w:delText>'
                 '</w:r></w:del></w:p><w:p></w:p></w:body></w:document>'),
}
DOCUMENTS = {
    "sample": (os.path.join(root, "samples", "sample.docx"),
               "replace p1 'Annual report'; sub p2 'north' 'NORTH'; set t1.r2.c2 125; insert after p6 'New item'; "
               "delete p10; style p8 h2"),
    "lo": (os.path.join(root, "tests", "fixtures", "docx", "lo.docx"),
           "replace p4 'Last one.'; sub p3 'frame' 'box'; insert before p4 'x'; style p4 h1"),
    "pydocx": (os.path.join(root, "tests", "fixtures", "docx", "pydocx.docx"),
               "replace p2 'plain again'; set t1.r1.c2 'B'; sub * 'item' 'entry'; delete p7; style p1 Normal"),
    # A nested table and a text box, whose matches sub * counts and leaves.
    "places": (os.path.join(root, "tests", "interop", "interop_places.docx"), "sub * 'costs' 'expenses'"),
}
seeds = {name: (ops, part.encode()) for name, (ops, part) in HANDMADE.items()}
for name, (path, ops) in DOCUMENTS.items():
    with zipfile.ZipFile(path) as z:
        seeds[name] = (ops, z.read("word/document.xml"))
for name, (ops, part) in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(ops.encode() + b"\0" + part)
