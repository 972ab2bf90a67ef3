#!/usr/bin/perl
# Writes import_sample.xls, a genuine BIFF8 workbook, with Spreadsheet::WriteExcel
# (Debian: libspreadsheet-writeexcel-perl).  The committed file is the fixture;
# this script only shows how it was made.
use strict;
use warnings;
use utf8;
use Spreadsheet::WriteExcel;

my $wb = Spreadsheet::WriteExcel->new('import_sample.xls') or die;
# A sheet before Sheet1: the reader must still take Sheet1.
my $notes = $wb->add_worksheet('说明');
$notes->write_string(0, 0, '请勿在此页填写');
my $ws = $wb->add_worksheet('Sheet1');
my $date = $wb->add_format(num_format => 'yyyy-mm-dd');
my $stamp = $wb->add_format(num_format => 'yyyy-mm-dd hh:mm:ss');

$ws->write_string(0, 0, '条码');
$ws->write_string(0, 1, '名称');
$ws->write_string(0, 2, '数量');
$ws->write_string(0, 3, '单价');
$ws->write_string(0, 4, '日期');

$ws->write_number(1, 0, 6901234567890);
$ws->write_string(1, 1, '电冰箱 BCD-215');
$ws->write_number(1, 2, 3);
$ws->write_number(1, 3, 1999.5);
$ws->write_date_time(1, 4, '2024-03-05T', $date);

$ws->write_string(2, 0, '00123');
$ws->write_string(2, 1, '洗衣机');
$ws->write_number(2, 2, -2.25);
$ws->write_number(2, 3, 0.1);
$ws->write_date_time(2, 4, '2024-03-05T14:30:15', $stamp);

# row 3 left blank on purpose
$ws->write_string(4, 0, 'ABC-9');
$ws->write_number(4, 2, 12345678901234567);
$wb->close() or die;
