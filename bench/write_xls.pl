#!/usr/bin/perl
# Writes a tab-separated UTF-8 file (first line: the header) as a BIFF8 .xls
# workbook with Spreadsheet::WriteExcel (Debian: libspreadsheet-writeexcel-perl,
# and libole-storage-lite-perl for workbooks over 7 MB).  A BIFF8 worksheet
# holds at most 65,536 rows: Sheet1 takes the header and the first 65,535 rows,
# Sheet2 and on take the rest, each under the header again.
#
#   write_xls.pl ROWS.tsv OUT.xls
use strict;
use warnings;
use Spreadsheet::WriteExcel;

my ($in, $out) = @ARGV;
die "usage: write_xls.pl ROWS.tsv OUT.xls\n" unless defined $out;
open(my $fh, '<:encoding(UTF-8)', $in) or die "$in: $!\n";
my $wb = Spreadsheet::WriteExcel->new($out) or die "$out: $!\n";
$wb->compatibility_mode(1);    # lets the rows go out one at a time: bounded memory

chomp(my $header = <$fh> // '');
my @header = split /\t/, $header, -1;
my ($ws, $row, $sheets) = (undef, 65536, 0);
while (my $line = <$fh>) {
    chomp $line;
    if ($row >= 65536) {
        $ws = $wb->add_worksheet('Sheet' . ++$sheets);
        $ws->write_string(0, $_, $header[$_]) for 0 .. $#header;
        $row = 1;
    }
    my @cells = split /\t/, $line, -1;
    for my $c (0 .. $#cells) {
        $ws->write_string($row, $c, $cells[$c]) if length $cells[$c];
    }
    ++$row;
}
unless ($ws) {
    $ws = $wb->add_worksheet('Sheet1');
    $ws->write_string(0, $_, $header[$_]) for 0 .. $#header;
}
$wb->close() or die "$out: could not write\n";
