#!/usr/bin/env python3
"""Writes the fixtures of the stocktake, transfer, order, check and stock
imports: doc_import_<kind>.xlsx (numbers as number cells, texts inline) and
doc_import_<kind>.txt (GBK, tab-separated, short lines where the row ends
early).  make_document_import_xls.pl writes the same rows as .xls.  The
committed files are the fixtures; this script shows how they were made.

Every kind: captions padded, in another order, among extra columns; a 13-digit
barcode stored as a number; a line of empty values (defaults) whose barcode
holds a quote, "%" and "_"; a line without a barcode; quantities 0, -2 or a
text that is no number; the same barcode twice."""
import zipfile

N = 6901234567890  # a number cell in the spreadsheets
B = "A'%_1"
TABLES = {
    "stocktake": (["名称", " 单号 ", "仓库", "条码 ", "盘点库存"], [
        ["电饭煲", "PD1", "CK002", N, 3],
        ["", "", "", B],
        ["x", "PD1", "CK002", "", 5],
        ["", "PD1", "CK002", N, -2],
    ]),
    "transfer": (["移库单号", "备注", "目的仓库", " 原仓库", "条码", "数量 "], [
        ["YK1", "", "CK002", "CK001", N, 2],
        ["", "", "w'2", "w%1", B],
        [],
        ["YK1", "", "CK001", "CK002", N, 0],
    ]),
    "order": (["数量", "名称", "单据 ", "条码"], [
        [5, "", "OD1", N],
        ["", "", "", B],
        ["abc", "", "OD1", N],
        [-2, "", "OD1", N],
    ]),
    "check": (["单据", "条码", "名称", "数量"], [
        ["OD1", N, "", 2],
        ["", B],
        ["OD1", N, "", "abc"],
        ["OD1", "", "", 9],
    ]),
    "stock": (["库存", "仓库", "条码", "其它"], [
        [5, "CK002", N],
        ["", "", B],
        [-2, "CK002", N],
        [0, " ", "B-0"],
    ]),
}


def col(i):
    return chr(ord("A") + i)


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def cell(ref, v):
    if isinstance(v, int):
        return '<c r="%s"><v>%d</v></c>' % (ref, v)
    if v == "":
        return ""
    return '<c r="%s" t="inlineStr"><is><t xml:space="preserve">%s</t></is></c>' % (ref, esc(v))


CT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>
</workbook>"""
WB_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>"""

for kind, (header, rows) in TABLES.items():
    xml_rows = []
    for r, values in enumerate([header] + rows, start=1):
        cells = "".join(cell("%s%d" % (col(i), r), v) for i, v in enumerate(values))
        xml_rows.append('<row r="%d">%s</row>' % (r, cells))
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
             + "".join(xml_rows) + "</sheetData></worksheet>")
    with zipfile.ZipFile("doc_import_%s.xlsx" % kind, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("_rels/.rels", RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WB_RELS)
        z.writestr("xl/worksheets/sheet1.xml", sheet)
    lines = ["\t".join(str(v) for v in values) for values in [header] + rows]
    with open("doc_import_%s.txt" % kind, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))
