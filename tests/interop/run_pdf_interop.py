#!/usr/bin/python3
"""Fills real PDF forms with quirepad and has real readers check them.

For every fixture (pdf-lib and LibreOffice forms, each as a classic file and
as an object-stream file, and a small Helvetica form written here whose
appearances quirepad draws itself) a set of every field kind and a clear of
them are saved with --out. Each output must pass `qpdf --check`; the input's
bytes must be its prefix (`cmp -n`); python3-pypdf, `qpdf --json` and
pdftk-java's dump_data_fields_utf8 must read the new values; and `pdftoppm`
renders the page before, after the set and after the clear, where the text
field's region must differ between all three, so an appearance that draws
nothing or still draws the old value fails. Two forms made here on top: the
LibreOffice form drawn in a font with /Widths of 0 (the appearance must go),
and a field turned by its stored appearance's /Matrix (the new value must
run along the field's height). Then buttons with export values in /Opt
(set takes the texts pdftk shows, and every check box reads on exactly
where pdftoppm draws it checked), LibreOffice's UTF-16 choice options under
/NeedAppearances (pdftoppm must draw the chosen option), and an Acrobat
Reader-style incremental save whose streams end on a sync flush.

Usage: run_pdf_interop.py QUIREPAD FIXTURE_DIR
Exit status 0 when every check passed, 1 when one failed, 77 when a reader
is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# fixture -> (ops of the set, expected values after it, ops of the clear,
# expected values after it, the text field whose region is compared).
# Expected values: text for text and choice fields, "on"/"off" for check
# boxes, the state name or "off" for radio groups; a pair holds the values
# either of which a reader may show (pdftk shows a radio state's /Opt text).
PDFLIB = (
    "set person.name 'Ada Lovelace'; set agree off; set size small; set colour blue; set pets dog; "
    "set note 'line one\nline two'",
    {"person.name": "Ada Lovelace", "agree": "off", "size": ("0", "small"), "colour": "blue", "pets": "dog",
     "note": "line one\nline two"},
    "clear person.name; clear agree; clear size; clear colour; clear pets; clear note",
    {"person.name": "", "agree": "off", "size": "off", "colour": "", "pets": "", "note": ""},
    "person.name",
)
LO = (
    "set FirstName 'Ada Lovelace'; set Comments 'a\nb'; set Agree off; set Size small; set Colour Blue; "
    "set Topics maths",
    {"FirstName": "Ada Lovelace", "Comments": "a\nb", "Agree": "off", "Size": "small", "Colour": "Blue",
     "Topics": "maths"},
    "clear FirstName; clear Comments; clear Agree; clear Size; clear Colour; clear Topics",
    {"FirstName": "", "Comments": "", "Agree": "off", "Size": "off", "Colour": "", "Topics": ""},
    "FirstName",
)
STD = (
    "set name 'Ada Lovelace'; set agree on; set colour Blue; set list Two",
    {"name": "Ada Lovelace", "agree": "on", "colour": "Blue", "list": "Two"},
    "clear name; clear agree; clear colour; clear list",
    {"name": "", "agree": "off", "colour": "", "list": ""},
    "name",
)
CASES = {
    "pdflib_classic.pdf": PDFLIB,
    "pdflib_objstm.pdf": PDFLIB,
    "lo_form.pdf": LO,
    "lo_form_objstm.pdf": LO,
    "std_classic.pdf": STD,
    "std_objstm.pdf": STD,
}

failures = []


def fail(what, why):
    failures.append(f"{what}: {why}")
    print(f"FAIL {what}: {why}")


def std_form(path):
    """A small form whose fields use a /DR Helvetica with WinAnsiEncoding."""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R 7 0 R 8 0 R 9 0 R] >>",
        b"<< /Fields [6 0 R 7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Old name) /F 4 /P 3 0 R "
        b"/Rect [20 150 220 170] /MK << /BC [0] >> /AP << /N 10 0 R >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /F 4 /P 3 0 R "
        b"/Rect [20 120 32 132] /AP << /N << /Yes 11 0 R /Off 12 0 R >> >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (colour) /V (Red) /F 4 /P 3 0 R "
        b"/Opt [(Red) (Green) (Blue)] /Rect [20 90 120 110] /MK << /BC [0] >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Ch /T (list) /F 4 /P 3 0 R /Opt [(One) (Two) (Three)] "
        b"/Rect [150 40 250 100] /MK << /BC [0] >> >>",
    ]
    streams = [
        b"/Tx BMC q BT 0 g /Helv 12 Tf 2 5.8 Td (Old name) Tj ET Q EMC",
        b"q 0 g 2 2 8 8 re f Q",
        b"q 0 G 0.5 0.5 11 11 re S Q",
    ]
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for k, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (k, body)
    for k, data in enumerate(streams, len(objs) + 1):
        offsets.append(len(out))
        box = b"/BBox [0 0 200 20]" if k == len(objs) + 1 else b"/BBox [0 0 12 12]"
        out += b"%d 0 obj\n<< /Type /XObject /Subtype /Form %s /Resources << /Font << /Helv 5 0 R >> >> " \
               b"/Length %d >>\nstream\n%s\nendstream\nendobj\n" % (k, box, len(data), data)
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, x)
    with open(path, "wb") as f:
        f.write(out)


def norm(value):
    return value.replace("\r\n", "\n").replace("\r", "\n")


def pypdf_values(path):
    import pypdf
    out = {}
    for name, field in pypdf.PdfReader(path).get_fields().items():
        v = field.get("/V")
        if field.get("/FT") == "/Btn":
            v = "off" if v in (None, "/Off") else str(v)[1:]
        elif isinstance(v, list):
            v = ", ".join(str(x) for x in v)
        out[name] = norm("" if v is None else str(v))
    return out


def matches(values, expected, reader, what):
    for name, want in expected.items():
        got = values.get(name)
        if got is None:
            fail(what, f"{reader} has no field {name}")
        elif want in ("on", "off"):
            if want == "on" and got in ("", "off", "Off"):
                fail(what, f"{reader} reads {name} as {got!r}, not on")
            elif want == "off" and got not in ("", "off", "Off"):
                fail(what, f"{reader} reads {name} as {got!r}, not off")
        elif norm(got) not in (want if isinstance(want, tuple) else (want,)):
            fail(what, f"{reader} reads {name} as {got!r}, not {want!r}")


def qpdf_values(path):
    r = subprocess.run(["qpdf", "--json", "--json-key=acroform", path], capture_output=True, text=True)
    out = {}
    for f in json.loads(r.stdout)["acroform"]["fields"]:
        v = f.get("value")
        if isinstance(v, str) and v.startswith("u:"):
            v = v[2:]
        elif isinstance(v, str) and v.startswith("/"):
            v = v[1:]
        elif v is None:
            v = ""
        out[f["fullname"]] = norm(str(v))
    return out


def pdftk_values(path):
    r = subprocess.run(["pdftk", path, "dump_data_fields_utf8"], capture_output=True, text=True)
    out, name, continued = {}, None, False
    for line in r.stdout.splitlines():
        if line.startswith("FieldName: "):
            name = line[len("FieldName: "):]
            out[name] = ""
        elif line.startswith("FieldValue: ") and name is not None:
            out[name] = line[len("FieldValue: "):]
            continued = True
            continue
        elif not line.startswith("Field") and line != "---" and name is not None and continued:
            out[name] += "\n" + line  # a multiline value goes on over the next lines
            continue
        continued = False
    return out


def render(path, base):
    subprocess.run(["pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", path, base],
                   check=True, capture_output=True)
    pgm = [f for f in os.listdir(os.path.dirname(base)) if f.startswith(os.path.basename(base) + "-")][0]
    with open(os.path.join(os.path.dirname(base), pgm), "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return w, h, parts[4]


def region(image, rect, page_height):
    w, h, pixels = image
    x1, y1, x2, y2 = [float(v) for v in rect]
    left, right = int(min(x1, x2)) + 2, int(max(x1, x2)) - 2
    top, bottom = int(page_height - max(y1, y2)) + 2, int(page_height - min(y1, y2)) - 2
    return b"".join(pixels[row * w + left:row * w + right] for row in range(max(top, 0), min(bottom, h)))


def field_rect(path, name):
    import pypdf
    reader = pypdf.PdfReader(path)
    page = reader.pages[0]
    for annot in page.get("/Annots", []):
        a = annot.get_object()
        full = a.get("/T")
        parent = a.get("/Parent")
        while parent is not None:
            p = parent.get_object()
            full = f"{p.get('/T')}.{full}" if full else p.get("/T")
            parent = p.get("/Parent")
        if full == name:
            return a["/Rect"], float(page.mediabox.height)
    return None, None


def widget_of(path, name):
    import pypdf
    for annot in pypdf.PdfReader(path).pages[0].get("/Annots", []):
        a = annot.get_object()
        if a.get("/T") == name:
            return a
    return None


def zero_width_case(quirepad, fixtures, tmp):
    """LibreOffice's fonts have /Widths of 0 at 0x80-0x9F (euro sign, curly
    quotes, dashes). The LibreOffice form with FirstName drawn in its F3
    (DejaVuSans, WinAnsi, not embedded) must lose the stored appearance for
    such a value instead of getting one that stacks the characters; a value
    the font has widths for still gets one."""
    what = "lo_form.pdf in F3"
    before = len(failures)
    with open(os.path.join(fixtures, "lo_form.pdf"), "rb") as f:
        data = f.read()
    old = b"/T(FirstName)\n/V <FEFF00470072006100630065>\n/DV <FEFF00470072006100630065>\n/DR<</Font 6 0 R>>\n" \
          b"/DA(0 0 0 rg /He 10 Tf)"
    if data.count(old) != 1:
        fail(what, "the FirstName widget of lo_form.pdf is not where this case expects it")
        return
    # Same length, so the cross-reference offsets still hold.
    src = os.path.join(tmp, "lo_form_f3.pdf")
    with open(src, "wb") as f:
        f.write(data.replace(old, old.replace(b"/He 10 Tf", b"/F3 10 Tf")))
    import pypdf
    fonts = pypdf.PdfReader(src).trailer["/Root"]["/AcroForm"]["/DR"]["/Font"]
    f3 = fonts["/F3"].get_object()
    widths = list(f3["/Widths"])
    if f3["/FirstChar"] != 32 or any(widths[c - 32] != 0 for c in range(0x80, 0xA0)):
        fail(what, "F3's /Widths no longer hold 0 for 0x80-0x9F")
    for value, drawn in (("Grace Hopper", True), ("5 \u20ac \u2013 \u201cx\u201d", False)):
        out = os.path.join(tmp, "lo_form_f3_set.pdf")
        r = subprocess.run([quirepad, "do", src, f"set FirstName '{value}'", "--out", out],
                           capture_output=True, text=True)
        if r.returncode != 0:
            fail(what, f"quirepad failed: {r.stdout}{r.stderr}")
            continue
        if subprocess.run(["qpdf", "--check", out], capture_output=True).returncode != 0:
            fail(what, f"qpdf --check fails after setting {value!r}")
        matches(pypdf_values(out), {"FirstName": value}, "pypdf", what)
        reader = pypdf.PdfReader(out)
        if reader.trailer["/Root"]["/AcroForm"].get("/NeedAppearances") != True:  # noqa: E712 (a BooleanObject)
            fail(what, f"/NeedAppearances is not true after setting {value!r}")
        widget = widget_of(out, "FirstName")
        if widget is None:
            fail(what, "no FirstName widget")
        elif ("/AP" in widget) != drawn:
            fail(what, f"setting {value!r} {'dropped' if drawn else 'kept'} the appearance")
    if len(failures) == before:
        print(f"ok {what}")


def write_pdf(path, objs, streams):
    """A classic PDF of the given object bodies, then the (dictionary, data)
    streams numbered after them."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for k, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (k, body)
    for k, (d, data) in enumerate(streams, len(objs) + 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n<< %s /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (k, d, len(data), data)
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, x)
    with open(path, "wb") as f:
        f.write(out)


def turned_case(quirepad, tmp):
    """A tall, narrow text field whose stored appearance is turned a quarter
    by its /Matrix, with no /MK /R: the new value must run along the field's
    height as the old one did, not squeezed across its width."""
    what = "turned appearance"
    before = len(failures)
    src = os.path.join(tmp, "turned.pdf")
    write_pdf(src, [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [6 0 R] >>",
        b"<< /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (side) /V (Old) /F 4 /P 3 0 R "
        b"/Rect [20 20 40 180] /AP << /N 7 0 R >> >>",
    ], [(b"/Type /XObject /Subtype /Form /BBox [0 0 160 20] /Matrix [0 1 -1 0 0 0] "
         b"/Resources << /Font << /Helv 5 0 R >> >>",
         b"/Tx BMC q BT 0 g /Helv 12 Tf 2 5.8 Td (Old) Tj ET Q EMC")])
    out = os.path.join(tmp, "turned_set.pdf")
    value = "WWWWWWWWWWWW"
    r = subprocess.run([quirepad, "do", src, f"set side {value}", "--out", out], capture_output=True, text=True)
    if r.returncode != 0:
        fail(what, f"quirepad failed: {r.stdout}{r.stderr}")
        return
    if subprocess.run(["qpdf", "--check", out], capture_output=True).returncode != 0:
        fail(what, "qpdf --check fails")
    matches(pypdf_values(out), {"side": value}, "pypdf", what)
    w, h, pixels = render(out, os.path.join(tmp, "turned_r"))
    # Page rows 20..180 from the top hold the field; columns 20..40.
    inked = [row for row in range(h - 180, h - 20) if any(p < 128 for p in pixels[row * w + 20:row * w + 40])]
    if not inked or inked[-1] - inked[0] < 80:
        span = inked[-1] - inked[0] if inked else 0
        fail(what, f"pdftoppm shows the value over {span} of the field's 160 rows, not along its height")
    if len(failures) == before:
        print(f"ok {what}")


def see_lines(quirepad, path):
    r = subprocess.run([quirepad, "see", path, "--full"], capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr
    return r.stdout.splitlines()[1:], None


def widget_rects(path, name):
    """The /Rect of every widget of the field on page 1."""
    import pypdf
    rects = []
    for annot in pypdf.PdfReader(path).pages[0].get("/Annots", []):
        a = annot.get_object()
        node, parts = a, []
        while node is not None:
            if "/T" in node:
                parts.insert(0, str(node["/T"]))
            parent = node.get("/Parent")
            node = parent.get_object() if parent is not None else None
        if ".".join(parts) == name:
            rects.append(a["/Rect"])
    return rects


def run_do(quirepad, src, ops, out, what):
    r = subprocess.run([quirepad, "do", src, ops, "--out", out], capture_output=True, text=True)
    if r.returncode != 0:
        fail(what, f"quirepad failed on {ops!r}: {r.stdout}{r.stderr}")
        return False
    if subprocess.run(["qpdf", "--check", out], capture_output=True).returncode != 0:
        fail(what, f"qpdf --check fails after {ops!r}")
    return True


def boxes_as_drawn(quirepad, src, boxes, paths, tmp, what):
    """Each check box reads on in quirepad's see exactly where pdftoppm draws
    its widgets otherwise than with the box cleared, in src and in each path."""
    import pypdf
    stem = os.path.splitext(os.path.basename(src))[0]
    cleared = os.path.join(tmp, f"{stem}_boxes_cleared.pdf")
    if not run_do(quirepad, src, "; ".join(f"clear {b}" for b in boxes), cleared, what):
        return
    off = render(cleared, os.path.join(tmp, f"{stem}_boxes_cleared_r"))
    page_height = float(pypdf.PdfReader(src).pages[0].mediabox.height)
    for k, path in enumerate([src, *paths]):
        image = render(path, os.path.join(tmp, f"{stem}_boxes_{k}_r"))
        seen, err = see_lines(quirepad, path)
        if seen is None:
            fail(what, f"see of {os.path.basename(path)} failed: {err}")
            continue
        for box in boxes:
            line = next((x for x in seen if x.split()[2:3] == [box]), "")
            drawn = any(region(image, r, page_height) != region(off, r, page_height)
                        for r in widget_rects(path, box))
            if (line.split()[3:4] == ["on"]) != drawn:
                fail(what, f"{os.path.basename(path)}: quirepad reads {line!r}, but pdftoppm draws {box} "
                           f"{'checked' if drawn else 'unchecked'}")


def buttons_case(quirepad, fixtures, tmp):
    """pdf-lib's radio group and check boxes whose export values are in /Opt
    (states 0, 1, ...): quirepad lists and takes the texts pdftk shows, and
    writes the state they stand for. Beside them a check box whose /V is the
    empty name, and LibreOffice's check box whose /V /Yes stands beside the
    state /yes: each reads as pdftoppm draws it."""
    what = "buttons_opt.pdf"
    before = len(failures)
    src = os.path.join(fixtures, "buttons_opt.pdf")
    lines, err = see_lines(quirepad, src)
    if lines is None:
        fail(what, f"see failed: {err}")
        return
    for want in ('f1 radio fruit "Apple" [Apple|Banana|Cherry|Date]', "f2 check drinks off [Tea|Coffee]",
                 "f3 check agree off [I agree]"):
        if want not in lines:
            fail(what, f"see does not list {want!r}: {lines}")
    filled = os.path.join(tmp, "buttons_set.pdf")
    paths = []
    if run_do(quirepad, src, "set fruit Banana; set drinks Coffee; set agree 'I agree'; set blank on", filled, what):
        matches(pdftk_values(filled), {"fruit": "Banana", "drinks": "Coffee", "agree": "I agree"}, "pdftk", what)
        matches(pypdf_values(filled), {"fruit": "1", "drinks": "1", "agree": "0", "blank": "On"}, "pypdf", what)
        paths.append(filled)
    boxes_as_drawn(quirepad, src, ("drinks", "agree", "blank"), paths, tmp, what)
    boxes_as_drawn(quirepad, os.path.join(fixtures, "lo_form.pdf"), ("Agree",), [], tmp, what)
    if len(failures) == before:
        print(f"ok {what}")


def utf16_choice_case(quirepad, fixtures, tmp):
    """LibreOffice writes /Opt in UTF-16 and sets /NeedAppearances, so poppler
    draws a choice field from its /V matched byte for byte to the options:
    the combo box and the list box must show the chosen option, a different
    picture for each choice and none like the cleared field."""
    what = "lo_form.pdf choices"
    before = len(failures)
    src = os.path.join(fixtures, "lo_form.pdf")
    images = {}
    for stem, ops in (("red", "set Colour Red; set Topics maths"), ("blue", "set Colour Blue; set Topics engines"),
                      ("none", "clear Colour; clear Topics")):
        out = os.path.join(tmp, f"lo_choice_{stem}.pdf")
        if not run_do(quirepad, src, ops, out, what):
            return
        images[stem] = render(out, os.path.join(tmp, f"lo_choice_{stem}_r"))
    matches(pdftk_values(os.path.join(tmp, "lo_choice_blue.pdf")), {"Colour": "Blue", "Topics": "engines"},
            "pdftk", what)
    for field in ("Colour", "Topics"):
        rect, page_height = field_rect(src, field)
        if rect is None:
            fail(what, f"no widget of {field} on page 1")
            continue
        red, blue, none = (region(images[k], rect, page_height) for k in ("red", "blue", "none"))
        if red == blue:
            fail(what, f"pdftoppm draws {field} the same for both choices")
        if none in (red, blue):
            fail(what, f"pdftoppm draws a chosen {field} as the cleared one")
    if len(failures) == before:
        print(f"ok {what}")


def sync_flush_case(quirepad, fixtures, tmp):
    """Acrobat Reader's incremental save: the changed field in a new object
    stream, listed by a new cross-reference stream, both ending on a sync
    flush without a final block. qpdf warns; pypdf, pdftk and quirepad read
    the saved value, and quirepad fills the field over it."""
    import io
    import zlib
    import pypdf
    from pypdf.generic import NameObject, TextStringObject
    what = "Acrobat-style update"
    before = len(failures)
    base = os.path.join(fixtures, "pdflib_objstm.pdf")
    with open(base, "rb") as f:
        data = f.read()
    reader = pypdf.PdfReader(base)
    ref = reader.get_fields()["person.name"].indirect_reference
    field = ref.get_object()
    field[NameObject("/V")] = TextStringObject("Saved by Reader")
    text = io.BytesIO()
    field.write_to_stream(text, None)

    def sync_flushed(raw):
        z = zlib.compressobj(6)
        return z.compress(raw) + z.flush(zlib.Z_SYNC_FLUSH)

    prev = int(data[data.rindex(b"startxref") + 9:].split()[0])
    size = int(re.search(rb"/Size\s*(\d+)", data[prev:]).group(1))
    objstm, xref = size, size + 1
    head = b"%d 0 " % ref.idnum
    stm = sync_flushed(head + text.getvalue())
    out = bytearray(data)
    stm_at = len(out)
    out += b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
        objstm, len(head), len(stm)) + stm + b"\nendstream\nendobj\n"
    xref_at = len(out)
    # /W [1 4 2]: the field in the object stream, then the two new objects.
    rows = b"\x02" + objstm.to_bytes(4, "big") + b"\x00\x00"
    rows += b"\x01" + stm_at.to_bytes(4, "big") + b"\x00\x00" + b"\x01" + xref_at.to_bytes(4, "big") + b"\x00\x00"
    xs = sync_flushed(rows)
    root = reader.trailer["/Root"].indirect_reference
    out += b"%d 0 obj\n<< /Type /XRef /W [1 4 2] /Index [%d 1 %d 2] /Size %d /Root %d %d R /Prev %d " \
           b"/Filter /FlateDecode /Length %d >>\nstream\n" % (
               xref, ref.idnum, objstm, xref + 1, root.idnum, root.generation, prev, len(xs)) + xs
    out += b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref_at
    src = os.path.join(tmp, "acrobat_saved.pdf")
    with open(src, "wb") as f:
        f.write(out)
    if subprocess.run(["qpdf", "--check", src], capture_output=True).returncode == 2:
        fail(what, "qpdf finds errors, not just warnings, in the saved form")
    saved = {"person.name": "Saved by Reader"}
    matches(pypdf_values(src), saved, "pypdf", what)
    matches(pdftk_values(src), saved, "pdftk", what)
    lines, err = see_lines(quirepad, src)
    if lines is None or 'f1 text person.name "Saved by Reader"' not in lines:
        fail(what, f"quirepad see reads {lines or err!r}")
    filled = os.path.join(tmp, "acrobat_filled.pdf")
    r = subprocess.run([quirepad, "do", src, "set person.name Ada", "--out", filled], capture_output=True, text=True)
    if r.returncode != 0:
        fail(what, f"quirepad failed: {r.stdout}{r.stderr}")
    else:
        matches(pypdf_values(filled), {"person.name": "Ada"}, "pypdf", what)
        matches(pdftk_values(filled), {"person.name": "Ada"}, "pdftk", what)
    if len(failures) == before:
        print(f"ok {what}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    quirepad, fixtures = sys.argv[1], sys.argv[2]
    for tool in ("qpdf", "pdftk", "pdftoppm", "cmp"):
        if not shutil.which(tool):
            print(f"{tool} is not installed; skipping")
            return 77
    try:
        import pypdf  # noqa: F401
    except ImportError:
        print("python3-pypdf is not installed; skipping")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        std_form(os.path.join(tmp, "std_classic.pdf"))
        subprocess.run(["qpdf", "--object-streams=generate", os.path.join(tmp, "std_classic.pdf"),
                        os.path.join(tmp, "std_objstm.pdf")], check=True)
        for fixture, (set_ops, set_values, clear_ops, clear_values, text_field) in CASES.items():
            src = os.path.join(tmp if fixture.startswith("std_") else fixtures, fixture)
            stem = os.path.splitext(fixture)[0]
            images = {"orig": render(src, os.path.join(tmp, stem + "_orig"))}
            rect, page_height = field_rect(src, text_field)
            for kind, ops, expected in (("set", set_ops, set_values), ("clear", clear_ops, clear_values)):
                what = f"{fixture} {kind}"
                out = os.path.join(tmp, f"{stem}_{kind}.pdf")
                r = subprocess.run([quirepad, "do", src, ops, "--out", out], capture_output=True, text=True)
                if r.returncode != 0:
                    fail(what, f"quirepad failed: {r.stdout}{r.stderr}")
                    continue
                if f"saved {os.path.basename(out)}" not in r.stdout:
                    fail(what, f"no saved line in {r.stdout!r}")
                check = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True)
                if check.returncode != 0:
                    fail(what, f"qpdf --check: {check.stdout}{check.stderr}")
                size = os.path.getsize(src)
                if subprocess.run(["cmp", "-n", str(size), src, out], capture_output=True).returncode != 0:
                    fail(what, "the original bytes are not a prefix of the output")
                matches(pypdf_values(out), expected, "pypdf", what)
                matches(qpdf_values(out), expected, "qpdf --json", what)
                matches(pdftk_values(out), expected, "pdftk", what)
                images[kind] = render(out, os.path.join(tmp, f"{stem}_{kind}_r"))
            if rect is None:
                fail(fixture, f"no widget of {text_field} on page 1")
                continue
            if "set" in images and "clear" in images:
                before, after, cleared = (region(images[k], rect, page_height) for k in ("orig", "set", "clear"))
                if after == before:
                    fail(fixture, f"the rendered {text_field} did not change with the set")
                if after == cleared:
                    fail(fixture, f"the rendered {text_field} shows nothing after the set")
                if cleared == before:
                    fail(fixture, f"the rendered {text_field} still shows the old value after the clear")
            print(f"ok {fixture}")
        zero_width_case(quirepad, fixtures, tmp)
        turned_case(quirepad, tmp)
        buttons_case(quirepad, fixtures, tmp)
        utf16_choice_case(quirepad, fixtures, tmp)
        sync_flush_case(quirepad, fixtures, tmp)
    return 1 if failures else 0


sys.exit(main())
