#!/bin/sh
# Writes the seeds of odp_see_fuzz into fuzz/corpus/odp_see_fuzz/: the
# content.xml (NUL, styles.xml) of the .odp fixtures and the sample, each
# after one budget byte, and a small hand-written part with repeats, groups,
# notes and fields; and those of odp_do_fuzz into fuzz/corpus/odp_do_fuzz/:
# a batch of ops, NUL, the content.xml of each fixture and the sample.
# Needs unzip.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/odp_see_fuzz"
mkdir -p "$out"
for f in "$here"/../tests/fixtures/odp/*.odp "$here"/../samples/sample.odp; do
    name=$(basename "$f" .odp)
    { printf '\020'; unzip -p "$f" content.xml; printf '\000'; unzip -p "$f" styles.xml; } >"$out/$name"
done
printf '\002<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"><office:body><office:presentation><draw:page presentation:visibility="hidden"><draw:frame presentation:class="title"><draw:text-box><text:p>T<text:page-number/><text:line-break/><text:s text:c="3"/></text:p></draw:text-box></draw:frame><draw:frame><table:table><table:table-row table:number-rows-repeated="200"><table:table-cell table:number-columns-repeated="300"><text:p>x|y</text:p></table:table-cell><table:covered-table-cell/></table:table-row></table:table></draw:frame><draw:g><draw:rect><text:p>a</text:p><text:p>b</text:p></draw:rect><draw:g><draw:connector draw:start-shape="a"/></draw:g></draw:g><draw:frame><draw:object xlink:href="./Object 1/"/></draw:frame><presentation:notes><draw:frame presentation:class="notes"><draw:text-box><text:list><text:list-item><text:p>n</text:p></text:list-item></text:list></draw:text-box></draw:frame></presentation:notes></draw:page></office:presentation></office:body></office:document-content>' >"$out/shapes-and-repeats"
ls -l "$out"
do_out="$here/corpus/odp_do_fuzz"
mkdir -p "$do_out"
# Each batch is one the planner carries out on its part, so that every seed
# reaches the rebuild.
deck="replace sl1.sh1.p1 'T'; replace sl1.sh5 'a\\nb'; set sl2.notes 'n'; sub * 'Revenue' 'R'; insert before sl1.sh3.p1 'x'; delete sl1.sh3.p2; delete sl1.sh4; set sl2.sh1.r1.c1 'c'"
do_seed() {
    { printf '%s\000' "$2"; unzip -p "$1" content.xml; } >"$do_out/$(basename "$1" .odp)"
}
fixtures="$here/../tests/fixtures/odp"
do_seed "$fixtures/deck.odp" "$deck"
do_seed "$fixtures/default_ns.odp" "$deck"
do_seed "$fixtures/indented.odp" "replace sl1.sh1 'T'; sub sl1.sh2.p1 'red' 'blue'; insert after sl1.sh2.p2 'x'; set sl1.sh2.p2 'y'"
do_seed "$fixtures/shapes.odp" "replace sl1.sh1.p1 'T'; replace sl1.sh5 'a\\nb'; set sl3.sh1 'n'; sub * 'Left' 'L'; insert before sl1.sh3.p1 'x'; replace sl1.sh2.p2 'z'; delete sl2.sh1; set sl2.sh2.r1.c1 'c'"
do_seed "$here/../samples/sample.odp" "replace sl1.sh1 'T'; sub * '12%' '13%'; set sl2.notes 'n'; insert after sl1.sh2.p1 'x'; delete sl1.sh2.p2; set sl2.sh2.r1.c1 'c'; delete sl3.sh1"
ls -l "$do_out"
