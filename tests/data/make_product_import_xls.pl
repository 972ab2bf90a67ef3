#!/usr/bin/perl
# Writes product_import.xls, a genuine BIFF8 workbook of products to import,
# with Spreadsheet::WriteExcel (Debian: libspreadsheet-writeexcel-perl).
# The committed file is the fixture; this script only shows how it was made.
use strict;
use warnings;
use utf8;
use Spreadsheet::WriteExcel;

my $wb = Spreadsheet::WriteExcel->new('product_import.xls') or die;
my $ws = $wb->add_worksheet('Sheet1');

# The default captions in another order, one with blanks around it, and an
# extra column.
my @header = ('售价', '备注三', ' 名称 ', '货号', '规格', '型号', '进价', '单位', '备注一', '备注二', '条码', '产地');
$ws->write_string(0, $_, $header[$_]) for 0 .. $#header;

# A 13-digit code and the prices stored as numbers.
$ws->write_number(1, 0, 12.5);
$ws->write_string(1, 2, '电饭煲');
$ws->write_number(1, 6, 8);
$ws->write_number(1, 10, 6901234567890);
$ws->write_string(1, 11, '广东');

# Letters for the prices: both 0.
$ws->write_string(2, 0, 'abc');
$ws->write_string(2, 2, '水壶');
$ws->write_string(2, 6, 'abc');
$ws->write_string(2, 10, 'K-1');

# No code: skipped and not counted.
$ws->write_string(3, 2, '无码');

# A code that is a LIKE wildcard replaces only itself.
$ws->write_string(4, 2, '百分号');
$ws->write_string(4, 10, '%');
$wb->close() or die;
