#!/usr/bin/env python3
"""Writes one small document per family into OUTDIR, each holding the text
"Harvest report", a picture that is only linked from BASE and a style sheet,
field or object linked from BASE as well, in the ways the family's own
format links them.

usage: remote_fixtures.py OUTDIR BASE   (BASE like http://127.0.0.1:8080)
"""
import os
import sys
import zipfile

OUT, BASE = sys.argv[1], sys.argv[2].rstrip("/")


def url(name):
    return BASE + "/" + name


def package(name, parts, stored_first=None):
    with zipfile.ZipFile(os.path.join(OUT, name), "w", zipfile.ZIP_DEFLATED) as z:
        if stored_first:
            z.writestr(zipfile.ZipInfo(stored_first[0]), stored_first[1], compress_type=zipfile.ZIP_STORED)
        for part, text in parts.items():
            z.writestr(part, text)


RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
DOC_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
PIC_NS = "http://schemas.openxmlformats.org/drawingml/2006/picture"


def rels(*items):
    body = "".join(
        '<Relationship Id="%s" Type="%s/%s" Target="%s"%s/>'
        % (rid, DOC_REL, kind, target, ' TargetMode="External"' if external else "")
        for rid, kind, target, external in items)
    return '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>' % (RELS_NS, body)


def blip_picture(tag_ns, rid):
    # A DrawingML picture whose bytes are only linked (r:link), not embedded.
    return ('<pic:pic xmlns:pic="%s"><pic:nvPicPr><pic:cNvPr id="7" name="tracker.png"/><pic:cNvPicPr/>'
            '</pic:nvPicPr><pic:blipFill><a:blip r:link="%s"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>') % (PIC_NS, rid)


def docx():
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
             '</Types>')
    drawing = ('<w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="914400"/><wp:docPr id="7" name="Picture 7"/>'
               '<a:graphic><a:graphicData uri="%s">%s</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>'
               % (PIC_NS, blip_picture("w", "rId5")))
    field = ('<w:p><w:fldSimple w:instr=\'INCLUDEPICTURE "%s" \\d\'><w:r><w:t>old picture</w:t></w:r></w:fldSimple></w:p>'
             % url("docx-field.png"))
    document = ('<?xml version="1.0" encoding="UTF-8"?><w:document '
                'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
                'xmlns:r="%s" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
                'xmlns:a="%s"><w:body><w:p><w:r><w:t>Harvest report</w:t></w:r></w:p>'
                '<w:p>%s</w:p>%s<w:p><w:hyperlink r:id="rId6"><w:r><w:t>orchard site</w:t></w:r></w:hyperlink></w:p>'
                '<w:sectPr/></w:body></w:document>') % (DOC_REL, A_NS, drawing, field)
    package("remote.docx", {
        "[Content_Types].xml": types,
        "_rels/.rels": rels(("rId1", "officeDocument", "word/document.xml", False)),
        "word/document.xml": document,
        "word/_rels/document.xml.rels": rels(("rId5", "image", url("docx-picture.png"), True),
                                             ("rId6", "hyperlink", "https://example.invalid/orchard", True)),
    })


def pptx():
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
             '<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/></Types>')
    presentation = ('<?xml version="1.0" encoding="UTF-8"?><p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
                    'xmlns:r="%s"><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>'
                    '<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>') % DOC_REL
    picture = ('<p:pic><p:nvPicPr><p:cNvPr id="3" name="tracker.png"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
               '<p:blipFill><a:blip r:link="rId2"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
               '<p:spPr><a:xfrm><a:off x="457200" y="3000000"/><a:ext cx="914400" cy="914400"/></a:xfrm>'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
    slide = ('<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:a="%s" xmlns:r="%s" '
             'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>'
             '<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
             '<p:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="8000000" cy="2000000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
             '<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US" sz="2400"/><a:t>Harvest report</a:t></a:r></a:p></p:txBody></p:sp>%s'
             '</p:spTree></p:cSld></p:sld>') % (A_NS, DOC_REL, picture)
    package("remote.pptx", {
        "[Content_Types].xml": types,
        "_rels/.rels": rels(("rId1", "officeDocument", "ppt/presentation.xml", False)),
        "ppt/presentation.xml": presentation,
        "ppt/_rels/presentation.xml.rels": rels(("rId1", "slide", "slides/slide1.xml", False)),
        "ppt/slides/slide1.xml": slide,
        "ppt/slides/_rels/slide1.xml.rels": rels(("rId2", "image", url("pptx-picture.png"), True),
                                                 ("rId3", "oleObject", url("pptx-object.bin"), True)),
    })


def xlsx():
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
             '</Types>')
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    workbook = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
                '<sheet name="Harvest" sheetId="1" r:id="rId1"/></sheets></workbook>') % (ns, DOC_REL)
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s" xmlns:r="%s"><sheetData>'
             '<row r="1"><c r="A1" t="inlineStr"><is><t>Harvest report</t></is></c><c r="B1"><v>42</v></c></row>'
             '</sheetData><drawing r:id="rId1"/></worksheet>') % (ns, DOC_REL)
    drawing = ('<?xml version="1.0" encoding="UTF-8"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
               'xmlns:a="%s" xmlns:r="%s"><xdr:oneCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>'
               '<xdr:row>3</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="914400" cy="914400"/>'
               '<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="tracker.png"/><xdr:cNvPicPr/></xdr:nvPicPr>'
               '<xdr:blipFill><a:blip r:link="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
               '<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>'
               '</xdr:oneCellAnchor></xdr:wsDr>') % (A_NS, DOC_REL)
    package("remote.xlsx", {
        "[Content_Types].xml": types,
        "_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml", False)),
        "xl/workbook.xml": workbook,
        "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml", False),
                                           ("rId9", "externalLinkPath", url("xlsx-book.xlsx"), True)),
        "xl/worksheets/sheet1.xml": sheet,
        "xl/worksheets/_rels/sheet1.xml.rels": rels(("rId1", "drawing", "../drawings/drawing1.xml", False)),
        "xl/drawings/drawing1.xml": drawing,
        "xl/drawings/_rels/drawing1.xml.rels": rels(("rId1", "image", url("xlsx-picture.png"), True)),
    })


ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2"')


def odf(name, mime, body, styles=None):
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type="%s"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '%s</manifest:manifest>') % (
                    mime, '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
                    if styles else "")
    content = '<?xml version="1.0" encoding="UTF-8"?><office:document-content %s><office:body>%s</office:body></office:document-content>' % (ODF_NS, body)
    parts = {"META-INF/manifest.xml": manifest, "content.xml": content}
    if styles:
        parts["styles.xml"] = '<?xml version="1.0" encoding="UTF-8"?><office:document-styles %s>%s</office:document-styles>' % (ODF_NS, styles)
    package(name, parts, ("mimetype", mime))


def frame(picture):
    return ('<draw:frame draw:name="tracker" svg:width="2cm" svg:height="2cm" text:anchor-type="paragraph">'
            '<draw:image xlink:href="%s" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>'
            % url(picture))


def odf_family():
    plain_styles = "<office:styles/>"
    odf("remote.odt", "application/vnd.oasis.opendocument.text",
        '<office:text><text:p>Harvest report</text:p><text:p>%s</text:p>'
        '<text:section text:name="linked"><text:section-source xlink:href="%s" xlink:type="simple"/>'
        '<text:p>old section</text:p></text:section></office:text>' % (frame("odt-picture.png"), url("odt-section.odt")),
        plain_styles)
    odf("remote.ods", "application/vnd.oasis.opendocument.spreadsheet",
        '<office:spreadsheet><table:table table:name="Harvest"><table:table-row>'
        '<table:table-cell office:value-type="string"><text:p>Harvest report</text:p></table:table-cell>'
        '<table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>'
        '</table:table-row><table:table-row><table:table-cell><text:p>%s</text:p></table:table-cell></table:table-row>'
        '</table:table></office:spreadsheet>' % frame("ods-picture.png"),
        '<office:font-face-decls><style:font-face style:name="Remote"><svg:font-face-src><svg:font-face-uri '
        'xlink:href="%s" xlink:type="simple"/></svg:font-face-src></style:font-face></office:font-face-decls>'
        % url("ods-font.ttf"))
    odf("remote.odp", "application/vnd.oasis.opendocument.presentation",
        '<office:presentation><draw:page draw:name="page1">'
        '<draw:frame svg:width="20cm" svg:height="3cm" svg:x="1cm" svg:y="1cm"><draw:text-box>'
        '<text:p>Harvest report</text:p></draw:text-box></draw:frame>'
        '<draw:frame svg:width="3cm" svg:height="3cm" svg:x="1cm" svg:y="6cm"><draw:image xlink:href="%s" '
        'xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>'
        '<draw:frame svg:width="3cm" svg:height="3cm" svg:x="6cm" svg:y="6cm"><draw:object xlink:href="%s" '
        'xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>'
        '</draw:page></office:presentation>' % (url("odp-picture.png"), url("odp-object.odg")), plain_styles)


def rtf():
    text = ('{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Harvest report\\par\n'
            '{\\field{\\*\\fldinst INCLUDEPICTURE "%s" \\\\d}{\\fldrslt }}\\par\n'
            '{\\field{\\*\\fldinst INCLUDETEXT "%s"}{\\fldrslt old text}}\\par\n'
            '{\\object\\objautlink\\objw100\\objh100{\\*\\objclass Package}{\\*\\objdata 0105000002000000}'
            '{\\result plain result}}\\par\n}') % (url("rtf-picture.png"), url("rtf-text.txt"))
    with open(os.path.join(OUT, "remote.rtf"), "w") as f:
        f.write(text)


def markdown():
    with open(os.path.join(OUT, "remote.md"), "w") as f:
        f.write('# Harvest report\n\n![tracker](%s)\n\n<img src="%s" alt="raw">\n\n'
                '<link rel="stylesheet" href="%s">\n\nThe orchards did well.\n'
                % (url("md-picture.png"), url("md-raw.png"), url("md-style.css")))


def epub():
    container = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                 '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                 '</rootfiles></container>')
    opf = ('<?xml version="1.0" encoding="UTF-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">'
           '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427</dc:identifier>'
           '<dc:title>Harvest</dc:title><dc:language>en</dc:language><meta property="dcterms:modified">2026-01-01T00:00:00Z</meta></metadata>'
           '<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'
           '<item id="c1" href="chapter.xhtml" media-type="application/xhtml+xml" properties="remote-resources"/>'
           '<item id="remote" href="%s" media-type="image/png"/></manifest>'
           '<spine><itemref idref="c1"/></spine></package>') % url("epub-manifest.png")
    nav = ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">'
           '<head><title>Contents</title></head><body><nav epub:type="toc"><ol><li><a href="chapter.xhtml">Harvest</a></li></ol></nav></body></html>')
    chapter = ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>Harvest</title>'
               '<link rel="stylesheet" type="text/css" href="%s"/><style>body { background: url(%s); }</style></head>'
               '<body><h1>Harvest report</h1><p><img src="%s" alt="tracker"/></p><p>The orchards did well.</p></body></html>'
               % (url("epub-style.css"), url("epub-background.png"), url("epub-picture.png")))
    package("remote.epub", {
        "META-INF/container.xml": container,
        "OEBPS/content.opf": opf,
        "OEBPS/nav.xhtml": nav,
        "OEBPS/chapter.xhtml": chapter,
    }, ("mimetype", "application/epub+zip"))


def svg():
    with open(os.path.join(OUT, "remote.svg"), "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="40">'
                '<style>@import url(%s);</style><rect width="40" height="40" fill="#3a7"/>'
                '<image xlink:href="%s" width="20" height="20"/></svg>' % (url("svg-style.css"), url("svg-picture.png")))


for make in (docx, pptx, xlsx, odf_family, rtf, markdown, epub, svg):
    make()
