#!/usr/bin/python3
"""Edits real OpenDocument texts with quirepad and has real readers check them.

For every fixture and every kind of edit the saved file must pass `unzip -t`,
keep its mimetype entry first and stored, keep every other entry but
content.xml with its CRC-32, its compressed size and its compressed bytes;
content.xml must pass `xmllint --noout` and, for one-op edits, differ from
the original only in one small window; LibreOffice must convert it to text
showing the new texts in order (one soffice call for all files), and a
re-save to flat XML (a second call) must show the spans and styles that sub
and style kept.

Usage: run_odt_interop.py QUIREPAD FIXTURE_DIR
Exit status 0 when every check passed, 1 when one failed, 77 when a reader
is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from interop_common import (check_package as check_entries, check_refused, check_texts, fail, failures, missing_tool,
                             rewrite_entries, run_do, soffice)

# fixture -> [(name, ops, present, absent, [(before, after) line orders])]
CASES = {
    "report.odt": [
        ("replace", "replace p3 'Replaced heading'", ["Replaced heading"], ["Highlights"], []),
        ("set_cell", "set t1.r2.c3 '41%'", ["41%"], ["150"], []),
        ("sub", "sub * 'north' 'NORTH'", ["Sales grew in the NORTH and"], ["the north"], []),
        ("insert_after", "insert after p2 'Inserted para'", ["Inserted para"], [],
         [("Sales grew in the north", "Inserted para"), ("Inserted para", "Highlights")]),
        ("insert_before_table", "insert before t1 'Before table'", ["Before table"], [],
         [("Before table", "Region")]),
        ("delete", "delete p7", ["Second point"], ["Third point"], []),
        ("delete_table", "delete t1", ["The logo"], ["North total", "Region"], []),
        ("style", "style p2 Quotations", ["Sales grew"], [], []),
        ("batch",
         "replace p3 'New text'; set t1.r2.c3 '41%'; sub * 'Q3' 'Q4'; insert after p2 'Intro'; "
         "delete p7; style p4 h2",
         ["New text", "41%", "Q4", "Intro", "First point"], ["Third point", "Highlights", "Q3"],
         [("Intro", "New text")]),
    ],
    "from_pydocx.odt": [
        ("replace", "replace p1 'New title'", ["New title"], ["Title of the fixture"], []),
        ("sub", "sub * 'line' 'LINE'", ["LINE one", "LINE two"], ["line one"], []),
        ("set_cell", "set t1.r1.c2 'merged text'", ["merged text"], ["b1"], []),
        ("delete", "delete p6", ["Closing"], ["after page"], []),
        ("insert", "insert before p8 'Before closing'", ["Before closing"], [],
         [("Before closing", "Closing")]),
    ],
    # content.xml indented with tabs and line feeds inside text:p
    "indented.odt": [
        ("replace", "replace p1 'QPEDIT8'", ["QPEDIT8"], ["Bold red opening", "italic tail"],
         [("QPEDIT8", "Before the change")]),
        ("after_change", "replace p5 'Last words'", ["Last words"], ["Closing words"], []),
    ],
    # Words in a header, a footer, a text box and a nested table, where sub *
    # does not edit.
    "places.odt": [
        ("star", "sub * 'costs' 'expenses'", ["Our expenses rose", "Cell expenses"], [], []),
    ],
    # The root binds the text namespace to tx: before text:, which the body uses.
    "second_prefix.odt": [
        ("replace", "replace p3 'Replaced heading'", ["Replaced heading"], ["Highlights"], []),
        ("insert_after", "insert after p2 'Inserted para'", ["Inserted para"], [],
         [("Sales grew in the north", "Inserted para"), ("Inserted para", "Highlights")]),
        ("sub", "sub * 'north' 'NORTH'", ["Sales grew in the NORTH and"], ["the north"], []),
    ],
}

# Refused on LibreOffice's files, the file kept byte for byte: (fixture, ops,
# what the error must hold).
REFUSALS = [
    ("indented.odt", "replace p3 'x'", "p3 has tracked changes"),
    ("indented.odt", "delete p3", "p3 has tracked changes"),
    ("indented.odt", "sub p3 'middle' 'x'", "p3 has tracked changes"),
    ("places.odt", "sub * 'tariff' 'fee'", "it occurs once in a nested table, which sub * doesn't change"),
]

# What sub * left, as the reply's note says and as LibreOffice saves the
# file again as flat XML: (fixture, case, note, word, times the text of the
# saved file still holds it).
LEFT_CHECKS = [("places.odt", "star", "\u00b7 4 more in a nested table, a header, a footer and a text box, not changed",
                "costs", 4)]

# Fixtures whose outline must read, paragraph by paragraph, as LibreOffice's
# text of the file shows them: p1 is its first line.
SEE_LINES = ["inline.odt"]

# Edits whose reply line must read as LibreOffice's line of the edited
# paragraph: (fixture, name, ops, the paragraph's number, texts the line
# must not hold).
LINE_CASES = [
    ("inline.odt", "indented_text", "sub * 'Mr Smith' 'Ms Jones'", 3, ["Mr"]),
    ("inline.odt", "after_metadata", "sub * 'Smith signs' 'Smith agrees'", 1, ["signs", "John  Smith"]),
    ("inline.odt", "after_foreign", "sub * 'amount due' 'sum due'", 4, ["amount", "net  sum"]),
    ("inline.odt", "ruby", "sub * 'station' 'terminal'", 2, ["station", "\u3068"]),
    ("inline.odt", "span_blank", "sub * 'Ann' 'Eve'", 5, ["Ann", "Eve  Lee"]),
]

# Re-saved as flat XML: (fixture, case, check)
FLAT_CHECKS = [("report.odt", "sub", "bold span"), ("report.odt", "style", "parent style"),
               ("indented.odt", "replace", "bold red span")]


def check_package(what, original, edited, work, one_op):
    with zipfile.ZipFile(edited) as zn:
        infos = zn.infolist()
        if not infos or infos[0].filename != "mimetype" or infos[0].compress_type != zipfile.ZIP_STORED:
            fail(what, "the mimetype entry is not first and stored")
    if check_entries(what, original, edited, work, lambda name: name == "content.xml",
                     lint=("content.xml",)) is None or not one_op:
        return
    with zipfile.ZipFile(original) as zo, zipfile.ZipFile(edited) as zn:
        old_part, new_part = zo.read("content.xml"), zn.read("content.xml")
    p = 0
    while p < min(len(old_part), len(new_part)) and old_part[p] == new_part[p]:
        p += 1
    s = 0
    while (s < min(len(old_part), len(new_part)) - p
           and old_part[-1 - s] == new_part[-1 - s]):
        s += 1
    window = len(old_part) - p - s
    if window > 4096:
        fail(what, f"content.xml changed over {window} bytes for one op")


def check_flat(what, path, check):
    with open(path, encoding="utf-8") as f:
        flat = f.read()
    if check == "bold span":
        m = re.search(r'<text:span text:style-name="([^"]+)">NORTH</text:span>', flat)
        if not m:
            fail(what, "the re-saved file has no span around NORTH")
            return
        style = re.search(r'<style:style style:name="%s"[^>]*>.*?</style:style>' % re.escape(m.group(1)), flat, re.S)
        if not style or 'fo:font-weight="bold"' not in style.group(0):
            fail(what, f"the span around NORTH lost its bold style: {style.group(0) if style else None}")
    elif check == "bold red span":
        # Writer folds a format that covers the whole paragraph into the
        # paragraph's own automatic style.
        m = re.search(r'<text:(span|p) [^>]*text:style-name="([^"]+)"[^>]*>QPEDIT8</text:\1>', flat)
        style = m and re.search(r'<style:style style:name="%s"[^>]*?(?:/>|>.*?</style:style>)' % re.escape(m.group(2)),
                                flat, re.S)
        if not style or 'fo:font-weight="bold"' not in style.group(0) or 'fo:color="#c9211e"' not in style.group(0):
            fail(what, f"QPEDIT8 lost the bold red style of its span: {style.group(0) if style else None}")
    elif check == "parent style":
        m = re.search(r'<text:p text:style-name="([^"]+)"[^>]*>Sales grew', flat)
        if not m:
            fail(what, "the re-saved file has no styled paragraph 'Sales grew'")
            return
        name = m.group(1)
        style = re.search(r'<style:style style:name="%s"[^>]*>' % re.escape(name), flat)
        if name != "Quotations" and not (style and 'style:parent-style-name="Quotations"' in style.group(0)):
            fail(what, f"the paragraph's style {name} is not Quotations nor based on it: {style.group(0) if style else None}")


def quoted_text(quoted):
    """The text of a "..." quote of the outline or a reply, its escapes undone."""
    if len(quoted) < 2 or quoted[0] != '"' or quoted[-1] != '"':
        return None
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


def said_for(stdout, label):
    """The text the reply's "~ {label} ..." line gives."""
    for line in stdout.splitlines():
        if line.startswith(f"~ {label} "):
            return quoted_text(line[len(label) + 3:])
    return None


def text_lines(path):
    with open(path, encoding="utf-8-sig", errors="replace") as f:
        return f.read().split("\n")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, fixtures = sys.argv[1], sys.argv[2]
    if missing_tool(("soffice", "unzip", "xmllint")):
        return 77

    with tempfile.TemporaryDirectory(prefix="quirepad-odt-interop-") as work:
        edited = []
        targets = {}
        replies = {}
        for fixture, cases in CASES.items():
            original = os.path.join(fixtures, fixture)
            for name, ops, present, absent, orders in cases:
                what = f"{fixture} {name}"
                target = os.path.join(work, f"{os.path.splitext(fixture)[0]}_{name}.odt")
                shutil.copyfile(original, target)
                r = run_do(exe, what, target, ops)
                if r is None:
                    continue
                check_package(what, original, target, work, ";" not in ops)
                edited.append((what, target, present, absent, orders))
                targets[(fixture, name)] = target
                replies[(fixture, name)] = r.stdout
        lined = []
        for fixture, name, ops, number, absent in LINE_CASES:
            what = f"{fixture} {name}"
            original = os.path.join(fixtures, fixture)
            target = os.path.join(work, f"{os.path.splitext(fixture)[0]}_{name}.odt")
            shutil.copyfile(original, target)
            r = run_do(exe, what, target, ops)
            if r is None:
                continue
            said = said_for(r.stdout, f"p{number}")
            if said is None:
                fail(what, f"no change line for p{number}: {r.stdout}")
                continue
            check_package(what, original, target, work, True)
            lined.append((what, target, number, said, absent))
        unedited = []
        for fixture in SEE_LINES:
            target = os.path.join(work, f"{os.path.splitext(fixture)[0]}_unedited.odt")
            shutil.copyfile(os.path.join(fixtures, fixture), target)
            seen = subprocess.run([exe, "see", target, "--full"], capture_output=True, text=True)
            paragraphs = {}
            for line in seen.stdout.splitlines()[1:]:
                head, _, quoted = line.partition(" ")
                if head.startswith("p") and head[1:].isdigit():
                    paragraphs[int(head[1:])] = quoted_text(quoted)
            unedited.append((fixture, target, paragraphs))

        # A refused batch leaves the file as it was.
        target = os.path.join(work, "refused.odt")
        shutil.copyfile(os.path.join(fixtures, "report.odt"), target)
        r = subprocess.run([exe, "do", target, "replace p1 'x'; delete p12"], capture_output=True, text=True)
        with open(target, "rb") as a, open(os.path.join(fixtures, "report.odt"), "rb") as b:
            if r.returncode != 1 or a.read() != b.read():
                fail("refused batch", f"status {r.returncode}, or the file changed: {r.stderr}")
        for k, (fixture, ops, message) in enumerate(REFUSALS):
            target = os.path.join(work, f"refused{k}.odt")
            shutil.copyfile(os.path.join(fixtures, fixture), target)
            r = subprocess.run([exe, "do", target, ops], capture_output=True, text=True)
            with open(target, "rb") as a, open(os.path.join(fixtures, fixture), "rb") as b:
                same = a.read() == b.read()
            if r.returncode != 1 or message not in r.stderr or not same:
                fail(f"refusal {ops!r}", f"status {r.returncode}, {r.stderr.strip()!r}, file kept: {same}")

        # content.xml stored a second time as /content.xml, with other text:
        # LibreOffice reads one of them and quirepad could edit the other,
        # so the package is refused as one with a duplicate entry.
        target = os.path.join(work, "dup_content.odt")
        with zipfile.ZipFile(os.path.join(fixtures, "report.odt")) as z:
            other = z.read("content.xml").replace(b"Highlights", b"Other copy")
        rewrite_entries(os.path.join(fixtures, "report.odt"), target, lambda name, data: data,
                        [("/content.xml", other)])
        check_refused(exe, "dup content.xml", target, "replace p3 'x'",
                      "duplicate file name /content.xml (also stored as content.xml)")

        profile = os.path.join(work, "lo-profile")
        out = os.path.join(work, "txt")
        r = soffice(profile, "txt:Text", out, [t for _, t, _, _, _ in edited] + [t for _, t, _, _, _ in lined]
                    + [t for _, t, _ in unedited])
        txt_of = lambda target: os.path.join(out, os.path.splitext(os.path.basename(target))[0] + ".txt")
        for what, target, number, said, absent in lined:
            if not os.path.exists(txt_of(target)):
                fail(what, f"LibreOffice did not convert it: {r.stdout}{r.stderr}")
                continue
            lines = text_lines(txt_of(target))
            got = lines[number - 1] if len(lines) >= number else None
            if got != said:
                fail(what, f"LibreOffice shows paragraph {number} as {got!r}, the reply said {said!r}")
            for t in absent:
                if got is not None and t in got:
                    fail(what, f"LibreOffice's line {got!r} holds {t!r}")
        for fixture, target, paragraphs in unedited:
            if not os.path.exists(txt_of(target)):
                fail(fixture, f"LibreOffice did not convert it: {r.stdout}{r.stderr}")
                continue
            lines = text_lines(txt_of(target))
            if not paragraphs:
                fail(fixture, "the outline shows no paragraph")
            for number, said in sorted(paragraphs.items()):
                got = lines[number - 1] if len(lines) >= number else None
                if got != said:
                    fail(fixture, f"LibreOffice shows p{number} as {got!r}, the outline as {said!r}")
        for what, target, present, absent, orders in edited:
            txt = os.path.join(out, os.path.splitext(os.path.basename(target))[0] + ".txt")
            if not os.path.exists(txt):
                fail(what, f"LibreOffice did not convert it: {r.stdout}{r.stderr}")
                continue
            with open(txt, encoding="utf-8-sig", errors="replace") as f:
                shown = f.read()
            check_texts(what, shown, present, absent)
            lines = [l.strip(" \t•◦") for l in shown.splitlines() if l.strip()]
            for a, b in orders:
                ia = next((i for i, l in enumerate(lines) if l.startswith(a)), None)
                ib = next((i for i, l in enumerate(lines) if l.startswith(b)), None)
                if ia is None or ib is None or ia + 1 != ib:
                    fail(what, f"LibreOffice: {a!r} is not right before {b!r}: {lines}")

        flat_out = os.path.join(work, "flat")
        flats = [targets[(f, c)] for f, c, _ in FLAT_CHECKS if (f, c) in targets]
        flats += [targets[(f, c)] for f, c, _, _, _ in LEFT_CHECKS if (f, c) in targets]
        soffice(profile, "fodt", flat_out, flats)
        for fixture, case, check in FLAT_CHECKS:
            if (fixture, case) not in targets:
                continue
            path = os.path.join(flat_out, os.path.splitext(os.path.basename(targets[(fixture, case)]))[0] + ".fodt")
            if not os.path.exists(path):
                fail(f"{fixture} {case}", "LibreOffice did not re-save it as flat XML")
                continue
            check_flat(f"{fixture} {case} (flat)", path, check)
        for fixture, case, note, word, times in LEFT_CHECKS:
            if (fixture, case) not in targets:
                continue
            what = f"{fixture} {case}"
            if note not in replies[(fixture, case)].splitlines():
                fail(what, f"the reply lacks {note!r}: {replies[(fixture, case)]!r}")
            path = os.path.join(flat_out, os.path.splitext(os.path.basename(targets[(fixture, case)]))[0] + ".fodt")
            if not os.path.exists(path):
                fail(what, "LibreOffice did not re-save it as flat XML")
                continue
            with open(path, encoding="utf-8") as f:
                text = re.sub(r"<[^>]*>", " ", f.read())
            if text.count(word) != times:
                fail(what, f"the saved file holds {word!r} {text.count(word)} times, the reply said {times} were left")
        print(f"{len(edited) + len(lined)} edited files checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
