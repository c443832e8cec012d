#!/usr/bin/python3
# Writes the XLSX fixtures of the reader's tests with openpyxl (Debian's
# python3-openpyxl), a spreadsheet writer independent of ours:
#   /usr/bin/python3 tests/data/xlsx/make_fixtures.py tests/data/xlsx
import datetime
import sys

import openpyxl

out = sys.argv[1]

book = openpyxl.Workbook()
empty = book.active
empty.title = "Empty"
sheet = book.create_sheet("Export")
sheet.append(["name", "number", "flag", "formula", "when", "inline"])
sheet.append(["Forge", 22.0, True, None, datetime.datetime(2024, 3, 1, 8, 15, 30), "x"])
sheet.append(["Half", 0.5, False, None, datetime.date(2024, 3, 1), None])
sheet.append(["Tiny", 1e-7, None, None, None, None])
sheet["D2"] = "=B2*2"
sheet.append([])
sheet.append(["  ", None, None, None, None, None])
sheet.append(["Last", 3, None, None, None, None])
book.create_sheet("Never read").append(["not", "read"])
book.save(f"{out}/mixed.xlsx")
