#!/usr/bin/python3
"""Writes the seeds of pptx_see_fuzz into fuzz/corpus/pptx_see_fuzz/: the
slide and notes parts of the sample deck and of the pptx test fixtures, in
the fuzz target's input form (a budget byte, then the parts joined with
"\\n--part--\\n")."""
import os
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
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\x08" + b"\n--part--\n".join(parts))
