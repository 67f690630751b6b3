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

# Seeds of odt_do_fuzz: ops, NUL, content.xml; each batch is one the planner
# carries out, so that every seed reaches the rebuild.
out="$here/corpus/odt_do_fuzz"
mkdir -p "$out"
{ printf "replace p3 'New text'; set t1.r2.c3 '41%%'; sub * 'north' 'NORTH'; insert after p2 'Intro'; delete p7; style p11 'Text body'"; printf '\000'; unzip -p "$here/../tests/fixtures/odt/report.odt" content.xml; } >"$out/report"
{ printf "sub * 'north' 'NORTH'; insert before t1 x; delete t1; style p1 h2"; printf '\000'; unzip -p "$here/../samples/sample.odt" content.xml; } >"$out/sample"
{ printf "delete p2; delete p3; insert after p1 'a  b\tc'"; printf '\000'; printf '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text><text:p>k</text:p><text:list><text:list-item><text:p>a</text:p></text:list-item><text:list-item><text:p>b</text:p></text:list-item></text:list></office:text></office:body></office:document-content>'; } >"$out/lists"
{ printf "sub * 'Mr Smith' 'Ms Jones'; sub * 'Ann' 'Eve'; sub * 'amount due' 'sum'"; printf '\000'; unzip -p "$here/../tests/fixtures/odt/inline.odt" content.xml; } >"$out/inline"
{ printf "sub * 'costs' 'expenses'"; printf '\000'; unzip -p "$here/../tests/fixtures/odt/places.odt" content.xml; } >"$out/places"
ls -l "$out"
