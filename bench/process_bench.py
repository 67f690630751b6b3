#!/usr/bin/python3
"""Whole processes side by side, in interleaved rounds: each round runs every
command of a group once, in an order rotated from round to round, so that
the load of a shared machine falls on all of them alike. Prints per command
the median wall time, the median CPU time (user + system of the child) and
the peak resident memory, and the ratios to the group's baseline (its first
command).

    /usr/bin/python3 bench/process_bench.py BUILD-BENCH-DIR WORK-DIR [ROUNDS] [GROUPS]

BUILD-BENCH-DIR holds quirepad and bench/least_edit (a build with
-DQUIREPAD_BENCH=ON); WORK-DIR receives the generated inputs (not committed):
a Word document of 100,000 paragraphs (bench/make_docx_bench.py), a
package of about 500 MB (bench/make_big_package.py), a workbook of
1,000,000 cells (bench/make_xlsx_bench.py), an OpenDocument spreadsheet of
1,000,000 cells (bench/make_ods_bench.py), a deck of 2,000 slides
(bench/make_pptx_bench.py), an OpenDocument text of 100,000 paragraphs
(bench/make_odt_bench.py), an OpenDocument presentation of 2,000 slides
(bench/make_odp_bench.py), and a form of 205 MB with 1,000,000 objects and
one of 20 MB with 100,000 objects (bench/make_pdf_do_bench.py); inputs are
kept when present. GROUPS, a comma-separated list, picks the groups to run,
all of them by default: replace, see, batch and big (Word), xlsx and ods
(sheet stands for both), pptx-replace, pptx-see, pptx-batch and pptx-lo
(pptx stands for all four), odt, odt-see, odt-batch, odt-lo, odp, odp-see,
odp-batch and odp-lo, and pdf. The -lo groups time LibreOffice's open and
save and take minutes.
default). Before timing, the outputs of quirepad and of least_edit for the
same edit are compared byte for byte; a PDF output must begin with the
whole input.

Each spreadsheet group runs one set against least_edit and the user's usual
tool (openpyxl loading and saving the workbook; LibreOffice headless
converting the .ods to .ods, its open and save), the default see against
`unzip -p` of the parts it reads, and 10,000 sets in one call against one
set, and prints the peak memory goal of a set: the file plus four times the
edited part plus 32 MiB.
pptx-replace, pptx-see, pptx-batch and pptx-lo (LibreOffice's open and
save, slow) run the 2,000-slide deck's groups.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv, cwd=None, stdin=None):
    """Wall seconds, CPU seconds and peak RSS (MiB) of one child."""
    t0 = time.perf_counter()
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as inp:
        p = subprocess.Popen(argv, cwd=cwd, stdin=inp, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)  # the peak of a child counts from its fork: keep this process small
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {argv}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def group(title, commands, rounds, before_each=None):
    """commands: list of (label, argv, options) with options cwd/stdin."""
    results = {label: [] for label, _, _ in commands}
    for r in range(rounds):
        for k in range(len(commands)):
            label, argv, opts = commands[(r + k) % len(commands)]
            if before_each:
                before_each(label)
            results[label].append(run(argv, **opts))
    print(f"\n{title} ({rounds} interleaved rounds, medians)")
    print(f"  {'command':58} {'wall ms':>8} {'cpu ms':>8} {'peak MiB':>9} {'wall x':>7} {'cpu x':>6}")
    base_wall = base_cpu = None
    for label, _, _ in commands:
        wall = statistics.median(x[0] for x in results[label]) * 1e3
        cpu = statistics.median(x[1] for x in results[label]) * 1e3
        peak = max(x[2] for x in results[label])
        if base_wall is None:
            base_wall, base_cpu = wall, cpu
        print(f"  {label:58} {wall:8.1f} {cpu:8.1f} {peak:9.1f} {wall / base_wall:7.2f} {cpu / base_cpu:6.2f}")
    sys.stdout.flush()


def same_bytes(a, b):
    # In pieces: a child's peak memory starts from this process's size at the
    # fork, so it must never hold a whole file.
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


XLSX_SEE_PARTS = ["[[]Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                  "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"]
ODS_SEE_PARTS = ["mimetype", "META-INF/manifest.xml", "styles.xml", "content.xml"]


def sheet_parts(path, part):
    """Prints the sizes the memory goal of a set is made of."""
    listing = subprocess.run(["unzip", "-Z", "-l", path, part], capture_output=True, text=True, check=True).stdout
    size = int(listing.splitlines()[0].split()[3])
    mib = 1 << 20
    goal = os.path.getsize(path) / mib + 4 * size / mib + 32
    print(f"  {os.path.basename(path)}: file {os.path.getsize(path) / mib:.1f} MiB, {part} {size / mib:.1f} MiB; "
          f"peak goal of a set (file + 4x part + 32 MiB): {goal:.1f} MiB")


def write_ops(work, name, n, fmt):
    path = os.path.join(work, name + ".ops")
    with open(path, "w") as f:
        f.write("; ".join(fmt.format(r, r % 97) for r in range(2, n + 2)))
    return path


def starts_with(path, prefix_path):
    with open(path, "rb") as f, open(prefix_path, "rb") as p:
        while True:
            y = p.read(1 << 20)
            if not y:
                return True
            if f.read(len(y)) != y:
                return False


def pdf_groups(q, py, work, rounds):
    """One set on a form field: the update is appended, so the least work is
    copying the file and flushing the copy. Every output is removed before
    each run, so that no command pays for dropping an older one."""
    large, small = os.path.join(work, "large.pdf"), os.path.join(work, "small.pdf")
    if not os.path.exists(large):
        subprocess.check_call([py, os.path.join(HERE, "make_pdf_do_bench.py"), large])
    if not os.path.exists(small):
        subprocess.check_call([py, os.path.join(HERE, "make_pdf_do_bench.py"), small, "20", "100000"])
    outs = {k: os.path.join(work, k + "-out.pdf") for k in ("cp", "q", "pypdf")}

    def fresh(_label):
        for o in outs.values():
            if os.path.exists(o):
                os.remove(o)

    op = "set field5 'Ada Lovelace'"
    for src in (large, small):
        fresh(None)
        run([q, "do", src, op, "--out", outs["q"]])
        kept = starts_with(outs["q"], src)
        grown = os.path.getsize(outs["q"]) - os.path.getsize(src)
        print(f"{os.path.basename(src)}: quirepad output {'keeps' if kept else 'DOES NOT KEEP'} the input, "
              f"then a {grown}-byte update")
        if not kept:
            sys.exit(1)

    def commands(src, with_pypdf):
        c = [
            ("cp + flush (cp, then sync FILE)", ["sh", "-c", f"cp '{src}' '{outs['cp']}' && sync '{outs['cp']}'"], {}),
            (f"quirepad do {op} --out", [q, "do", src, op, "--out", outs["q"]], {}),
        ]
        if with_pypdf:
            c.append(("python3-pypdf: read, fill the field, write",
                      [py, os.path.join(HERE, "pypdf_fill_field.py"), src, outs["pypdf"], "field5", "Ada Lovelace"], {}))
        return c

    group("one set, 205 MB PDF form of 1,000,000 objects", commands(large, False), rounds, before_each=fresh)
    # pypdf rewrites every object: minutes on the large form, so one round on the small one.
    group("one set, 20 MB PDF form of 100,000 objects, with pypdf", commands(small, True), 1, before_each=fresh)
    fresh(None)


def docx_replace_script():
    """What a python-docx user writes for the same replace of the first paragraph."""
    return ("import docx, sys; d = docx.Document(sys.argv[1]); "
            "d.paragraphs[0].text = 'New title'; d.save(sys.argv[2])")


def pptx_groups(q, least, work, rounds, wanted):
    """The 2,000-slide deck of make_pptx_bench.py: one replace against the
    least work and LibreOffice's open and save, a batch over 1,000 slides
    against the least work of the same edits, the default see against unzip
    -p of the parts it reads, and batches against one op."""
    py = "/usr/bin/python3"
    deck = os.path.join(work, "large.pptx")
    if not os.path.exists(deck):
        subprocess.check_call([py, os.path.join(HERE, "make_pptx_bench.py"), deck])
    out = os.path.join(work, "out.pptx")

    def triple(n):  # replace sl{n}.sh2.p7 as least_edit does it
        return [f"ppt/slides/slide{n}.xml",
                f'<a:t>Point 6 of slide {n}: </a:t></a:r><a:r><a:rPr lang="en-US" b="1" sz="1800"/>'
                '<a:t>revenue grew in the north</a:t></a:r><a:r><a:rPr lang="en-US" sz="1800"/>'
                '<a:t> and the south caught up.</a:t></a:r>',
                "<a:t>A new point</a:t></a:r>"]

    one = "replace sl1000.sh2.p7 'A new point'"
    many = os.path.join(work, "pptx-replace1000.ops")
    with open(many, "w") as f:
        f.write("; ".join(f"replace sl{n}.sh2.p7 'A new point'" for n in range(1, 1001)))
    many_triples = [x for n in range(1, 1001) for x in triple(n)]
    lo_out = os.path.join(work, "lo-pptx")
    lo = ["soffice", "--headless", "-env:UserInstallation=file:///tmp/lo-p3", "--convert-to", "pptx",
          "--outdir", lo_out, deck]

    qo, lo_file = os.path.join(work, "q-out.pptx"), os.path.join(work, "l-out.pptx")
    for label, qargs, triples in [("one replace", [one], triple(1000)), ("1,000 replaces", ["-"], many_triples)]:
        run([q, "do", deck, *qargs, "--out", qo], stdin=many if qargs == ["-"] else None)
        run([least, deck, *triples, lo_file])
        same = same_bytes(qo, lo_file)
        print(f"large.pptx, {label}: quirepad and least_edit outputs {'identical' if same else 'DIFFER'}")
        if not same:
            sys.exit(1)
    os.remove(qo)
    os.remove(lo_file)

    if "pptx-replace" in wanted:
        group("one replace, 2,000-slide deck", [
            ("least_edit (inflate, replace, deflate, copy raw, flush)", [least, deck, *triple(1000), out], {}),
            ("quirepad do replace sl1000.sh2.p7 --out", [q, "do", deck, one, "--out", out], {}),
            ("1,000 replaces: least_edit", [least, deck, *many_triples, out], {}),
            ("1,000 replaces: quirepad do --out", [q, "do", deck, "-", "--out", out], {"stdin": many}),
        ], rounds)
    if "pptx-lo" in wanted:
        # LibreOffice takes minutes a run on this deck: one round, beside one
        # of each of the others.
        group("what a user would pick instead, 2,000-slide deck", [
            ("least_edit (inflate, replace, deflate, copy raw, flush)", [least, deck, *triple(1000), out], {}),
            ("quirepad do replace sl1000.sh2.p7 --out", [q, "do", deck, one, "--out", out], {}),
            ("LibreOffice --convert-to pptx", lo, {}),
        ], 1)
        shutil.rmtree(lo_out, ignore_errors=True)

    if "pptx-see" in wanted:
        parts = ["[[]Content_Types].xml", "_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
                 "ppt/slides/*.xml", "ppt/slides/_rels/*", "ppt/notesSlides/*.xml"]
        group("see, 2,000-slide deck", [
            ("unzip -p of the parts a see reads", ["unzip", "-p", deck, *parts], {}),
            ("quirepad see (budget 4000)", [q, "see", deck], {}),
            ("quirepad see sl1000", [q, "see", deck, "sl1000"], {}),
        ], rounds)

    if "pptx-batch" in wanted:
        ops = {}
        for name, text in [("one", "replace sl1000.sh2.p{}"), ("slide", "replace sl1000.sh2.p{}")]:
            path = os.path.join(work, f"pptx-{name}.ops")
            count = 1 if name == "one" else 142
            with open(path, "w") as f:
                f.write("; ".join(text.format(k) + " 'A new point'" for k in range(1, count + 1)))
            ops[name] = path
        subs = os.path.join(work, "pptx-sub1000.ops")
        with open(subs, "w") as f:
            f.write("; ".join(f"sub sl{n} 'of the review' 'of the year'" for n in range(1, 1001)))
        group("batches, --dry, 2,000-slide deck", [
            ("1 replace", [q, "do", deck, "-", "--dry"], {"stdin": ops["one"]}),
            ("142 replaces on one slide", [q, "do", deck, "-", "--dry"], {"stdin": ops["slide"]}),
            ("1,000 replaces on 1,000 slides", [q, "do", deck, "-", "--dry"], {"stdin": many}),
            ("1 sub on one slide", [q, "do", deck, "sub sl1000 'of the review' 'of the year'", "--dry"], {}),
            ("1,000 subs on 1,000 slides", [q, "do", deck, "-", "--dry"], {"stdin": subs}),
            ("sub * (2,000 slides)", [q, "do", deck, "sub * 'of the review' 'of the year'", "--dry"], {}),
        ], rounds)
    if os.path.exists(out):
        os.remove(out)


PPTX_GROUPS = ["pptx-replace", "pptx-see", "pptx-batch", "pptx-lo"]
ODF_GROUPS = ["odt", "odt-see", "odt-batch", "odt-lo", "odp", "odp-see", "odp-batch", "odp-lo"]


def odf_rows(build, work, rounds, wanted):
    """The OpenDocument text and presentation rows: one replace against
    least_edit (outputs compared first) and against LibreOffice opening and
    saving the file, the default see against unzip -p of the parts it reads,
    and a batch of replaces against one."""
    q = os.path.join(build, "quirepad")
    least = os.path.join(build, "bench", "least_edit")
    py = "/usr/bin/python3"
    lo_profile = "-env:UserInstallation=file:///tmp/lo-p5"
    rows = [
        # format, input, generator, the edit as quirepad and as least_edit, the batch
        ("odt", "p100k.odt", "make_odt_bench.py", "replace p1 'New title'",
         ["content.xml", ">Section 1</text:h>", ">New title</text:h>"],
         "; ".join(f"replace p{50 * i + 1} 'New title {i}'" for i in range(2000)), "2,000 replaces",
         "100,000-paragraph document"),
        ("odp", "d2000.odp", "make_odp_bench.py", "replace sl1000.sh1.p1 'New title'",
         ["content.xml", "<text:p>Slide 1000: a generated title</text:p>", "<text:p>New title</text:p>"],
         "; ".join(f"replace sl{i}.sh1.p1 'New title {i}'" for i in range(1, 1001)), "1,000 replaces",
         "2,000-slide deck"),
    ]
    for fmt_, name, maker, op, triple, batch, batch_label, what in rows:
        if not {fmt_, fmt_ + "-see", fmt_ + "-batch", fmt_ + "-lo"} & wanted:
            continue
        src = os.path.join(work, name)
        if not os.path.exists(src):
            subprocess.check_call([py, os.path.join(HERE, maker), src])
        qo, lout = os.path.join(work, "q-out." + fmt_), os.path.join(work, "l-out." + fmt_)
        lodir = os.path.join(work, "lo-" + fmt_)
        os.makedirs(lodir, exist_ok=True)
        if fmt_ in wanted:
            run([q, "do", src, op, "--out", qo])
            run([least, src, *triple, lout])
            same = same_bytes(qo, lout)
            print(f"{name}: quirepad and least_edit outputs {'identical' if same else 'DIFFER'}")
            if not same:
                sys.exit(1)
            group(f"one replace, {what}", [
                ("least_edit (inflate, replace, deflate, copy raw, flush)", [least, src, *triple, lout], {}),
                (f"quirepad do {op.split(' ')[1]} --out", [q, "do", src, op, "--out", qo], {}),
            ], rounds)
        if fmt_ + "-lo" in wanted:
            # What a user would pick instead takes half a minute or more a
            # run: one round of it, beside one of each of the others.
            group(f"what a user would pick instead, {what}", [
                ("least_edit (inflate, replace, deflate, copy raw, flush)", [least, src, *triple, lout], {}),
                (f"quirepad do {op.split(' ')[1]} --out", [q, "do", src, op, "--out", qo], {}),
                ("LibreOffice headless --convert-to (open and save)",
                 ["soffice", "--headless", lo_profile, "--convert-to", fmt_, "--outdir", lodir, src], {}),
            ], 1)
        if fmt_ + "-see" in wanted:
            group(f"see, {what}", [
                ("unzip -p content.xml styles.xml", ["unzip", "-p", src, "content.xml", "styles.xml"], {}),
                ("quirepad see (budget 4000)", [q, "see", src], {}),
                ("quirepad see --full", [q, "see", src, "--full"], {}),
            ], rounds)
        if fmt_ + "-batch" in wanted:
            ops_path = os.path.join(work, fmt_ + "-batch.ops")
            with open(ops_path, "w") as f:
                f.write(batch)
            group(f"a batch against one op, {what}", [
                ("1 replace", [q, "do", src, op, "--out", qo], {}),
                (batch_label, [q, "do", src, "-", "--out", qo], {"stdin": ops_path}),
            ], rounds)
        for path in (qo, lout):
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(lodir, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    every = {"replace", "see", "batch", "big", "xlsx", "ods", *PPTX_GROUPS, *ODF_GROUPS, "pdf"}
    wanted = set(sys.argv[4].split(",")) if len(sys.argv) > 4 else set(every)
    if "sheet" in wanted:
        wanted |= {"xlsx", "ods"}
    if "pptx" in wanted:
        wanted |= set(PPTX_GROUPS)
    unknown = wanted - every - {"sheet", "pptx"}
    if unknown:
        sys.exit(f"unknown groups: {', '.join(sorted(unknown))}")
    os.makedirs(work, exist_ok=True)
    odf_rows(build, work, rounds, wanted)
    q = os.path.join(build, "quirepad")
    least = os.path.join(build, "bench", "least_edit")
    py = "/usr/bin/python3"

    if "pdf" in wanted:
        pdf_groups(q, py, work, rounds)
    if not wanted & {"replace", "see", "batch", "big", "xlsx", "ods", *PPTX_GROUPS}:
        return

    doc = os.path.join(work, "p100k.docx")
    if wanted & {"replace", "see", "batch", "big"} and not os.path.exists(doc):
        subprocess.check_call([py, os.path.join(HERE, "make_docx_bench.py"), doc, "100000"])
    big = os.path.join(work, "big.docx")
    if "big" in wanted and not os.path.exists(big):
        subprocess.check_call([py, os.path.join(HERE, "make_big_package.py"), big])
    book = os.path.join(work, "large.xlsx")
    if "xlsx" in wanted and not os.path.exists(book):
        subprocess.check_call([py, os.path.join(HERE, "make_xlsx_bench.py"), book])
    sheet_ods = os.path.join(work, "large.ods")
    if "ods" in wanted and not os.path.exists(sheet_ods):
        subprocess.check_call([py, os.path.join(HERE, "make_ods_bench.py"), sheet_ods])

    # The same edit both ways, byte for byte the same output. A set in the
    # sheet also asks the workbook to recalculate on open: two parts change.
    # And it drops the stored result of every formula on the sheet (200,000
    # of them): least_edit gets the whole new sheet1.xml as quirepad writes
    # it, and pays only the inflate and the deflate of it.
    sheet_edit = []
    if "xlsx" in wanted:
        xnew = os.path.join(work, "q-sheet.xlsx")
        run([q, "do", book, "set s1.E500 12.5", "--out", xnew])
        new_sheet = os.path.join(work, "xlsx-new-sheet1.xml")
        with open(new_sheet, "wb") as f:
            subprocess.check_call(["unzip", "-p", xnew, "xl/worksheets/sheet1.xml"], stdout=f)
        os.remove(xnew)
        sheet_edit = ["xl/worksheets/sheet1.xml", "", "@" + new_sheet,
                      "xl/workbook.xml", "</sheets></workbook>", '</sheets><calcPr fullCalcOnLoad="1"/></workbook>']
    edits = [
        ("replace", doc, "replace p1 'New title'", ["word/document.xml", "<w:t>Section 1</w:t>", '<w:t xml:space="preserve">New title</w:t>']),
        ("big", big, "replace p1 'Changed'", ["word/document.xml", "<w:t>Hello</w:t>", '<w:t xml:space="preserve">Changed</w:t>']),
        ("xlsx", book, "set s1.E500 12.5", sheet_edit),
    ]
    for name, src, op, triples in edits:
        if name not in wanted:
            continue
        ext = os.path.splitext(src)[1]
        qo, lo = os.path.join(work, "q-out" + ext), os.path.join(work, "l-out" + ext)
        run([q, "do", src, op, "--out", qo])
        run([least, src, *triples, lo])
        same = same_bytes(qo, lo)
        print(f"{os.path.basename(src)}: quirepad and least_edit outputs {'identical' if same else 'DIFFER'}")
        if not same:
            sys.exit(1)
        if name == "xlsx":  # the docx outputs stay: zip -u takes the big one's part
            os.remove(qo)
        os.remove(lo)

    out = os.path.join(work, "out.docx")
    if "xlsx" in wanted:
        xout = os.path.join(work, "out.xlsx")
        opx = ("import openpyxl, sys; wb = openpyxl.load_workbook(sys.argv[1]); "
               "wb.worksheets[0]['E500'] = 12.5; wb.save(sys.argv[2])")
        sheet_parts(book, "xl/worksheets/sheet1.xml")
        group("xlsx: one set, 1,000,000-cell sheet", [
            ("least_edit (inflate, new sheet1.xml, deflate, copy raw, flush)", [least, book, *sheet_edit, xout], {}),
            ("quirepad do set s1.E500 12.5 --out", [q, "do", book, "set s1.E500 12.5", "--out", xout], {}),
            ("python3-openpyxl: load, set the cell, save", [py, "-c", opx, book, xout], {}),
        ], rounds)
        group("xlsx: default see, 1,000,000-cell sheet", [
            ("unzip -p of the parts see reads", ["unzip", "-p", book, *XLSX_SEE_PARTS], {}),
            ("quirepad see (budget 4000)", [q, "see", book], {}),
        ], rounds)
        xops = write_ops(work, "xlsx-sets", 10000, "set s1.E{} {}")
        group("xlsx: batches, 1,000,000-cell sheet", [
            ("quirepad do, 1 set --out", [q, "do", book, "set s1.E500 12.5", "--out", xout], {}),
            ("quirepad do, 10,000 sets (E2 to E10001) --out", [q, "do", book, "-", "--out", xout], {"stdin": xops}),
        ], rounds)
        os.remove(xout)

    if "ods" in wanted:
        oout = os.path.join(work, "out.ods")
        oset = "set s1.C50000 42"
        # Every row of this sheet holds formulas, so a set also drops every
        # formula's stored result: least_edit gets the whole new content.xml
        # as quirepad writes it, and pays only the inflate and the deflate.
        run([q, "do", sheet_ods, oset, "--out", oout])
        new_content = os.path.join(work, "ods-new-content.xml")
        with open(new_content, "wb") as f:
            subprocess.check_call(["unzip", "-p", oout, "content.xml"], stdout=f)
        ods_edit = ["content.xml", "", "@" + new_content]
        lo = os.path.join(work, "l-out.ods")
        run([least, sheet_ods, *ods_edit, lo])
        same = same_bytes(oout, lo)
        print(f"{os.path.basename(sheet_ods)}: quirepad and least_edit outputs {'identical' if same else 'DIFFER'}")
        if not same:
            sys.exit(1)
        profile = os.path.join(work, "lo-profile")
        lodir = os.path.join(work, "lo-out")
        soffice = ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "ods",
                   "--outdir", lodir, sheet_ods]
        subprocess.run(soffice, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # the profile, made once
        sheet_parts(sheet_ods, "content.xml")
        group("ods: one set, 1,000,000-cell sheet", [
            ("least_edit (inflate, new content.xml, deflate, copy raw)", [least, sheet_ods, *ods_edit, oout], {}),
            ("quirepad do set s1.C50000 42 --out", [q, "do", sheet_ods, oset, "--out", oout], {}),
            ("soffice --headless --convert-to ods (open and save)", soffice, {}),
            ("least_edit, one replacement only (another output)",
             [least, sheet_ods, "content.xml", "<text:p>Item 50000</text:p>", "<text:p>Item 5000x</text:p>", lo], {}),
        ], rounds)
        group("ods: default see, 1,000,000-cell sheet", [
            ("unzip -p of the parts see reads", ["unzip", "-p", sheet_ods, *ODS_SEE_PARTS], {}),
            ("quirepad see (budget 4000)", [q, "see", sheet_ods], {}),
        ], rounds)
        oops = write_ops(work, "ods-sets", 10000, "set s1.C{} {}")
        group("ods: batches, 1,000,000-cell sheet", [
            ("quirepad do, 1 set --out", [q, "do", sheet_ods, oset, "--out", oout], {}),
            ("quirepad do, 10,000 sets (C2 to C10001) --out", [q, "do", sheet_ods, "-", "--out", oout], {"stdin": oops}),
        ], rounds)
        os.remove(oout)
        os.remove(lo)
        os.remove(new_content)
        shutil.rmtree(lodir, ignore_errors=True)

    if "replace" in wanted:
        group("one replace, 100,000-paragraph document", [
            ("least_edit (inflate, replace, deflate, copy raw, flush)", [least, doc, *edits[0][3], out], {}),
            ("quirepad do replace p1 --out", [q, "do", doc, edits[0][2], "--out", out], {}),
            ("python3-docx: load, set p1's text, save", [py, "-c", docx_replace_script(), doc, out], {}),
        ], rounds)

    if "see" in wanted:
        group("see, 100,000-paragraph document", [
            ("unzip -p word/document.xml", ["unzip", "-p", doc, "word/document.xml"], {}),
            ("quirepad see (budget 4000)", [q, "see", doc], {}),
            ("quirepad see --full", [q, "see", doc, "--full"], {}),
        ], rounds)

    ops = {}
    for name, n, fmt in [("delete1", 1, "delete p{}"), ("delete10k", 10000, "delete p{}"),
                         ("insert1", 1, "insert after p{} 'new'"), ("insert10k", 10000, "insert after p{} 'new'")]:
        path = os.path.join(work, name + ".ops")
        with open(path, "w") as f:
            f.write("; ".join(fmt.format(2 * i + 2) for i in range(n)))
        ops[name] = path
    if "batch" in wanted:
        group("batches of one verb, --dry, 100,000-paragraph document", [
            ("1 delete", [q, "do", doc, "-", "--dry"], {"stdin": ops["delete1"]}),
            ("10,000 deletes", [q, "do", doc, "-", "--dry"], {"stdin": ops["delete10k"]}),
            ("1 insert", [q, "do", doc, "-", "--dry"], {"stdin": ops["insert1"]}),
            ("10,000 inserts", [q, "do", doc, "-", "--dry"], {"stdin": ops["insert10k"]}),
        ], rounds)

    if any(w.startswith("pptx") for w in wanted):
        pptx_groups(q, least, work, rounds, wanted)

    if "big" not in wanted:
        if os.path.exists(out):
            os.remove(out)
        return

    # zip -u works in place on a copy made before each of its runs (not timed).
    zdir = os.path.join(work, "zip-u")
    os.makedirs(os.path.join(zdir, "word"), exist_ok=True)
    subprocess.check_call(["unzip", "-o", "-q", os.path.join(work, "q-out.docx"), "word/document.xml", "-d", zdir])
    zcopy = os.path.join(zdir, "big.docx")

    def fresh_copy(label):
        if label.startswith("zip -u"):
            shutil.copyfile(big, zcopy)
            os.utime(os.path.join(zdir, "word", "document.xml"))

    group("one replace, 500 MB package", [
        ("cp + flush (cp, then sync FILE)", ["sh", "-c", f"cp '{big}' '{out}' && sync '{out}'"], {}),
        ("least_edit", [least, big, *edits[1][3], out], {}),
        ("quirepad do replace p1 --out", [q, "do", big, edits[1][2], "--out", out], {}),
        ("zip -u in place (one entry)", ["zip", "-q", "-u", zcopy, "word/document.xml"], {"cwd": zdir}),
    ], rounds, before_each=fresh_copy)
    os.remove(out)


if __name__ == "__main__":
    main()
