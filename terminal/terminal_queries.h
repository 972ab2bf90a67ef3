#pragma once
// QUERY: a terminal or the phone app asks what a scanned product is and how
// much of it there is for the document it works on.  Field 5 is the kind:
//
//   RK, CK, PD  f4 warehouse, f6 document number, f7/f8 cut length/start
//   YK          f4 source, f6 target warehouse, f7 transfer number, f8/f9 cut
//   YD          f4 order number (no cut: the barcode is looked up as scanned)
//   CX          f4 warehouse (terminals), f7/f8 cut
//   UD          product only, no cut
//
// The answer is "talk" (a CX of the app: "talkNew"), field 1 as received,
// then the product part and the quantity part as one comma list (the app gets
// captions and labels as well), framed with the checksum of the request's
// origin.  Every request value is bound and matched with "=".  A request
// that lacks a field its kind reads, or a statement that fails, is not
// answered; nothing is logged for it here.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace vkt {

class DbResult;
class LoginSession;
class TerminalServer;
struct RequestContext;

// The reply frame to a QUERY.  Throws when the request cannot be answered.
QByteArray QueryReply(LoginSession &session, const RequestContext &rq);
// The OnQuery hook: sends QueryReply, or nothing when it throws.
void AnswerQuery(LoginSession &session, RequestContext &rq);

// Assigns the download, product-lookup and QUERY hooks of the server.  The
// look-up and QUERY are read on a connection beside the event loop
// (BesideReads, a child of the server) and answered when their read is done.
void InstallQueryHandlers(TerminalServer &server, LoginSession &session);

// --- shared by the answers to terminals and the app ---

// True when the purchase price goes out as "0": the employee logged in at the
// server has no price right.
bool HidesPurchasePrice(const LoginSession &session);
// A column value as text for a peer: numbers in the general form, NULL empty.
QString PeerValueText(const QVariant &value);
// The value of a named column of the current row; throws RequestError when
// the result has no such column.
QString ColumnText(const DbResult &r, const QString &column);

} // namespace vkt
