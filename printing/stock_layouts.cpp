/*
 * Builds the template text of six built-in stock report forms, parses it into layouts, and fills
 * their named labels for each print. Spec picks one of six static FormSpecs by document kind and
 * paper family. Compose turns that spec into template text: it fills the placeholders of a shared
 * page header, then writes one column-header cell and one detail cell per column. StockReportForms
 * parses each text once and keeps the forms until exit. SetStockCaptions and PlanStockPrint later
 * set labels by name, so each label name they use must match a name= written here.
 */
#include "stock_layouts.h"

#include "report_template_format.h"

namespace vkt
{

namespace
{

// One ruled column: the caption cell (named when the caption comes from
// ColumnCaptions) and the detail cell of its field.
struct Column {
    // An empty label gives the caption cell no name= attribute, so SetStockCaptions cannot change
    // that caption.
    const char *label; // "" for a fixed caption
    const char *caption;
    // Millimetres from the left margin. Compose uses width only for the last column; every other
    // cell stretches to the next column's left.
    double left, width;
    const char *field;
    // Pasted after "align=" as it stands, so kTimeCell's extra options ride along in the detail
    // cell line.
    const char *align; // of the detail cell
};

// A date and time is wider than its cell: two small lines, date over time.
constexpr char kTimeCell[] = "left size=7.5 wrap";

// set prefixes every [set.field] expression and is the data-set name; numberField is the field
// shown after 单号.
struct FormSpec {
    const char *set;
    const char *subtitle;
    const char *numberField;
    bool continuous;
    QList<Column> columns;
    // A4: the elements before the remark on the header's last line, and where
    // the remark starts; continuous: the elements of the summary band.
    const char *totals;
    // On A4 the remark label runs from here to the right margin, e.g. YK: 50 to 190, 140 mm wide.
    // Continuous specs leave it 0 and unused.
    double remarkLeft;
};

// Used by both the A4 and the continuous forms, despite its name. Compose replaces each
// %-placeholder with a position in mm or a spec string.
const char kHeaderA4[] = R"(band pageheader height=32.5
text x=0 y=0 w=%W h=10 name=QRLabel5 align=center size=18 bold "青梧数据有限公司"
text x=0 y=10 w=%W h=5.5 name=QRLabel15 bold ""
text x=%S y=15.5 w=40 h=6 align=center size=12 bold "%SUB"
text x=0 y=21.5 w=%N h=5.5 "单号：[%SET.%NUMBER]"
text x=%N y=21.5 w=50 h=5.5 "负责人：[%SET.员工姓名]"
text x=%T y=21.5 w=20 h=5.5 "打印时间："
text x=%TV y=21.5 w=55 h=5.5 name=QRLabel3 ""
)";

// Returns a reference to function-local statics built on first call. Stocktake, and any value
// outside the switch, ends at the PD forms.
const FormSpec &Spec(StockDocKind kind, bool continuous)
{
    // The widths of all but the last column do not reach the output. For example, 条码's cell is
    // 44.5 wide (the next column's left), not 44.7.
    static const FormSpec yk{"YK",
                             "移库单据",
                             "移库单号",
                             false,
                             {{"QRLabel6", "条码", 0, 44.7, "条码", "left"},
                              {"QRLabel7", "名称", 44.5, 40.5, "名称", "left"},
                              {"", "原仓库", 84.7, 29.9, "原仓库", "left"},
                              {"", "目的仓库", 114.3, 25.7, "目的仓库", "left"},
                              {"", "移库时间", 139.7, 23.5, "移库时间", kTimeCell},
                              {"", "数量", 163.0, 27.8, "数量", "right"}},
                             R"(text x=0 y=27 w=18 h=5.5 "总数量："
text x=18 y=27 w=30 h=5.5 name=QRLabel13 ""
)",
                             50};
    // The 验单时间 column reads field 时间. Its totals go to QRLabel13 and QRLabel17, which
    // PlanStockPrint fills for the A4 check, and the remark starts at 92, just after the second
    // total ends at 91.
    static const FormSpec yd{"YD",
                             "验单明细",
                             "单据",
                             false,
                             {{"QRLabel6", "条码", 0, 51.1, "条码", "left"},
                              {"QRLabel7", "名称", 50.8, 68.0, "名称", "left"},
                              {"", "应扫数量", 118.5, 23.5, "应扫数量", "right"},
                              {"", "已扫数量", 141.8, 23.5, "已扫数量", "right"},
                              {"", "验单时间", 165.1, 23.5, "时间", kTimeCell}},
                             R"(text x=0 y=27 w=23 h=5.5 "应扫总数量："
text x=23 y=27 w=22 h=5.5 name=QRLabel13 ""
text x=46 y=27 w=23 h=5.5 "已扫总数量："
text x=69 y=27 w=22 h=5.5 name=QRLabel17 ""
)",
                             92};
    // The 条码 caption cell has no name, so PDprint takes only 名称 and 货号 captions (QRLabel7,
    // QRLabel8) from SetStockCaptions.
    static const FormSpec pd{"PD",
                             "盘点明细",
                             "单号",
                             false,
                             {{"", "条码", 0, 44.7, "条码", "left"},
                              {"QRLabel7", "名称", 44.5, 55.3, "名称", "left"},
                              {"QRLabel8", "货号", 99.5, 23.5, "货号", "left"},
                              {"", "仓库", 122.8, 25.7, "仓库", "left"},
                              {"", "盘点时间", 148.2, 21.4, "盘点时间", kTimeCell},
                              {"", "盘点库存", 169.3, 21.4, "盘点库存", "right"}},
                             R"(text x=0 y=27 w=23 h=5.5 "盘点总库存："
text x=23 y=27 w=25 h=5.5 name=QRLabel13 ""
)",
                             50};
    // Continuous specs put their totals in the summary band, each under its column: QRLabel11 at
    // 146.1 lines up with 数量, which also starts at 146.1.
    static const FormSpec yk241{"YK",
                                "移库单据",
                                "移库单号",
                                true,
                                {{"QRLabel6", "条码", 0, 38.4, "条码", "left"},
                                 {"QRLabel7", "名称", 38.1, 48.9, "名称", "left"},
                                 {"", "原仓库", 86.8, 32.0, "原仓库", "left"},
                                 {"", "目的仓库", 118.5, 27.8, "目的仓库", "left"},
                                 {"", "数量", 146.1, 21.4, "数量", "right"},
                                 {"", "移库时间", 167.2, 29.9, "移库时间", kTimeCell}},
                                R"(text x=118.5 y=1 w=27.6 h=6 align=right bold "总数量："
text x=146.1 y=1 w=21.1 h=6 name=QRLabel11 align=right bold ""
)",
                                0};
    // Two totals: QRLabel11 under 应扫数量 at 120.7 and QRLabel13 under 已扫数量 at 146.1, matching
    // PlanStockPrint's continuous order-check labels.
    static const FormSpec yd241{"YD",
                                "验单单据",
                                "单据",
                                true,
                                {{"QRLabel6", "条码", 0, 38.4, "条码", "left"},
                                 {"QRLabel7", "名称", 38.1, 48.9, "名称", "left"},
                                 {"QRLabel18", "货号", 86.8, 34.1, "货号", "left"},
                                 {"", "应扫数量", 120.7, 25.7, "应扫数量", "right"},
                                 {"", "已扫数量", 146.1, 21.4, "已扫数量", "right"},
                                 {"", "验单时间", 167.2, 29.9, "时间", kTimeCell}},
                                R"(text x=86.8 y=1 w=33.9 h=6 align=right bold "合计："
text x=120.7 y=1 w=25.4 h=6 name=QRLabel11 align=right bold ""
text x=146.1 y=1 w=21.1 h=6 name=QRLabel13 align=right bold ""
)",
                                0};
    // The single total is QRLabel13, the label PlanStockPrint's last branch fills.
    static const FormSpec pd241{"PD",
                                "盘点单据",
                                "单号",
                                true,
                                {{"QRLabel6", "条码", 0, 38.4, "条码", "left"},
                                 {"QRLabel7", "名称", 38.1, 48.9, "名称", "left"},
                                 {"QRLabel18", "货号", 86.8, 34.1, "货号", "left"},
                                 {"", "仓库", 120.7, 25.7, "仓库", "center"},
                                 {"", "盘点库存", 146.1, 21.4, "盘点库存", "center"},
                                 {"", "盘点时间", 167.2, 29.9, "盘点时间", kTimeCell}},
                                R"(text x=86.8 y=1 w=33.9 h=6 align=right bold "盘点总库存："
text x=120.7 y=1 w=25.4 h=6 name=QRLabel13 bold ""
)",
                                0};
    switch (kind) {
    case StockDocKind::Transfer:
        return continuous ? yk241 : yk;
    case StockDocKind::OrderCheck:
        return continuous ? yd241 : yd;
    case StockDocKind::Stocktake:
        break;
    }
    return continuous ? pd241 : pd;
}

// Up to six significant digits, no trailing zeros: 190 gives "190", and 190 / 3 gives "63.3333".
QString Mm(double v)
{
    return QString::number(v, 'g', 6);
}

// Writes the report line, the page header, the column-header band, the detail band and, on
// continuous paper, a summary band, in that order.
QString Compose(const FormSpec &f)
{
    // Between the margins: 190 mm on A4, 220 mm on the 240 mm paper.
    const double width = f.continuous ? 220 : 190;
    QString t = f.continuous
                    ? QStringLiteral("report title=\"%1\" page=240x140 margins=10,34,10,10 font=\"Arial\" size=10\n")
                    : QStringLiteral("report title=\"%1\" page=210x297 margins=10,10,10,10 font=\"Arial\" size=10\n");
    // Fills the %1 in the title attribute with the subtitle.
    t = t.arg(QString::fromUtf8(f.subtitle));
    QString head = QString::fromUtf8(kHeaderA4);
    // The order matters because replace hits every occurrence: %SUB and %SET must go before %S,
    // %NUMBER before %N, and %TV before %T, since each shorter key is a prefix of the longer one.
    // With A4 width 190: %S=75, %N=63.3333, %TV=135, %T=115.
    head.replace(QStringLiteral("%W"), Mm(width))
        .replace(QStringLiteral("%SUB"), QString::fromUtf8(f.subtitle))
        .replace(QStringLiteral("%SET"), QString::fromUtf8(f.set))
        .replace(QStringLiteral("%NUMBER"), QString::fromUtf8(f.numberField))
        .replace(QStringLiteral("%S"), Mm(width / 2 - 20))
        .replace(QStringLiteral("%N"), Mm(width / 3))
        .replace(QStringLiteral("%TV"), Mm(width - 55))
        .replace(QStringLiteral("%T"), Mm(width - 75));
    t += head;
    if (f.continuous) {
        // On continuous paper the remark has the whole header line at y=27, and the totals go to
        // the summary band further down.
        t += QStringLiteral("text x=0 y=27 w=%1 h=5.5 name=QRLabel16 \"\"\n").arg(Mm(width));
    } else {
        // On A4 the spec's totals sit on the header's last line, and the remark fills the rest of
        // that line.
        t += QString::fromUtf8(f.totals);
        t += QStringLiteral("text x=%1 y=27 w=%2 h=5.5 name=QRLabel16 \"\"\n")
                 .arg(Mm(f.remarkLeft), Mm(width - f.remarkLeft));
    }
    // Each cell ends where the next one starts, so neighbours share one rule.
    auto cellWidth = [&](int i) {
        // Example, YK on A4: column 0 gets 44.5 - 0 = 44.5, and the last column, 数量, keeps its own
        // 27.8.
        return i + 1 < f.columns.size() ? f.columns.at(i + 1).left - f.columns.at(i).left : f.columns.at(i).width;
    };
    const double headHeight = f.continuous ? 6.6 : 10.6;
    t += QStringLiteral("band columnheader height=%1\n").arg(Mm(headHeight));
    for (int i = 0; i < f.columns.size(); ++i) {
        const Column &c = f.columns.at(i);
        // Tests only the first character: an empty label adds nothing.
        const QString name = *c.label ? QStringLiteral(" name=%1").arg(QString::fromUtf8(c.label)) : QString();
        // Example line: cell x=0 y=0 w=44.5 h=10.6 name=QRLabel6 align=center bold "条码".
        t += QStringLiteral("cell x=%1 y=0 w=%2 h=%3%4 align=center bold \"%5\"\n")
                 .arg(Mm(c.left), Mm(cellWidth(i)), Mm(headHeight), name, QString::fromUtf8(c.caption));
    }
    t += QStringLiteral("band detail height=6.6\n");
    for (int i = 0; i < f.columns.size(); ++i) {
        const Column &c = f.columns.at(i);
        // Example, the YK A4 time column: cell x=139.7 y=0 w=23.3 h=6.6 align=left size=7.5 wrap
        // "[YK.移库时间]".
        t += QStringLiteral("cell x=%1 y=0 w=%2 h=6.6 align=%3 \"[%4.%5]\"\n")
                 .arg(Mm(c.left), Mm(cellWidth(i)), QString::fromUtf8(c.align), QString::fromUtf8(f.set),
                      QString::fromUtf8(c.field));
    }
    if (f.continuous) {
        const Column &last = f.columns.last();
        // The rule runs from 0 to the last column's right edge, e.g. 167.2 + 29.9 = 197.1 on the
        // YK continuous form.
        t += QStringLiteral("band summary height=7.9\nline x1=0 y1=0 x2=%1 y2=0\n").arg(Mm(last.left + last.width));
        t += QString::fromUtf8(f.totals);
    }
    t += QStringLiteral("band pagefooter height=6.3\n");
    return t;
}

// Names are Latin-1 literals; each is set through the form's SetLabel in list order.
void SetLabels(ReportForm &form, const QList<QPair<const char *, QString>> &labels)
{
    for (const auto &[name, text] : labels)
        form.SetLabel(QString::fromLatin1(name), text);
}

} // namespace

QString StockLayoutText(StockDocKind kind, bool continuous)
{
    return Compose(Spec(kind, continuous));
}

ReportLayout StockLayout(StockDocKind kind, bool continuous)
{
    // r.layout is returned whether or not parsing succeeded, so a faulty text still yields a form
    // after the warning.
    TemplateParseResult r = ParseReportTemplate(StockLayoutText(kind, continuous));
    if (!r.ok)
        qWarning("built-in stock form, line %d: %s", r.errorLine, qPrintable(r.error));
    return r.layout;
}

ReportForm &StockForms::A4(StockDocKind kind)
{
    // Any kind other than Transfer or OrderCheck gets the PD form.
    return kind == StockDocKind::Transfer ? YKprint : kind == StockDocKind::OrderCheck ? YDprint : PDprint;
}

ReportForm &StockForms::Continuous(StockDocKind kind)
{
    return kind == StockDocKind::Transfer     ? YKprint241_2
           : kind == StockDocKind::OrderCheck ? YDprint241_2
                                              : PDprint241_2;
}

StockForms &StockReportForms()
{
    // Built once on first call. The initializers follow the member order of StockForms (YK, YK
    // continuous, YD, YD continuous, PD, PD continuous), so reordering either one swaps forms.
    static StockForms forms{ReportForm(StockLayout(StockDocKind::Transfer, false)),
                            ReportForm(StockLayout(StockDocKind::Transfer, true)),
                            ReportForm(StockLayout(StockDocKind::OrderCheck, false)),
                            ReportForm(StockLayout(StockDocKind::OrderCheck, true)),
                            ReportForm(StockLayout(StockDocKind::Stocktake, false)),
                            ReportForm(StockLayout(StockDocKind::Stocktake, true))};
    return forms;
}

QString StockDataSetName(StockDocKind kind)
{
    // Both specs of a kind share the set name, so the A4 spec serves for both.
    return QString::fromLatin1(Spec(kind, false).set);
}

QString StockTitleKey(StockDocKind kind)
{
    // Transfer gives "YK3".
    return StockDataSetName(kind) + QLatin1Char('3');
}

ReportData StockData(StockDocKind kind, QSqlQueryModel *query)
{
    ReportData data;
    // Passes the set name that the forms' [set.field] expressions use.
    data.SetRows(RowsFromQuery(query, StockDataSetName(kind)));
    return data;
}

ReportData StockData(StockDocKind kind, const PagedQueryModel *query)
{
    ReportData data;
    data.SetRows(RowsFromQuery(query, StockDataSetName(kind)));
    return data;
}

void SetStockCaptions(StockForms &forms, const QStringList &captions)
{
    // value() yields an empty string past the end, so a short list blanks those captions instead
    // of failing.
    const QString code = captions.value(0), name = captions.value(1), item = captions.value(2);
    // These five forms name QRLabel6 and QRLabel7; PDprint is left out because its 条码 cell is
    // unnamed.
    for (ReportForm *f :
         {&forms.YKprint, &forms.YDprint, &forms.YKprint241_2, &forms.YDprint241_2, &forms.PDprint241_2})
        SetLabels(*f, {{"QRLabel6", code}, {"QRLabel7", name}});
    // Only these two continuous forms have a QRLabel18 cell.
    for (ReportForm *f : {&forms.YDprint241_2, &forms.PDprint241_2})
        f->SetLabel(QStringLiteral("QRLabel18"), item);
    SetLabels(forms.PDprint, {{"QRLabel7", name.trimmed()}, {"QRLabel8", item.trimmed()}});
}

StockPrintPlan PlanStockPrint(StockForms &forms, StockDocKind kind, int pageKind, const StockPrintValues &v)
{
    StockPrintPlan plan;
    // Any other page kind leaves form null, which the dialog turns into a refusal.
    if (pageKind != 0 && pageKind != 1 && pageKind != 2)
        return plan;
    plan.continuous = pageKind == 1;
    plan.form = plan.continuous ? &forms.Continuous(kind) : &forms.A4(kind);
    // Kind 2 gives the A4 form on 210 x 148 paper; kind 0 gives the same form on 210 x 297.
    plan.paper = pageKind == 1 ? QSizeF(240, 140) : pageKind == 2 ? QSizeF(210, 148) : QSizeF(210, 297);
    // Only the transfer's A4 form leaves an empty remark out altogether.
    const bool dropEmptyRemark = kind == StockDocKind::Transfer && !plan.continuous;
    // Every other form gets the prefix even with an empty remark, so its label shows the prefix
    // alone.
    const QString remark = dropEmptyRemark && v.remark.isEmpty() ? QString() : QStringLiteral("备    注：") + v.remark;
    SetLabels(*plan.form,
              {{"QRLabel5", v.title}, {"QRLabel15", v.info}, {"QRLabel16", remark}, {"QRLabel3", v.printTime}});
    // The label names follow the specs: the continuous check puts its totals in QRLabel11 and
    // QRLabel13, the A4 check in QRLabel13 and QRLabel17.
    if (kind == StockDocKind::OrderCheck)
        SetLabels(*plan.form,
                  plan.continuous
                      ? QList<QPair<const char *, QString>>{{"QRLabel11", v.total}, {"QRLabel13", v.scannedTotal}}
                      : QList<QPair<const char *, QString>>{{"QRLabel13", v.total}, {"QRLabel17", v.scannedTotal}});
    else if (kind == StockDocKind::Transfer && plan.continuous)
        plan.form->SetLabel(QStringLiteral("QRLabel11"), v.total);
    else
        plan.form->SetLabel(QStringLiteral("QRLabel13"), v.total);
    return plan;
}

QString StockPageKindRefusal(StockDocKind kind)
{
    const QString name = kind == StockDocKind::Transfer     ? QStringLiteral("移库单")
                         : kind == StockDocKind::OrderCheck ? QStringLiteral("验单")
                                                            : QStringLiteral("盘点单");
    // Both %1 markers take the document name.
    return QStringLiteral("所选纸张格式不能打印%1，请在【系统维护】>【打印设置】>【%1打印设置】中另选纸张").arg(name);
}

} // namespace vkt
