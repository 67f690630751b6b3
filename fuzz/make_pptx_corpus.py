#!/usr/bin/python3
"""Writes the seeds of pptx_see_fuzz into fuzz/corpus/pptx_see_fuzz/, from
the sample deck and the pptx test fixtures, in the fuzz target's two input
forms (a budget byte, then the rest):

  NAME      the slide and notes parts of the first two slides, joined with
            "\\n--part--\\n";
  NAME.pptx the deck as a whole package, cut down to what see reads (content
            types, relationships, presentation.xml, slides and notes pages),
            so the seed stays small; deflated, and stored for one deck;
  sample-reordered.pptx  the sample package with its sldIdLst reversed, so
            presentation order differs from the part names.
"""
import os
import re
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = os.path.join(here, "corpus", "pptx_see_fuzz")
os.makedirs(out, exist_ok=True)

decks = {
    "sample": os.path.join(root, "samples", "sample.pptx"),
    "pptxgen": os.path.join(root, "tests", "fixtures", "pptx", "pptxgen.pptx"),
    "lo": os.path.join(root, "tests", "fixtures", "pptx", "lo.pptx"),
}
KEEP = re.compile(r"^(\[Content_Types\]\.xml|_rels/\.rels|ppt/presentation\.xml|ppt/_rels/presentation\.xml\.rels|"
                  r"ppt/(slides|notesSlides)/(_rels/)?[^/]+\.xml(\.rels)?)$")


def package(z, method, edit=None):
    path = os.path.join(out, "tmp.zip")
    with zipfile.ZipFile(path, "w", method) as w:
        for info in z.infolist():
            if KEEP.match(info.filename):
                data = z.read(info.filename)
                if edit:
                    data = edit(info.filename, data)
                # A fixed time keeps the seeds the same from run to run.
                w.writestr(zipfile.ZipInfo(info.filename, (1980, 1, 1, 0, 0, 0)), data, compress_type=method)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def reverse_slides(name, data):
    if name != "ppt/presentation.xml":
        return data
    ids = re.findall(rb"<p:sldId [^>]*/>", data)
    start, end = data.index(ids[0]), data.index(ids[-1]) + len(ids[-1])
    return data[:start] + b"".join(reversed(ids)) + data[end:]


for name, path in decks.items():
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        parts = []
        for n in (1, 2):
            slide = f"ppt/slides/slide{n}.xml"
            if slide not in names:
                break
            parts.append(z.read(slide))
            notes = f"ppt/notesSlides/notesSlide{n}.xml"
            parts.append(z.read(notes) if notes in names else b"")
        method = zipfile.ZIP_STORED if name == "lo" else zipfile.ZIP_DEFLATED
        whole = package(z, method)
        reordered = package(z, zipfile.ZIP_DEFLATED, reverse_slides) if name == "sample" else None
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\x08" + b"\n--part--\n".join(parts))
    with open(os.path.join(out, name + ".pptx"), "wb") as f:
        f.write(b"\x08" + whole)
    if reordered:
        with open(os.path.join(out, name + "-reordered.pptx"), "wb") as f:
            f.write(b"\x20" + reordered)
