#!/usr/bin/python3
# Makes the workbook fixtures of the exchange tests under tests/data/workbooks/.
# Needs Debian's python3-openpyxl and python3-xlwt; run from anywhere:
#   /usr/bin/python3 tests/exchange/make_fixtures.py
import datetime
import io
import os
import re
import zipfile

import openpyxl
import xlwt
from openpyxl.chart import BarChart, Reference

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "workbooks")

# (label in column A, value in column B, number format or None); row 1 holds headings.
CELLS = [
    ("整数", 13800138000, None),
    ("小数", 1.5, None),
    ("邮编", 100705, None),
    ("日期", datetime.date(2015, 3, 3), "yyyy/m/d"),
    ("内置日期", datetime.date(2015, 3, 3), "mm-dd-yy"),  # built-in format 14
    ("中文日期", datetime.date(2008, 8, 8), 'yyyy"年"m"月"d"日"'),
    ("日期时间", datetime.datetime(2015, 3, 3, 12, 30, 5), "yyyy-mm-dd hh:mm:ss"),
    ("时间", datetime.time(8, 5), "h:mm"),
    ("真", True, None),
    ("假", False, None),
    ("空格", "  前后有空格  ", None),
    ("引号", "O'Reilly", None),
    ("百分比", 0.25, "0%"),
]
FORMULA_ROW = len(CELLS) + 2  # B: =B2*2, cached 27600276000; C: =A2&"!", cached 整数!


def cells_xlsx():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "数值"
    ws.append(["名称", "值"])
    for label, value, fmt in CELLS:
        ws.append([label, value])
        if fmt:
            ws.cell(row=ws.max_row, column=2).number_format = fmt
    ws.append(["公式", "=B2*2", '=A2&"!"'])
    ws.append(["空值", None])
    other = wb.create_sheet("Sheet2")
    other.append(["第二张表", "不读"])
    # A chart sheet placed first: the first *worksheet* is still 数值.
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=2, max_row=5))
    cs = wb.create_chartsheet("图表", 0)
    cs.add_chart(chart)
    buffer = io.BytesIO()
    wb.save(buffer)

    # openpyxl writes formulas without the cached value that Excel stores beside them; add it.
    src = zipfile.ZipFile(io.BytesIO(buffer.getvalue()))
    path = os.path.join(OUT, "cells.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", item.filename) and b"<f>" in data:
                text = data.decode("utf-8")
                text = text.replace("<f>B2*2</f><v></v>", "<f>B2*2</f><v>27600276000</v>")
                text = text.replace("<f>B2*2</f><v />", "<f>B2*2</f><v>27600276000</v>")
                text = re.sub(r'<c r="C%d"([^>]*)>' % FORMULA_ROW, r'<c r="C%d" t="str"\1>' % FORMULA_ROW, text)
                text = text.replace('<f>A2&amp;"!"</f><v></v>', '<f>A2&amp;"!"</f><v>整数!</v>')
                text = text.replace('<f>A2&amp;"!"</f><v />', '<f>A2&amp;"!"</f><v>整数!</v>')
                assert "27600276000" in text and "整数!" in text, "formula cells not found"
                data = text.encode("utf-8")
            dst.writestr(item, data)
    return path


def cells_xls():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("数值")
    ws.write(0, 0, "名称")
    ws.write(0, 1, "值")
    for i, (label, value, fmt) in enumerate(CELLS, start=1):
        ws.write(i, 0, label)
        style = xlwt.XFStyle()
        if fmt:
            style.num_format_str = fmt
        ws.write(i, 1, value, style)
    ws.write(FORMULA_ROW - 1, 0, "公式")
    ws.write(FORMULA_ROW - 1, 1, xlwt.Formula("B2*2"))
    other = wb.add_sheet("Sheet2")
    other.write(0, 0, "第二张表")
    path = os.path.join(OUT, "cells.xls")
    wb.save(path)
    return path


def damaged(source):
    data = open(os.path.join(OUT, source), "rb").read()
    # Cut short: the zip directory at the end is gone.
    with open(os.path.join(OUT, "truncated.xlsx"), "wb") as f:
        f.write(data[: len(data) // 2])
    # Directory intact, but the compressed bytes of the first worksheet are overwritten.
    z = zipfile.ZipFile(io.BytesIO(data))
    info = z.getinfo("xl/worksheets/sheet1.xml")
    name_len = len(info.filename.encode())
    local = data.find(b"PK\x03\x04" + data[info.header_offset + 4 : info.header_offset + 30], info.header_offset)
    extra_len = int.from_bytes(data[local + 28 : local + 30], "little")
    start = local + 30 + name_len + extra_len
    middle = start + info.compress_size // 2
    broken = bytearray(data)
    for i in range(middle, min(middle + 64, start + info.compress_size)):
        broken[i] ^= 0x5A
    with open(os.path.join(OUT, "corrupt-sheet.xlsx"), "wb") as f:
        f.write(bytes(broken))


def foreign_zip():
    with zipfile.ZipFile(os.path.join(OUT, "not-a-workbook.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "这是一个普通的 zip 文件，不是工作簿。\n")


def not_a_workbook():
    with open(os.path.join(OUT, "not-a-workbook.xls"), "wb") as f:
        f.write("序号,名称\r\n1,这是改了扩展名的文本文件\r\n".encode("gb18030"))


if __name__ == "__main__":
    cells_xlsx()
    cells_xls()
    damaged("authors.xlsx")
    foreign_zip()
    not_a_workbook()
