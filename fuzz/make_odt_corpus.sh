#!/bin/sh
# Writes the seeds of odt_see_fuzz into fuzz/corpus/odt_see_fuzz/: the
# content.xml (NUL, styles.xml) of the .odt fixtures and the sample, each
# after one budget byte. Needs unzip.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/odt_see_fuzz"
mkdir -p "$out"
for f in "$here"/../tests/fixtures/odt/*.odt "$here"/../samples/sample.odt; do
    name=$(basename "$f" .odt)
    { printf '\020'; unzip -p "$f" content.xml; printf '\000'; unzip -p "$f" styles.xml; } >"$out/$name"
done
printf '\001<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:text><text:p>a<text:s text:c="3"/>b</text:p><table:table><table:table-row table:number-rows-repeated="200"><table:table-cell table:number-columns-repeated="300"><text:p>x</text:p></table:table-cell></table:table-row></table:table></office:text></office:body></office:document-content>' >"$out/repeats"
ls -l "$out"
