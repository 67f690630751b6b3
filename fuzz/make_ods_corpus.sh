#!/bin/sh
# Writes the seeds of ods_see_fuzz into fuzz/corpus/ods_see_fuzz/: the
# content.xml (NUL, styles.xml, NUL, manifest) of two .ods fixtures and the
# sample, each after one budget byte, and a hand-made sheet of repeats,
# spans, matrix ranges and rows past the limits. Needs unzip.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/ods_see_fuzz"
mkdir -p "$out"
for f in "$here"/../tests/fixtures/ods/book.ods "$here"/../tests/fixtures/ods/from_openpyxl.ods "$here"/../samples/sample.ods; do
    name=$(basename "$f" .ods)
    { printf '\020'; unzip -p "$f" content.xml; printf '\000'; unzip -p "$f" styles.xml;
      printf '\000'; unzip -p "$f" META-INF/manifest.xml; } >"$out/$name"
done
printf '\002<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:spreadsheet><table:table table:name="A"><table:table-column table:number-columns-repeated="20000"/><table:table-header-rows><table:table-row><table:table-cell table:number-columns-spanned="3" table:number-rows-spanned="2" office:value-type="string"><text:p>t</text:p></table:table-cell><table:covered-table-cell table:number-columns-repeated="2"/><table:table-cell table:formula="of:=SUM([.A1:.B2];[$'"'"'x'"'"'.C3])" table:number-matrix-columns-spanned="2" table:number-matrix-rows-spanned="2"/></table:table-row></table:table-header-rows><table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16385" office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row><table:table-row table:number-rows-repeated="9"><table:table-cell office:value-type="date" office:date-value="2024-01-01T10:00:00"/></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>' >"$out/repeats"
ls -l "$out"
