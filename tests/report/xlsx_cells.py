#!/usr/bin/python3
# Reads a workbook back with openpyxl (Debian python3-openpyxl) for the export tests (tests/report, tests/host/shell) and
# prints it as JSON: per sheet its name, frozen cell, column widths and rows of cells, each
# cell as [kind, value, number format] with kind "n" (number), "d" (date, ISO text), "s"
# (text) or null (empty).
import datetime
import json
import sys

import openpyxl


def cell(c):
    v = c.value
    if v is None:
        return None
    if isinstance(v, datetime.datetime):
        return ["d", v.date().isoformat() if v.time() == datetime.time() else v.isoformat(), c.number_format]
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return ["n", v, c.number_format]
    return ["s", str(v), c.number_format]


book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in book.worksheets:
    sheets.append({
        "name": ws.title,
        "freeze": ws.freeze_panes,
        "widths": {k: d.width for k, d in ws.column_dimensions.items() if d.width},
        "rows": [[cell(c) for c in row] for row in ws.iter_rows()],
    })
json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)
