"""Writes small workbooks with openpyxl, odfpy and xlwt into the folder given
as the first argument, then reads each back with an independent reader
(openpyxl for XLSX, xlrd for XLS, odfpy for ODS) and writes what it found
beside it as <file>.expected: one line per cell, tab-separated sheet index,
row, column, kind (N number, B boolean, D date-time, H time of day, T text)
and value, with
backslash, tab and line feed escaped."""
import datetime
import os
import sys

import openpyxl
import xlrd
import xlwt
from odf.namespaces import OFFICENS, TABLENS, TEXTNS
from odf.opendocument import OpenDocumentSpreadsheet, load
from odf.table import Table, TableCell, TableRow
from odf.text import P

out = sys.argv[1]

ROWS = [
    [1, -2.5, 1e21, "text é ✓", True, False],
    [9007199254740993, 0.1 + 0.2, "", "multi\nline", "#N/A", 123456789.5],
    [datetime.datetime(2024, 1, 31, 13, 45, 0), datetime.datetime(1999, 12, 31), "  spaced  ", 0, -0.0, "tab\there",
     datetime.time(3, 16, 0)],
]
SHEETS = ["Data", "data", "Third"]
ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!",
          0x2A: "#N/A"}


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}"


def clock(moment):
    return f"{moment.hour:02d}:{moment.minute:02d}:{moment.second:02d}.{moment.microsecond // 1000:03d}"


def line(sheet, r, c, kind, value):
    return f"{sheet}\t{r}\t{c}\t{kind}\t{value}\n"


def write_xlsx(path, epoch1904):
    book = openpyxl.Workbook()
    book.remove(book.active)
    if epoch1904:
        book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    for index, name in enumerate(SHEETS):
        sheet = book.create_sheet(name)
        for r, row in enumerate(ROWS if index != 2 else ROWS[:1]):
            for c, v in enumerate(row):
                if v == "":
                    continue
                sheet.cell(row=r + 1, column=c + 1, value=v)
                if isinstance(v, datetime.datetime):
                    sheet.cell(row=r + 1, column=c + 1).number_format = "yyyy-mm-dd hh:mm:ss"
                elif isinstance(v, datetime.time):
                    sheet.cell(row=r + 1, column=c + 1).number_format = "hh:mm:ss"
    book.save(path)


def expect_xlsx(path):
    book = openpyxl.load_workbook(path, data_only=True)
    lines = []
    for s, sheet in enumerate(book.worksheets):
        for row in sheet.iter_rows():
            for cell in row:
                v = cell.value
                if v is None or v == "":
                    continue
                r, c = cell.row - 1, cell.column - 1
                if isinstance(v, bool):
                    lines.append(line(s, r, c, "B", "TRUE" if v else "FALSE"))
                elif isinstance(v, (int, float)):
                    lines.append(line(s, r, c, "N", repr(float(v))))
                elif isinstance(v, datetime.datetime):
                    lines.append(line(s, r, c, "D", iso(v)))
                elif isinstance(v, datetime.time):
                    lines.append(line(s, r, c, "H", clock(v)))
                else:
                    lines.append(line(s, r, c, "T", esc(str(v))))
    return lines


def write_xls(path, dates1904):
    book = xlwt.Workbook()
    book.dates_1904 = dates1904
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
    time_style = xlwt.easyxf(num_format_str="hh:mm:ss")
    for index, name in enumerate(SHEETS):
        sheet = book.add_sheet(name if index != 1 else "Other")
        for r, row in enumerate(ROWS if index != 2 else ROWS[:1]):
            for c, v in enumerate(row):
                if v == "":
                    continue
                if v == "#N/A":
                    sheet.write(r, c, xlwt.Formula('NA()'))
                elif isinstance(v, datetime.datetime):
                    sheet.write(r, c, v, date_style)
                elif isinstance(v, datetime.time):
                    sheet.write(r, c, v, time_style)
                else:
                    sheet.write(r, c, v)
        sheet.write(5, 1, xlwt.Formula('"formula text"'))
    book.save(path)


def expect_xls(path):
    book = xlrd.open_workbook(path, formatting_info=False)
    lines = []
    for s in range(book.nsheets):
        sheet = book.sheet_by_index(s)
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                t = cell.ctype
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if t == xlrd.XL_CELL_TEXT:
                    if cell.value != "":
                        lines.append(line(s, r, c, "T", esc(cell.value)))
                elif t == xlrd.XL_CELL_NUMBER:
                    lines.append(line(s, r, c, "N", repr(float(cell.value))))
                elif t == xlrd.XL_CELL_DATE:
                    moment = xlrd.xldate_as_datetime(cell.value, book.datemode)
                    if cell.value < 1:
                        lines.append(line(s, r, c, "H", clock(moment)))
                    else:
                        lines.append(line(s, r, c, "D", iso(moment)))
                elif t == xlrd.XL_CELL_BOOLEAN:
                    lines.append(line(s, r, c, "B", "TRUE" if cell.value else "FALSE"))
                elif t == xlrd.XL_CELL_ERROR:
                    lines.append(line(s, r, c, "T", ERRORS[cell.value]))
    return lines


def write_ods(path):
    doc = OpenDocumentSpreadsheet()
    for index, name in enumerate(SHEETS):
        table = Table(name=name)
        for row in ROWS if index != 2 else ROWS[:1]:
            tr = TableRow()
            for v in row:
                if v == "":
                    tr.addElement(TableCell())
                elif isinstance(v, bool):
                    tr.addElement(TableCell(valuetype="boolean", booleanvalue="true" if v else "false"))
                elif isinstance(v, (int, float)):
                    tr.addElement(TableCell(valuetype="float", value=repr(float(v))))
                elif isinstance(v, datetime.datetime):
                    tr.addElement(TableCell(valuetype="date", datevalue=v.strftime("%Y-%m-%dT%H:%M:%S")))
                elif isinstance(v, datetime.time):
                    tr.addElement(TableCell(valuetype="time", timevalue=v.strftime("PT%HH%MM%SS")))
                else:
                    cell = TableCell(valuetype="string")
                    for k, part in enumerate(v.split("\n")):
                        cell.addElement(P(text=part))
                    tr.addElement(cell)
            table.addElement(tr)
        doc.spreadsheet.addElement(table)
    doc.save(path)


def expect_ods(path):
    doc = load(path)
    lines = []
    for s, table in enumerate(doc.spreadsheet.getElementsByType(Table)):
        r = 0
        for tr in table.getElementsByType(TableRow):
            c = 0
            for cell in tr.childNodes:
                repeat = int(cell.attributes.get((TABLENS, "number-columns-repeated"), "1"))
                kind = cell.attributes.get((OFFICENS, "value-type"))
                value = None
                if kind == "float":
                    value = ("N", repr(float(cell.attributes[(OFFICENS, "value")])))
                elif kind == "boolean":
                    value = ("B", "TRUE" if cell.attributes[(OFFICENS, "boolean-value")] == "true" else "FALSE")
                elif kind == "date":
                    moment = datetime.datetime.fromisoformat(cell.attributes[(OFFICENS, "date-value")])
                    value = ("D", iso(moment))
                elif kind == "time":
                    moment = datetime.datetime.strptime(cell.attributes[(OFFICENS, "time-value")], "PT%HH%MM%SS")
                    value = ("H", clock(moment))
                elif kind == "string":
                    text = "\n".join(str(p) for p in cell.getElementsByType(P))
                    if text:
                        value = ("T", esc(text))
                if value:
                    for k in range(repeat):
                        lines.append(line(s, r, c + k, *value))
                c += repeat
            r += int(tr.attributes.get((TABLENS, "number-rows-repeated"), "1"))
    return lines


for name, write, expect in [
    ("oracle.xlsx", lambda p: write_xlsx(p, False), expect_xlsx),
    ("oracle1904.xlsx", lambda p: write_xlsx(p, True), expect_xlsx),
    ("oracle.xls", lambda p: write_xls(p, False), expect_xls),
    ("oracle1904.xls", lambda p: write_xls(p, True), expect_xls),
    ("oracle.ods", write_ods, expect_ods),
]:
    path = os.path.join(out, name)
    write(path)
    with open(path + ".expected", "w", encoding="utf-8") as f:
        f.writelines(expect(path))
