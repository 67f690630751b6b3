#!/usr/bin/python3
"""Writes the seed archives of pkg_fuzz into fuzz/corpus/pkg_fuzz/."""
import io
import os
import struct
import zipfile

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "pkg_fuzz")
os.makedirs(out, exist_ok=True)


def archive(entries, comment=b"", force_zip64=False):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.comment = comment
        for arc, data, method in entries:
            info = zipfile.ZipInfo(arc, date_time=(2024, 5, 6, 7, 8, 10))
            info.compress_type = method
            with z.open(info, "w", force_zip64=force_zip64) as f:
                f.write(data)
    return buf.getvalue()


def write(name, entries, comment=b"", force_zip64=False):
    save(name, archive(entries, comment, force_zip64))


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def with_zip64_end(data, all_fields=True):
    """The archive with a ZIP64 end record and locator before its end record,
    whose fields then say 'see the ZIP64 record' (all of them, or only the
    entry counts). zipfile writes these only past 65,535 entries or 4 GiB."""
    eocd = data.rindex(b"PK\x05\x06")
    disk, cd_disk, n_disk, n, cd_size, cd_offset, comment_len = struct.unpack_from("<HHHHIIH", data, eocd + 4)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n_disk, n, cd_size, cd_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, eocd, 1)
    if all_fields:
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, comment_len)
    else:
        end = struct.pack("<IHHHHIIH", 0x06054B50, disk, cd_disk, 0xFFFF, 0xFFFF, cd_size, cd_offset, comment_len)
    return data[:eocd] + record + locator + end + data[eocd + 22:]


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
write("docx.zip", [("[Content_Types].xml", b"<Types/>", D), ("word/document.xml", b"<w:document><w:p/></w:document>", D),
                   ("word/media/image1.png", b"\x89PNG\r\n\x1a\n" + bytes(range(64)), S)])
write("odt.zip", [("mimetype", b"application/vnd.oasis.opendocument.text", S), ("content.xml", b"<c/>", D)],
      comment=b"comment")
write("zip64.zip", [("a.xml", b"<a>" + b"x" * 40 + b"</a>", D), ("b/", b"", S)], force_zip64=True)
write("names.zip", [("caf\u00e9.xml", b"<e/>", D), ("CAF\u00c9.xml", b"", S)])
# Names that readers take for one part: a leading / or ./, a backslash.
write("alias_names.zip", [("content.xml", b"<c/>", D), ("/content.xml", b"<d/>", D), ("./a.xml", b"<a/>", S),
                          ("word\\document.xml", b"<w/>", S), ("word/document.xml", b"<x/>", D)])
save("zip64_end.zip", with_zip64_end(archive([("a.xml", b"<a/>", D), ("b.bin", bytes(range(32)), S)], comment=b"c")))
save("zip64_end_counts.zip", with_zip64_end(archive([("c.xml", b"<c>" + b"y" * 20 + b"</c>", D)], force_zip64=True),
                                            all_fields=False))
