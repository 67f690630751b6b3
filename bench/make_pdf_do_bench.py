#!/usr/bin/python3
"""Writes a large PDF form for run_pdf_do_bench.sh: the file of
make_pdf_bench.py (OBJECTS objects in FlateDecode object streams of 100,
listed by one cross-reference stream, a catalog, an /AcroForm and five text
fields among them, padded with random data to about MB megabytes), except
that every filler object is reachable from the catalog through index
objects of 1000 references each, as the objects of a real document are, so
a tool that rewrites the reachable objects has the whole file to write, and
the /AcroForm has a /DR with Helvetica so the new appearance is drawn.

Run: /usr/bin/python3 bench/make_pdf_do_bench.py OUT.pdf [MB [OBJECTS]]
(defaults 200 and 1000000). The output is not committed.
"""
import os
import sys
import zlib

out_path = sys.argv[1]
target = int(sys.argv[2]) * 1000 * 1000 if len(sys.argv) > 2 else 200 * 1000 * 1000
count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
per_stream = 100

# Objects 1..count: 1 catalog, 2 pages, 3 page, 4 AcroForm, 5..9 fields; the
# rest carry random bytes sized so the compressed file reaches the target.
pad = max(16, int(2 * target / count) - 80)  # hex of random bytes packs to about half
entries = {}  # number -> (type, field2, field3)
buf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
rand = os.urandom


FONT = 10
FIRST_INDEX = 11
per_index = 1000
filler_first = FIRST_INDEX + (count - FIRST_INDEX + per_index) // (per_index + 1) + 1
indexes = list(range(FIRST_INDEX, filler_first))


def body(n):
    if n == 1:
        return (b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Filler [%s] >>"
                % b" ".join(b"%d 0 R" % i for i in indexes))
    if n == FONT:
        return b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    if FIRST_INDEX <= n < filler_first:
        k = n - FIRST_INDEX
        first = filler_first + k * per_index
        return b"[%s]" % b" ".join(b"%d 0 R" % m for m in range(first, min(first + per_index, count + 1)))
    if n == 2:
        return b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    if n == 3:
        return b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>"
    if n == 4:
        return (b"<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) "
                b"/DR << /Font << /Helv %d 0 R >> >> >>" % FONT)
    if n <= 9:
        return (b"<< /FT /Tx /T (field%d) /V (value %d) /Type /Annot /Subtype /Widget "
                b"/Rect [10 %d 200 %d] /P 3 0 R >>" % (n, n, 20 * n, 20 * n + 15))
    return b"<< /Type /Filler /N %d /Data <%s> >>" % (n, rand(pad // 2).hex().encode())


stream_num = count + 1
n = 1
while n <= count:
    group = list(range(n, min(n + per_stream, count + 1)))
    head = b""
    data = b""
    for k, num in enumerate(group):
        head += b"%d %d " % (num, len(data))
        data += body(num) + b"\n"
        entries[num] = (2, stream_num, k)
    raw = zlib.compress(head + data, 6)
    entries[stream_num] = (1, len(buf), 0)
    buf += b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
        stream_num, len(group), len(head), len(raw))
    buf += raw + b"\nendstream\nendobj\n"
    stream_num += 1
    n += per_stream

xref_num = stream_num
entries[0] = (0, 0, 65535)
entries[xref_num] = (1, len(buf), 0)
rows = bytearray()
for num in range(0, xref_num + 1):
    t, f2, f3 = entries[num]
    rows += bytes([t]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
z = zlib.compress(bytes(rows), 6)
at = len(buf)
buf += (b"%d 0 obj\n<< /Type /XRef /W [1 4 2] /Size %d /Root 1 0 R /Filter /FlateDecode /Length %d >>\nstream\n"
        % (xref_num, xref_num + 1, len(z)))
buf += z + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % at
with open(out_path, "wb") as f:
    f.write(buf)
print(f"{out_path}: {len(buf) / 1e6:.1f} MB, {count} objects in {stream_num - count - 1} object streams")
