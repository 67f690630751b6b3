#!/usr/bin/python3
"""Builds a package of about 500 MB for pkg_bench (not committed).

Usage: /usr/bin/python3 bench/make_big_package.py OUT.docx [MEGABYTES]
Most of the bytes are media (random, stored), with some deflated XML and one
small word/document.xml, the part the benchmark replaces.
"""
import os
import random
import sys
import zipfile

out = sys.argv[1]
total = int(sys.argv[2]) if len(sys.argv) > 2 else 500
rng = random.Random(7)
with zipfile.ZipFile(out, "w") as z:
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
               '</Types>', zipfile.ZIP_DEFLATED)
    # The relationship that makes it a Word package quirepad can edit.
    z.writestr("_rels/.rels",
               '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
               '</Relationships>', zipfile.ZIP_DEFLATED)
    z.writestr("word/document.xml", '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>" * 50 + "</w:body></w:document>", zipfile.ZIP_DEFLATED)
    written = 0
    i = 0
    while written < total * 1024 * 1024:
        i += 1
        if i % 5 == 0:
            # Compressible XML, deflated: about 4 MB on disk each.
            words = " ".join(rng.choice(["alpha", "beta", "gamma", "delta", str(rng.random())]) for _ in range(400000))
            data = ("<x>" + words + "</x>").encode()
            info = zipfile.ZipInfo(f"customXml/item{i}.xml", date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
            written += z.getinfo(info.filename).compress_size
        else:
            data = os.urandom(10 * 1024 * 1024)
            info = zipfile.ZipInfo(f"word/media/image{i}.png", date_time=(2024, 1, 2, 3, 4, 6))
            z.writestr(info, data, zipfile.ZIP_STORED)
            written += len(data)
print(out, os.path.getsize(out))
