#!/usr/bin/python3
"""Edits real PowerPoint decks with quirepad and has real readers check them.

For every fixture and every kind of edit the saved deck must pass `unzip -t`;
every entry whose bytes changed must be a slide or notes part that passes
`xmllint --noout`; every other entry must keep its CRC-32, its compressed
size and its compressed bytes; LibreOffice must convert it to PDF whose
`pdftotext` shows the new texts and no longer the old ones (speaker notes
are checked through quirepad's own outline, as the PDF has no notes). All
decks go through one LibreOffice call.

Usage: run_pptx_interop.py QUIREPAD FIXTURE_DIR
Exit status 0 when every check passed, 1 when one failed, 77 when a reader
is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from interop_common import check_package as check_entries, fail, failures, missing_tool, run_do, soffice

# fixture -> [(name, ops, texts the PDF must show, texts it must not, texts
# the outline must show or, beginning "· ", note lines the reply must hold)]
CASES = {
    "pptxgen.pptx": [
        ("replace", "replace sl1.sh3.p1 'Replaced revenue'", ["Replaced revenue"], ["Revenue up"], []),
        ("set_cell", "set sl2.sh1.r1.c3 'Turnover'", ["Turnover"], ["Sales"], []),
        ("sub", "sub * 'Costs' 'Spending'", ["Spending down"], ["Costs"], []),
        ("insert", "insert after sl1.sh3.p1 'Inserted point'", ["Inserted point", "Revenue up"], [], []),
        ("delete_paragraph", "delete sl1.sh5.p1", ["line two"], ["line one"], []),
        ("delete_shape", "delete sl1.sh4", ["Quarterly review"], ["Visit"], []),
        ("notes", "replace sl1.notes 'Thank the team'", ["Quarterly review"], [], ["Thank the team"]),
        ("batch",
         "replace sl1.sh4 'Summary\nSecond line'; set sl2.sh1.r2.c3 'Forty'; sub * 'Region' 'Area'; "
         "insert before sl1.sh3.p1 'First point'; delete sl1.sh5.p2; replace sl1.sh2 'Closing'",
         ["Summary", "Second line", "Forty", "Area", "First point", "line one", "Closing"],
         ["Visit", "Body text", "Region", "line two"], []),
    ],
    "lo.pptx": [
        ("replace", "replace sl1.sh2.sh1 'Begin here'", ["Begin here"], ["Start"], []),
        ("title", "replace sl1.sh1 'Renamed deck'", ["Renamed deck"], ["Shapes and links"], []),
        ("sub", "sub * 'second line' 'next line'", ["next line"], ["second line"], []),
        ("insert", "insert before sl1.sh3.p1 'Above end'", ["Above end", "End"], [], []),
        ("delete_paragraph", "delete sl1.sh3.p2", ["End"], ["second line"], []),
        ("notes", "sub sl1.notes 'LibreOffice' 'the team'", ["Start"], [], ["Notes from the team"]),
    ],
    # The notes keep their text, and the reply says so.
    "places.pptx": [
        ("star_notes", "sub * 'costs' 'expenses'", ["Review of expenses", "Our expenses rose"], ["costs"],
         ["Explain the costs", "\u00b7 1 more in the speaker notes of a slide, not changed"]),
    ],
    # Each paragraph of slide 1 declares its own prefix for the drawing
    # namespace: new paragraphs beside them must declare it too.
    "local_ns.pptx": [
        ("insert", "insert after sl1.sh3.p1 'Inserted beside'", ["Inserted beside", "End", "second line"], [], []),
        ("insert_lines", "insert before sl1.sh3.p2 'One above\nTwo above'", ["One above", "Two above", "End"], [], []),
        ("replace_lines", "replace sl1.sh3 'First new\nSecond new\nThird new'",
         ["First new", "Second new", "Third new"], ["second line"], []),
        ("set_lines", "set sl1.sh1 'Title one\nTitle two'", ["Title one", "Title two"], ["Shapes and links"], []),
        ("notes_lines", "replace sl1.notes 'Note one\nNote two'", ["End"], [], ["Note one", "Note two"]),
    ],
}


def editable(name):
    return ((name.startswith("ppt/slides/slide") or name.startswith("ppt/notesSlides/notesSlide"))
            and name.endswith(".xml"))


def check_package(what, original, edited, work):
    if check_entries(what, original, edited, work, editable) == 0:
        fail(what, "no entry changed")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, fixtures = sys.argv[1], sys.argv[2]
    if missing_tool(("soffice", "unzip", "xmllint", "pdftotext")):
        return 77

    with tempfile.TemporaryDirectory(prefix="quirepad-pptx-interop-") as work:
        edited = []
        for fixture, cases in CASES.items():
            original = os.path.join(fixtures, fixture)
            for name, ops, present, absent, outline in cases:
                what = f"{fixture} {name}"
                target = os.path.join(work, f"{os.path.splitext(fixture)[0]}_{name}.pptx")
                shutil.copyfile(original, target)
                r = run_do(exe, what, target, ops)
                if r is None:
                    continue
                check_package(what, original, target, work)
                seen = subprocess.run([exe, "see", target, "--full"], capture_output=True, text=True)
                for t in outline:
                    # A note of the reply, or a text of the outline.
                    if t.startswith("\u00b7 "):
                        if t not in r.stdout.splitlines():
                            fail(what, f"the reply lacks {t!r}: {r.stdout}")
                    elif t not in seen.stdout:
                        fail(what, f"the outline doesn't show {t!r}: {seen.stdout}{seen.stderr}")
                edited.append((what, target, present, absent))

        out = os.path.join(work, "pdf")
        profile = os.path.join(work, "lo-profile")
        r = soffice(profile, "pdf", out, [t for _, t, _, _ in edited])
        for what, target, present, absent in edited:
            pdf = os.path.join(out, os.path.splitext(os.path.basename(target))[0] + ".pdf")
            if not os.path.exists(pdf):
                fail(what, f"LibreOffice did not convert it: {r.stdout}{r.stderr}")
                continue
            t = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True)
            shown = " ".join(t.stdout.split())
            for text in present:
                if text not in shown:
                    fail(what, f"the PDF doesn't show {text!r}: {shown[:300]}")
            for text in absent:
                if text in shown:
                    fail(what, f"the PDF still shows {text!r}")
        print(f"{len(edited)} edited decks checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
