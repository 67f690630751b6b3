#!/usr/bin/python3
"""Writes the seeds of pdf_file_fuzz into fuzz/corpus/pdf_file_fuzz/: copies of
the PDF fixtures (tests/fixtures/pdf, made by real producers), the sample
form (samples/form.pdf) and a few small
files of layouts producers rarely write: an incremental update, a hybrid file
with /XRefStm, an uncompressed object stream, a predictor-coded xref stream,
and streams ended on a sync flush without a final block, as Acrobat Reader's
incremental saves write them.
"""
import os
import shutil
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "pdf_file_fuzz")
fixtures = os.path.join(here, "..", "tests", "fixtures", "pdf")
os.makedirs(out, exist_ok=True)
for name in sorted(os.listdir(fixtures)):
    if name.endswith(".pdf"):
        shutil.copy(os.path.join(fixtures, name), os.path.join(out, name))
shutil.copy(os.path.join(here, "..", "samples", "form.pdf"), os.path.join(out, "sample_form.pdf"))


def sync_flushed(data):
    z = zlib.compressobj(6)
    return z.compress(data) + z.flush(zlib.Z_SYNC_FLUSH)


class Pdf:
    def __init__(self, compress=zlib.compress):
        self.b = bytearray(b"%PDF-1.7\n")
        self.entries = {}
        self.compress = compress

    def obj(self, num, body):
        self.entries[num] = (1, len(self.b), 0)
        self.b += b"%d 0 obj\n%s\nendobj\n" % (num, body)

    def stream(self, num, d, data):
        self.entries[num] = (1, len(self.b), 0)
        self.b += b"%d 0 obj\n<<%s /Length %d>>\nstream\n%s\nendstream\nendobj\n" % (num, d, len(data), data)

    def objstm(self, num, objs, compress):
        head = b""
        body = b""
        for n, text in objs:
            head += b"%d %d " % (n, len(body))
            body += text + b"\n"
        data = head + body
        d = b"/Type /ObjStm /N %d /First %d" % (len(objs), len(head))
        if compress:
            d += b" /Filter /FlateDecode"
            data = self.compress(data)
        self.stream(num, d, data)
        for i, (n, _) in enumerate(objs):
            self.entries[n] = (2, num, i)

    def table(self, trailer):
        at = len(self.b)
        self.b += b"xref\n"
        for n in sorted(self.entries):
            t, f2, f3 = self.entries[n]
            self.b += b"%d 1\n" % n
            self.b += b"%010d %05d %s \n" % ((f2, f3, b"n") if t == 1 else (0, 65535, b"f"))
        self.b += b"trailer\n<<%s>>\n" % trailer
        self.entries = {}
        return at

    def xref_stream(self, num, extra, predictor=False):
        at = len(self.b)
        self.entries[num] = (1, at, 0)
        rows = b""
        index = b""
        prev = bytes(7)
        for n in sorted(self.entries):
            t, f2, f3 = self.entries[n]
            row = bytes([t]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
            if predictor:  # PNG Up rows: each byte less the byte above it
                rows += b"\x02" + bytes((a - b) % 256 for a, b in zip(row, prev))
                prev = row
            else:
                rows += row
            index += b"%d 1 " % n
        d = b"/Type /XRef /W [1 4 2] /Index [%s] /Size %d /Filter /FlateDecode%s" % (index, max(self.entries) + 1, extra)
        if predictor:
            d += b" /DecodeParms << /Predictor 12 /Columns 7 >>"
        self.stream(num, d, self.compress(rows))
        self.entries = {}
        return at

    def finish(self, at):
        self.b += b"startxref\n%d\n%%%%EOF\n" % at

    def write(self, name):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes(self.b))


p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 9 0 R /AcroForm 2 0 R >>")
p.obj(9, b"<< /Type /Pages /Kids [] /Count 0 >>")
p.obj(2, b"<< /Fields [3 0 R] >>")
p.obj(3, b"<< /FT /Tx /T (a) /V (old) >>")
x1 = p.table(b"/Size 10 /Root 1 0 R")
p.finish(x1)
p.obj(3, b"<< /FT /Tx /T (a) /V (new) >>")
p.finish(p.table(b"/Size 10 /Root 1 0 R /Prev %d" % x1))
p.write("incremental.pdf")

p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 9 0 R /AcroForm 2 0 R >>")
p.obj(9, b"<< /Type /Pages /Kids [] /Count 0 >>")
p.objstm(5, [(2, b"<< /Fields [3 0 R] >>"), (3, b"<< /FT /Tx /T (a) /Length 6 0 R >>")], True)
p.obj(6, b"7")
stm = {k: v for k, v in p.entries.items() if v[0] == 2}
table = {k: v for k, v in p.entries.items() if v[0] == 1}
p.entries = stm
xs = p.xref_stream(4, b"")
p.entries = table
p.entries[2] = (0, 0, 0)
p.finish(p.table(b"/Size 10 /Root 1 0 R /XRefStm %d" % xs))
p.write("hybrid.pdf")

p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 9 0 R /AcroForm 2 0 R >>")
p.obj(9, b"<< /Type /Pages /Kids [] /Count 0 >>")
p.objstm(5, [(2, b"<< /Fields [3 0 R] >>"), (3, b"[1 0 R (x) <41> /N#20x 1.5]")], False)
p.finish(p.xref_stream(4, b" /Root 1 0 R", predictor=True))
p.write("objstm_predictor.pdf")

p = Pdf(sync_flushed)
p.obj(1, b"<< /Type /Catalog /Pages 9 0 R /AcroForm 2 0 R >>")
p.obj(9, b"<< /Type /Pages /Kids [] /Count 0 >>")
p.objstm(5, [(2, b"<< /Fields [3 0 R] >>"), (3, b"<< /FT /Tx /T (a) /V (old) >>")], True)
x1 = p.xref_stream(4, b" /Root 1 0 R")
p.finish(x1)
p.objstm(6, [(3, b"<< /FT /Tx /T (a) /V (saved by Reader) >>")], True)
p.finish(p.xref_stream(7, b" /Root 1 0 R /Prev %d" % x1))
p.write("sync_flush.pdf")
