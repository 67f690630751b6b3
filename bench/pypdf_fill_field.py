#!/usr/bin/python3
"""Fills one text field with python3-pypdf and writes the whole file, the way a
user would without quirepad: the comparison for run_pdf_do_bench.sh.

Run: /usr/bin/python3 bench/pypdf_fill_field.py IN.pdf OUT.pdf FIELD VALUE
"""
import sys

import pypdf

reader = pypdf.PdfReader(sys.argv[1])
writer = pypdf.PdfWriter()
writer.clone_reader_document_root(reader)
writer.update_page_form_field_values(writer.pages[0], {sys.argv[3]: sys.argv[4]})
with open(sys.argv[2], "wb") as f:
    writer.write(f)
