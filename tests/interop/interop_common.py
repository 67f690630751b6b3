"""What the interop scripts share: the failures they gather, the readers they
need, quirepad's do on a copy of a fixture, the package checks of a saved
file (`unzip -t`, `xmllint --noout` of the changed parts, untouched entries
keeping their CRC-32, compressed size and compressed bytes) and one
LibreOffice call over many files."""
import os
import shutil
import struct
import subprocess
import zipfile

failures = []


def fail(what, why):
    failures.append(f"{what}: {why}")
    print(f"FAIL {what}: {why}")


def missing_tool(tools):
    """Says which of the tools is not installed, if one isn't; the caller
    then exits with 77."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (bash .ci/deps installs it)")
            return True
    return False


def run_do(exe, what, target, ops):
    """Runs `quirepad do` on the file; the run when it saved it, else None
    (and the failure noted)."""
    r = subprocess.run([exe, "do", target, ops], capture_output=True, text=True)
    saved = f"saved {os.path.basename(target)}"
    if r.returncode != 0 or not r.stdout.rstrip("\n").endswith(saved):
        fail(what, f"do failed ({r.returncode}): {r.stdout}{r.stderr}")
        return None
    return r


def check_refused(exe, what, target, ops, *messages):
    """quirepad's see and do both refuse the file with an error holding each
    of the messages, and the file keeps its bytes."""
    with open(target, "rb") as f:
        before = f.read()
    for args in (["see", target], ["do", target, ops]):
        r = subprocess.run([exe] + args, capture_output=True, text=True)
        if r.returncode != 1 or not all(m in r.stderr for m in messages):
            fail(what, f"{args[0]} did not refuse with {messages!r} ({r.returncode}): {r.stdout}{r.stderr}")
    with open(target, "rb") as f:
        if f.read() != before:
            fail(what, "the refused file changed")


def rewrite_entries(original, target, change, extra=()):
    """A copy of the package with each entry's bytes passed through
    change(name, data), and the (name, data) pairs of `extra` added."""
    with zipfile.ZipFile(original) as zi, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zo:
        for info in zi.infolist():
            data = change(info.filename, zi.read(info.filename))
            zo.writestr(info.filename, data, zipfile.ZIP_STORED if info.compress_type == zipfile.ZIP_STORED
                        else zipfile.ZIP_DEFLATED)
        for name, data in extra:
            zo.writestr(name, data)


def check_texts(what, text, present, absent, reader="LibreOffice", verb="show"):
    """What a reader gives of the file holds every present text and no absent one."""
    for t in present:
        if t not in text:
            fail(what, f"{reader} doesn't {verb} {t!r}")
    for t in absent:
        if t in text:
            fail(what, f"{reader} still {verb}s {t!r}")


def raw_entry(data, info):
    """The compressed bytes of an entry, read at its local header."""
    off = info.header_offset
    if data[off:off + 4] != b"PK\x03\x04":
        return None
    n, m = struct.unpack("<HH", data[off + 26:off + 30])
    start = off + 30 + n + m
    return data[start:start + info.compress_size]


def xmllint(what, name, data, work):
    part = os.path.join(work, "part.xml")
    with open(part, "wb") as f:
        f.write(data)
    r = subprocess.run(["xmllint", "--noout", part], capture_output=True, text=True)
    if r.returncode != 0:
        fail(what, f"xmllint {name}: {r.stderr}")


def check_package(what, original, edited, work, may_change, dropped=(), lint=()):
    """The saved file passes `unzip -t` and holds the original's entries in
    their order, but the `dropped` ones; an entry whose bytes changed must be
    one may_change(name) allows and pass xmllint, as must the `lint` entries
    whether they changed or not; every other entry keeps its bytes. Gives the
    number of changed entries, or None when the entries differ."""
    r = subprocess.run(["unzip", "-tq", edited], capture_output=True, text=True)
    if r.returncode != 0:
        fail(what, f"unzip -t: {r.stdout}{r.stderr}")
    with open(original, "rb") as f:
        old_bytes = f.read()
    with open(edited, "rb") as f:
        new_bytes = f.read()
    changed = 0
    with zipfile.ZipFile(original) as zo, zipfile.ZipFile(edited) as zn:
        old = {i.filename: i for i in zo.infolist()}
        new = {i.filename: i for i in zn.infolist()}
        kept = [n for n in old if n not in dropped]
        if kept != list(new):
            fail(what, f"entries differ: {list(old)} vs {list(new)}")
            return None
        for name in kept:
            oi, ni = old[name], new[name]
            same = (oi.CRC == ni.CRC and oi.compress_size == ni.compress_size
                    and raw_entry(old_bytes, oi) == raw_entry(new_bytes, ni))
            if not same:
                changed += 1
                if not may_change(name):
                    fail(what, f"untouched entry {name} changed")
                    continue
            if not same or name in lint:
                xmllint(what, name, zn.read(name), work)
    return changed


def soffice(profile, convert_to, out, files):
    """One LibreOffice call converting every file into the folder."""
    return subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                           "--convert-to", convert_to, "--outdir", out] + list(files),
                          capture_output=True, text=True, timeout=600)
