#!/usr/bin/python3
"""Writes the seeds of pdf_do_fuzz into fuzz/corpus/pdf_do_fuzz/: ops text, a
NUL byte and a PDF form, for the sample form and the pdf-lib and LibreOffice
fixtures (classic and object-stream files), with sets and clears of every
field kind, buttons by their /Opt texts and choices with UTF-16 options; and
two forms whose appearances need care: the LibreOffice form
with FirstName drawn in its font with /Widths of 0 at 0x80-0x9F, and a field
turned a quarter by its stored appearance's /Matrix.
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
    "buttons_opt": (os.path.join(fixtures, "buttons_opt.pdf"),
                    "set fruit Banana; set drinks Coffee; set agree 'I agree'; clear blank"),
    "lo_form_utf16_options": (os.path.join(fixtures, "lo_form.pdf"),
                              "set Colour Blue; set Topics maths; set Agree on; set Size 'small'"),
}
for name, (path, ops) in SEEDS.items():
    with open(path, "rb") as f:
        pdf = f.read()
    with open(os.path.join(out, name), "wb") as f:
        f.write(ops.encode() + b"\0" + pdf)


def turned_form():
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R] >>",
        b"<< /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (side) /V (Old) /F 4 /P 3 0 R "
        b"/Rect [20 20 40 180] /MK << /BC [0] >> /AP << /N 7 0 R >> >>",
    ]
    stream = b"/Tx BMC q BT 0 g /Helv 12 Tf 2 5.8 Td (Old) Tj ET Q EMC"
    pdf = bytearray(b"%PDF-1.7\n")
    offsets = []
    for k, body in enumerate(objs, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n%s\nendobj\n" % (k, body)
    offsets.append(len(pdf))
    pdf += b"7 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 160 20] /Matrix [0 1 -1 0 0 0] " \
           b"/Length %d >>\nstream\n%s\nendstream\nendobj\n" % (len(stream), stream)
    x = len(pdf)
    pdf += b"xref\n0 8\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    pdf += b"trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % x
    return bytes(pdf)


with open(os.path.join(fixtures, "lo_form.pdf"), "rb") as f:
    lo = f.read()
# Same length, so the cross-reference offsets still hold.
lo_f3 = lo.replace(b"/T(FirstName)\n/V <FEFF00470072006100630065>\n/DV <FEFF00470072006100630065>\n"
                   b"/DR<</Font 6 0 R>>\n/DA(0 0 0 rg /He 10 Tf)",
                   b"/T(FirstName)\n/V <FEFF00470072006100630065>\n/DV <FEFF00470072006100630065>\n"
                   b"/DR<</Font 6 0 R>>\n/DA(0 0 0 rg /F3 10 Tf)", 1)
assert lo_f3 != lo
for name, ops, pdf in (("lo_form_zero_widths", "set FirstName '5 \u20ac \u201cx\u201d'; set Colour Blue", lo_f3),
                       ("turned", "set side 'Ada Lovelace'", turned_form())):
    with open(os.path.join(out, name), "wb") as f:
        f.write(ops.encode() + b"\0" + pdf)
