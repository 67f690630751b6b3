#!/usr/bin/python3
"""Writes a large .docx for docx_see_bench: 200,000 body paragraphs (a
heading every 50, two runs with bold in each, a small table every 1,000).

    /usr/bin/python3 bench/make_docx_bench.py [OUT] [PARAGRAPHS]

OUT defaults to /tmp/quirepad-bench/large.docx. The file is not committed.
"""
import os
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def body(paragraphs):
    out = []
    for i in range(1, paragraphs + 1):
        if i % 50 == 1:
            out.append('<w:p><w:pPr><w:pStyle w:val="Heading2"/></w:pPr>'
                       f'<w:r><w:t>Section {i // 50 + 1}</w:t></w:r></w:p>')
            continue
        out.append(f'<w:p><w:r><w:t xml:space="preserve">Paragraph {i} of the generated report, with </w:t></w:r>'
                   f'<w:r><w:rPr><w:b/></w:rPr><w:t>some bold text</w:t></w:r>'
                   f'<w:r><w:t xml:space="preserve"> and a tail &amp; an entity.</w:t></w:r></w:p>')
        if i % 1000 == 0:
            rows = "".join(f"<w:tr><w:tc><w:p><w:r><w:t>r{r}c1</w:t></w:r></w:p></w:tc>"
                           f"<w:tc><w:p><w:r><w:t>r{r}c2</w:t></w:r></w:p></w:tc></w:tr>" for r in range(3))
            out.append(f"<w:tbl>{rows}</w:tbl>")
    return "".join(out)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quirepad-bench/large.docx"
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    doc = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           f'<w:document xmlns:w="{W}"><w:body>{body(n)}<w:sectPr/></w:body></w:document>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
                   '</Relationships>')
        z.writestr("word/document.xml", doc)
    print(f"{out}: {n} paragraphs, document.xml {len(doc.encode())} bytes")


if __name__ == "__main__":
    main()
