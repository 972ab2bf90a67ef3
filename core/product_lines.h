#pragma once
// Product fields by number and the line order of the handheld files: shared
// by the product list, the labels and the terminal-file writers, so it sits
// below all of them.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vkt
{

// The eleven JBZL columns in field order (条码 .. 备注三), field 0 first.
const QStringList &ProductFieldNames();

// The custom sort's comparison of two lines: blanks and control characters
// (codes up to 32) trimmed at both ends, then the GBK bytes compared as
// unsigned values; a line that begins the other sorts first.  Negative when
// a sorts first, 0 when equal, positive otherwise.
int CompareTrimmedLines(const QByteArray &a, const QByteArray &b);
// The same on the lines at index1 and index2 of a list, in GBK.
int CompareTrimmedLines(const QStringList &list, int index1, int index2);
// Sorts the lines with it (ascending).
void SortTrimmedLines(QStringList &lines);

} // namespace vkt
