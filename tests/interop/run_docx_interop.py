#!/usr/bin/python3
"""Edits real Word documents with quirepad and has real readers check them.

For every fixture and every kind of edit the saved file must pass `unzip -t`;
every entry whose bytes changed must be word/document.xml and pass
`xmllint --noout`; every other entry must keep its CRC-32, its compressed
size and its compressed bytes; python-docx must open it and read the new text
(and not the removed text); LibreOffice must convert it to text showing the
same. For the edits of LINE_CASES, LibreOffice's line of the edited paragraph
must be exactly the text the reply's change line gives. All files go
through one LibreOffice call.

Usage: run_docx_interop.py QUIREPAD FIXTURE_DIR
Exit status 0 when every check passed, 1 when one failed, 77 when a reader
is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from interop_common import (check_package as check_entries, check_refused, check_texts, fail, failures, missing_tool,
                             rewrite_entries, run_do, soffice)

FIXTURES = ["interop_py.docx", "interop_lo.docx"]

# (name, ops, texts that must be there, texts that must be gone, checks of
# the python-docx document)
CASES = [
    ("replace", "replace p3 'Replaced beta'", ["Replaced beta"], ["Beta paragraph"], []),
    ("set_cell", "set t1.r2.c2 'Ninety five'", ["Ninety five"], ["SouthValue"], []),
    ("sub", "sub * 'Q3' 'Q4'", ["Alpha paragraph with Q4 figures", "Q4 sales"], ["Q3"], []),
    ("insert_before", "insert before p3 'Inserted before beta'", ["Inserted before beta", "Beta paragraph"], [],
     [("order", "Inserted before beta", "Beta paragraph")]),
    ("insert_after", "insert after t1 'Inserted after table'", ["Inserted after table", "Closing words"], [],
     [("order", "Inserted after table", "Closing words")]),
    ("delete", "delete p4", ["Beta paragraph", "Closing words"], ["Gamma paragraph"], []),
    ("delete_table", "delete t1", ["Gamma paragraph", "Closing words"], ["North", "SouthValue"], []),
    ("style", "style p3 h1", ["Beta paragraph"], [], [("style", "Beta paragraph", "Heading 1")]),
    ("batch",
     "replace p1 'New heading'; set t1.r1.c1 'East'; sub * 'Q3' 'Q4'; insert before p2 'Intro line'; "
     "delete p4; style p3 h1",
     ["New heading", "East", "Q4 sales", "Intro line", "Beta paragraph"],
     ["Interop heading", "Gamma paragraph", "North", "Q3"],
     [("order", "Intro line", "Alpha paragraph"), ("style", "Beta paragraph", "Heading 1")]),
]

# Cases of one fixture each: (fixture, then as in CASES).
ONE_FIXTURE_CASES = [
    # Elements in a default namespace: the style's val must still be an
    # attribute of the main namespace for readers to see it.
    ("interop_default_ns.docx", "style", "style p1 h1", ["Default namespace heading"], [],
     [("style", "Default namespace heading", "Heading 1")]),
    # Cells and rows in content controls are the cells and rows a reader
    # shows, and refs count them. python-docx's tables skip them, so only
    # LibreOffice checks the texts.
    ("interop_sdt_cells.docx", "set_cells", "set t1.r1.c3 'Changed third'; set t1.r2.c2 'Changed mid'",
     ["Changed third", "Wrapped", "Changed mid", "SouthEnd"], ["Third", "SouthMid"], [("texts_by_libreoffice",)]),
]

# Edits whose reply line must read what LibreOffice shows of the edited
# paragraph: (fixtures, name, ops, the paragraph's 1-based number among the
# lines of LibreOffice's text, texts that must be gone).
FIELD_FIXTURES = ["interop_fields_py.docx", "interop_fields_lo.docx"]
LINE_CASES = [
    (FIELD_FIXTURES, "replace_page", "replace p1 'Title'", 1, ["Page"]),
    (FIELD_FIXTURES, "replace_date", "replace p2 'Updated'", 2, ["Dated", "12/26/26", "here"]),
    (FIELD_FIXTURES, "set_empty", "set p2 ''", 2, ["Dated", "12/26/26"]),
]


# Shapes of real files made from interop_py.docx, each with the text of one
# paragraph written as the file's writer wrote it.
TITLE_CONTROL = (
    '<w:sdt><w:sdtPr><w:alias w:val="Title"/><w:id w:val="-1"/>'
    '<w:dataBinding w:prefixMappings="xmlns:ns0=\'http://purl.org/dc/elements/1.1/\' '
    'xmlns:ns1=\'http://schemas.openxmlformats.org/package/2006/metadata/core-properties\' " '
    'w:xpath="/ns1:coreProperties[1]/ns0:title[1]" w:storeItemID="{6C3C8BC8-F283-45AE-878A-BAB7291924A1}"/>'
    '<w:text/></w:sdtPr><w:sdtContent><w:r><w:t>%s</w:t></w:r></w:sdtContent></w:sdt>')


def with_beta(original, target, beta, title=None):
    """The fixture with the run of "Beta paragraph" replaced by `beta` (raw
    markup) and, when given, the core properties' title set."""
    def change(name, data):
        if name == "word/document.xml":
            data = data.replace(b"<w:r><w:t>Beta paragraph</w:t></w:r>", beta)
        elif name == "docProps/core.xml" and title is not None:
            data = data.replace(b"<dc:title/>", b"<dc:title>" + title + b"</dc:title>")
        return data
    rewrite_entries(original, target, change)


def shaped_cases(exe, fixtures, work, edited):
    """Line ends as Word's and other writers' bytes hold them, entities a DTD
    would have to define, content controls bound to the document's
    properties, and entry names two readers can tell apart."""
    original = os.path.join(fixtures, "interop_py.docx")

    # CR LF in a run's bytes is LF to readers; the edited run writes LF.
    target = os.path.join(work, "shaped_crlf.docx")
    with_beta(original, target, b"<w:r><w:t>Beta paragraph\r\nsecond line today</w:t></w:r>")
    r = run_do(exe, "crlf sub", target, "sub p3 'today' 'now'")
    if r is not None:
        want = "Beta paragraph\nsecond line now"
        if reply_text(r.stdout, "p3") != want:
            fail("crlf sub", f"the reply says {r.stdout!r}, not {want!r}")
        check_package("crlf sub", original, target, work)
        with zipfile.ZipFile(target) as z:
            if b"&#13;" in z.read("word/document.xml"):
                fail("crlf sub", "the edited run holds a CR that no reader saw before")
        check_python_docx("crlf sub", target, [want], ["today", "\r"], [])
        edited.append(("crlf sub", target, ["second line now"], ["today"], None))

    # A title control bound to the core properties: LibreOffice shows the
    # title, whatever text the control holds, so an edit of it is refused.
    shown = os.path.join(work, "shaped_bound_other.docx")
    with_beta(original, shown, TITLE_CONTROL.encode() % b"Text in the control", b"Bound title")
    edited.append(("bound control shows the title", shown, ["Bound title"], ["Text in the control"], None))
    # The control inside the paragraph (as Word puts a title on a cover
    # page), and around it.
    inline = os.path.join(work, "shaped_bound.docx")
    with_beta(original, inline, TITLE_CONTROL.encode() % b"Bound title", b"Bound title")
    block = os.path.join(work, "shaped_bound_block.docx")
    with_beta(original, block, b"<w:r><w:t>Beta paragraph</w:t></w:r></w:p>" +
              (TITLE_CONTROL.replace("<w:r><w:t>%s</w:t></w:r>", "<w:p><w:r><w:t>%s</w:t></w:r></w:p>").encode()
               % b"Bound title") + b"<w:p><w:r><w:t>After the control</w:t></w:r>", b"Bound title")
    binding = "a content control bound to /ns1:coreProperties[1]/ns0:title[1]"
    for target, ops_list, message in (
            (inline, ("replace p3 'New title'", "sub p3 'Bound' 'New'"), "p3 holds " + binding),
            (block, ("replace p4 'New title'", "sub * 'Bound' 'New'", "delete p4", "insert after p4 'x'"),
             "p4 lies in " + binding)):
        with open(target, "rb") as f:
            before = f.read()
        for ops in ops_list:
            r = subprocess.run([exe, "do", target, ops], capture_output=True, text=True)
            if r.returncode != 1 or message not in r.stderr:
                fail(f"bound control {ops}", f"not refused ({r.returncode}): {r.stdout}{r.stderr}")
        with open(target, "rb") as f:
            if f.read() != before:
                fail("bound control", "a refused op changed the file")
        edited.append(("bound control", target, ["Bound title"], [], None))

    # An entity no DTD defines, and an internal subset: python-docx refuses
    # such a part, and so does quirepad, by the part's name.
    for name, prolog, text, reason in (
            ("entity", b"", b"Beta &bogus; &quot;q&quot;", "undefined entity reference `&bogus;`"),
            ("doctype", b'<!DOCTYPE w:document [<!ENTITY co "Company">]>', b"Beta &co;",
             "document type declarations are not allowed")):
        target = os.path.join(work, f"shaped_{name}.docx")

        def change(entry, data, prolog=prolog, text=text):
            if entry == "word/document.xml":
                data = data.replace(b"?>", b"?>" + prolog, 1).replace(b">Beta paragraph<", b">" + text + b"<")
            return data
        rewrite_entries(original, target, change)
        check_refused(exe, name, target, "sub p3 'Beta' 'Gamma'", "word/document.xml is not well-formed: ", reason)
        if name == "entity":
            try:
                import docx
                docx.Document(target)
                fail(name, "python-docx opened a part with an undefined entity")
            except Exception:
                pass

    # word/document.xml stored twice, once as /word/document.xml: refused as
    # a duplicate entry would be.
    target = os.path.join(work, "shaped_dup.docx")
    with zipfile.ZipFile(original) as z:
        other = z.read("word/document.xml").replace(b"Beta paragraph", b"Other copy")
    rewrite_entries(original, target, lambda name, data: data, [("/word/document.xml", other)])
    check_refused(exe, "dup entry", target, "replace p3 'x'",
                  "duplicate file name /word/document.xml (also stored as word/document.xml)")


# What sub * leaves where it does not edit: (fixture, name, ops, the note the
# reply must hold, the word, how many times python-docx must still find it
# in headers, footers, nested tables and text boxes, and nowhere else).
LEFT_CASES = [
    ("interop_places.docx", "star", "sub * 'costs' 'expenses'",
     "\u00b7 4 more in a nested table, a header, a footer and a text box, not changed", "costs", 4),
]


def left_counts(path, word):
    """How often python-docx finds the word where sub * edits (body
    paragraphs and the paragraphs of body tables' cells) and elsewhere
    (headers, footers, nested tables, text boxes; of an alternative the
    chosen content only)."""
    import docx
    from docx.oxml.ns import qn
    d = docx.Document(path)
    edited = sum(p.text.count(word) for p in d.paragraphs)
    left = 0
    seen_parts = set()

    def nested(tables):
        n = 0
        for t in tables:
            for row in t.rows:
                for cell in row.cells:
                    n += sum(p.text.count(word) for p in cell.paragraphs) + nested(cell.tables)
        return n

    for t in d.tables:
        for row in t.rows:
            for cell in row.cells:
                edited += sum(p.text.count(word) for p in cell.paragraphs)
                left += nested(cell.tables)
    for section in d.sections:
        for part in (section.header, section.footer, section.first_page_header, section.first_page_footer,
                     section.even_page_header, section.even_page_footer):
            if part.is_linked_to_previous or id(part.part) in seen_parts:
                continue
            seen_parts.add(id(part.part))
            left += sum(p.text.count(word) for p in part.paragraphs)
    for box in d.element.body.iter(qn("w:txbxContent")):
        if any(a.tag.endswith("}Fallback") for a in box.iterancestors()):
            continue
        for p in box.iter(qn("w:p")):
            left += "".join(t.text or "" for t in p.iter(qn("w:t"))).count(word)
    return edited, left


def check_package(what, original, edited, work):
    check_entries(what, original, edited, work, lambda name: name == "word/document.xml")


def docx_texts(path):
    import docx
    d = docx.Document(path)
    texts = [p.text for p in d.paragraphs]
    # A paragraph without pStyle has the default style, which a document
    # need not name (LibreOffice's marks none as default): then None.
    styles = {p.text: (p.style.name if p.style is not None else None) for p in d.paragraphs}
    for t in d.tables:
        for row in t.rows:
            for cell in row.cells:
                texts.append(cell.text)
    return texts, styles, [p.text for p in d.paragraphs]


def check_python_docx(what, path, present, absent, checks):
    try:
        texts, styles, order = docx_texts(path)
    except Exception as e:  # any failure to open is the finding
        fail(what, f"python-docx can't open it: {e}")
        return
    if ("texts_by_libreoffice",) in checks:
        return
    joined = "\n".join(texts)
    check_texts(what, joined, present, absent, "python-docx", "read")
    for kind, a, b in checks:
        if kind == "order":
            ia = next((i for i, p in enumerate(order) if p.startswith(a)), None)
            ib = next((i for i, p in enumerate(order) if p.startswith(b)), None)
            if ia is None or ib is None or ia + 1 != ib:
                fail(what, f"python-docx: {a!r} is not right before {b!r}: {order}")
        elif kind == "style":
            if styles.get(a) != b:
                fail(what, f"python-docx: {a!r} has style {styles.get(a)!r}, not {b!r}")


def reply_text(stdout, label):
    """The text of the reply's "~ {label} ..." line, its quoting undone."""
    for line in stdout.splitlines():
        head = f"~ {label} "
        if line.startswith(head):
            quoted = line[len(head):]
            if len(quoted) >= 2 and quoted[0] == quoted[-1] == '"':
                out, escaped = [], False
                for ch in quoted[1:-1]:
                    if escaped:
                        out.append({"t": "\t", "n": "\n"}.get(ch, ch))
                        escaped = False
                    elif ch == "\\":
                        escaped = True
                    else:
                        out.append(ch)
                return "".join(out)
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, fixtures = sys.argv[1], sys.argv[2]
    if missing_tool(("soffice", "unzip", "xmllint")):
        return 77
    try:
        import docx  # noqa: F401
    except ImportError:
        print("skipped: python3-docx is not installed (bash .ci/deps installs it)")
        return 77

    with tempfile.TemporaryDirectory(prefix="quirepad-interop-") as work:
        edited = []
        jobs = [(fixture, case) for fixture in FIXTURES for case in CASES]
        jobs += [(fixture, case) for fixture, *case in ONE_FIXTURE_CASES]
        for fixture, (name, ops, present, absent, checks) in jobs:
            original = os.path.join(fixtures, fixture)
            what = f"{fixture} {name}"
            target = os.path.join(work, f"{os.path.splitext(fixture)[0]}_{name}.docx")
            shutil.copyfile(original, target)
            if run_do(exe, what, target, ops) is None:
                continue
            check_package(what, original, target, work)
            check_python_docx(what, target, present, absent, checks)
            edited.append((what, target, present, absent, None))
        # The archive's comment is bytes of the file that no edit touches:
        # the saved file ends with it, and the readers still take the file.
        what = "interop_py.docx with an archive comment"
        original = os.path.join(work, "commented.docx")
        shutil.copyfile(os.path.join(fixtures, "interop_py.docx"), original)
        comment = b"kept by the rebuild: \x00\xff"
        with zipfile.ZipFile(original, "a") as z:
            z.comment = comment
        target = os.path.join(work, "commented_replace.docx")
        shutil.copyfile(original, target)
        if run_do(exe, what, target, "replace p3 'Replaced beta'") is not None:
            check_package(what, original, target, work)
            with zipfile.ZipFile(target) as z:
                if z.comment != comment:
                    fail(what, f"archive comment {z.comment!r}, was {comment!r}")
            check_python_docx(what, target, ["Replaced beta"], ["Beta paragraph"], [])
            edited.append((what, target, ["Replaced beta"], ["Beta paragraph"], None))
        for fixtures_of_case, name, ops, number, absent in LINE_CASES:
            for fixture in fixtures_of_case:
                what = f"{fixture} {name}"
                original = os.path.join(fixtures, fixture)
                target = os.path.join(work, f"{os.path.splitext(fixture)[0]}_{name}.docx")
                shutil.copyfile(original, target)
                r = run_do(exe, what, target, ops)
                if r is None:
                    continue
                said = reply_text(r.stdout, f"p{number}")
                if said is None:
                    fail(what, f"no change line for p{number}: {r.stdout}")
                    continue
                check_package(what, original, target, work)
                check_python_docx(what, target, [said], absent, [])
                edited.append((what, target, [], absent, (number, said)))

        shaped_cases(exe, fixtures, work, edited)
        for fixture, name, ops, note, word, times in LEFT_CASES:
            what = f"{fixture} {name}"
            original = os.path.join(fixtures, fixture)
            target = os.path.join(work, f"{os.path.splitext(fixture)[0]}_{name}.docx")
            shutil.copyfile(original, target)
            r = run_do(exe, what, target, ops)
            if r is None:
                continue
            check_package(what, original, target, work)
            if note not in r.stdout.splitlines():
                fail(what, f"the reply lacks {note!r}: {r.stdout!r}")
            before = left_counts(original, word)
            after = left_counts(target, word)
            if before[1] != times or after != (0, times):
                fail(what, f"python-docx finds {word!r} (where sub * edits, elsewhere) {before} before and "
                           f"{after} after; the reply said {times} were left")
            edited.append((what, target, [], [], None))

        out = os.path.join(work, "txt")
        profile = os.path.join(work, "lo-profile")
        r = soffice(profile, "txt:Text", out, [t for _, t, _, _, _ in edited])
        for what, target, present, absent, line in edited:
            txt = os.path.join(out, os.path.splitext(os.path.basename(target))[0] + ".txt")
            if not os.path.exists(txt):
                fail(what, f"LibreOffice did not convert it: {r.stdout}{r.stderr}")
                continue
            with open(txt, encoding="utf-8-sig", errors="replace") as f:
                shown = f.read()
            check_texts(what, shown, present, absent)
            if line is not None:
                number, said = line
                lines = shown.split("\n")
                got = lines[number - 1] if len(lines) >= number else None
                if got != said:
                    fail(what, f"LibreOffice shows paragraph {number} as {got!r}, the reply said {said!r}")
        print(f"{len(edited)} edited files checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
