#!/usr/bin/python3
"""Writes the seeds of pptx_do_fuzz into fuzz/corpus/pptx_do_fuzz/: batches of
ops on the first slide and notes page of the sample deck and of the pptx test
fixtures, in the fuzz target's input form (ops, NUL, slide part, NUL, notes
part). Each batch is one the planner carries out, so that every seed reaches
the rebuild."""
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = os.path.join(here, "corpus", "pptx_do_fuzz")
os.makedirs(out, exist_ok=True)

decks = {
    "sample": (os.path.join(root, "samples", "sample.pptx"),
               "replace sl1.sh1 'Q1\nQ2'; sub * 'Revenue' 'Turnover'; insert after sl1.sh2.p2 'x'; "
               "replace sl1.notes 'n'"),
    "pptxgen": (os.path.join(root, "tests", "fixtures", "pptx", "pptxgen.pptx"),
                "replace sl1.sh3.p1 'a\nb'; delete sl1.sh5.p2; insert before sl1.sh4.p1 ''; "
                "sub sl1 'our' 'the'; delete sl1.sh2"),
    "lo": (os.path.join(root, "tests", "fixtures", "pptx", "lo.pptx"),
           "replace sl1.sh2.sh1 'Begin'; delete sl1.sh3.p1; sub sl1.notes 'and' 'or'; "
           "insert after sl1.notes.p2 'z'"),
}
for name, (path, ops) in decks.items():
    with zipfile.ZipFile(path) as z:
        slide = z.read("ppt/slides/slide1.xml")
        notes = z.read("ppt/notesSlides/notesSlide1.xml")
    with open(os.path.join(out, name), "wb") as f:
        f.write(ops.encode() + b"\0" + slide + b"\0" + notes)
