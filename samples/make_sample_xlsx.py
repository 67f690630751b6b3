#!/usr/bin/python3
"""Builds samples/sample.xlsx: a sales sheet with a table, percent and date
cells and formulas, a summary sheet with a merged title and a chart, and a
hidden notes sheet. openpyxl writes the workbook; LibreOffice then opens and
saves it once, so that every formula carries its calculated result. Run with
the Debian python3 (python3-openpyxl) and LibreOffice installed:

    /usr/bin/python3 samples/make_sample_xlsx.py
"""
import datetime
import os
import shutil
import subprocess
import tempfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.worksheet.table import Table, TableStyleInfo


def build(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Q1 Sales"
    ws.append(("Region", "Units", "Share", "Closed", "Revenue"))
    data = (("North", 120, datetime.date(2025, 1, 15), 1500.5),
            ("South", 90, datetime.date(2025, 2, 3), 1100),
            ("East", 130, datetime.date(2025, 3, 28), 1720.25),
            ("West", 60, datetime.date(2025, 3, 31), 640))
    for r, (region, units, closed, revenue) in enumerate(data, start=2):
        ws.append((region, units, f"=B{r}/B$6", closed, revenue))
        ws.cell(r, 3).number_format = "0.0%"
        ws.cell(r, 4).number_format = "yyyy-mm-dd"
    ws.append(("Total", "=SUM(B2:B5)", "=SUM(C2:C5)", None, "=SUM(E2:E5)"))
    ws["C6"].number_format = "0.0%"
    table = Table(displayName="Sales", ref="A1:E5")
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    ws.add_table(table)

    s = wb.create_sheet("Summary")
    s["A1"] = "Quarterly summary"
    s.merge_cells("A1:C1")
    s["A2"], s["B2"] = "Best region", "East"
    s["A3"], s["B3"] = "Growth", 0.125
    s["B3"].number_format = "0%"
    s["A4"], s["B4"] = "Updated", datetime.datetime(2025, 4, 1, 9, 30)
    s["B4"].number_format = "yyyy-mm-dd hh:mm"
    s["A5"], s["B5"] = "Units", "='Q1 Sales'!B6"
    chart = BarChart()
    chart.title = "Units by region"
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=5))
    s.add_chart(chart, "E2")

    notes = wb.create_sheet("Notes")
    notes["A1"] = "Figures are unaudited."
    notes.sheet_state = "hidden"
    wb.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "sample.xlsx")
        build(src)
        out = os.path.join(tmp, "out")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless",
                        "--convert-to", "xlsx", "--outdir", out, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(out, "sample.xlsx"), os.path.join(here, "sample.xlsx"))


if __name__ == "__main__":
    main()
