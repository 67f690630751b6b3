#!/usr/bin/python3
"""Writes a PDF form of FIELDS text fields for pdf_see_bench (default 50000):
one page, each field its own widget with a value, the fields in FlateDecode
object streams of 100, listed by a cross-reference stream.

Run: /usr/bin/python3 bench/make_pdf_form_bench.py OUT.pdf [FIELDS]
The output is not committed.
"""
import sys
import zlib

out_path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
first_field = 5
buf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
entries = {0: (0, 0, 65535)}


def obj(num, body):
    entries[num] = (1, len(buf), 0)
    buf.extend(b"%d 0 obj\n%s\nendobj\n" % (num, body))


refs = b" ".join(b"%d 0 R" % (first_field + k) for k in range(count))
obj(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>")
obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + b"] >>")
obj(4, b"<< /Fields [" + refs + b"] /DA (/Helv 0 Tf 0 g) >>")
stream_num = first_field + count
k = 0
while k < count:
    group = range(k, min(k + 100, count))
    head = b""
    data = b""
    for i, f in enumerate(group):
        num = first_field + f
        head += b"%d %d " % (num, len(data))
        data += (b"<< /FT /Tx /T (field%05d) /V (value of field %d) /Type /Annot /Subtype /Widget "
                 b"/Rect [10 %d 200 %d] /P 3 0 R /F 4 >>\n" % (f + 1, f + 1, f % 700, f % 700 + 12))
        entries[num] = (2, stream_num, i)
    raw = zlib.compress(head + data)
    entries[stream_num] = (1, len(buf), 0)
    buf.extend(b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
               % (stream_num, len(group), len(head), len(raw)) + raw + b"\nendstream\nendobj\n")
    stream_num += 1
    k += 100
entries[stream_num] = (1, len(buf), 0)
rows = b"".join(bytes([t]) + a.to_bytes(4, "big") + b.to_bytes(2, "big")
                for t, a, b in (entries[n] for n in range(stream_num + 1)))
z = zlib.compress(rows)
at = len(buf)
buf.extend(b"%d 0 obj\n<< /Type /XRef /W [1 4 2] /Size %d /Root 1 0 R /Filter /FlateDecode /Length %d >>\nstream\n"
           % (stream_num, stream_num + 1, len(z)) + z + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % at)
with open(out_path, "wb") as f:
    f.write(buf)
print(f"{out_path}: {len(buf) / 1e6:.1f} MB, {count} fields")
