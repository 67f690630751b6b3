#!/usr/bin/python3
"""Lists every form field of a PDF with its value through python3-pypdf, the
way a user would script it: the comparison for pdf_see_bench.
Run: /usr/bin/python3 bench/pypdf_list_fields.py FILE.pdf
"""
import sys

from pypdf import PdfReader

for name, field in (PdfReader(sys.argv[1]).get_fields() or {}).items():
    print(name, field.get("/FT"), field.get("/V"))
