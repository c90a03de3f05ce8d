"""Writes an XLSX file (argument 1) with openpyxl from the JSON description
in the file of argument 2, the one tests/support/workbook_maker.h takes, so
that the tests can hold that maker's workbooks to openpyxl's real output:
  {"rows": [[cell, ...], ...], "date1904": false, "rich": {"A2": ["张", "小明"]}, "shared": false,
   "sheets_after": ["其他"]}
A cell is null, a text, a number, or {"date": "2021-09-01"} (a date cell).
openpyxl writes texts as inline strings; "rich" turns the named cells of the
data sheet into rich-text runs (with a phonetic run the reader must skip).
"shared" moves every text into a shared-strings part; "sheets_after" adds sheets after the data sheet (only the first is read)."""
import datetime
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def value(cell):
    if isinstance(cell, dict) and "date" in cell:
        return datetime.datetime.strptime(cell["date"], "%Y-%m-%d")
    return cell


def to_shared(parts, sheet):
    """Moves every inline string into a shared-strings part, as most
    spreadsheet programs store texts."""
    strings = []

    def shared(m):
        strings.append(m.group(2))
        return '<c%s><v>%d</v></c>' % (m.group(1).replace('t="inlineStr"', 't="s"'), len(strings) - 1)

    sheet = re.sub(r'<c([^>]*t="inlineStr"[^>]*)><is>(.*?)</is></c>', shared, sheet)
    sst = '<?xml version="1.0" encoding="UTF-8"?>'
    sst += '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">' % (
        len(strings), len(strings))
    sst += "".join("<si>%s</si>" % body for body in strings) + "</sst>"
    parts["xl/sharedStrings.xml"] = sst.encode("utf-8")
    types = parts["[Content_Types].xml"].decode("utf-8")
    parts["[Content_Types].xml"] = types.replace("</Types>", '<Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>').encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode("utf-8")
    parts["xl/_rels/workbook.xml.rels"] = rels.replace("</Relationships>", '<Relationship Id="rIdShared" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
        'Target="sharedStrings.xml"/></Relationships>').encode()
    return sheet


def main(path, layout):
    wb = openpyxl.Workbook()
    if layout.get("date1904"):
        wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "幼儿档案"
    for row in layout["rows"]:
        ws.append([value(c) for c in row])
    for name in layout.get("sheets_after", []):
        other = wb.create_sheet(name)
        other.append(["姓名"])
        other.append(["不该读到"])
    wb.save(path)

    rich = layout.get("rich", {})
    if not rich and not layout.get("shared"):
        return
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    sheet = parts["xl/worksheets/sheet1.xml"].decode("utf-8")
    for ref, runs in rich.items():
        body = "<r><rPr><b/></rPr><t>%s</t></r>" % runs[0]
        body += "".join("<r><t>%s</t></r>" % r for r in runs[1:])
        body += '<rPh sb="0" eb="1"><t>PHONETIC</t></rPh>'
        sheet, n = re.subn(r'(<c r="%s"[^>]*t="inlineStr"[^>]*>)<is>.*?</is>' % ref, r"\1<is>%s</is>" % body, sheet)
        assert n == 1, ref
    if layout.get("shared"):
        sheet = to_shared(parts, sheet)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode("utf-8")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


if __name__ == "__main__":
    with open(sys.argv[2], encoding="utf-8") as f:
        main(sys.argv[1], json.load(f))
