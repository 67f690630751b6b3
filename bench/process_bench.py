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
package of about 500 MB (bench/make_big_package.py) and a workbook of
1,000,000 cells (bench/make_xlsx_bench.py). GROUPS, a comma-separated list
of replace, see, batch, big, sheet, odt, odt-see, odt-batch, odt-lo, odp,
odp-see, odp-batch and odp-lo, picks the groups to run (all by
default). Before timing, the outputs of quirepad and of least_edit for the
same edit are compared byte for byte.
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
    wanted = set(sys.argv[4].split(",")) if len(sys.argv) > 4 else {"replace", "see", "batch", "big", "sheet", *ODF_GROUPS}
    os.makedirs(work, exist_ok=True)
    odf_rows(build, work, rounds, wanted)
    if not wanted - set(ODF_GROUPS):
        return
    q = os.path.join(build, "quirepad")
    least = os.path.join(build, "bench", "least_edit")
    py = "/usr/bin/python3"

    doc = os.path.join(work, "p100k.docx")
    if not os.path.exists(doc):
        subprocess.check_call([py, os.path.join(HERE, "make_docx_bench.py"), doc, "100000"])
    big = os.path.join(work, "big.docx")
    if "big" in wanted and not os.path.exists(big):
        subprocess.check_call([py, os.path.join(HERE, "make_big_package.py"), big])
    book = os.path.join(work, "large.xlsx")
    if "sheet" in wanted and not os.path.exists(book):
        subprocess.check_call([py, os.path.join(HERE, "make_xlsx_bench.py"), book])

    # The same edit both ways, byte for byte the same output. A set in the
    # sheet also asks the workbook to recalculate on open: two parts change.
    sheet_edit = ["xl/worksheets/sheet1.xml", '<c r="E500" s="0"><v>617.283900</v></c>', '<c r="E500" s="0"><v>12.5</v></c>',
                  "xl/workbook.xml", "</sheets></workbook>", '</sheets><calcPr fullCalcOnLoad="1"/></workbook>']
    edits = [
        ("replace", doc, "replace p1 'New title'", ["word/document.xml", "<w:t>Section 1</w:t>", '<w:t xml:space="preserve">New title</w:t>']),
        ("big", big, "replace p1 'Changed'", ["word/document.xml", "<w:t>Hello</w:t>", '<w:t xml:space="preserve">Changed</w:t>']),
        ("sheet", book, "set s1.E500 12.5", sheet_edit),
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
        if name == "sheet":  # the docx outputs stay: zip -u takes the big one's part
            os.remove(qo)
        os.remove(lo)

    out = os.path.join(work, "out.docx")
    if "sheet" in wanted:
        xout = os.path.join(work, "out.xlsx")
        opx = ("import openpyxl, sys; wb = openpyxl.load_workbook(sys.argv[1]); "
               "wb.worksheets[0]['E500'] = 12.5; wb.save(sys.argv[2])")
        group("one set, 1,000,000-cell sheet", [
            ("least_edit (inflate, replace, deflate, copy raw, flush)", [least, book, *sheet_edit, xout], {}),
            ("quirepad do set s1.E500 12.5 --out", [q, "do", book, "set s1.E500 12.5", "--out", xout], {}),
            ("python3-openpyxl: load, set the cell, save", [py, "-c", opx, book, xout], {}),
        ], rounds)
        os.remove(xout)

    if "replace" in wanted:
        group("one replace, 100,000-paragraph document", [
            ("least_edit (inflate, replace, deflate, copy raw, flush)", [least, doc, *edits[0][3], out], {}),
            ("quirepad do replace p1 --out", [q, "do", doc, edits[0][2], "--out", out], {}),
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
