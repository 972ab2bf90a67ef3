/*
 * Holds the fixed SELECT texts of the shared views, keyed by their table name, and copies them
 * into the session. It builds the lines query for an inbound or outbound document. It reads from
 * the ini settings which product columns each terminal document kind sends back, and each place
 * falls back to its default field number when the setting is unusable.
 */
#include "shared_views.h"

#include "core/ini_settings.h"
#include "core/session.h"

namespace vkt {

const QHash<QString, QString> &ViewSqlTexts()
{
    // Built once on first use. Each view LEFT JOINs product and employee columns onto its table,
    // so rows with no matching product or employee still show, with those columns empty.
    static const QHash<QString, QString> views = {
        {QStringLiteral("CK"),
         QStringLiteral("SELECT CK.*, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.单位, JBZL.备注一, "
                        "JBZL.备注二, JBZL.备注三, YG.员工姓名, KH.联系人, KH.公司名称 FROM ((CK LEFT JOIN JBZL ON "
                        "CK.编码 = JBZL.条码) LEFT JOIN YG ON CK.员工编号 = YG.员工编号) LEFT JOIN KH ON CK.客户编号 = "
                        "KH.客户编号")},
        {QStringLiteral("RK"),
         QStringLiteral("SELECT RK.*, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, JBZL.单位, "
                        "JBZL.备注一, JBZL.备注二, JBZL.备注三, YG.员工姓名 FROM (RK LEFT JOIN JBZL ON RK.编码 = "
                        "JBZL.条码) LEFT JOIN YG ON RK.员工编号 = YG.员工编号")},
        {QStringLiteral("PD"),
         QStringLiteral("SELECT PD.*, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, JBZL.单位, "
                        "JBZL.备注一, JBZL.备注二, JBZL.备注三, YG.员工姓名 FROM (PD LEFT JOIN JBZL ON PD.编码 = "
                        "JBZL.条码) LEFT JOIN YG ON PD.员工编号 = YG.员工编号")},
        {QStringLiteral("KC"),
         QStringLiteral("SELECT KC.*, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, JBZL.单位, "
                        "JBZL.备注一, JBZL.备注二, JBZL.备注三 FROM KC LEFT JOIN JBZL ON KC.条码 = JBZL.条码")},
        // Order lines keep the scanned barcode and never fill 编码: joined on
        // 编码 their product columns would always be empty.
        {QStringLiteral("YD"), OrderLinesSelect()},
        {QStringLiteral("YK"),
         QStringLiteral("SELECT YK.*, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, JBZL.单位, "
                        "JBZL.备注一, JBZL.备注二, JBZL.备注三, YG.员工姓名 FROM (YK LEFT JOIN JBZL ON YK.编码 = "
                        "JBZL.条码) LEFT JOIN YG ON YK.员工编号 = YG.员工编号")},
        {QStringLiteral("PDTJ"),
         QStringLiteral("SELECT PDTJ.*, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, JBZL.单位, "
                        "JBZL.备注一, JBZL.备注二, JBZL.备注三, KC.库存 FROM (PDTJ LEFT JOIN JBZL ON PDTJ.条码 = "
                        "JBZL.条码) LEFT JOIN KC ON (PDTJ.条码 = KC.条码) AND (PDTJ.仓库 = KC.仓库)")},
        {QStringLiteral("KC_PDTJ"),
         QStringLiteral("SELECT KC.*, PDTJ.盘点库存, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, "
                        "JBZL.单位, JBZL.备注一, JBZL.备注二, JBZL.备注三 FROM (KC LEFT JOIN JBZL ON KC.条码 = "
                        "JBZL.条码) LEFT JOIN PDTJ ON (KC.条码 = PDTJ.条码) AND (KC.仓库 = PDTJ.仓库)")},
        {QStringLiteral("XSTJ"),
         QStringLiteral("SELECT XSTJ.*, YG.员工姓名 FROM XSTJ LEFT JOIN YG ON XSTJ.员工编号 = YG.员工编号")},
    };
    return views;
}

// Replaces whatever ViewSql held with the fixed texts.
void SetViewSql(LoginSession &session) { session.ViewSql = ViewSqlTexts(); }

QString DocumentLinesSql(const LoginSession &session, const QString &linesView)
{
    // Any view name other than "RK" gives the outbound CK lines.
    const bool in = linesView == QLatin1String("RK");
    const QString key = in ? QStringLiteral("RK") : QStringLiteral("CK");
    QString view = session.ViewSql.value(key);
    // Falls back to the fixed text when the session's ViewSql lacks the key, as it does before
    // SetViewSql runs.
    if (view.isEmpty())
        view = ViewSqlTexts().value(key);
    // The ? takes the document number, bound by the caller; 编号 keeps the lines in their entry
    // order.
    return view + (in ? QStringLiteral(" WHERE 入库单据 = ? ORDER BY RK.编号")
                      : QStringLiteral(" WHERE 出库单据 = ? ORDER BY CK.编号"));
}

int SendBackFieldNumber(const QString &value, int place)
{
    // Default field numbers for places 1..5; in ProductColumns these are 名称, 货号, 进价, 售价 and 备注一.
    static const int defaults[5] = {2, 3, 6, 7, 9};
    // Only the plain texts "1".."11" count: no blanks, no sign, no leading zero.
    for (int n = 1; n <= 11; ++n)
        if (value == QString::number(n))
            return n;
    // The place is clamped to 1..5: place 0 falls back to 2, and place 7 falls back to 9. A value
    // such as "05" matches no number and so falls back too.
    return defaults[qBound(1, place, 5) - 1];
}

QString SendBackKey(int kind, int place)
{
    static const char *const names[5] = {"rk", "ck", "pd", "yd", "yk"};
    // For example, kind kSendBackPD (2) at place 4 gives the key "pdsendback4".
    return QLatin1String(names[kind]) + QStringLiteral("sendback") + QString::number(place);
}

void ReadSendBackColumns(LoginSession &session, const IniSettings &ini)
{
    for (int kind = kSendBackRK; kind <= kSendBackYK; ++kind) {
        for (int place = 1; place <= 5; ++place) {
            // An empty value never matches, so this yields the place's default; place 3 gives "6".
            const QString def = QString::number(SendBackFieldNumber(QString(), place));
            // An ini value outside "1".."11" falls back to the same default.
            const int n = SendBackFieldNumber(ini.Read(SendBackKey(kind, place), def), place);
            SendBackColumn &c = session.SendBackColumns[kind][place - 1];
            // The column name and the caption both come from field n. The caption is copied now,
            // so a later caption change does not reach it, and Caption gives an empty text if
            // there are fewer captions.
            c.column = ProductColumns().at(n - 1);
            c.caption = session.Caption(n);
        }
    }
}

} // namespace vkt

namespace vkt {

QString OrderLinesFrom()
{
    // Only the FROM clause, which OrderLinesSelect appends after its column list.
    return QStringLiteral("(YD LEFT JOIN JBZL ON YD.条码 = JBZL.条码) LEFT JOIN YG ON YD.员工编号 = YG.员工编号");
}

QString OrderLinesSelect()
{
    // The employee name comes before the product columns here, unlike the other views.
    return QStringLiteral("SELECT YD.*, YG.员工姓名, JBZL.名称, JBZL.货号, JBZL.规格, JBZL.型号, JBZL.进价, JBZL.售价, "
                          "JBZL.单位, JBZL.备注一, JBZL.备注二, JBZL.备注三 FROM ") +
           OrderLinesFrom();
}

} // namespace vkt
