#!/usr/bin/python3
"""Writes the seed archives of pkg_fuzz into fuzz/corpus/pkg_fuzz/."""
import io
import os
import zipfile

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "pkg_fuzz")
os.makedirs(out, exist_ok=True)


def write(name, entries, comment=b"", force_zip64=False):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.comment = comment
        for arc, data, method in entries:
            info = zipfile.ZipInfo(arc, date_time=(2024, 5, 6, 7, 8, 10))
            info.compress_type = method
            with z.open(info, "w", force_zip64=force_zip64) as f:
                f.write(data)
    with open(os.path.join(out, name), "wb") as f:
        f.write(buf.getvalue())


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
write("docx.zip", [("[Content_Types].xml", b"<Types/>", D), ("word/document.xml", b"<w:document><w:p/></w:document>", D),
                   ("word/media/image1.png", b"\x89PNG\r\n\x1a\n" + bytes(range(64)), S)])
write("odt.zip", [("mimetype", b"application/vnd.oasis.opendocument.text", S), ("content.xml", b"<c/>", D)],
      comment=b"comment")
write("zip64.zip", [("a.xml", b"<a>" + b"x" * 40 + b"</a>", D), ("b/", b"", S)], force_zip64=True)
write("names.zip", [("caf\u00e9.xml", b"<e/>", D), ("CAF\u00c9.xml", b"", S)])
