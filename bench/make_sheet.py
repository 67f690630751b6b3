#!/usr/bin/env python3
"""Writes a worksheet-like XML part of at least the given size (MB, default
100) for the XML benchmarks: many small rows and cells with attributes."""
import sys

def col(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s

def main():
    path = sys.argv[1]
    target = int(sys.argv[2] if len(sys.argv) > 2 else 100) * 1000 * 1000
    cols = [col(i) for i in range(1, 11)]
    size = 0
    with open(path, "w", encoding="utf-8") as out:
        head = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                '<dimension ref="A1:J1"/><sheetData>')
        out.write(head)
        size += len(head)
        row = 0
        while size < target:
            row += 1
            cells = []
            for i, c in enumerate(cols):
                if i % 3 == 0:
                    cells.append(f'<c r="{c}{row}" s="1" t="s"><v>{(row * 7 + i) % 5000}</v></c>')
                elif i % 3 == 1:
                    cells.append(f'<c r="{c}{row}" s="2"><v>{row * 0.25 + i}</v></c>')
                else:
                    cells.append(f'<c r="{c}{row}"><f>SUM(A{row}:B{row})</f><v>{row}</v></c>')
            line = f'<row r="{row}" spans="1:10">' + "".join(cells) + "</row>"
            out.write(line)
            size += len(line)
        tail = "</sheetData></worksheet>"
        out.write(tail)

if __name__ == "__main__":
    main()
