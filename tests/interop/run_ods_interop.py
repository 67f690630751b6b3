#!/usr/bin/python3
"""Edits real OpenDocument spreadsheets with quirepad and has real readers
check them.

For every kind of edit on LibreOffice-written spreadsheets (with styled
filler rows that LibreOffice writes as one row repeated to the last row of
the grid) the saved file must pass `unzip -t`, keep the
mimetype entry first and stored, keep every entry but content.xml with its
CRC-32, compressed size and compressed bytes, and have a content.xml that
passes `xmllint --noout`. LibreOffice must convert each edited sheet to CSV
showing the new values and the recalculated formula results; a sheet split
around the edited cell must show every other cell as before, and a reply
line must show a cell as LibreOffice shows it. Variants of the fixtures made
here cover a file without the OpenFormula namespace and a hidden last
column, whose neighbours LibreOffice must read back as shown. Refusals and a
request that changes nothing must leave the file byte-identical. All files
go through one LibreOffice call, the column checks through one more. Last,
`see` must show cells of unedited files (a string value under a stale
paragraph, formats that map numbers to dates) as LibreOffice at its default
settings shows them, in a call of its own.

Usage: run_ods_interop.py QUIREPAD SOURCE_DIR
Exit status 0 when every check passed, 1 when one failed, 77 when a reader
is missing.
"""
import csv
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

EDIT = "tests/fixtures/ods/edit.ods"
SAMPLE = "samples/sample.ods"
# Variants of edit.ods made here from its content.xml (see DERIVED).
FORMATS = "formats.ods"
ODF11 = "odf11.ods"
POSITIONAL = "tests/fixtures/ods/positional_names.ods"
# edit.ods with the office namespace as the default one of content.xml.
DEFAULT_NS = "tests/fixtures/ods/default_ns.ods"
# Excel formats ending in a text section, as LibreOffice writes them: text
# styles that map every number to a date or percentage style.
MAPPED = "tests/fixtures/ods/mapped_formats.ods"
# A pivot table that LibreOffice made (tests/fixtures/xlsx/make_pivot.py).
PIVOT = "tests/fixtures/ods/pivot.ods"
# A variant of edit.ods whose string cell A2 holds a string value other than
# its paragraph (see DERIVED).
STALE = "stale_paragraph.ods"

# (fixture, name, ops, LibreOffice checks (sheet, cell, shown text), sheets
# that must show as before outside the given cells)
CASES = [
    (EDIT, "batch",
     "set s1.B3 500; set s1.C3 12.5%; set s1.D3 2025-11-30; set s1.E2 =IF(B2>0,\"y\",\"n\"); "
     "set s1.A20 'note'; clear s1.A4",
     [("Data", "B3", "500"), ("Data", "C3", "12.5%"), ("Data", "D3", "2025-11-30"), ("Data", "E2", "y"),
      ("Data", "A20", "note"), ("Data", "A4", ""), ("Data", "B5", "2000"), ("Data", "C5", "60.0%")],
     []),
    (EDIT, "filler", "set s2.D5000 7",
     [("Filler", "D5000", "7"), ("Filler", "C1", "7"), ("Filler", "B1", "9"), ("Filler", "A10", "filler")],
     [("Filler", {"D5000", "C1"})]),
    (EDIT, "number", "set s1.B2 1000",
     [("Data", "B2", "1000"), ("Data", "B5", "1750")], [("Filler", set())]),
    (EDIT, "text", "set s1.A2 'Lease'; set s1.C8 'two words'",
     [("Data", "A2", "Lease"), ("Data", "C8", "two words"), ("Data", "C7", "same"), ("Data", "C9", "same")],
     []),
    (EDIT, "clear", "clear s1.B4",
     [("Data", "B4", ""), ("Data", "B5", "1650")], []),
    (EDIT, "boolean", "set s1.B9 true; set s1.H3 =B2*2",
     [("Data", "B9", "TRUE"), ("Data", "H3", "2400")], []),
    (EDIT, "far", "set s1.D40 9",
     [("Data", "D40", "9"), ("Data", "C9", "same")], []),
    (DEFAULT_NS, "default_ns", "set s1.B3 500; set s1.A20 'note'; set s1.E2 =B2*2",
     [("Data", "B3", "500"), ("Data", "A20", "note"), ("Data", "E2", "2400"), ("Data", "A2", "Rent")], []),
    (SAMPLE, "sample", "set s2.B2 400; set s1.A3 'Lease'",
     [("Q1 Costs", "B2", "400"), ("Budget", "B5", "795"), ("Budget", "A3", "Lease")], []),
    # s1 is the first sheet though another is named S1; that one is S1!B1.
    (POSITIONAL, "positional", "set s1.A1 42; set S1!B1 7",
     [("Input", "A1", "42"), ("S1", "A1", "named S1"), ("S1", "B1", "7"), ("S3", "B1", "84")],
     [("S3", {"B1"})]),
]

CASES += [
    # Shown values round halves away from zero; a plain number under a
    # percent or date format shows as the format shows it.
    (FORMATS, "rounding", "set s1.C3 12.5%; set s1.D3 7; set s1.C2 0.025",
     [("Data", "C3", "13%"), ("Data", "D3", "1900-01-06"), ("Data", "C2", "2.5%")], []),
    (FORMATS, "number-in-percent", "set s1.C3 7; set s1.C2 1.0049999999999",
     [("Data", "C3", "700%"), ("Data", "C2", "100.5%")], []),
    # Columns past the last column element, which is hidden.
    (FORMATS, "past-hidden-column", "set s1.F2 5; set s1.E9 6",
     [("Data", "F2", "5"), ("Data", "E9", "6"), ("Data", "D2", "2025-01-31")], []),
    # A file that doesn't declare OpenFormula: the new formula computes and
    # the old ones still do.
    (ODF11, "formula", "set s1.E2 =B2*2; set s1.B3 50",
     [("Data", "E2", "2400"), ("Data", "B5", "1550"), ("Data", "C5", "77.4%")], []),
    # Beside a pivot table and in its source data: saved, the table kept.
    (PIVOT, "beside-pivot", "set s2.E1 'next'; set s2.D7 1; set s1.C2 99",
     [("Pivot", "E1", "next"), ("Pivot", "D7", "1"), ("Data", "C2", "99"), ("Pivot", "C7", "45"),
      ("Pivot", "B4", "Region")], []),
    # Formulas the syntax check lets through compute in LibreOffice: an
    # empty argument, a quoted sheet name, a group of two cells.
    (EDIT, "formula-forms", "set s1.H2 =IF(B2,,2); set s1.H3 ='Data'!B2*2; set s1.H4 =SUM((B2,B3))",
     [("Data", "H2", "0"), ("Data", "H3", "2400"), ("Data", "H4", "1650")], []),
    # Dates and percents into cells whose format maps numbers to a date or
    # percentage style; B6 takes the format of B5 above it.
    (MAPPED, "mapped", "set s1.B1 2025-11-30; set s1.B2 2025-12-01; set s1.B3 12.5%; set s1.B6 2026-01-02",
     [("Dates", "B1", "2025-11-30"), ("Dates", "B2", "2025-12-01"), ("Dates", "B3", "12.50%"),
      ("Dates", "B6", "January 2, 2026")], []),
]

# Per case: the reply line of each ref must show the cell as LibreOffice does.
REPLIES = {
    "rounding": [("s1.C3", "Data", "C3"), ("s1.D3", "Data", "D3"), ("s1.C2", "Data", "C2")],
    "number-in-percent": [("s1.C3", "Data", "C3"), ("s1.C2", "Data", "C2")],
    "mapped": [("s1.B1", "Dates", "B1"), ("s1.B2", "Dates", "B2"), ("s1.B3", "Dates", "B3")],
}

# Cells of unedited files whose value `see` must show as LibreOffice at its
# default settings shows it: (fixture, ref, sheet, cell).
SEE = [
    (STALE, "s1.A2", "Data", "A2"),
    (MAPPED, "s1.B1", "Dates", "B1"),
    (MAPPED, "s1.B3", "Dates", "B3"),
]

# Per case: (sheet, 1-based column, hidden) as LibreOffice reads the columns.
COLUMNS = {
    "past-hidden-column": [("Data", 4, True), ("Data", 5, False), ("Data", 6, False)],
}


def formats_variant(s):
    """Data's column D hidden and its last column element; C3 formatted as a
    percent without decimals and D3 as a date."""
    cols = ('<table:table-column table:style-name="co1" table:number-columns-repeated="4" '
            'table:default-cell-style-name="Default"/>')
    s = s.replace(cols, cols.replace('"4"', '"3"') + '<table:table-column table:style-name="co1" '
                  'table:visibility="collapse" table:default-cell-style-name="Default"/>', 1)
    at = s.index('<table:table-cell table:number-columns-repeated="2"/>', s.index("<text:p>Food</text:p>"))
    return (s[:at] + '<table:table-cell table:style-name="Percent0"/><table:table-cell table:style-name="DateCell"/>'
            + s[at + len('<table:table-cell table:number-columns-repeated="2"/>'):])


def odf11_variant(s):
    """As suites writing ODF 1.1 wrote it: no OpenFormula namespace, formulas
    in the oooc namespace."""
    s = s.replace(' xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"', "")
    return s.replace('"of:=', '"oooc:=').replace('office:version="1.3"', 'office:version="1.1"')


def stale_variant(s):
    """A2's string value Lease under its old paragraph Rent, as a writer
    that updates only the value leaves it."""
    old = '<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>Rent</text:p>'
    return s.replace(old, old.replace('calcext:value-type="string"',
                                      'office:string-value="Lease" calcext:value-type="string"'), 1)


DERIVED = {FORMATS: (EDIT, formats_variant), ODF11: (EDIT, odf11_variant), STALE: (EDIT, stale_variant)}


def derive(source, work):
    """Writes the variants into the work folder, every entry but content.xml
    as it is."""
    for name, (fixture, change) in DERIVED.items():
        with zipfile.ZipFile(os.path.join(source, fixture)) as zi, \
                zipfile.ZipFile(os.path.join(work, name), "w") as zo:
            for info in zi.infolist():
                data = zi.read(info.filename)
                if info.filename == "content.xml":
                    new = change(data.decode("utf-8"))
                    if new == data.decode("utf-8"):
                        fail(name, "the variant changed nothing")
                    data = new.encode("utf-8")
                zo.writestr(info, data)


def hidden_columns(path, sheet):
    """Column number to hidden, from a flat file LibreOffice wrote."""
    import xml.etree.ElementTree as ET
    t = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    out = {}
    for table in ET.parse(path).getroot().iter(t + "table"):
        if table.get(t + "name") != sheet:
            continue
        col = 1
        for c in table.iter(t + "table-column"):
            n = int(c.get(t + "number-columns-repeated", "1"))
            for k in range(min(n, 64)):
                out[col + k] = c.get(t + "visibility", "visible") != "visible"
            col += n
    return out


def see_value(exe, path, ref):
    """The value the single-cell view shows, quotes removed."""
    import re
    r = subprocess.run([exe, "see", path, ref], capture_output=True, text=True)
    m = re.match(r'^' + re.escape(ref) + r' ("(?:[^"\\]|\\.)*"|\S+) (string|date|time|number|bool)\b', r.stdout)
    if not m:
        return None
    v = m.group(1)
    return v[1:-1] if v.startswith('"') else v


def check_see(exe, source_of, source, work):
    """`see` shows each cell of SEE as LibreOffice at its default settings
    does, in one LibreOffice call of its own."""
    files = {}
    for fixture, _, _, _ in SEE:
        if fixture not in files:
            base = "see_" + os.path.splitext(os.path.basename(fixture))[0]
            files[fixture] = os.path.join(work, base + ".ods")
            shutil.copyfile(os.path.join(source_of.get(fixture, source), fixture), files[fixture])
    out = os.path.join(work, "see-csv")
    filt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
    r = subprocess.run(["soffice", f"-env:UserInstallation=file://{os.path.join(work, 'see-profile')}", "--headless",
                        "--convert-to", filt, "--outdir", out] + list(files.values()),
                       capture_output=True, text=True, timeout=600)
    for fixture, ref, sheet, cell in SEE:
        what = f"{os.path.basename(fixture)} see {ref}"
        base = os.path.splitext(os.path.basename(files[fixture]))[0]
        path = os.path.join(out, f"{base}-{sheet}.csv")
        if not os.path.exists(path):
            fail(what, f"LibreOffice did not convert {sheet}: {r.stdout}{r.stderr}")
            continue
        shown = csv_cells(path).get(cell, "")
        got = see_value(exe, files[fixture], ref)
        if got != shown:
            fail(what, f"see shows {got!r}, LibreOffice {shown!r}")


def reply_value(stdout, ref):
    for line in stdout.splitlines():
        if line[:2] in ("+ ", "~ ") and line[2:].startswith(ref + " "):
            return line[3 + len(ref):]
    return None


# Requests that must leave the file byte-identical.
UNCHANGED = [
    (EDIT, "protected", "set s3.A1 x"),
    (EDIT, "covered", "set s1.B6 x"),
    (EDIT, "unformatted percent", "set s1.E9 40%"),
    (EDIT, "clear of an empty cell", "clear s1.E30"),
    # Formulas LibreOffice would show as Err:5xx or #NAME?.
    (EDIT, "operator without operand", "set s1.F1 =B3+"),
    (EDIT, "unmatched parenthesis", "set s1.F1 =SUM(A1:A3))"),
    (EDIT, "unclosed call", "set s1.F1 =FOO(B3"),
    (EDIT, "division without divisor", "set s1.F1 =1/"),
    (EDIT, "row past the last", "set s1.F1 =SUM(B3,G1048580)"),
    # Cells LibreOffice redraws from the pivot table's source.
    (PIVOT, "pivot body", "set s2.C7 1"),
    (PIVOT, "pivot page field", "set s2.C4 North"),
    (PIVOT, "pivot blank row", "clear s2.B5"),
]

failures = []


def fail(what, why):
    failures.append(f"{what}: {why}")
    print(f"FAIL {what}: {why}")


def raw_entry(data, info):
    """The compressed bytes of an entry, read at its local header."""
    off = info.header_offset
    if data[off:off + 4] != b"PK\x03\x04":
        return None
    n, m = struct.unpack("<HH", data[off + 26:off + 30])
    start = off + 30 + n + m
    return data[start:start + info.compress_size]


def check_package(what, original, edited, work):
    r = subprocess.run(["unzip", "-tq", edited], capture_output=True, text=True)
    if r.returncode != 0:
        fail(what, f"unzip -t: {r.stdout}{r.stderr}")
    with open(original, "rb") as f:
        old_bytes = f.read()
    with open(edited, "rb") as f:
        new_bytes = f.read()
    with zipfile.ZipFile(original) as zo, zipfile.ZipFile(edited) as zn:
        infos = zn.infolist()
        if not infos or infos[0].filename != "mimetype" or infos[0].compress_type != zipfile.ZIP_STORED:
            fail(what, "mimetype is not the first entry, stored")
        old = {i.filename: i for i in zo.infolist()}
        new = {i.filename: i for i in infos}
        if list(old) != list(new):
            fail(what, f"entries differ: {list(old)} vs {list(new)}")
            return
        for name in old:
            oi, ni = old[name], new[name]
            same = (oi.CRC == ni.CRC and oi.compress_size == ni.compress_size
                    and raw_entry(old_bytes, oi) == raw_entry(new_bytes, ni))
            if name == "content.xml":
                part = os.path.join(work, "content.xml")
                with open(part, "wb") as f:
                    f.write(zn.read(name))
                r = subprocess.run(["xmllint", "--noout", part], capture_output=True, text=True)
                if r.returncode != 0:
                    fail(what, f"xmllint content.xml: {r.stderr}")
            elif not same:
                fail(what, f"untouched entry {name} changed")


def cell_name(row, col):
    letters = ""
    while col:
        col, rem = divmod(col - 1, 26)
        letters = chr(65 + rem) + letters
    return f"{letters}{row}"


def csv_cells(path):
    """Every non-empty shown cell of a CSV file, by name."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    return {cell_name(r + 1, c + 1): v for r, row in enumerate(rows) for c, v in enumerate(row) if v != ""}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, source = sys.argv[1], sys.argv[2]
    for tool in ("soffice", "unzip", "xmllint"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (bash .ci/deps installs it)")
            return 77

    with tempfile.TemporaryDirectory(prefix="quirepad-ods-interop-") as work:
        derive(source, work)
        source_of = {name: work for name in DERIVED}
        convert = []
        originals = {}
        for fixture, _, _, _, _ in CASES:
            base = os.path.splitext(os.path.basename(fixture))[0] + "_original"
            if base not in originals:
                target = os.path.join(work, base + ".ods")
                shutil.copyfile(os.path.join(source_of.get(fixture, source), fixture), target)
                originals[fixture] = base
                convert.append(target)
        edited = []
        replies = {}
        flat = []
        for fixture, name, ops, lo_checks, same_sheets in CASES:
            original = os.path.join(source_of.get(fixture, source), fixture)
            what = f"{os.path.basename(fixture)} {name}"
            base = f"{os.path.splitext(os.path.basename(fixture))[0]}_{name}"
            target = os.path.join(work, base + ".ods")
            shutil.copyfile(original, target)
            r = subprocess.run([exe, "do", target, ops], capture_output=True, text=True)
            saved = f"saved {os.path.basename(target)}"
            if r.returncode != 0 or not r.stdout.rstrip("\n").endswith(saved):
                fail(what, f"do failed ({r.returncode}): {r.stdout}{r.stderr}")
                continue
            check_package(what, original, target, work)
            edited.append((what, base, originals[fixture], lo_checks, same_sheets))
            convert.append(target)
            replies[base] = r.stdout
            if name in COLUMNS:
                flat.append((what, base, target, COLUMNS[name]))

        for fixture, name, ops in UNCHANGED:
            original = os.path.join(source, fixture)
            target = os.path.join(work, "unchanged.ods")
            shutil.copyfile(original, target)
            subprocess.run([exe, "do", target, ops], capture_output=True, text=True)
            with open(original, "rb") as a, open(target, "rb") as b:
                if a.read() != b.read():
                    fail(f"{os.path.basename(fixture)} {name}", "the file changed")

        out = os.path.join(work, "csv")
        profile = os.path.join(work, "lo-profile")
        # Recalculate on load always, so that the CSV shows what the formulas
        # give with the new values and not what a file may have cached.
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                    '<prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>'
                    '</oor:items>')
        # Every sheet to its own CSV file, cells as shown, UTF-8.
        filt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
        r = subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                            "--convert-to", filt, "--outdir", out] + convert,
                           capture_output=True, text=True, timeout=600)

        def sheet_cells(base, sheet, what):
            path = os.path.join(out, f"{base}-{sheet}.csv")
            if not os.path.exists(path):
                fail(what, f"LibreOffice did not convert {sheet}: {r.stdout}{r.stderr}")
                return None
            return csv_cells(path)

        # The column checks need LibreOffice's own reading of the columns.
        if flat:
            soffice_flat = subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                                           "--convert-to", "fods", "--outdir", os.path.join(work, "fods")]
                                          + [t for _, _, t, _ in flat], capture_output=True, text=True, timeout=600)
        for what, base, target, columns in flat:
            path = os.path.join(work, "fods", base + ".fods")
            if not os.path.exists(path):
                fail(what, f"LibreOffice did not convert it: {soffice_flat.stdout}{soffice_flat.stderr}")
                continue
            for sheet, col, want in columns:
                shown = hidden_columns(path, sheet)
                if shown.get(col, False) != want:
                    fail(what, f"LibreOffice reads column {col} of {sheet} as {'hidden' if shown.get(col) else 'shown'}")

        for what, base, original, lo_checks, same_sheets in edited:
            name = what.split(" ", 1)[1]
            for ref, sheet, cell in REPLIES.get(name, []):
                cells = sheet_cells(base, sheet, what)
                got = reply_value(replies.get(base, ""), ref)
                if cells is not None and got != cells.get(cell, ""):
                    fail(what, f"the reply shows {ref} as {got!r}, LibreOffice as {cells.get(cell, '')!r}")
            for sheet, cell, want in lo_checks:
                cells = sheet_cells(base, sheet, what)
                if cells is None:
                    continue
                got = cells.get(cell, "")
                if got != want:
                    fail(what, f"LibreOffice shows {sheet}!{cell} as {got!r}, not {want!r}")
            for sheet, changed in same_sheets:
                before = sheet_cells(original, sheet, what)
                after = sheet_cells(base, sheet, what)
                if before is None or after is None:
                    continue
                for name in sorted(set(before) | set(after)):
                    if name not in changed and before.get(name) != after.get(name):
                        fail(what, f"LibreOffice shows {sheet}!{name} as {after.get(name)!r}, "
                                   f"before {before.get(name)!r}")
                        break
        check_see(exe, source_of, source, work)
        print(f"{len(edited)} edited files checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
