#!/usr/bin/python3
"""Writes a .docx of about 50 MB for docx_do_bench with python-docx: 20,000
body paragraphs (a heading every 40, a bold run in each) and 40 pictures of
1.25 MB each whose pixel data does not compress, as photos don't.

    /usr/bin/python3 bench/make_docx_do_bench.py [OUT]

OUT defaults to /tmp/quirepad-bench/images.docx. The file is not committed.
"""
import io
import os
import random
import struct
import sys
import zlib

import docx
from docx.shared import Inches


def png(seed, size):
    """A PNG whose IDAT holds `size` random bytes: enough for python-docx,
    which reads only the header chunks."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rnd = random.Random(seed)
    data = rnd.randbytes(size)
    ihdr = struct.pack(">IIBBBBB", 800, 600, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quirepad-bench/images.docx"
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    d = docx.Document()
    d.add_paragraph("First paragraph, the one the benchmark replaces.")
    for i in range(20_000):
        if i % 40 == 0:
            d.add_heading(f"Section {i // 40 + 1}", level=2)
        p = d.add_paragraph(f"Paragraph {i} of the generated report, with ")
        p.add_run("some bold text").bold = True
        p.add_run(" and a plain tail.")
        if i % 500 == 250:
            d.add_picture(io.BytesIO(png(i, 1_250_000)), width=Inches(2.0))
    d.save(out)
    print(out, os.path.getsize(out), "bytes")


if __name__ == "__main__":
    main()
