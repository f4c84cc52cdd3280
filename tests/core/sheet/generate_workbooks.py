"""Writes book.xlsx (openpyxl), book.ods (odfpy), book.xls and small.xls (xlwt)
into the folder given as the first argument. An optional second argument
scales the number of rows (the benchmark writes large workbooks with it)."""
import os
import sys

import openpyxl
import xlwt
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableCell, TableRow
from odf.text import P

out = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 300
columns = 8


def value(r, c):
    if c % 3 == 0:
        return f"row {r} column {c} é ✓"
    if c % 3 == 1:
        return r * 1.5 + c
    return r * columns + c


book = openpyxl.Workbook(write_only=True)
for name in ("Data", "Second"):
    sheet = book.create_sheet(name)
    for r in range(rows):
        sheet.append([value(r, c) for c in range(columns)])
book.save(os.path.join(out, "book.xlsx"))

if len(sys.argv) <= 2:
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


# xlwt rows stop at 65536 per sheet: large workbooks spread over more columns.
write_xls(os.path.join(out, "book.xls"), min(rows, 65535))
if len(sys.argv) <= 2:
    small = xlwt.Workbook()
    small.add_sheet("Tiny").write(0, 0, "hello")
    small.save(os.path.join(out, "small.xls"))
