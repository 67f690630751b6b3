#!/bin/sh
# Writes the seeds of ods_do_fuzz into fuzz/corpus/ods_do_fuzz/: the
# content.xml of the edit fixture and the sample, each followed by a batch
# of ops, and a hand-made sheet of repeats, spans, columns in a group and a
# self-closing table. The fuzz target's styles.xml, not the fixture's, is the
# one the planner reads, so only the hand-made sheet names its percent and
# date styles. A last sheet takes formulas that are well formed but near the
# syntax check's edges, so that one changed byte makes them malformed. Each
# batch is one the planner carries out, so that every seed reaches the
# rebuild. Needs unzip.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/ods_do_fuzz"
mkdir -p "$out"
sep='
--ops--
'
{ unzip -p "$here/../tests/fixtures/ods/edit.ods" content.xml; printf '%s' "$sep";
  printf '%s' "set s1.B3 42; set s1.C3 0.125; set s1.D8 '2025-11-30'; set s1.E2 =SUM(B1:B3); set s2.D5000 7; clear s1.A4"; } >"$out/edit"
{ unzip -p "$here/../samples/sample.ods" content.xml; printf '%s' "$sep";
  printf '%s' "set s2.B2 400; set 'Q1 Costs'!A9 'x'; set s1.E2 =IF(B3>0,\"y\",\"n\"); clear s1.A4"; } >"$out/sample"
{ printf '%s' '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:spreadsheet><table:table table:name="A"><table:table-column-group><table:table-column table:number-columns-repeated="3"/></table:table-column-group><table:table-row table:number-rows-repeated="5"><table:table-cell table:number-columns-repeated="4" table:style-name="pct" office:value-type="percentage" office:value="0.5"/><table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>m</text:p></table:table-cell><table:covered-table-cell/><table:table-cell table:formula="of:=[$B.A1]"/></table:table-row><table:table-row><table:table-cell table:style-name="day"/></table:table-row></table:table><table:table table:name="B"/></office:spreadsheet></office:body></office:document-content>';
  printf '%s' "$sep"; printf '%s' "set s1.B3 41%; set s1.A6 2025-01-01; set s1.Z9 1; set s2.C4 7; clear s1.G3"; } >"$out/repeats"
{ printf '%s' '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:spreadsheet><table:table table:name="A"><table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell><table:table-cell table:formula="of:=[.A1]*2" office:value-type="float" office:value="2"/></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>';
  printf '%s' "$sep"; printf '%s' "set s1.C1 =IF(A1=\"x\",SUM(A1:A3),'A'!B1); set s1.C2 =-(-A1)%; set s1.C3 =SUM(B3,G1048576); set s1.C4 =FOO(B3,)"; } >"$out/formulas"
ls -l "$out"
