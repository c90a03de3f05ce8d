"""Reads an XLSX file with openpyxl and prints, as one JSON line, what the
tests check: the sheets, the active one, the frozen pane, the column widths,
the style of row 1 and every cell with its type."""
import json
import sys

import openpyxl


def colour(c):
    return (c.rgb or "")[-6:].upper() if c is not None and isinstance(c.rgb, str) else ""


def style(cell):
    b = cell.border
    sides = {}
    for name in ("left", "right", "top", "bottom"):
        side = getattr(b, name)
        sides[name] = {"style": side.style or "", "color": colour(side.color)}
    return {
        "bold": bool(cell.font.b),
        "size": float(cell.font.sz or 0),
        "color": colour(cell.font.color),
        "fill": cell.fill.fill_type or "",
        "fill_color": colour(cell.fill.fgColor),
        "horizontal": cell.alignment.horizontal or "",
        "vertical": cell.alignment.vertical or "",
        "borders": sides,
    }


def size_only(path):
    # Large files: the extent and the first and last rows, read as a stream.
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.active
    first = last = None
    count = 0
    for row in ws.iter_rows(values_only=True):
        if count == 1:
            first = list(row)
        last = list(row)
        count += 1
    print(json.dumps({"rows": count, "first": first, "last": last}, ensure_ascii=False, default=str))


def main(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.active
    pane = ws.sheet_view.pane
    rows = []
    for row in ws.iter_rows():
        cells = []
        for cell in row:
            v = cell.value
            if v is None:
                cells.append(None)
            elif isinstance(v, str):
                cells.append({"t": "s", "v": v})
            else:
                cells.append({"t": "n", "v": v})
        rows.append(cells)
    widths = {}
    for letter, dim in ws.column_dimensions.items():
        if dim.width:
            widths[letter] = dim.width
    out = {
        "sheets": wb.sheetnames,
        "active": ws.title,
        "freeze": ws.freeze_panes or "",
        "active_pane": pane.activePane if pane is not None else "",
        "top_left": pane.topLeftCell if pane is not None else "",
        "widths": widths,
        "header_styles": [style(c) for c in ws[1]] if ws.max_row >= 1 else [],
        "rows": rows,
        "validations": [{"range": str(v.sqref), "list": v.formula1 or ""}
                        for v in ws.data_validations.dataValidation],
        "sheet_rows": {name: [[c.value for c in r] for r in wb[name].iter_rows()] for name in wb.sheetnames},
    }
    print(json.dumps(out, ensure_ascii=False, default=str))


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--size":
        size_only(sys.argv[1])
    else:
        main(sys.argv[1])
