"""Workbooks as other programs write them, made for the CLI tests.

  awkward_workbooks.py make FOLDER   writes into FOLDER:
    excel1904.xlsx     a 1904-date workbook whose workbook part is laid out
                       as Excel writes it: prefixed elements, workbookPr after
                       other properties and an x15:workbookPr in an extLst
                       after the sheets
    durations.xlsx     elapsed times in [h]:mm:ss cells
    utf16.xlsx         every XML part in UTF-16LE after a byte-order mark
    blank_lines.csv    blank lines between records, CR LF line ends
    late_start.csv     39 blank lines, then the records
    short_sector.xls   an Excel 97 workbook whose last sector is cut short
                       (the zeros that pad it left off)
    root_name.xls      an Excel 97 workbook whose root directory entry
                       has a name length of 2 (the terminator alone) with
                       an "R" in its name bytes, as some writers leave it
    comments.xlsx      27 cell comments on the first sheet (one longer
                       than a BIFF5 NOTE record holds), one on the second
  The readers that judge them are openpyxl (sheet_oracle.py read) and
  LibreOffice.
"""
import datetime
import io
import os
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def rewrite_members(path, change):
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info.filename)) for info in source.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for info, data in members:
            target.writestr(info.filename, change(info.filename, data))
    with open(path, "wb") as f:
        f.write(out.getvalue())


def excel_workbook_part(name, data):
    if name != "xl/workbook.xml":
        return data
    text = data.decode("utf-8")
    # openpyxl writes <workbookPr date1904="1"/> before <bookViews>; Excel
    # names the main namespace with a prefix in some files, puts other
    # properties first and ends with its own extension element of the same
    # local name.
    start = text.index("<workbookPr")
    end = text.index("/>", start) + 2
    text = text[:start] + '<fileVersion appName="xl" lastEdited="7"/><x:workbookPr xmlns:x="' + MAIN + \
        '" codeName="ThisWorkbook" date1904="true"/>' + text[end:]
    extension = ('<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" '
                 'xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">'
                 '<x15:workbookPr chartTrackingRefBase="1"/></ext></extLst>')
    text = text.replace("</workbook>", extension + "</workbook>")
    return text.encode("utf-8")


def utf16_part(name, data):
    if not (name.endswith(".xml") or name.endswith(".rels")):
        return data
    text = data.decode("utf-8")
    if text.startswith("<?xml"):
        text = '<?xml version="1.0" encoding="UTF-16" standalone="yes"?>' + text[text.index("?>") + 2:]
    return b"\xff\xfe" + text.encode("utf-16-le")


def xls_bytes(title, rows):
    """An Excel 97 workbook (xlwt) of one sheet of (text, number) rows."""
    import xlwt
    book = xlwt.Workbook()
    sheet = book.add_sheet(title)
    for r, (text, value) in enumerate(rows):
        sheet.write(r, 0, text)
        sheet.write(r, 1, value)
    data = io.BytesIO()
    book.save(data)
    return data.getvalue()


def make(folder):
    import openpyxl
    from openpyxl.comments import Comment

    book = openpyxl.Workbook()
    book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    sheet = book.active
    sheet.title = "Dates"
    for r, moment in enumerate([datetime.datetime(1904, 1, 2), datetime.datetime(2024, 2, 29, 13, 45),
                                datetime.datetime(1999, 12, 31)]):
        sheet.cell(row=r + 1, column=1, value=moment).number_format = "yyyy-mm-dd hh:mm:ss"
        sheet.cell(row=r + 1, column=2, value=r)
    path = os.path.join(folder, "excel1904.xlsx")
    book.save(path)
    rewrite_members(path, excel_workbook_part)

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Times"
    for r, seconds in enumerate([181333, 86400 * 3 + 61, 100000, 86400]):
        sheet.cell(row=r + 1, column=1, value="lap %d" % (r + 1))
        cell = sheet.cell(row=r + 1, column=2, value=seconds / 86400)
        cell.number_format = "[h]:mm:ss"
    book.save(os.path.join(folder, "durations.xlsx"))

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Wide"
    for r, row in enumerate([["name", "value"], ["\u00e9t\u00e9", 2.5], ["\u65e5\u672c", 7], ["\U0001F600", True]]):
        for c, v in enumerate(row):
            sheet.cell(row=r + 1, column=c + 1, value=v)
    path = os.path.join(folder, "utf16.xlsx")
    book.save(path)
    rewrite_members(path, utf16_part)

    with open(os.path.join(folder, "short_sector.xls"), "wb") as f:
        f.write(xls_bytes("Cut", [("row %d" % r, r * 1.5) for r in range(300)]).rstrip(b"\0"))

    data = bytearray(xls_bytes("Rooted", [("entry %d" % r, r * 0.25) for r in range(40)]))
    sector = 1 << int.from_bytes(data[30:32], "little")
    root = (int.from_bytes(data[48:52], "little") + 1) * sector
    data[root:root + 64] = b"R\0" + bytes(62)
    data[root + 64:root + 66] = (2).to_bytes(2, "little")
    with open(os.path.join(folder, "root_name.xls"), "wb") as f:
        f.write(bytes(data))

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Remarks"
    for r in range(30):
        sheet.cell(row=r + 1, column=1, value="item %d" % r)
        sheet.cell(row=r + 1, column=2, value=r * 2.5)
    for r in range(27):
        text = "remark %d" % r + (" and more" * 400 if r == 4 else "")
        sheet.cell(row=r + 1, column=1 + r % 2).comment = Comment(text, "tester")
    other = book.create_sheet("Other")
    other["A1"] = "x"
    other["A1"].comment = Comment("on the second sheet", "tester")
    book.save(os.path.join(folder, "comments.xlsx"))

    with open(os.path.join(folder, "blank_lines.csv"), "wb") as f:
        f.write(b"1\r\n\r\n1\r\na,b\r\n\r\n\r\nc,d\r\n")
    with open(os.path.join(folder, "late_start.csv"), "wb") as f:
        f.write(b"\n" * 39 + b"line 40,x\nline 41,y\n")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
