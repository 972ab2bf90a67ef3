#pragma once
// The session state and the shared data-access objects of the login window.
// TForm1 inherits this, so every window reads Form1->PriceRight and friends;
// the terminal server, postings and tests use it without any window.
#include "core/comm_log.h"
#include "core/connection_monitor.h"
#include "db/gateway.h"
#include "db/paged_query_model.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace vkt {

// The five document kinds whose terminal screens show product columns.
enum SendBackKind { kSendBackRK = 0, kSendBackCK, kSendBackPD, kSendBackYD, kSendBackYK };

struct SendBackColumn {
    QString column;  // a JBZL column name
    QString caption; // its caption at the time it was chosen
};

// JBZL columns, product fields 1 to 11.
const QStringList &ProductColumns();
// KH columns in their fixed order.
const QStringList &CustomerColumns();

class LoginSession {
public:
    LoginSession();
    virtual ~LoginSession();
    LoginSession(const LoginSession &) = delete;
    LoginSession &operator=(const LoginSession &) = delete;

    // --- session state ---
    QString CurrentEmployee = QStringLiteral(" ");
    QStringList ColumnCaptions;        // 11 captions, index 0 is product field 1
    QStringList CustomerColumnNames;   // the 12 KH columns
    QString PriceRight;                // "show" / "unshow"
    QString StockRight;
    QString CustomerPickMode;
    QString StorePickMode;
    QString StorePickCaller;
    int DbConnected = 0;
    int LastAdoError = 0;
    QString DbKind = QStringLiteral("DB_ACCESS");
    QString VersionLabel;
    bool LoggedIn = false;
    std::array<std::array<SendBackColumn, 5>, 5> SendBackColumns{};
    QHash<QString, QString> ViewSql;   // keys CK RK PD KC YD YK PDTJ KC_PDTJ XSTJ
    int BarcodeLength = 0;
    int BarcodeStart = 0;

    QString Caption(int field) const { return ColumnCaptions.value(field - 1); }

    // The barcode cut by the session rule, and by a rule given as texts
    // (implemented in core/barcode_cut.cpp).
    QString BarcodeToCode(const QString &barcode);
    QString BarcodeToCodeWith(const QString &lengthText, const QString &startText, const QString &barcode) const;
    // BarcodeToCode with the rule as it is now, copied: for work beside the
    // event loop, which must not read the session while the rule dialog
    // changes it.
    std::function<QString(const QString &)> BarcodeRule() const;

    // --- shared objects ---
    DbGateway &Db() { return *ADOConnection1; }
    CommLog &Log() { return *log_; }
    ConnectionMonitor &Monitor() { return *monitor_; }

    std::unique_ptr<DbGateway> ADOConnection1;

    // Query models bound to grids; a window sets its own SQL through OpenQuery.
    QSqlQueryModel *RK_ADOQuery, *CK_ADOQuery, *XSXQ_ADOQuery, *Cache_ADOQuery, *Search_ADOQuery, *Print_ADOQuery;
    // The lists built so far fetch a page at a time (a million rows): the
    // warehouses, the customers, the products (list and chooser), the order
    // lines, the stocktake and the transfer lines, the stock and the counted
    // stock, the sales figures, and the employees (numbers and names only:
    // no password hash reaches a model).
    PagedQueryModel *Store_ADOQuery, *ADOQuery1, *YD_ADOQuery, *KH_ADOQuery, *PD_ADOQuery, *YK_ADOQuery,
        *YG_ADOQuery, *KC_ADOQuery, *PDTJ_ADOQuery, *XSTJ_ADOQuery;
    // Table models, made when first opened on a table.
    QSqlTableModel *RK_ADOTable = nullptr, *CK_ADOTable = nullptr, *KC_ADOTable = nullptr, *PD_ADOTable = nullptr,
                   *PDTJ_ADOTable = nullptr, *YK_ADOTable = nullptr, *YD_ADOTable = nullptr, *ADOTable1 = nullptr,
                   *YG_ADOTable = nullptr, *XSTJ_ADOTable = nullptr, *KH_ADOTable = nullptr, *ZC_ADOTable = nullptr;

    // Runs a SELECT through the gateway and shows its rows in the model.
    bool OpenQuery(QSqlQueryModel *model, const QString &sql, const QVariantList &values = {});
    // The same, its rows read on a connection of their own while the event
    // loop keeps turning (user input waits): for the shared views reopened
    // after a long write.  Read here when a second connection would not see
    // what this one sees (a transaction open, an in-memory database) or the
    // read there failed: the error is then the gateway's.
    bool OpenQueryBeside(QSqlQueryModel *model, const QString &sql, const QVariantList &values = {});
    // The same for a paged list; keys are the result columns that order its rows.
    bool OpenQuery(PagedQueryModel *model, const QString &sql, const QVariantList &values = {},
                   const QStringList &keys = {});
    // Opens a shared view again on its ViewSql text after a write ("PD",
    // "YK", "YD", "KC", "PDTJ", "XSTJ"): paged in key order (编号; 出库单据
    // for the sales figures, one row a document), its first page and
    // count read beside the event loop, so a million lines cost no more than
    // a page.  False, with the reason, when the view is refused or unknown.
    bool ReopenView(const QString &key, QString *error = nullptr);
    // Opens the shared product query on every product, paged in 条码 order:
    // at login, so the product list and the chooser show the products when
    // first opened, and again after a clearing or a restore.  False, with
    // the reason, when the database refuses it.
    bool OpenEveryProduct(QString *error = nullptr);
    // Opens (or reopens) a table model on a table; the outcome reaches the log.
    bool OpenTable(QSqlTableModel *&model, const QString &table);
    // Reads an opened model's rows to their end, so that no statement stays
    // open on the connection that writes.
    void EndOpenRead(QSqlQueryModel *model);
    // Every query and table model made so far.
    QList<QSqlQueryModel *> Models() const;

    // An open model set aside: its table, or its text and values.
    struct ParkedModel {
        QSqlQueryModel *model = nullptr;
        PagedQueryModel *paged = nullptr; // a paged shared list (KC, PDTJ, the products) instead
        QStringList keys;                 // its key columns
        QString table; // a table model's table, else empty
        QString sql;
        QVariantList values;
    };
    // Clears every open model and says how to open it again: a closed
    // connection would leave it showing rows that are gone.
    QList<ParkedModel> ParkOpenModels();
    // Opens them again, each with its own text or table.  False, with the
    // database's message, at the first that fails; the rest stay cleared.
    bool ReopenModels(const QList<ParkedModel> &parked, QString *error = nullptr);

    // Why terminal postings are refused, empty while they are taken: the
    // tables of one row per key that lack their unique index, with the reason
    // (the schema upgrade could not make it); the postings' upserts need it.
    QString PostingRefusal;

    // Closes the connections the server keeps beside ADOConnection1 (the
    // terminal uploads' database thread has one, the terminals' reads
    // another); their owners open them again when they next need them.  A
    // restore calls it: a database with other connections can be neither
    // checked as unused nor renamed.
    void CloseSideConnections();
    // Sets how an owner closes its side connection; an empty close removes it.
    void SetSideConnectionCloser(const void *owner, std::function<void()> close);
    bool HasSideConnections() const { return !sideClosers_.isEmpty(); }

    // At the program's clean end: every connection of the process closed,
    // each on its own thread after the work under way there, and
    // ADOConnection1 last, whose close merges the database file's log into
    // the file and removes it.  Empty when it went; else the Warn line that
    // says why it stays (the next start takes it in).
    QString CloseForExit();

private:
    QList<QPair<const void *, std::function<void()>>> sideClosers_;
    std::unique_ptr<CommLog> log_;
    std::unique_ptr<ConnectionMonitor> monitor_;
    std::vector<std::unique_ptr<QObject>> owned_;
};

// Deleting and editing saved rows and the other actions reserved to the
// super account "01"; every handler of one checks it first, with these texts.
bool IsSuperAccount(const QString &employee);
extern const QString kNoDeleteRight; // "当前登陆账号 没有删除的权限!"
// StorePickMode and its kin: "NOR", or "SELECT" while a list picks for its caller.
extern const QString kPickNormal;
extern const QString kPickSelect;
extern const QString kNoEditRight;   // "当前登陆账号 没有编辑的权限!"

} // namespace vkt
