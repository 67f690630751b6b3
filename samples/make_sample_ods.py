#!/usr/bin/python3
"""Builds samples/sample.ods: a budget sheet with a merged title, amounts,
percent and date cells and formulas (one over the second sheet), and a
second sheet of costs. The sheets are written as a flat OpenDocument file
here; LibreOffice then converts it once, so that the package, its styles and
every formula's result are as LibreOffice writes them. Run with LibreOffice
installed:

    /usr/bin/python3 samples/make_sample_ods.py
"""
import os
import shutil
import subprocess
import tempfile

FODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:styles>
  <number:percentage-style style:name="Pct1">
   <number:number number:decimal-places="1" number:min-decimal-places="1" number:min-integer-digits="1"/>
   <number:text>%</number:text>
  </number:percentage-style>
  <number:date-style style:name="Iso">
   <number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>
  </number:date-style>
  <style:style style:name="Default" style:family="table-cell"/>
  <style:style style:name="Percent" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Pct1"/>
  <style:style style:name="Day" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Iso"/>
 </office:styles>
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Budget">
    <table:table-column table:number-columns-repeated="4"/>
    <table:table-row>
     <table:table-cell table:number-columns-spanned="4" office:value-type="string"><text:p>Budget 2025</text:p></table:table-cell>
     <table:covered-table-cell table:number-columns-repeated="3"/>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Amount</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Share</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Due</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Rent</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="1200"/>
     <table:table-cell table:style-name="Percent" table:formula="of:=[.B3]/[.B6]"/>
     <table:table-cell table:style-name="Day" office:value-type="date" office:date-value="2025-01-31"/>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Food</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="450"/>
     <table:table-cell table:style-name="Percent" table:formula="of:=[.B4]/[.B6]"/>
     <table:table-cell table:style-name="Day" office:value-type="date" office:date-value="2025-02-15"/>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Travel</text:p></table:table-cell>
     <table:table-cell table:formula="of:=SUM([$'Q1 Costs'.B2:.B4])"/>
     <table:table-cell table:style-name="Percent" table:formula="of:=[.B5]/[.B6]"/>
     <table:table-cell table:style-name="Day" office:value-type="date" office:date-value="2025-03-01"/>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Total</text:p></table:table-cell>
     <table:table-cell table:formula="of:=SUM([.B3:.B5])"/>
    </table:table-row>
   </table:table>
   <table:table table:name="Q1 Costs">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Trip</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Cost</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Berlin</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="320"/>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Lyon</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="210"/>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Porto</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="185"/>
    </table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "sample.fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(FODS)
        subprocess.run(
            ["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"),
             "--headless", "--convert-to", "ods", "--outdir", os.path.join(work, "out"), src],
            check=True, stdout=subprocess.DEVNULL)
        shutil.move(os.path.join(work, "out", "sample.ods"), os.path.join(here, "sample.ods"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
