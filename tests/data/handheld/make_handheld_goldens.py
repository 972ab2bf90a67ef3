#!/usr/bin/env python3
"""Writes the expected handheld files of tests/exchange/test_offline_files
by hand, from the format alone: GBK, 150-byte lines filled with blanks, CR LF
after every line.  The committed files are the goldens; this script shows how
they were made (run it in this folder)."""

W = 150


def fixed(text):
    b = text.encode("gbk")
    if len(b) > W:
        cut = b[:W]
        # A double-byte character must not straddle the cut: count lead bytes.
        i = 0
        while i < W:
            i += 2 if b[i] >= 0x81 else 1
        if i > W:
            cut = b[: W - 1]
        b = cut
    return b + b" " * (W - len(b))


def write(name, lines, fill=True):
    with open(name, "wb") as f:
        for line in lines:
            f.write((fixed(line) if fill else line.encode("gbk")) + b"\r\n")


def product(*values):
    return "".join(v + " ," for v in values)


def customer(*values):
    return " ,".join(values)


CAPS = "条码 ,名称 ,货号 ,规格 ,型号 ,进价 ,售价 ,单位 ,备注一 ,备注二 ,备注三 ,"
TITLE = "青梧数据有限公司"
CONFIG = [
    "打印CK ,2*7,7," + TITLE + ",",
    "打印RK ,2*6,6," + TITLE + ",",
    "界面ck ,2*3*6*7*9,",
    "界面pd ,2*3*6*7*9,",
    "界面rk ,2*3*6*7*9,",
    "界面yd ,2*3*6*7*9,",
    "界面yk ,2*3*6*7*9,",
]

# Three products, every barcode beginning with a digit or a Latin letter;
# the second keeps its stored blanks.
three = [
    product("0001", "插座", "H3", "S3", "M3", "8", "15.5", "个", "r1", "r2", "r3"),
    product("6901", "电饭煲", "H1", "5L", "X1", "12.5", "19.9", "台", "a", "b", "c"),
    product("A100", "水壶  ", "H2", "1L", "Y", "3", "4.5", "个", "   ", "   ", "   "),
]
write("INF_three.TXT", ["2,12,150,", CAPS] + three + CONFIG)
write("INF_empty.TXT", ["2,9,150,", CAPS] + CONFIG)

# No price right: 进价 is 0.  A barcode beginning with 单 (GBK B5 A5) falls
# between 打印RK (B4 F2 D3 A1 52) and 界面ck (BD E7).  A name that puts 长
# on bytes 150 and 151 of its line.
long_line = product("L1", "X" * 145 + "长", "H", "S", "M", "0", "1", "台", "", "", "")
mixed_config = CONFIG[:2] + [product("单1", "单据夹", "H", "S", "M", "0", "2", "个", "", "", "")] + CONFIG[2:]
write("INF_mixed.TXT", ["2,11,150,", CAPS, long_line] + mixed_config)

# Customers: the fixture sheet's columns in another order, one row without
# 客户编号 left out.
CUST_CAPS = "客户编号 ,联系人 ,拼音码 ,公司名称 ,公司职位 ,联系电话 ,地址 ,"
write("CST_sheet.TXT", ["2,4,150,", CUST_CAPS,
                        customer("K001", "张三", "ZS", "青梧公司", "经理", "13800000000", "北京路1号"),
                        customer("K002", "李四", "LS", "", "采购", "139", "")])

# Contact and warehouse names: trimmed, no blanks, repeated names kept.
write("CKDH_names.TXT", ["Bob", "李四", "张三", "张三"], fill=False)
write("CKLB_names.TXT", ["CK001", "北仓", "南仓"], fill=False)
