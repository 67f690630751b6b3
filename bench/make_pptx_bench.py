#!/usr/bin/python3
"""Writes a large deck for pptx_see_bench and pptx_do_bench: 2,000 slides
(about 100 MB of slide XML), each with a title, a body of 142 bulleted
paragraphs of three formatted runs (every tenth names the west, the others
the south), a 10x5 table and a one-paragraph notes page. Only the standard
library is used. Usage:

    /usr/bin/python3 bench/make_pptx_bench.py [OUT] [SLIDES]

OUT defaults to /tmp/quirepad-bench/large.pptx.
"""
import os
import sys
import zipfile

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
NS = f'xmlns:a="{A}" xmlns:r="{R}" xmlns:p="{P}"'
TREE = ('<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
        '<p:grpSpPr/>')


def shape(sid, ph, paras):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{sid}" name="Shape {sid}"/><p:cNvSpPr/>'
            f'<p:nvPr>{ph}</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>'
            f'{paras}</p:txBody></p:sp>')


def run(text, rpr='lang="en-US" sz="1800"'):
    return f'<a:r><a:rPr {rpr}/><a:t>{text}</a:t></a:r>'


def slide_xml(n):
    body = "".join(
        f'<a:p><a:pPr lvl="{k % 3}"><a:buChar char="-"/></a:pPr>'
        + run(f"Point {k} of slide {n}: ")
        + run("revenue grew in the north", 'lang="en-US" b="1" sz="1800"')
        + run(" and the west caught up." if k % 10 == 0 else " and the south caught up.")
        + "</a:p>"
        for k in range(142))
    cells = "".join(
        "<a:tr h=\"370840\">" + "".join(
            f'<a:tc><a:txBody><a:bodyPr/><a:p>{run(f"r{r}c{c}")}</a:p></a:txBody><a:tcPr/></a:tc>'
            for c in range(5)) + "</a:tr>"
        for r in range(10))
    table = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Table"/><p:cNvGraphicFramePr/>'
             '<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="6000000" cy="3000000"/></p:xfrm>'
             f'<a:graphic><a:graphicData uri="{A.replace("main", "table")}"><a:tbl><a:tblGrid/>{cells}'
             '</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld {NS}><p:cSld><p:spTree>{TREE}'
            + shape(2, '<p:ph type="title"/>', f"<a:p>{run(f'Slide {n} of the review')}</a:p>")
            + shape(3, '<p:ph idx="1"/>', body) + table
            + "</p:spTree></p:cSld></p:sld>")


def notes_xml(n):
    return (f'<p:notes {NS}><p:cSld><p:spTree>{TREE}'
            + shape(2, '<p:ph type="body" idx="1"/>', f"<a:p>{run(f'Say something about slide {n}')}</a:p>")
            + "</p:spTree></p:cSld></p:notes>")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quirepad-bench/large.pptx"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    ct = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
          '</Types>')
    total = 0
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", ct)
        z.writestr("_rels/.rels", f'<Relationships xmlns="{RELS}"><Relationship Id="rId1" '
                   f'Type="{R}/officeDocument" Target="ppt/presentation.xml"/></Relationships>')
        ids = "".join(f'<p:sldId id="{256 + i}" r:id="rId{i + 1}"/>' for i in range(count))
        z.writestr("ppt/presentation.xml", f'<p:presentation {NS}><p:sldIdLst>{ids}</p:sldIdLst></p:presentation>')
        rels = "".join(f'<Relationship Id="rId{i + 1}" Type="{R}/slide" Target="slides/slide{i + 1}.xml"/>'
                       for i in range(count))
        z.writestr("ppt/_rels/presentation.xml.rels", f'<Relationships xmlns="{RELS}">{rels}</Relationships>')
        for i in range(1, count + 1):
            s = slide_xml(i)
            total += len(s)
            z.writestr(f"ppt/slides/slide{i}.xml", s)
            z.writestr(f"ppt/slides/_rels/slide{i}.xml.rels",
                       f'<Relationships xmlns="{RELS}"><Relationship Id="rId1" Type="{R}/notesSlide" '
                       f'Target="../notesSlides/notesSlide{i}.xml"/></Relationships>')
            z.writestr(f"ppt/notesSlides/notesSlide{i}.xml", notes_xml(i))
    print(f"{out}: {count} slides, {total / 1e6:.1f} MB of slide XML, {os.path.getsize(out) / 1e6:.1f} MB file")


if __name__ == "__main__":
    main()
