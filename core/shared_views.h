#pragma once
// The shared SELECT texts of the document and stock views, and the product
// columns that terminal screens show per document kind.  Both are filled at
// every login; other windows and the terminal server read them.
#include <QHash>
#include <QString>

namespace vkt {

class IniSettings;
class LoginSession;

// The nine view texts, keyed CK RK PD KC YD YK PDTJ KC_PDTJ XSTJ.  The same
// text serves both database kinds.
const QHash<QString, QString> &ViewSqlTexts();
void SetViewSql(LoginSession &session);
// One document's lines ("RK" inbound, else "CK") in the order they were
// entered, from the session's view text (the built-in one before a login);
// one value: the document's number.
QString DocumentLinesSql(const LoginSession &session, const QString &linesView);

// The product field number (1..11) a [Sys] <kind>sendback<place> value
// selects; anything but exactly "1".."11" gives the default of the place.
int SendBackFieldNumber(const QString &value, int place);
// The [Sys] key of a kind (kSendBackRK..kSendBackYK) and place (1..5).
QString SendBackKey(int kind, int place);
// Fills SendBackColumns from the settings and the current ColumnCaptions.
void ReadSendBackColumns(LoginSession &session, const IniSettings &ini);

} // namespace vkt

namespace vkt {

// Order lines with their product and employee, joined on the scanned
// barcode YD.条码 (order lines keep it; 编码 stays empty).  The one text of
// the order lines: the shared YD view (login, imports, the terminal server),
// the order-check query's grid and totals and the order-line chooser.
QString OrderLinesSelect();
// The FROM part of it, for the totals.
QString OrderLinesFrom();

} // namespace vkt
