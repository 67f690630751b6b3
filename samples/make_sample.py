#!/usr/bin/python3
"""Builds samples/sample.docx: headings, a list, a table, a picture and some
bold and italic text. Run with the Debian python3 (python3-docx):

    /usr/bin/python3 samples/make_sample.py
"""
import io
import os
import struct
import zlib

import docx
from docx.shared import Inches


def tiny_png(width=8, height=8):
    """A small solid-colour RGB PNG, built by hand so nothing else is needed."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\x2a\x6f\xb4" * width for _ in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    d = docx.Document()
    d.add_heading("Quarterly report", level=1)
    p = d.add_paragraph("Sales grew in every region; the ")
    p.add_run("north").bold = True
    p.add_run(" did best, and the ")
    p.add_run("south").italic = True
    p.add_run(" caught up.")

    d.add_heading("Highlights", level=2)
    for item in ("New office opened", "Two products launched", "Costs held flat"):
        d.add_paragraph(item, style="List Bullet")

    d.add_heading("Figures", level=2)
    table = d.add_table(rows=3, cols=3)
    for r, row in enumerate((("Region", "Q1", "Q2"), ("North", "120", "150"), ("South", "90", "130"))):
        for c, text in enumerate(row):
            table.cell(r, c).text = text

    d.add_paragraph("The logo of the team:")
    d.add_picture(io.BytesIO(tiny_png()), width=Inches(1.0), height=Inches(0.5))
    d.add_paragraph("Prepared by the finance team.")

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.docx")
    d.save(out)


if __name__ == "__main__":
    main()
