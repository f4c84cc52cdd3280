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


def make(folder):
    import openpyxl
    import xlwt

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

    xls = xlwt.Workbook()
    sheet = xls.add_sheet("Cut")
    for r in range(300):
        sheet.write(r, 0, "row %d" % r)
        sheet.write(r, 1, r * 1.5)
    data = io.BytesIO()
    xls.save(data)
    with open(os.path.join(folder, "short_sector.xls"), "wb") as f:
        f.write(data.getvalue().rstrip(b"\0"))

    with open(os.path.join(folder, "blank_lines.csv"), "wb") as f:
        f.write(b"1\r\n\r\n1\r\na,b\r\n\r\n\r\nc,d\r\n")
    with open(os.path.join(folder, "late_start.csv"), "wb") as f:
        f.write(b"\n" * 39 + b"line 40,x\nline 41,y\n")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
