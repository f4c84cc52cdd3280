#!/usr/bin/env python3
# The Office bench documents, written into the folder given: a 20-page DOCX
# (report.docx), a 5-sheet XLSX (book.xlsx) and a 30-slide PPTX (deck.pptx),
# all with Calibri text.
#
#   python3 bench/documents/make_office_fixtures.py <folder>
import sys, zipfile
work = sys.argv[1]
CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>')
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def rels(items):
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + ''.join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, R, t, g) for i, t, g in items) + '</Relationships>')
def write(name, parts):
    with zipfile.ZipFile(f'{work}/{name}', 'w', zipfile.ZIP_DEFLATED) as z:
        for n, c in parts: z.writestr(n, c)
sentence = 'The quarterly figures were reviewed by the committee and found to be in order. '
# 20 pages of text: 20 sections of 12 paragraphs, a page break before each.
body = ''
for page in range(20):
    for para in range(12):
        br = '<w:r><w:br w:type="page"/></w:r>' if page and not para else ''
        body += ('<w:p>%s<w:r><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/></w:rPr><w:t>Page %d paragraph %d. %s</w:t></w:r></w:p>'
                 % (br, page + 1, para + 1, sentence * 2))
write('report.docx', [
    ('[Content_Types].xml', CT + '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'),
    ('_rels/.rels', rels([('rId1', 'officeDocument', 'word/document.xml')])),
    ('word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + body + '</w:body></w:document>')])
# 5 sheets of 200 rows by 6 columns.
parts = [('_rels/.rels', rels([('rId1', 'officeDocument', 'xl/workbook.xml')]))]
over, sheets, wrels = '', '', []
for s in range(1, 6):
    over += '<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % s
    sheets += '<sheet name="Sheet%d" sheetId="%d" r:id="rId%d"/>' % (s, s, s)
    wrels.append(('rId%d' % s, 'worksheet', 'worksheets/sheet%d.xml' % s))
    rows = ''
    for r in range(1, 201):
        cells = '<c r="A%d" t="inlineStr"><is><t>Item %d</t></is></c>' % (r, r)
        cells += ''.join('<c r="%s%d"><v>%d</v></c>' % (col, r, s * 10000 + r * 7 + i) for i, col in enumerate('BCDEF'))
        rows += '<row r="%d">%s</row>' % (r, cells)
    parts.append(('xl/worksheets/sheet%d.xml' % s, '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + rows + '</sheetData></worksheet>'))
parts.append(('[Content_Types].xml', CT + '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' + over + '</Types>'))
parts.append(('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>' + sheets + '</sheets></workbook>'))
parts.append(('xl/_rels/workbook.xml.rels', rels(wrels)))
write('book.xlsx', parts)
# 30 slides, a title and three bullet lines each.
parts = [('_rels/.rels', rels([('rId1', 'officeDocument', 'ppt/presentation.xml')]))]
over, ids, prels = '', '', []
for n in range(1, 31):
    over += '<Override PartName="/ppt/slides/slide%d.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>' % n
    ids += '<p:sldId id="%d" r:id="rId%d"/>' % (255 + n, n)
    prels.append(('rId%d' % n, 'slide', 'slides/slide%d.xml' % n))
    paras = ''.join('<a:p><a:r><a:rPr lang="en-US" sz="2400"><a:latin typeface="Calibri"/></a:rPr><a:t>%s</a:t></a:r></a:p>' % t
                    for t in ['Slide %d' % n, 'Revenue grew in every region', 'Costs stayed flat', 'Outlook remains positive'])
    parts.append(('ppt/slides/slide%d.xml' % n,
        '<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>'
        '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
        '<p:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="8000000" cy="4000000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/>'
        + paras + '</p:txBody></p:sp></p:spTree></p:cSld></p:sld>'))
parts.append(('[Content_Types].xml', CT + '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>' + over + '</Types>'))
parts.append(('ppt/presentation.xml', '<?xml version="1.0" encoding="UTF-8"?><p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldIdLst>'
              + ids + '</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>'))
parts.append(('ppt/_rels/presentation.xml.rels', rels(prels)))
write('deck.pptx', parts)
