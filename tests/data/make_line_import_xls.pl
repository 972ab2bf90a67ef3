#!/usr/bin/perl
# Writes line_import_outbound.xls, a genuine BIFF8 workbook of outbound lines
# to import, with Spreadsheet::WriteExcel (Debian: libspreadsheet-writeexcel-perl).
# The committed file is the fixture; this script only shows how it was made.
use strict;
use warnings;
use utf8;
use Spreadsheet::WriteExcel;

my $wb = Spreadsheet::WriteExcel->new('line_import_outbound.xls') or die;
my $ws = $wb->add_worksheet('Sheet1');

# Captions in another order, one with blanks around it, extra columns, and
# one with a blank inside that must not count.
my @header = (' 售价 ', '名称', '出库单据', '条码', '出库数量', '出库仓库', '出库 仓库');
$ws->write_string(0, $_, $header[$_]) for 0 .. $#header;

# A 13-digit barcode stored as a number, price and quantity as numbers.
$ws->write_number(1, 0, 12.5);
$ws->write_string(1, 1, '电饭煲');
$ws->write_string(1, 2, 'DH9');
$ws->write_number(1, 3, 6901234567890);
$ws->write_number(1, 4, 2);
$ws->write_string(1, 5, 'CK002');
$ws->write_string(1, 6, 'x');

# Empty price, quantity, warehouse and document: their defaults.
$ws->write_string(2, 3, 'ABC-1');

# Row 3 left blank: no barcode, skipped and not counted.

# Letters for price and quantity.
$ws->write_string(4, 0, 'abc');
$ws->write_string(4, 2, 'DH9');
$ws->write_number(4, 3, 6901234567890);
$ws->write_string(4, 4, 'abc');
$ws->write_string(4, 5, 'CK002');
$wb->close() or die;
