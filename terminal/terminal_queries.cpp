#include "terminal_queries.h"

#include "core/barcode_cut.h"
#include "core/gbk.h"
#include "core/number_format.h"
#include "core/session.h"
#include "core/shared_views.h"
#include "db/gateway.h"
#include "terminal/app_download.h"
#include "terminal/beside_reads.h"
#include "core/terminal_frame.h"
#include "terminal/terminal_server.h"

#include <QSqlRecord>

namespace vkt {

bool HidesPurchasePrice(const LoginSession &session) { return session.PriceRight != QLatin1String("show"); }

QString PeerValueText(const QVariant &value) { return VariantText(value); }

QString ColumnText(const DbResult &r, const QString &column)
{
    const int i = r.query.record().indexOf(column);
    if (i < 0)
        throw RequestError(QStringLiteral("Field '%1' not found").arg(column).toStdString());
    return PeerValueText(r.query.value(i));
}

namespace {

const QString kPurchasePrice = QStringLiteral("进价");

// One statement with bound values; a failure ends the request unanswered.
DbResult Run(LoginSession &session, const QString &sql, const QVariantList &values)
{
    DbResult r = session.Db().Exec(sql, values);
    if (!r.Ok())
        throw RequestError(r.errorText.toStdString());
    return r;
}

QString View(const LoginSession &session, const QString &name)
{
    const QString sql = session.ViewSql.value(name);
    return sql.isEmpty() ? ViewSqlTexts().value(name) : sql;
}

// A number column of the first row; 0 when there is no row or no value.
QString FirstNumber(DbResult &r, bool hasRow, const QString &column)
{
    if (!hasRow)
        return QStringLiteral("0");
    const int i = r.query.record().indexOf(column);
    if (i < 0)
        throw RequestError(QStringLiteral("Field '%1' not found").arg(column).toStdString());
    const QVariant v = r.query.value(i);
    if (v.isNull())
        return QStringLiteral("0");
    if (v.typeId() == QMetaType::QString) {
        const QString t = TrimControl(v.toString());
        double d = 0;
        if (t.isEmpty())
            return QStringLiteral("0");
        return ParseNumber(t, &d) ? FormatGeneral(d) : t;
    }
    return FormatGeneral(v.toDouble());
}

// The value text under construction: terminal items end with a comma, the
// app's CX and UD product items with a field mark.
struct Items {
    QByteArray text;
    void Add(const QString &item, const QByteArray &end = ",") { text += ToGbk(item) + end; }
    void Label(const char *label) { text += ToGbk(QString::fromUtf8(label)); }
};

int SendBackIndex(const QString &kind)
{
    if (kind == QLatin1String("RK"))
        return kSendBackRK;
    if (kind == QLatin1String("CK"))
        return kSendBackCK;
    if (kind == QLatin1String("PD"))
        return kSendBackPD;
    if (kind == QLatin1String("YD"))
        return kSendBackYD;
    if (kind == QLatin1String("YK"))
        return kSendBackYK;
    return -1;
}

} // namespace

QByteArray QueryReply(LoginSession &session, const RequestContext &rq)
{
    const QString barcode = TrimControl(rq.Field(3));
    const QString kind = TrimControl(rq.Field(5));
    const bool isYK = kind == QLatin1String("YK");
    const bool isCX = kind == QLatin1String("CX");
    const bool isUD = kind == QLatin1String("UD");
    const bool isYD = kind == QLatin1String("YD");
    const int n = int(rq.fields.size());

    // The product code: YD and UD look the barcode up as scanned; every other
    // kind cuts it by the rule the request carries ("0" where it carries none).
    QString code = barcode;
    if (!isYD && !isUD) {
        const int lengthAt = isYK ? 8 : 7;
        const QString length = n > lengthAt ? rq.fields.at(lengthAt) : QStringLiteral("0");
        const QString start = n > lengthAt + 1 ? rq.fields.at(lengthAt + 1) : QStringLiteral("0");
        code = session.BarcodeToCodeWith(length, start, barcode);
    }

    DbResult product = Run(session, QStringLiteral("SELECT * FROM JBZL WHERE 条码 = ?"), {code});
    const bool found = product.Next();
    const bool hidePrice = HidesPurchasePrice(session);
    auto productValue = [&](const QString &column) {
        if (hidePrice && column == kPurchasePrice)
            return QStringLiteral("0");
        return TrimControl(ColumnText(product, column));
    };

    const bool fromApp = rq.fromApp;
    const QByteArray comma(",");
    Items v;

    // Product part.
    const int sendBack = SendBackIndex(kind);
    if (!found) {
        if (fromApp && isCX) {
            for (int i = 0; i < 11; ++i)
                v.text += FieldMark;
        } else {
            v.Add(barcode);
            v.Add(QStringLiteral("无--"));
        }
    } else if (isUD || isCX) {
        const QByteArray end = fromApp ? FieldMark : comma;
        v.Add(barcode, end);
        for (const QString &column : ProductColumns().mid(1))
            v.Add(productValue(column), end);
    } else if (sendBack >= 0) {
        v.Add(isYD ? TrimControl(ColumnText(product, QStringLiteral("条码"))) : barcode);
        for (const SendBackColumn &c : session.SendBackColumns[sendBack]) {
            if (fromApp)
                v.Add(c.caption);
            v.Add(productValue(c.column));
        }
    }
    product.query.finish();

    // Quantity part.
    auto labelled = [&](const char *label, const QString &value) {
        if (fromApp)
            v.Label(label);
        v.Add(value);
    };
    auto stockOf = [&](const QString &warehouse) {
        DbResult r = Run(session, View(session, QStringLiteral("KC")) + QStringLiteral(" WHERE KC.条码 = ? AND 仓库 = ?"),
                         {code, warehouse});
        const bool has = r.Next();
        return QStringList{FirstNumber(r, has, QStringLiteral("库存")), FirstNumber(r, has, QStringLiteral("入库数量")),
                           FirstNumber(r, has, QStringLiteral("出库数量"))};
    };
    auto sum = [&](const QString &sql, const QVariantList &values) {
        DbResult r = Run(session, sql, values);
        const bool has = r.Next();
        return FirstNumber(r, has, QStringLiteral("数量小计"));
    };

    if (kind == QLatin1String("RK") || kind == QLatin1String("CK") || kind == QLatin1String("PD") || isYK) {
        const QString f4 = TrimControl(rq.Field(4));
        const QString f6 = TrimControl(rq.Field(6));
        const QString stock = stockOf(f4).at(0);
        QString total;
        const char *label = "";
        if (kind == QLatin1String("RK")) {
            total = sum(QStringLiteral("SELECT SUM(入库数量) AS 数量小计 FROM RK WHERE 编码 = ? AND 入库单据 = ?"), {code, f6});
            label = "入库数量,";
        } else if (kind == QLatin1String("CK")) {
            total = sum(QStringLiteral("SELECT SUM(出库数量) AS 数量小计 FROM CK WHERE 编码 = ? AND 出库单据 = ?"), {code, f6});
            label = "出库数量,";
        } else if (kind == QLatin1String("PD")) {
            total = sum(QStringLiteral("SELECT SUM(盘点库存) AS 数量小计 FROM PD WHERE 编码 = ? AND 仓库 = ? AND 单号 = ?"),
                        {code, f4, f6});
            label = "盘点库存,";
        } else {
            const QString f7 = TrimControl(rq.Field(7));
            total = sum(QStringLiteral("SELECT SUM(数量) AS 数量小计 FROM YK WHERE 编码 = ? AND 原仓库 = ? AND 目的仓库 = ? "
                                       "AND 移库单号 = ?"),
                        {code, f4, f6, f7});
            label = "已移数量,";
        }
        labelled("库存,", stock);
        labelled(label, total);
    } else if (isYD) {
        const QString f4 = TrimControl(rq.Field(4));
        DbResult r = Run(session, View(session, QStringLiteral("YD")) + QStringLiteral(" WHERE YD.条码 = ? AND 单据 = ?"),
                         {barcode, f4});
        const bool has = r.Next();
        labelled("应扫数量,", FirstNumber(r, has, QStringLiteral("应扫数量")));
        labelled("已扫数量,", FirstNumber(r, has, QStringLiteral("已扫数量")));
    } else if (isCX && !fromApp) {
        const QString f4 = TrimControl(rq.Field(4));
        const QStringList stock = stockOf(f4);
        DbResult r = Run(session,
                         View(session, QStringLiteral("PDTJ")) + QStringLiteral(" WHERE PDTJ.条码 = ? AND PDTJ.仓库 = ?"),
                         {code, f4});
        const bool has = r.Next();
        for (const QString &s : stock)
            v.Add(s);
        v.Add(FirstNumber(r, has, QStringLiteral("盘点库存")));
    } else if (isCX) {
        // Every warehouse that holds the product: name and stock, mark-separated.
        DbResult r = Run(session, QStringLiteral("SELECT * FROM KC WHERE 条码 = ? ORDER BY 编号"), {code});
        bool first = true;
        while (r.Next()) {
            if (!first)
                v.text += FieldMark;
            first = false;
            v.text += ToGbk(ColumnText(r, QStringLiteral("仓库"))) + FieldMark + ToGbk(FirstNumber(r, true, QStringLiteral("库存")));
        }
    }

    const QByteArray word = fromApp && isCX ? "talkNew" : "talk";
    return BuildFrame(word + FieldMark + rq.RawField(1) + FieldMark + v.text, fromApp);
}

void AnswerQuery(LoginSession &session, RequestContext &rq)
{
    QByteArray reply;
    try {
        reply = QueryReply(session, rq);
    } catch (const std::exception &) {
        // Unanswerable (a missing field, a rejected statement): the terminal
        // asks again; the gateway has already logged a failed statement.
        return;
    }
    rq.Reply(reply);
}

void InstallQueryHandlers(TerminalServer &server, LoginSession &session)
{
    // The look-ups are read beside the event loop; the download sends its
    // frames a few at a time from the loop and stays there.
    auto *reads = server.findChild<BesideReads *>(QString(), Qt::FindDirectChildrenOnly);
    if (!reads)
        reads = new BesideReads(server, session);
    server.Handlers.OnAppDownload = [&session](RequestContext &rq) { SendAppDownload(session, rq); };
    server.Handlers.OnQueryIndex = [reads](RequestContext &rq) {
        reads->Answer(rq, [](LoginSession &s, const RequestContext &r) { return QueryIndexFrame(s, r.Field(3)); });
    };
    server.Handlers.OnQuery = [reads](RequestContext &rq) { reads->Answer(rq, &QueryReply); };
}

} // namespace vkt
