"""Writes book.xlsx (openpyxl), book.ods (odfpy), book.xls and small.xls (xlwt)
into the folder given as the first argument. An optional second argument sets
the number of rows of each sheet; a third, "large", writes only book.xlsx and
book.xls with 16 columns of random values (the benchmark's large workbooks),
and a fourth sets the XLS file's rows apart."""
import os
import sys

import openpyxl
import xlwt
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableCell, TableRow
from odf.text import P

import random

out = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 300
large = len(sys.argv) > 3 and sys.argv[3] == "large"
columns = 16 if large else 8
noise = random.Random(7)


def value(r, c):
    if c % 3 == 0:
        return f"row {r} column {c} é ✓" if not large else f"item {noise.randrange(10**6)}"
    if c % 3 == 1:
        return r * 1.5 + c if not large else noise.random() * 1000
    return r * columns + c


book = openpyxl.Workbook(write_only=True)
for name in ("Data", "Second"):
    sheet = book.create_sheet(name)
    for r in range(rows):
        sheet.append([value(r, c) for c in range(columns)])
book.save(os.path.join(out, "book.xlsx"))

if not large:
    doc = OpenDocumentSpreadsheet()
    for name in ("Data", "Second"):
        table = Table(name=name)
        for r in range(rows):
            row = TableRow()
            for c in range(columns):
                v = value(r, c)
                if isinstance(v, str):
                    cell = TableCell(valuetype="string")
                    cell.addElement(P(text=v))
                else:
                    cell = TableCell(valuetype="float", value=v)
                row.addElement(cell)
            table.addElement(row)
        doc.spreadsheet.addElement(table)
    doc.save(os.path.join(out, "book.ods"))


def write_xls(path, count):
    workbook = xlwt.Workbook(encoding="utf-8")
    for name in ("Data", "Second"):
        sheet = workbook.add_sheet(name)
        for r in range(count):
            for c in range(columns):
                sheet.write(r, c, value(r, c))
    workbook.save(path)


# xlwt stops at 65536 rows a sheet.
xls_rows = int(sys.argv[4]) if len(sys.argv) > 4 else rows
write_xls(os.path.join(out, "book.xls"), min(xls_rows, 65535))
if not large:
    small = xlwt.Workbook()
    small.add_sheet("Tiny").write(0, 0, "hello")
    small.save(os.path.join(out, "small.xls"))
