#pragma once
// Deleting saved inbound (RK) and outbound (CK) lines, taking back what their
// posting did: the stock in KC and, for outbound lines, the document's sales
// figures in XSTJ.  Two forms, both plain code the detail query windows call:
//
// - one line (the grid's "删除"): the line is read by its key and deleted; only
//   when that DELETE removed exactly one row are its stock and figures taken
//   back, so a stale grid row is never taken back twice.  A missing stock row
//   is created with the negated movement.
// - a batch (the "批量删除" button): every line the window's query returns, in
//   its order, each removed first and taken back only when it was there; an
//   emptied stock row is deleted, a missing one is never created.  The batch
//   is written set-based, with the same result.
//
// Each call is one transaction: a failure leaves every table as it was.  No
// window events are processed inside.
#include "documents/document_kind.h"

#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

namespace vkt {

class DbGateway;

// The session's barcode rule (LoginSession::BarcodeToCode): the product code
// of a line whose 编码 is empty.
using BarcodeToCodeFn = std::function<QString(const QString &barcode)>;

// The right: only the super account deletes single lines; the batch is open
// to every employee.
bool MayDeleteOneLine(const QString &currentEmployee);

// The line's key from the grid's 编号 text; nothing for an empty text, a text
// that is no integer, or 0 (the window then does nothing and says nothing).
std::optional<qint64> LineKeyFromText(const QString &text);

enum class DeleteOutcome {
    Deleted,  // the line was removed and taken back
    NotThere, // no line has this key (deleted already): nothing changed
    Failed,   // a statement failed: nothing changed, error says which
    Skipped,  // refused, no usable key, busy or not confirmed: nothing was tried
    Changed,  // the stored line is not what the window showed: nothing changed
};

struct DeleteResult {
    DeleteOutcome outcome = DeleteOutcome::Failed;
    QString error;
    int linesDeleted = 0; // the batch: lines removed and taken back
    // Failed at COMMIT with its answer lost and not found out afterwards:
    // the delete may have been stored (error is CommitUnknownText()).
    bool commitUnknown = false;
    bool Ok() const { return outcome != DeleteOutcome::Failed; }
};

// One line, by its key.  shown: the grid's row the user confirmed; when the
// stored line's quantity, warehouse or price differs from it, nothing is
// deleted (Changed).  An empty record checks nothing.
DeleteResult DeleteSavedLine(DbGateway &db, DocumentKind kind, qint64 key, const BarcodeToCodeFn &toCode,
                             const QSqlRecord &shown = QSqlRecord());

// The highest 编号 of the kind's lines now (0 when there are none): with the
// window's statement it fixes the lines the user is asked about, since a
// line saved later (a terminal's upload) gets a higher one.
std::optional<qint64> HighestLineKey(DbGateway &db, DocumentKind kind, QString *error = nullptr);

// Every line that the window's detail statement returns (its 编号 column
// names the lines), in the statement's order; with upTo, only those whose
// 编号 is not above it: the lines the user saw.  The keys are read first,
// then the lines go in one transaction, set-based (DeleteLineSet of
// line_set_posting.h: a few statements per table), with the result of
// deleting them one by one; a line deleted meanwhile is passed over.
// found(n), when given, is told how many lines the statement named.
DeleteResult DeleteQueriedLines(DbGateway &db, DocumentKind kind, const QString &detailSql,
                                const QVariantList &values, const BarcodeToCodeFn &toCode,
                                std::optional<qint64> upTo = std::nullopt,
                                const std::function<void(int lines)> &found = {});

// The same for lines given by key.
DeleteResult DeleteSavedLines(DbGateway &db, DocumentKind kind, const QList<qint64> &keys,
                              const BarcodeToCodeFn &toCode);
// The same a line at a time, a few statements each: what the set form must
// equal, kept to measure it against.
DeleteResult DeleteSavedLinesOneByOne(DbGateway &db, DocumentKind kind, const QList<qint64> &keys,
                                      const BarcodeToCodeFn &toCode);

// Texts of the delete handlers.
QString DeleteRefusedText();      // "当前登陆账号 没有删除的权限!"
QString DeleteOneQuestion();      // "是否删除该条数据？"
QString DeleteOneFailedText();    // "未知错误，删除失败!"
QString DeleteBatchQuestion();    // "是否确认删除 明细表中显示的 所有数据？"
QString DeleteBatchDoneText(int lines); // "删除成功，共删除 n 条"
QString DeleteProgressText(int lines);  // "正在删除数据    条数： n"
QString DeleteBatchFailedText(const QString &error);

} // namespace vkt
