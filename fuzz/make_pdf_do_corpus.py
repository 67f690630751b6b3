#!/usr/bin/python3
"""Writes the seeds of pdf_do_fuzz into fuzz/corpus/pdf_do_fuzz/: ops text, a
NUL byte and a PDF form, for the sample form and the pdf-lib and LibreOffice
fixtures (classic and object-stream files), with sets and clears of every
field kind.
"""
import os

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "pdf_do_fuzz")
fixtures = os.path.join(here, "..", "tests", "fixtures", "pdf")
os.makedirs(out, exist_ok=True)
SEEDS = {
    "sample_form": (os.path.join(here, "..", "samples", "form.pdf"),
                    "set person.first 'Grace'; set subscribe off; set size small; set colour blue; "
                    "set topics maths; set notes 'a\nb'"),
    "pdflib_classic": (os.path.join(fixtures, "pdflib_classic.pdf"),
                       "set f1 'Ada'; set agree on; set size 0; set colour red; set pets cat; clear note"),
    "pdflib_objstm": (os.path.join(fixtures, "pdflib_objstm.pdf"),
                      "clear f1; clear agree; clear size; clear colour; clear pets"),
    "lo_form_objstm": (os.path.join(fixtures, "lo_form_objstm.pdf"),
                       "set FirstName x; set Comments 'x\ny'; set Size large; set Colour Red; set Topics engines"),
    "kinds_classic": (os.path.join(fixtures, "kinds_classic.pdf"),
                      "set f1 x; set f13 free; set f15 Why; set f12 one; set f14 cyan"),
}
for name, (path, ops) in SEEDS.items():
    with open(path, "rb") as f:
        pdf = f.read()
    with open(os.path.join(out, name), "wb") as f:
        f.write(ops.encode() + b"\0" + pdf)
