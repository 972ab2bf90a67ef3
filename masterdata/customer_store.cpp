#include "customer_store.h"

#include "core/commit_failure_text.h"
#include "core/event_pump.h"
#include "core/gbk.h"
#include "core/import_header_map.h"
#include "core/number_format.h"
#include "core/session.h"
#include "db/gateway.h"
#include "db/key_locks.h"
#include "db/paged_query_model.h"
#include "db/statement_builder.h"
#include "masterdata/edited_row_update.h"

#include <QDir>
#include <QSqlRecord>
#include <atomic>

namespace vkt
{

namespace
{
struct InitialRange {
    int first;
    char letter;
};
// Each letter's first GB2312 code; a letter runs up to the next one's first
// code, Z up to the end of level 1.
constexpr InitialRange kInitials[] = {
    {0xB0A1, 'A'}, {0xB0C5, 'B'}, {0xB2C1, 'C'}, {0xB4EE, 'D'}, {0xB6EA, 'E'}, {0xB7A2, 'F'},
    {0xB8C1, 'G'}, {0xB9FE, 'H'}, {0xBBF7, 'J'}, {0xBFA6, 'K'}, {0xC0AC, 'L'}, {0xC2E8, 'M'},
    {0xC4C3, 'N'}, {0xC5B6, 'O'}, {0xC5BE, 'P'}, {0xC6DA, 'Q'}, {0xC8BB, 'R'}, {0xC8F6, 'S'},
    {0xCBFA, 'T'}, {0xCDDA, 'W'}, {0xCEF4, 'X'}, {0xD1B9, 'Y'}, {0xD4D1, 'Z'},
};
constexpr int kLastLevel1 = 0xD7F9;
constexpr int kYi = 0xE2F9; // 怡, a level-2 character with a letter of its own

// Delphi's Trim: blanks and control characters at both ends go.
QString TrimControls(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}
} // namespace

char HanziInitial(const QByteArray &hz)
{
    if (hz.size() != 2)
        return 0;
    const int code = int(uchar(hz.at(0))) * 256 + int(uchar(hz.at(1)));
    if (code == kYi)
        return 'Y';
    if (code < kInitials[0].first || code > kLastLevel1)
        return 0;
    char letter = 0;
    for (const InitialRange &r : kInitials)
        if (code >= r.first)
            letter = r.letter;
    return letter;
}

QString PinyinInitials(const QString &text)
{
    const QByteArray bytes = ToGbk(TrimControls(text));
    QString out;
    QByteArray pair;
    for (char c : bytes) {
        const uchar b = uchar(c);
        if (b >= 0x20 && b <= 0x7E) {
            out += QLatin1Char(c);
            continue;
        }
        pair += c;
        if (pair.size() == 2) {
            if (const char letter = HanziInitial(pair))
                out += QLatin1Char(letter);
            pair.clear();
        }
    }
    return out;
}

QString DropContactKeys(const QString &typed)
{
    QString out = typed;
    out.remove(QLatin1Char(',')).remove(QLatin1Char('-')).remove(QLatin1Char('|'));
    return out;
}

const FixedColumns &CustomerSearchColumns()
{
    static const FixedColumns columns(CustomerColumns().mid(1));
    return columns;
}

CustomerQuery CustomerSearch(const SqlDialect &dialect, const QString &numberText, int columnEntry,
                             const QString &columnText)
{
    StatementBuilder b(dialect);
    if (!numberText.trimmed().isEmpty())
        b.Pattern(QStringLiteral("客户编号"), numberText.trimmed());
    if (!columnText.trimmed().isEmpty())
        b.Contains(CustomerSearchColumns(), columnEntry, columnText.trimmed());
    return {b.Statement(QStringLiteral("SELECT * FROM KH")), b.Values()};
}

CustomerDeleteOutcome DeleteCustomer(DbGateway &db, const QString &employee, qint64 id, QString *error)
{
    if (!IsSuperAccount(employee))
        return CustomerDeleteOutcome::Refused;
    if (id <= 0)
        return CustomerDeleteOutcome::NoRow;
    switch (RunSingleWrite(db, QStringLiteral("DELETE FROM KH WHERE 编号 = ?"), {id}, error)) {
    case SingleWrite::Done:
        return CustomerDeleteOutcome::Deleted;
    case SingleWrite::Unknown:
        return CustomerDeleteOutcome::Unknown;
    case SingleWrite::Failed:
        break;
    }
    return CustomerDeleteOutcome::Failed;
}

namespace
{
QString InsertStatement()
{
    const QStringList cols = CustomerColumns();
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO KH(%1) VALUES(%2)").arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

QVariantList Values(const QStringList &row)
{
    // Empty fields are stored as empty texts, never NULL: a typed or
    // imported customer reads back as it was given.
    QVariantList out;
    for (const QString &v : row)
        out << (v.isNull() ? QStringLiteral("") : v);
    return out;
}

// Deletes the customers with exactly this number and inserts the row, inside
// the caller's transaction.  False with the database's message.
bool ReplaceByNumber(DbGateway &db, const QStringList &row, QString *error)
{
    // 客户编号 has no unique index: a terminal's upload of the same number
    // waits, or is waited for, so the number ends with one row.
    if (DbResult held = LockRowKeys(db, QStringLiteral("KH"), {row.at(0)}); !held.Ok()) {
        *error = held.errorText;
        return false;
    }
    DbResult del = db.Exec(QStringLiteral("DELETE FROM KH WHERE 客户编号 = ?"), {row.at(0)});
    if (!del.Ok()) {
        *error = del.errorText;
        return false;
    }
    DbResult ins = db.Exec(InsertStatement(), Values(row));
    if (!ins.Ok()) {
        *error = ins.errorText;
        return false;
    }
    return true;
}
} // namespace

CustomerSaveResult SaveCustomer(DbGateway &db, const QStringList &fields, const QString &id, const QStringList &names,
                                const QStringList &shown)
{
    using O = CustomerSaveOutcome;
    const QStringList typed = fields.mid(0, 12) + QStringList(qMax(0, 12 - int(fields.size())));
    // Required, as typed and in this order: number, contact, company.
    for (int f : {0, 1, 3})
        if (typed.at(f).isEmpty())
            return {O::EmptyField, f, names.value(f) + QStringLiteral(" 不能为空！")};

    QStringList row;
    for (int i = 0; i < 12; ++i)
        row << typed.at(i).trimmed();
    const bool edit = !id.trimmed().isEmpty() && shown.size() == 12;
    // The boxes' limits cut what is typed; a stored value left as it was
    // (a terminal's may be longer) is kept whole.
    auto kept = [&](int f) { return edit && typed.at(f).trimmed() == shown.at(f).trimmed(); };
    row[1] = kept(1) ? typed.at(1) : GbkLeft(typed.at(1), kContactBytes); // the contact as typed, not trimmed
    row[5] = kept(5) ? row.at(5) : GbkLeft(row.at(5), kPhoneBytes);
    if (const int f = FirstTooLong(QStringLiteral("KH"), CustomerColumns(), row); f >= 0)
        return {O::TooLong, f, TooLongText(names.value(f), ColumnWidth(QStringLiteral("KH"), CustomerColumns().at(f)))};
    const CustomerSaveResult failed{O::Failed, -1, QStringLiteral("发生错误，保存失败！")};

    DbTransaction tx(db);
    if (!tx.Active())
        return failed;
    // 客户编号 has no unique index: a terminal's upload of the number saved
    // (or of the one an edit renames) waits for this transaction, or this
    // one for it, so the check below and the upload's see each other's row.
    QStringList numbers{row.at(0)};
    if (!shown.isEmpty() && shown.at(0).trimmed() != row.at(0))
        numbers << shown.at(0).trimmed();
    if (!LockRowKeys(db, QStringLiteral("KH"), numbers).Ok())
        return failed;
    const CustomerSaveResult duplicate{O::Duplicate, 0,
                                       names.value(0) + typed.at(0) + QStringLiteral(" 已存在，请重新输入！")};
    // An edit that renames the customer must not take another's number, as a
    // new customer must not: 客户编号 has no unique index, and two customers
    // of one number would double that number's lines in the outbound list.
    if (!id.trimmed().isEmpty()) {
        bool ok = false;
        const qint64 key = id.trimmed().toLongLong(&ok);
        if (!ok)
            return failed;
        DbResult stored = db.Exec(QStringLiteral("SELECT 客户编号 FROM KH WHERE 编号 = ?"), {key});
        if (!stored.Ok())
            return failed;
        // A customer gone meanwhile is checked as a new one.
        const bool renamed = !stored.Next() || VariantText(stored.Value(0)).trimmed() != row.at(0);
        stored.query.finish();
        if (renamed) {
            DbResult dup =
                db.Exec(QStringLiteral("SELECT 客户编号 FROM KH WHERE 客户编号 = ? AND 编号 <> ?"), {row.at(0), key});
            if (!dup.Ok())
                return failed;
            if (dup.Next())
                return duplicate;
        }
    }
    if (edit) {
        // A terminal's upload may have changed the customer since the editor
        // opened it: only what the user changed is written, and not over
        // someone else's change of the same field.
        bool ok = false;
        const qint64 key = id.trimmed().toLongLong(&ok);
        if (!ok)
            return failed;
        QList<EditedColumn> columns;
        for (int f = 0; f < 12; ++f)
            columns.append({CustomerColumns().at(f), shown.at(f), Values(row).at(f)});
        QVariantList merged;
        const EditedRowResult r =
            MergeEditedColumns(db, QStringLiteral("KH"), QStringLiteral("编号"), key, columns, &merged);
        if (r.outcome == EditedRowOutcome::Stale)
            return {O::Changed, -1, kStoredRowChanged};
        // Replaced as before (a new key), from the stored values where the user changed nothing.
        if (r.outcome != EditedRowOutcome::Written ||
            !db.Exec(QStringLiteral("DELETE FROM KH WHERE 编号 = ?"), {key}).Ok() ||
            !db.Exec(InsertStatement(), merged).Ok())
            return failed;
        if (!tx.Commit())
            return {O::Failed, -1, CommitFailedText(db, failed.message)};
        return {O::Saved, -1, QStringLiteral(" 保存成功！")};
    }
    if (!id.trimmed().isEmpty()) {
        bool ok = false;
        const qint64 key = id.trimmed().toLongLong(&ok);
        if (!ok || !db.Exec(QStringLiteral("DELETE FROM KH WHERE 编号 = ?"), {key}).Ok())
            return failed;
    } else {
        DbResult dup = db.Exec(QStringLiteral("SELECT 客户编号 FROM KH WHERE 客户编号 = ?"), {row.at(0)});
        if (!dup.Ok())
            return failed;
        if (dup.Next())
            return duplicate;
    }
    if (!db.Exec(InsertStatement(), Values(row)).Ok())
        return failed;
    if (!tx.Commit())
        return {O::Failed, -1, CommitFailedText(db, failed.message)};
    return {O::Saved, -1, QStringLiteral(" 保存成功！")};
}

CustomerImportResult ImportCustomers(DbGateway &db, const QString &path, const QStringList &names,
                                     const std::function<bool(int rows)> &progress,
                                     const std::function<void(const std::function<void()> &read)> &beside)
{
    CustomerImportResult result;
    // The rows to write, never the sheet: what a row holds is what is written.
    struct Item {
        QStringList row;
        int line; // the file's row, the header being the first
    };
    std::vector<Item> items;
    ImportFile file;
    const auto read = [&] {
        file = ReadImportFileRows(path, ImportFileKind::Spreadsheet, names, [&](int line, const QStringList &cells) {
            QStringList row = cells.mid(0, 12);
            while (row.size() < 12)
                row << QString();
            if (row.at(0).isEmpty() || row.at(1).isEmpty())
                return;
            items.push_back({std::move(row), line});
        });
    };
    if (beside)
        beside(read);
    else
        read();
    if (file.outcome == ImportFile::Unreadable) {
        result.outcome = CustomerImportResult::Unreadable;
        result.message = file.error;
        return result;
    }
    if (file.outcome == ImportFile::HeaderRefused) {
        result.outcome = CustomerImportResult::HeaderRefused;
        result.message = QStringLiteral("字段名不匹配！请查看导入模板!");
        return result;
    }
    for (Item &item : items) {
        QStringList row = std::move(item.row);
        row[1] = GbkLeft(row.at(1), kContactBytes);
        QString error;
        DbTransaction tx(db);
        const bool written = tx.Active() && ReplaceByNumber(db, row, &error);
        if (!written || !tx.Commit()) {
            if (written && db.LastCommitUnknown()) {
                // Not "导入失败": the row may be in.  The import stops all the same.
                result.outcome = CustomerImportResult::RowFailed;
                result.message = QStringLiteral("第 %1 行（客户编号 %2）：%3已导入 %4 条，导入中止。")
                                     .arg(item.line)
                                     .arg(row.at(0), CommitUnknownText())
                                     .arg(result.imported);
                return result;
            }
            if (error.isEmpty())
                error = db.LastErrorText();
            result.outcome = CustomerImportResult::RowFailed;
            // File rows counted from 1, the header being the first.
            result.message = QStringLiteral("第 %1 行（客户编号 %2）导入失败：%3。已导入 %4 条，导入中止。")
                                 .arg(item.line)
                                 .arg(row.at(0), error)
                                 .arg(result.imported);
            return result;
        }
        ++result.imported;
        if (progress && !progress(result.imported)) {
            result.outcome = CustomerImportResult::Cancelled;
            result.message = QStringLiteral("导入已取消，已导入 %1 条").arg(result.imported);
            return result;
        }
    }
    result.outcome = CustomerImportResult::Done;
    result.message = QStringLiteral("导入完成");
    return result;
}

CustomerImportResult ImportCustomersBesideEventLoop(DbGateway &db, const QString &path, const QStringList &names,
                                                    const std::function<void(int rows)> &progress,
                                                    const std::function<bool()> &stopped)
{
    // A database in memory has no second connection (another would open an
    // empty database of its own): there the rows go through db.
    const bool inMemory = db.Params().kind == DbKind::Access && db.Params().file == QLatin1String(":memory:");
    if (!inMemory) {
        // Read, checked and written on a connection of its own: a sheet read
        // or a row written on the loop's thread kept the terminals waiting.
        const DbConnectParams params = db.Params();
        // Copies: events run on this thread meanwhile, and may change the session's.
        const QString file = path;
        const QStringList columns = names;
        CustomerImportResult r;
        if (RunOnOwnConnection(params, progress, stopped,
                               [&](DbGateway &side, BesideCount &shown, const std::atomic<bool> &stop) {
                                   r = ImportCustomers(side, file, columns, [&](int rows) {
                                       shown.Set(rows);
                                       return !stop.load();
                                   });
                               }))
            return r;
    }
    return ImportCustomers(
        db, path, names,
        [&, pump = EventPump()](int rows) mutable {
            if (progress)
                progress(rows);
            // The row is committed by now: events may run.
            if (pump.Due())
                pump.Pump();
            return !(stopped && stopped());
        },
        [](const std::function<void()> &read) { RunBesideEventLoop(read); });
}

ExportResult ExportCustomers(DbGateway &db, const QString &fileName, const ExportSessionInfo &info,
                             const IniSettings &settings, const std::function<bool(int done, int total)> &progress)
{
    PagedQueryModel rows(db);
    if (!rows.SetQuery(QStringLiteral("SELECT * FROM KH"), {}, {QStringLiteral("编号")})) {
        ExportResult failed;
        failed.path = SpreadsheetFileName(fileName);
        failed.message = rows.ErrorText();
        return failed;
    }
    const int total = rows.rowCount();
    const QStringList cols = CustomerColumns();
    RowFeed feed = [&](const std::function<bool(const QStringList &)> &write) {
        int done = 0;
        bool complete = true;
        const bool read = rows.ForEachRow([&](const QSqlRecord &rec) {
            QStringList cells;
            for (const QString &c : cols)
                cells << VariantText(rec.value(c));
            if (!write(cells))
                return false;
            ++done;
            if (progress && !progress(done, total)) {
                complete = false;
                return false;
            }
            return true;
        });
        return read && complete;
    };
    return ExportToExcel(QStringLiteral("KH"), feed, fileName, info, settings);
}

ExportResult WriteCustomerTemplate(const QString &folder, const ExportSessionInfo &info, const IniSettings &settings)
{
    return ExportToExcel(QStringList{QStringLiteral("KH,")}, QDir(folder).filePath(QStringLiteral("客户资料导入模板.xls")),
                         info, settings);
}

} // namespace vkt
