"""Test helper for the sheet conversions.

  sheet_oracle.py make FOLDER        writes source.csv, source.tsv (by hand),
                                     source.xlsx (openpyxl), source.xls (xlwt),
                                     source.ods and long.ods (odfpy; a sheet
                                     name of 32 characters)
  sheet_oracle.py ssconvert FILE     the first sheet as gnumeric's ssconvert
                                     exports it to CSV, in the same form
  sheet_oracle.py read FILE [xlrd] [first]
                                     prints what an independent reader finds in
                                     FILE as JSON: [[sheet name, rows], ...],
                                     each row a list of texts (numbers in their
                                     shortest form, booleans TRUE/FALSE, dates
                                     as YYYY-MM-DDTHH:MM:SS.mmm), trailing empty
                                     cells and rows left out; with "first",
                                     only the first sheet, named Sheet1
  sheet_oracle.py comments FILE      the number of cell comments openpyxl
                                     finds in the XLSX FILE, all sheets
"""
import csv
import datetime
import json
import os
import sys

ROWS = [
    ["name", "count", "ratio", "flag", "when"],
    ["alpha", 7, 1.5, True, datetime.datetime(2024, 1, 31, 13, 45, 0)],
    ["b, \"quoted\"", "007", -2, False, datetime.datetime(1999, 12, 31)],
    ["multi\nline", 123456789.5, 0.25, None, None],
]
SECOND = [["other", 1], [None, "x"]]


def number(v):
    v = float(v)
    return str(int(v)) if v.is_integer() and abs(v) < 1e15 else repr(v)


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}"


def text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)):
        return number(v)
    if isinstance(v, datetime.datetime):
        return iso(v)
    return str(v)


def trimmed(rows):
    rows = [list(r) for r in rows]
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def make(folder):
    import openpyxl
    import xlwt
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableCell, TableRow
    from odf.text import P

    for name, delimiter in (("source.csv", ","), ("source.tsv", "\t")):
        with open(os.path.join(folder, name), "w", newline="", encoding="utf-8") as f:
            csv.writer(f, delimiter=delimiter, lineterminator="\r\n").writerows(
                [[text(v) if not isinstance(v, datetime.datetime) else v.strftime("%Y-%m-%d") for v in row]
                 for row in ROWS])

    book = openpyxl.Workbook()
    book.remove(book.active)
    for title, rows in (("First", ROWS), ("Second", SECOND)):
        sheet = book.create_sheet(title)
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if v is not None:
                    sheet.cell(row=r + 1, column=c + 1, value=v)
    book.save(os.path.join(folder, "source.xlsx"))

    xls = xlwt.Workbook()
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
    for title, rows in (("First", ROWS), ("Second", SECOND)):
        sheet = xls.add_sheet(title)
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if v is None:
                    continue
                sheet.write(r, c, v, date_style) if isinstance(v, datetime.datetime) else sheet.write(r, c, v)
    xls.save(os.path.join(folder, "source.xls"))

    doc = OpenDocumentSpreadsheet()
    for title, rows in (("First", ROWS), ("Second", SECOND)):
        table = Table(name=title)
        for row in rows:
            tr = TableRow()
            for v in row:
                if v is None:
                    tr.addElement(TableCell())
                elif isinstance(v, bool):
                    tr.addElement(TableCell(valuetype="boolean", booleanvalue="true" if v else "false"))
                elif isinstance(v, (int, float)):
                    tr.addElement(TableCell(valuetype="float", value=repr(float(v))))
                elif isinstance(v, datetime.datetime):
                    tr.addElement(TableCell(valuetype="date", datevalue=v.strftime("%Y-%m-%dT%H:%M:%S")))
                else:
                    cell = TableCell(valuetype="string")
                    for part in v.split("\n"):
                        cell.addElement(P(text=part))
                    tr.addElement(cell)
            table.addElement(tr)
        doc.spreadsheet.addElement(table)
    doc.save(os.path.join(folder, "source.ods"))

    long_name = OpenDocumentSpreadsheet()
    table = Table(name="abcdefghijklmnopqrstuvwxyz012345")
    tr = TableRow()
    tr.addElement(TableCell(valuetype="float", value="1"))
    table.addElement(tr)
    long_name.spreadsheet.addElement(table)
    long_name.save(os.path.join(folder, "long.ods"))


def read_xlsx(path):
    import openpyxl
    book = openpyxl.load_workbook(path, data_only=True)
    return [[s.title, trimmed([[text(c) for c in row] for row in s.iter_rows(values_only=True)])]
            for s in book.worksheets]


def read_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path)
    out = []
    for s in book.sheets():
        rows = []
        for r in range(s.nrows):
            row = []
            for c in range(s.ncols):
                cell = s.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_DATE:
                    row.append(iso(xlrd.xldate_as_datetime(cell.value, book.datemode)))
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    row.append("TRUE" if cell.value else "FALSE")
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    row.append(number(cell.value))
                else:
                    row.append(str(cell.value))
            rows.append(row)
        out.append([s.name, trimmed(rows)])
    return out


def read_ods(path):
    from odf.namespaces import OFFICENS, TABLENS
    from odf.opendocument import load
    from odf.table import Table, TableRow
    from odf.text import P
    doc = load(path)
    out = []
    for table in doc.spreadsheet.getElementsByType(Table):
        rows = []
        for tr in table.getElementsByType(TableRow):
            row = []
            for cell in tr.childNodes:
                repeat = int(cell.attributes.get((TABLENS, "number-columns-repeated"), "1"))
                kind = cell.attributes.get((OFFICENS, "value-type"))
                if kind == "float":
                    v = number(cell.attributes[(OFFICENS, "value")])
                elif kind == "boolean":
                    v = "TRUE" if cell.attributes[(OFFICENS, "boolean-value")] == "true" else "FALSE"
                elif kind == "date":
                    v = iso(datetime.datetime.fromisoformat(cell.attributes[(OFFICENS, "date-value")]))
                elif kind == "string":
                    v = "\n".join(str(p) for p in cell.getElementsByType(P))
                else:
                    v = ""
                row.extend([v] * min(repeat, 1000))
            for _ in range(min(int(tr.attributes.get((TABLENS, "number-rows-repeated"), "1")), 1000)):
                rows.append(row)
        out.append([str(table.getAttribute("name")), trimmed(rows)])
    return out


def read_delimited(path, delimiter):
    with open(path, newline="", encoding="utf-8") as f:
        return [["Sheet1", trimmed(list(csv.reader(f, delimiter=delimiter)))]]


def read_ssconvert(path):
    import re
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.csv")
        subprocess.run(["ssconvert", path, out], check=True, capture_output=True)
        rows = read_delimited(out, ",")[0][1]
    shown = re.compile(r"^(\d{4})/(\d{2})/(\d{2})(?: (\d{2}):(\d{2}):(\d{2}))?$")
    for row in rows:
        for i, v in enumerate(row):
            m = shown.match(v)
            if m:
                row[i] = f"{m[1]}-{m[2]}-{m[3]}T{m[4] or '00'}:{m[5] or '00'}:{m[6] or '00'}.000"
    return [["Sheet1", rows]]


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    if sys.argv[1] == "comments":
        import openpyxl
        book = openpyxl.load_workbook(sys.argv[2])
        print(sum(1 for sheet in book for row in sheet.iter_rows() for cell in row if cell.comment))
        sys.exit(0)
    if sys.argv[1] == "ssconvert":
        print(json.dumps(read_ssconvert(sys.argv[2]), ensure_ascii=False))
        sys.exit(0)
    path = sys.argv[2]
    kind = path.rsplit(".", 1)[1]
    options = sys.argv[3:]
    if "xlrd" in options:
        result = read_xlrd(path)
    elif kind == "xlsx":
        result = read_xlsx(path)
    elif kind == "xls":
        result = read_xlrd(path)
    elif kind == "ods":
        result = read_ods(path)
    else:
        result = read_delimited(path, "," if kind == "csv" else "\t")
    if "first" in options:
        result = [["Sheet1", result[0][1]]]
    print(json.dumps(result, ensure_ascii=False))
