#!/usr/bin/python3
"""Edits LibreOffice-made presentations with quirepad and has real readers
check them.

For every kind of edit the saved .odp must pass `unzip -t`; its mimetype
entry must stay first and stored; content.xml must be the only entry whose
bytes changed and pass `xmllint --noout`; every other entry must keep its
CRC-32, its compressed size and its compressed bytes. LibreOffice converts
every edited file to PDF in one call, and `pdftotext` must show the new
texts and no longer the old ones. Speaker notes do not reach the PDF: a
second LibreOffice call saves every edited file again as .odp, and
quirepad's own see must read the new notes from what LibreOffice wrote.

Usage: run_odp_interop.py QUIREPAD FIXTURE_DIR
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

# (name, fixture, ops, texts that must be there, texts that must be gone,
# (notes ref, text the notes must read) or None)
CASES = [
    ("replace_title", "deck.odp", "replace sl1.sh1.p1 'Fresh title'", ["Fresh title"], ["Quarterly review"], None),
    ("replace_body", "deck.odp", "replace sl1.sh5 'alpha line\\nbeta line\\ngamma line'",
     ["alpha line", "beta line", "gamma line"], ["line one", "line two"], None),
    ("set_cell", "deck.odp", "set sl2.sh1.r2.c1 'Westside'", ["Westside"], ["North"], None),
    ("sub", "deck.odp", "sub * 'Revenue' 'Income'", ["Income up"], ["Revenue"], None),
    ("insert", "deck.odp", "insert after sl1.sh3.p1 'Inserted point'", ["Inserted point", "Costs down"], [], None),
    ("delete_paragraph", "deck.odp", "delete sl1.sh3.p2", ["Revenue up", "Numbered"], ["Costs down"], None),
    ("delete_shape", "deck.odp", "delete sl1.sh4", ["Revenue up"], ["Visit", "our site"], None),
    ("notes", "deck.odp", "set sl2.notes 'Say hi'", ["Region"], [], ("sl2.notes", 'notes\n  p1 "Say hi"')),
    ("empty_notes", "deck.odp", "set sl1.notes 'First notes\\nsecond line'", ["Revenue up"], [],
     ("sl1.notes", 'notes\n  p1 "First notes"\n  p2 "second line"')),
    ("batch", "deck.odp",
     "replace sl1.sh1.p1 'New title'; replace sl1.sh5 'a1\\nb2\\nc3'; set sl2.notes 'Say hi'; "
     "set sl2.sh1.r2.c3 'Q4x'; sub * 'Q2' 'Q3'; insert after sl1.sh3.p1 'Extra point'; delete sl1.sh4",
     ["New title", "a1", "b2", "c3", "Q4x", "Q3", "Extra point"], ["Quarterly review", "Visit", "Q2", "line one"],
     ("sl2.notes", 'notes\n  p1 "Say hi"')),
    # Paragraphs in the default namespace, a second prefix for it on the root.
    ("default_ns_replace", "default_ns.odp", "replace sl1.sh5 'alpha line\\nbeta line'",
     ["alpha line", "beta line"], ["line one", "line two"], None),
    ("default_ns_insert", "default_ns.odp", "insert after sl1.sh3.p1 'Inserted point'; sub * 'Revenue' 'Income'",
     ["Inserted point", "Costs down", "Income up"], ["Revenue"], None),
    ("default_ns_notes", "default_ns.odp", "set sl1.notes 'First notes\\nsecond line'", ["Costs down"], [],
     ("sl1.notes", 'notes\n  p1 "First notes"\n  p2 "second line"')),
    ("custom_shape", "shapes.odp", "replace sl1.sh3 'Big star'", ["Big star"], ["Star text"], None),
    ("table_sub", "shapes.odp", "sub sl2.sh2 'North' 'East'", ["East"], ["North"], None),
    ("group_member", "shapes.odp", "replace sl2.sh3.sh2.sh1.p1 'Deep'", ["Deep", "Left"], ["Inner"], None),
    ("list_field", "shapes.odp", "sub sl1.sh2.p3 'next line' 'later line'; replace sl1.sh5.p1 'Finish'",
     ["later line", "Detail", "Finish"], ["next line"], None),
    # content.xml indented with tabs and line feeds inside text:p
    ("indented_replace", "indented.odp", "replace sl1.sh2.p1 'QPEDIT8'", ["QPEDIT8", "Italic line"],
     ["Bold red point", "italic tail"], None),
    ("indented_insert", "indented.odp", "insert after sl1.sh2.p1 'QPINS9'", ["QPINS9", "Bold red point"], [], None),
    ("indented_body", "indented.odp", "replace sl1.sh1 'QPTITLE7\\nQPSECOND6'", ["QPTITLE7", "QPSECOND6"],
     ["Bold red title"], None),
    # The notes keep their text, and the reply says so.
    ("star_notes", "places.odp", "sub * 'costs' 'expenses'", ["Review of expenses", "Our expenses rose"], ["costs"],
     ("sl1.notes", 'notes\n  p1 "Explain the costs"\n  p2 "and the fees"')),
]

# The note lines a case's reply must hold.
REPLY_NOTES = {"star_notes": "\u00b7 1 more in the speaker notes of a slide, not changed"}

# In the edited files as LibreOffice saved them again: (case, text, the
# properties the style of the span around the text must have).
SPAN_STYLES = [
    ("indented_replace", "QPEDIT8", ['fo:font-weight="bold"', 'fo:color="#c9211e"']),
    ("indented_insert", "QPINS9", ['fo:font-weight="bold"', 'fo:color="#c9211e"']),
    ("indented_body", "QPTITLE7", ['fo:font-weight="bold"', 'fo:color="#c9211e"']),
    ("indented_body", "QPSECOND6", ['fo:font-weight="bold"', 'fo:color="#c9211e"']),
]

# Refusals on the LibreOffice files: (fixture, ops, start of the error).
REFUSALS = [
    ("deck.odp", "replace sl1.sh1.p1 'x'; delete sl2", "error: op 2 `delete sl2`: slides can't be"),
    ("shapes.odp", "delete sl1.sh5", "error: op 1 `delete sl1.sh5`: sl1.sh5 has a connector attached"),
    ("shapes.odp", "delete sl1.sh4", "error: op 1 `delete sl1.sh4`: sl1.sh4 is animated"),
    ("shapes.odp", "insert sl1.sh2.p1 'x'", "error: op 1 `insert sl1.sh2.p1 'x'`: sl1.sh2.p1 animates its paragraphs"),
    ("places.odp", "sub * 'fees' 'x'",
     "error: op 1 `sub * 'fees' 'x'`: no match for \"fees\" (a match can't span a line break, a tab, a field or "
     "unusual spacing; paragraphs in merged or repeated cells are skipped); it occurs once in the speaker notes of "
     "a slide, which sub * doesn't change"),
]


def need(tool):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(77)


def raw_entries(path):
    """name -> (crc, compressed size, compressed bytes), and the entry order."""
    out = {}
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        infos = z.infolist()
        for info in infos:
            f.seek(info.header_offset)
            header = f.read(30)
            name_len = int.from_bytes(header[26:28], "little")
            extra_len = int.from_bytes(header[28:30], "little")
            f.seek(info.header_offset + 30 + name_len + extra_len)
            out[info.filename] = (info.CRC, info.compress_size, f.read(info.compress_size), info.compress_type)
        return out, [i.filename for i in infos]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, fixtures = sys.argv[1], sys.argv[2]
    for tool in ("unzip", "xmllint", "soffice", "pdftotext"):
        need(tool)
    work = tempfile.mkdtemp(prefix="quirepad-odp-interop-")
    failures = []
    try:
        edited = []
        for name, fixture, ops, _, _, _ in CASES:
            path = os.path.join(work, f"{name}.odp")
            shutil.copyfile(os.path.join(fixtures, fixture), path)
            r = subprocess.run([exe, "do", path, ops], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append(f"{name}: do failed: {r.stderr.strip()}")
                continue
            edited.append(name)
            if name in REPLY_NOTES and REPLY_NOTES[name] not in r.stdout.splitlines():
                failures.append(f"{name}: the reply lacks {REPLY_NOTES[name]!r}: {r.stdout!r}")
            if subprocess.run(["unzip", "-tq", path], capture_output=True).returncode != 0:
                failures.append(f"{name}: unzip -t fails")
            before, _ = raw_entries(os.path.join(fixtures, fixture))
            after, order = raw_entries(path)
            if order[0] != "mimetype" or after["mimetype"][3] != zipfile.ZIP_STORED:
                failures.append(f"{name}: mimetype is not the first stored entry")
            if set(before) != set(after):
                failures.append(f"{name}: entries differ: {sorted(set(before) ^ set(after))}")
            for entry, raw in before.items():
                if entry == "content.xml" or entry not in after:
                    continue
                if after[entry][:3] != raw[:3]:
                    failures.append(f"{name}: untouched entry {entry} changed")
            with zipfile.ZipFile(path) as z:
                content = z.read("content.xml")
            lint = subprocess.run(["xmllint", "--noout", "-"], input=content, capture_output=True)
            if lint.returncode != 0:
                failures.append(f"{name}: xmllint: {lint.stderr.decode(errors='replace').strip()}")

        for k, (fixture, ops, message) in enumerate(REFUSALS):
            path = os.path.join(work, f"refused{k}.odp")
            shutil.copyfile(os.path.join(fixtures, fixture), path)
            r = subprocess.run([exe, "do", path, ops], capture_output=True, text=True)
            with open(path, "rb") as a, open(os.path.join(fixtures, fixture), "rb") as b:
                same = a.read() == b.read()
            if r.returncode != 1 or not r.stderr.startswith(message) or not same:
                failures.append(f"refusal {ops!r}: status {r.returncode}, {r.stderr.strip()!r}, file kept: {same}")

        files = [os.path.join(work, f"{n}.odp") for n in edited]
        profile = "file://" + os.path.join(work, "profile")
        pdf_dir = os.path.join(work, "pdf")
        odp_dir = os.path.join(work, "again")
        for fmt, out in (("pdf", pdf_dir), ("odp", odp_dir)):
            subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", fmt,
                            "--outdir", out] + files, capture_output=True, timeout=600)
        for name, _, _, present, absent, notes in CASES:
            if name not in edited:
                continue
            pdf = os.path.join(pdf_dir, f"{name}.pdf")
            if not os.path.exists(pdf):
                failures.append(f"{name}: LibreOffice made no PDF")
                continue
            text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
            for t in present:
                if t not in text:
                    failures.append(f"{name}: PDF lacks {t!r}")
            for t in absent:
                if t in text:
                    failures.append(f"{name}: PDF still shows {t!r}")
            for case, shown, props in SPAN_STYLES:
                if case != name:
                    continue
                with zipfile.ZipFile(os.path.join(odp_dir, f"{name}.odp")) as z:
                    saved = z.read("content.xml").decode("utf-8")
                m = re.search(r'<text:span text:style-name="([^"]+)">%s</text:span>' % re.escape(shown), saved)
                style = m and re.search(r'<style:style style:name="%s"[^>]*?(?:/>|>.*?</style:style>)' % re.escape(m.group(1)),
                                        saved, re.S)
                if not style or any(p not in style.group(0) for p in props):
                    failures.append(f"{name}: LibreOffice shows {shown!r} without its span's style: "
                                    f"{style.group(0) if style else None}")
            if notes:
                again = os.path.join(odp_dir, f"{name}.odp")
                r = subprocess.run([exe, "see", again, notes[0]], capture_output=True, text=True)
                if r.stdout.rstrip("\n") != notes[1]:
                    failures.append(f"{name}: notes as LibreOffice saved them read {r.stdout!r} {r.stderr!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED", f)
    print(f"{len(CASES)} edits, {len(REFUSALS)} refusals, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
