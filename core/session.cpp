#include "session.h"

#include "core/model_reading.h"
#include "core/number_format.h"
#include "db/background_reader.h"
#include "db/held_rows.h"
#include "db/read_connections.h"

#include <QSqlError>

namespace vkt {

const QStringList &ProductColumns()
{
    static const QStringList cols = {QStringLiteral("条码"), QStringLiteral("名称"), QStringLiteral("货号"),
                                     QStringLiteral("规格"), QStringLiteral("型号"), QStringLiteral("进价"),
                                     QStringLiteral("售价"), QStringLiteral("单位"), QStringLiteral("备注一"),
                                     QStringLiteral("备注二"), QStringLiteral("备注三")};
    return cols;
}

const QStringList &CustomerColumns()
{
    static const QStringList cols = {QStringLiteral("客户编号"), QStringLiteral("联系人"), QStringLiteral("拼音码"),
                                     QStringLiteral("公司名称"), QStringLiteral("公司职位"), QStringLiteral("联系电话"),
                                     QStringLiteral("地址"), QStringLiteral("电子邮箱"), QStringLiteral("QQ号码"),
                                     QStringLiteral("微信"), QStringLiteral("备注一"), QStringLiteral("备注二")};
    return cols;
}

LoginSession::LoginSession()
    : ADOConnection1(std::make_unique<DbGateway>()), log_(std::make_unique<CommLog>())
{
    monitor_ = std::make_unique<ConnectionMonitor>(*this, *ADOConnection1, *log_);
    auto make = [this]() {
        auto *m = new QSqlQueryModel;
        owned_.emplace_back(m);
        return m;
    };
    RK_ADOQuery = make();
    CK_ADOQuery = make();
    auto paged = [this]() {
        auto *m = new PagedQueryModel(*ADOConnection1);
        m->SetDisplayText(VariantText);
        owned_.emplace_back(m);
        return m;
    };
    YD_ADOQuery = paged();
    PD_ADOQuery = paged();
    YK_ADOQuery = paged();
    ADOQuery1 = paged();
    // Opened on every product at login: 200,000 products are counted
    // beside the event loop.
    ADOQuery1->SetCountsBeside(true);
    YG_ADOQuery = paged();
    XSXQ_ADOQuery = make();
    KH_ADOQuery = paged();
    // Tens of thousands of customers: sorted by a column without an index a
    // page costs tens of milliseconds and a jump into the middle hundreds,
    // read beside the event loop as the long lists' are.
    KH_ADOQuery->SetCountsBeside(true);
    Store_ADOQuery = paged();
    // The stock views are reopened after every long write and no window
    // waits for their count: it is read beside the event loop.
    KC_ADOQuery = paged();
    KC_ADOQuery->SetCountsBeside(true);
    PDTJ_ADOQuery = paged();
    PDTJ_ADOQuery->SetCountsBeside(true);
    // Reopened after every outbound save: one row a document, a million
    // documents in a busy shop's years.
    XSTJ_ADOQuery = paged();
    XSTJ_ADOQuery->SetCountsBeside(true);
    Cache_ADOQuery = make();
    Search_ADOQuery = make();
    Print_ADOQuery = make();
    for (int i = 0; i < 11; ++i)
        ColumnCaptions << ProductColumns().at(i);
    CustomerColumnNames = CustomerColumns();
}

LoginSession::~LoginSession()
{
    // Models go before the connection they read from.
    owned_.clear();
    monitor_.reset();
}

bool LoginSession::OpenQuery(QSqlQueryModel *model, const QString &sql, const QVariantList &values)
{
    DbResult r = ADOConnection1->Exec(sql, values, false);
    if (!r.Ok())
        return false;
    model->setQuery(std::move(r.query));
    EndOpenRead(model);
    return true;
}

bool LoginSession::OpenQueryBeside(QSqlQueryModel *model, const QString &sql, const QVariantList &values)
{
    DbGateway &db = *ADOConnection1;
    HeldRows held;
    if (db.IsOpen() && !db.InTransaction() && BackgroundReader::CanReadBeside(db.Params()) &&
        ReadHeldRowsBeside(db.Params(), sql, values, &held)) {
        model->setQuery(HeldRowsQuery(db.Database().driver(), sql, std::move(held), values));
        // Memory only: no statement runs for these rows.
        ReadModelToEnd(model);
        return true;
    }
    return OpenQuery(model, sql, values);
}

bool LoginSession::ReopenView(const QString &key, QString *error)
{
    PagedQueryModel *model = key == QLatin1String("PD")     ? PD_ADOQuery
                             : key == QLatin1String("YK")   ? YK_ADOQuery
                             : key == QLatin1String("YD")   ? YD_ADOQuery
                             : key == QLatin1String("KC")   ? KC_ADOQuery
                             : key == QLatin1String("PDTJ") ? PDTJ_ADOQuery
                             : key == QLatin1String("XSTJ") ? XSTJ_ADOQuery
                                                            : nullptr;
    const QString rowKey = model == XSTJ_ADOQuery ? QStringLiteral("出库单据") : QStringLiteral("编号");
    QString why;
    if (!model)
        why = QStringLiteral("no shared view %1").arg(key);
    else if (!OpenQuery(model, ViewSql.value(key), {}, {rowKey}))
        why = model->ErrorText();
    if (error)
        *error = why;
    return why.isEmpty();
}

bool LoginSession::OpenEveryProduct(QString *error)
{
    const bool ok = OpenQuery(ADOQuery1, QStringLiteral("SELECT * FROM JBZL"), {}, {QStringLiteral("条码")});
    if (error)
        *error = ok ? QString() : ADOQuery1->ErrorText();
    return ok;
}

void LoginSession::EndOpenRead(QSqlQueryModel *model)
{
    // A model shows its first rows and keeps the rest of its statement
    // running.  On the database file that running read pins the writing
    // connection's snapshot: once another connection commits, the uploads'
    // and the windows' next write fails (517) until it ends, and no
    // checkpoint can finish meanwhile.  The driver ends the statement at its
    // last row, so the model reads its rows to the end.  PostgreSQL has the
    // whole result already.
    if (ADOConnection1->Kind() == vkt::DbKind::Access)
        ReadModelToEnd(model);
}

bool LoginSession::OpenQuery(PagedQueryModel *model, const QString &sql, const QVariantList &values,
                             const QStringList &keys)
{
    return model->SetQuery(sql, values, keys);
}

QList<QSqlQueryModel *> LoginSession::Models() const
{
    QList<QSqlQueryModel *> models;
    for (const auto &o : owned_)
        if (auto *m = qobject_cast<QSqlQueryModel *>(o.get()))
            models << m;
    return models;
}

QList<LoginSession::ParkedModel> LoginSession::ParkOpenModels()
{
    QList<ParkedModel> parked;
    for (QSqlQueryModel *m : Models()) {
        const QSqlQuery q = m->query();
        if (!q.isActive())
            continue;
        if (auto *t = qobject_cast<QSqlTableModel *>(m))
            parked.append({m, nullptr, {}, t->tableName(), QString(), {}});
        else
            parked.append({m, nullptr, {}, QString(), q.lastQuery(), q.boundValues()});
        m->clear();
    }
    // The shared views and the products hold no statement, but their kept
    // pages would show the rows of the database that is gone.
    for (PagedQueryModel *m : {KC_ADOQuery, PDTJ_ADOQuery, XSTJ_ADOQuery, ADOQuery1}) {
        if (!m->IsOpen())
            continue;
        ParkedModel p;
        p.paged = m;
        p.sql = m->Select();
        p.values = m->Values();
        p.keys = m->KeyFields();
        parked.append(p);
        m->Close();
    }
    return parked;
}

bool LoginSession::ReopenModels(const QList<ParkedModel> &parked, QString *error)
{
    for (const ParkedModel &p : parked) {
        if (p.paged == ADOQuery1) {
            // Every product again, whatever search it showed.
            if (!OpenEveryProduct(error))
                return false;
        } else if (p.paged) {
            if (!OpenQuery(p.paged, p.sql, p.values, p.keys)) {
                if (error)
                    *error = p.paged->ErrorText();
                return false;
            }
        } else if (auto *t = qobject_cast<QSqlTableModel *>(p.model)) {
            if (!OpenTable(t, p.table)) {
                if (error)
                    *error = t->lastError().text();
                return false;
            }
        } else if (!OpenQuery(p.model, p.sql, p.values)) {
            if (error)
                *error = ADOConnection1->LastErrorText();
            return false;
        }
    }
    return true;
}

bool LoginSession::OpenTable(QSqlTableModel *&model, const QString &table)
{
    if (!model) {
        model = new QSqlTableModel(nullptr, ADOConnection1->Database());
        owned_.emplace_back(model);
        model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    }
    model->setTable(ADOConnection1->Dialect().TableObjectName(table));
    // Opened for its columns only: nothing reads a table model's rows, and
    // a whole table (200,000 products) read at login would cost seconds and
    // its memory.
    model->setFilter(QStringLiteral("1 = 0"));
    const bool ok = model->select();
    if (ok)
        EndOpenRead(model);
    ADOConnection1->Report(ok ? QSqlError() : model->lastError(), QStringLiteral("SELECT * FROM ") + table);
    return ok;
}

const QString kNoDeleteRight = QStringLiteral("当前登陆账号 没有删除的权限!");
const QString kPickNormal = QStringLiteral("NOR");
const QString kPickSelect = QStringLiteral("SELECT");
const QString kNoEditRight = QStringLiteral("当前登陆账号 没有编辑的权限!");

bool IsSuperAccount(const QString &employee)
{
    return employee == QLatin1String("01");
}

void LoginSession::CloseSideConnections()
{
    // On a copy: what a closer calls may set or remove a closer.
    const auto closers = sideClosers_;
    for (const auto &c : closers)
        c.second();
}

QString LoginSession::CloseForExit()
{
    // The terminals' threads, the lists' readers and the page readers each
    // end theirs: SQLite copies the log into the file and removes it only
    // at the last close of the file.
    CloseSideConnections();
    EndReadConnections();
    const QString file = ADOConnection1->Params().file;
    const QString why = ADOConnection1->CloseMergingLog();
    if (why.isEmpty())
        return {};
    return QStringLiteral("Warn|Database log not merged into %1 at exit (%2): %1-wal stays, the next start takes it in")
        .arg(file, why);
}

void LoginSession::SetSideConnectionCloser(const void *owner, std::function<void()> close)
{
    for (qsizetype i = 0; i < sideClosers_.size(); ++i)
        if (sideClosers_.at(i).first == owner) {
            if (close)
                sideClosers_[i].second = std::move(close);
            else
                sideClosers_.removeAt(i);
            return;
        }
    if (close)
        sideClosers_.append({owner, std::move(close)});
}

} // namespace vkt
