#!/usr/bin/perl
# Writes customer_import.xls, a genuine BIFF8 workbook of customers to
# import, with Spreadsheet::WriteExcel (Debian: libspreadsheet-writeexcel-perl).
# The committed file is the fixture; this script only shows how it was made.
use strict;
use warnings;
use utf8;
use Spreadsheet::WriteExcel;

my $wb = Spreadsheet::WriteExcel->new('customer_import.xls') or die;
my $ws = $wb->add_worksheet('Sheet1');

# The twelve captions in another order, one with blanks around it, an extra column.
my @header = ('联系人', ' 客户编号 ', '拼音码', '公司名称', '公司职位', '联系电话', '地址',
              '电子邮箱', 'QQ号码', '微信', '备注一', '备注二', '其他');
$ws->write_string(0, $_, $header[$_]) for 0 .. $#header;

# An existing number replaced.
$ws->write_string(1, 0, '张三');
$ws->write_string(1, 1, 'C001');
$ws->write_string(1, 2, 'ZS');
$ws->write_string(1, 3, '海尔电器(新)');

# Number and telephone stored as numbers.
$ws->write_string(2, 0, '周九');
$ws->write_number(2, 1, 2002);
$ws->write_string(2, 2, 'ZJ');
$ws->write_string(2, 3, '九号店');
$ws->write_number(2, 5, 13900001111);

# No contact: skipped.
$ws->write_string(3, 1, 'C404');
$ws->write_string(3, 3, '空');

$wb->close();
