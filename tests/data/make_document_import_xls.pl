#!/usr/bin/perl
# Writes doc_import_<kind>.xls, genuine BIFF8 workbooks of the rows that
# make_document_import_fixtures.py writes as .xlsx and GBK text, with
# Spreadsheet::WriteExcel (Debian: libspreadsheet-writeexcel-perl).  A
# 13-digit barcode and the quantities are number cells.  The committed files
# are the fixtures; this script only shows how they were made.
use strict;
use warnings;
use utf8;
use Spreadsheet::WriteExcel;

my $N = \6901234567890; # a reference marks a number cell
my $B = "A'%_1";
my %tables = (
    stocktake => [['名称', ' 单号 ', '仓库', '条码 ', '盘点库存'],
                  ['电饭煲', 'PD1', 'CK002', $N, \3], ['', '', '', $B], ['x', 'PD1', 'CK002', '', \5],
                  ['', 'PD1', 'CK002', $N, \-2]],
    transfer => [['移库单号', '备注', '目的仓库', ' 原仓库', '条码', '数量 '],
                 ['YK1', '', 'CK002', 'CK001', $N, \2], ['', '', "w'2", 'w%1', $B], [],
                 ['YK1', '', 'CK001', 'CK002', $N, \0]],
    order => [['数量', '名称', '单据 ', '条码'],
              [\5, '', 'OD1', $N], ['', '', '', $B], ['abc', '', 'OD1', $N], [\-2, '', 'OD1', $N]],
    check => [['单据', '条码', '名称', '数量'],
              ['OD1', $N, '', \2], ['', $B], ['OD1', $N, '', 'abc'], ['OD1', '', '', \9]],
    stock => [['库存', '仓库', '条码', '其它'],
              [\5, 'CK002', $N], ['', '', $B], [\-2, 'CK002', $N], [\0, ' ', 'B-0']],
);

for my $kind (sort keys %tables) {
    my $wb = Spreadsheet::WriteExcel->new("doc_import_$kind.xls") or die;
    my $ws = $wb->add_worksheet('Sheet1');
    my $rows = $tables{$kind};
    for my $r (0 .. $#$rows) {
        my $cells = $rows->[$r];
        for my $c (0 .. $#$cells) {
            my $v = $cells->[$c];
            if (ref $v) { $ws->write_number($r, $c, $$v); }
            elsif ($v ne '') { $ws->write_string($r, $c, $v); }
        }
    }
    $wb->close() or die;
}
