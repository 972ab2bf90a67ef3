/*
 * Holds the three inbound report layouts as text, builds one shared ReportForm for each, and fills
 * their labels before a print. The windows and the terminal print use the same InboundReportForms
 * instance, so captions and values set for one print stay in the labels until they are set again.
 * PlanInboundPrint chooses the form and paper from a page kind and writes the per-print labels;
 * PrintInboundForTerminal sets captions, plans, then prints from the session's RK_ADOQuery, in
 * that order.
 */
#include "inbound_layouts.h"

#include "core/session.h"
#include "report_template_format.h"

namespace vkt
{

namespace
{

// TRKprint: A4 portrait, 190 mm between the margins.  Each cell ends where
// the next one starts, so neighbouring frames draw one rule.
const char kA4[] = R"(report title="入库单打印" page=210x297 margins=10,10,10,10 font="Arial" size=10
band pageheader height=32.5
text x=0 y=0 w=190 h=10 name=QRLabel5 align=center size=18 bold "青梧数据有限公司"
text x=0 y=10 w=190 h=5.5 name=QRLabel15 bold ""
text x=75 y=15.5 w=40 h=6 align=center size=12 bold "入库单据"
text x=0 y=21.5 w=62 h=5.5 "单号：[RK.入库单据]"
text x=62 y=21.5 w=50 h=5.5 "负责人：[RK.员工姓名]"
text x=115 y=21.5 w=20 h=5.5 "打印时间："
text x=135 y=21.5 w=55 h=5.5 name=QRLabel3 ""
text x=0 y=27 w=190 h=5.5 name=QRLabel16 "备    注："
band columnheader height=10.6
cell x=0 y=0 w=44.5 h=10.6 name=QRLabel6 align=center bold "条码"
cell x=44.5 y=0 w=55 h=10.6 name=QRLabel7 align=center bold "名称"
cell x=99.5 y=0 w=19 h=10.6 name=QRLabel8 align=center bold "进价"
cell x=118.5 y=0 w=29.7 h=10.6 name=QRLabel10 align=center bold "规格"
cell x=148.2 y=0 w=19 h=10.6 align=center bold "数量"
cell x=167.2 y=0 w=23.5 h=10.6 align=center bold "小计"
band detail height=6.6
cell x=0 y=0 w=44.5 h=6.6 "[RK.条码]"
cell x=44.5 y=0 w=55 h=6.6 "[RK.名称]"
cell x=99.5 y=0 w=19 h=6.6 align=right "[RK.进价]"
cell x=118.5 y=0 w=29.7 h=6.6 "[RK.规格]"
cell x=148.2 y=0 w=19 h=6.6 align=right "[RK.入库数量]"
cell x=167.2 y=0 w=23.5 h=6.6 align=right "[RK.进价 * RK.入库数量]"
band summary height=10.3
line x1=0 y1=0 x2=190.7 y2=0
text x=118.5 y=1.5 w=29.9 h=6 align=right bold "合计："
text x=148.2 y=1.5 w=19.3 h=6 name=TotalQTY align=right bold ""
text x=167.2 y=1.5 w=23.5 h=6 name=QRLabel13 align=right bold ""
band pagefooter height=6.3
)";

// TRKprint241_2: continuous paper; the deep top margin clears the pre-printed head.
const char kContinuous[] = R"(report title="入库单打印" page=240x140 margins=10,34,10,10 font="Arial" size=10
band pageheader height=32.5
text x=0 y=0 w=220 h=10 name=QRLabel5 align=center size=18 bold "青梧数据有限公司"
text x=0 y=10 w=220 h=5.5 name=QRLabel15 bold ""
text x=90 y=15.5 w=40 h=6 align=center size=12 bold "入库单据"
text x=0 y=21.5 w=70 h=5.5 "单号：[RK.入库单据]"
text x=70 y=21.5 w=60 h=5.5 "负责人：[RK.员工姓名]"
text x=135 y=21.5 w=20 h=5.5 "打印时间："
text x=155 y=21.5 w=65 h=5.5 name=QRLabel3 ""
text x=0 y=27 w=220 h=5.5 name=QRLabel16 "备    注："
band columnheader height=10.6
cell x=0 y=0 w=38.1 h=10.6 name=QRLabel6 align=center bold "条码"
cell x=38.1 y=0 w=48.7 h=10.6 name=QRLabel7 align=center bold "名称"
cell x=86.8 y=0 w=33.9 h=10.6 name=QRLabel18 align=center bold "货号"
cell x=120.7 y=0 w=25.4 h=10.6 name=QRLabel8 align=center bold "进价"
cell x=146.1 y=0 w=21.1 h=10.6 align=center bold "数量"
cell x=167.2 y=0 w=29.9 h=10.6 align=center bold "金额"
band detail height=6.6
cell x=0 y=0 w=38.1 h=6.6 "[RK.条码]"
cell x=38.1 y=0 w=48.7 h=6.6 "[RK.名称]"
cell x=86.8 y=0 w=33.9 h=6.6 "[RK.货号]"
cell x=120.7 y=0 w=25.4 h=6.6 align=center "[RK.进价]"
cell x=146.1 y=0 w=21.1 h=6.6 align=center "[RK.入库数量]"
cell x=167.2 y=0 w=29.9 h=6.6 align=right "[RK.进价 * RK.入库数量]"
band summary height=7.9
line x1=0 y1=0 x2=197.1 y2=0
text x=86.8 y=1 w=22 h=6 align=right bold "总数量："
text x=108.8 y=1 w=37.6 h=6 name=QRLabel11 bold ""
text x=146.1 y=1 w=21.1 h=6 align=right bold "总金额："
text x=167.2 y=1 w=29.9 h=6 name=QRLabel13 bold ""
band pagefooter height=6.3
)";

// TRKPrint58: 52 mm between the margins; the receipt is as long as its content.
const char kReceipt58[] = R"(report title="入库小票打印" page=58x0 margins=3,3,3,3 font="宋体" size=8
band title height=25
text x=0 y=0 w=52 h=6 name=QRLabel1 align=center size=11 "青梧数据有限公司"
text x=0 y=6 w=52 h=5 align=center size=10 "入库单"
text x=0 y=11 w=15 h=4 "单   号："
text x=15 y=11 w=37 h=4 name=QRLabel4 ""
text x=0 y=15 w=15 h=4 "打印日期："
text x=15 y=15 w=37 h=4 name=QRLabel6 ""
text x=0 y=19.5 w=18.3 h=4 "名称"
text x=18.3 y=19.5 w=11 h=4 align=right "进价"
text x=29.3 y=19.5 w=10 h=4 align=right "数量"
text x=39.3 y=19.5 w=12.7 h=4 align=right "小计"
line x1=0 y1=24 x2=52 y2=24 dashed
band detail height=4.2
text x=0 y=0 w=18.3 h=4.2 "[RK.名称]"
text x=18.3 y=0 w=11 h=4.2 align=right "[RK.进价]"
text x=29.3 y=0 w=10 h=4.2 align=right "[RK.入库数量]"
text x=39.3 y=0 w=12.7 h=4.2 align=right "[RK.进价 * RK.入库数量]"
band summary height=29
line x1=0 y1=1 x2=52 y2=1 dashed
text x=0 y=2 w=15 h=4.5 "总金额："
text x=15 y=2 w=37 h=4.5 name=QRLabel16 ""
text x=0 y=6.5 w=15 h=4.5 "总件数："
text x=15 y=6.5 w=37 h=4.5 name=QRLabel17 ""
text x=0 y=11 w=52 h=4.5 "负责人：[RK.员工编号]"
text x=0 y=15.5 w=52 h=13 name=QRLabel18 valign=top wrap ""
)";

} // namespace

QString InboundLayoutText(InboundForm form)
{
    // Each enum value returns its own layout text; a value outside the three falls through to an
    // empty string.
    switch (form) {
    case InboundForm::A4:
        return QString::fromUtf8(kA4);
    case InboundForm::Continuous:
        return QString::fromUtf8(kContinuous);
    case InboundForm::Receipt58:
        return QString::fromUtf8(kReceipt58);
    }
    return QString();
}

ReportLayout InboundLayout(InboundForm form)
{
    // Parses the built-in text on every call; InboundReportForms calls it once per form.
    return BuiltInLayout(InboundLayoutText(form), "inbound form");
}

InboundForms &InboundReportForms()
{
    // A function-local static: the three forms are built on first use and then shared by every
    // caller for the life of the program, listed as A4, continuous, receipt.
    static InboundForms forms{ReportForm(InboundLayout(InboundForm::A4)),
                              ReportForm(InboundLayout(InboundForm::Continuous)),
                              ReportForm(InboundLayout(InboundForm::Receipt58))};
    return forms;
}

ReportData InboundData(QSqlQueryModel *inboundQuery)
{
    ReportData data;
    // Rows are taken under the prefix RK, the name the layouts' [RK.…] fields refer to.
    data.SetRows(RowsFromQuery(inboundQuery, QStringLiteral("RK")));
    return data;
}

void SetInboundCaptions(InboundForms &forms, const QStringList &captions)
{
    // captions.value gives an empty string for a missing index, so a short list blanks those
    // headers instead of failing. Index 0 is the barcode, 1 the name, 2 货号 (continuous only), 3 规格
    // (A4 only), 5 进价; index 4 is not used.
    forms.RKprint.SetLabel(QStringLiteral("QRLabel6"), captions.value(0));
    forms.RKprint.SetLabel(QStringLiteral("QRLabel7"), captions.value(1));
    forms.RKprint.SetLabel(QStringLiteral("QRLabel8"), captions.value(5));
    forms.RKprint.SetLabel(QStringLiteral("QRLabel10"), captions.value(3));
    forms.RKprint241_2.SetLabel(QStringLiteral("QRLabel6"), captions.value(0));
    forms.RKprint241_2.SetLabel(QStringLiteral("QRLabel7"), captions.value(1));
    forms.RKprint241_2.SetLabel(QStringLiteral("QRLabel18"), captions.value(2));
    forms.RKprint241_2.SetLabel(QStringLiteral("QRLabel8"), captions.value(5));
}

InboundPrintPlan PlanInboundPrint(InboundForms &forms, int pageKind, const InboundPrintValues &v)
{
    InboundPrintPlan plan;
    const QString remark = QStringLiteral("备    注：") + v.remark;
    switch (pageKind) {
    // Kinds 0 and 4 both use the A4 layout: 0 on 210x297 mm paper, 4 on 210x148.
    case 0:
    case 4:
        plan.form = &forms.RKprint;
        plan.paper = pageKind == 4 ? QSizeF(210, 148) : QSizeF(210, 297);
        plan.form->SetLabel(QStringLiteral("QRLabel5"), v.title);
        plan.form->SetLabel(QStringLiteral("QRLabel15"), v.info);
        plan.form->SetLabel(QStringLiteral("QRLabel16"), remark);
        plan.form->SetLabel(QStringLiteral("QRLabel3"), v.printTime);
        plan.form->SetLabel(QStringLiteral("TotalQTY"), v.totalQuantity);
        plan.form->SetLabel(QStringLiteral("QRLabel13"), v.totalAmount);
        break;
    // Kind 1 is the 240x140 continuous paper; its quantity total goes into QRLabel11 rather than
    // TotalQTY.
    case 1:
        plan.form = &forms.RKprint241_2;
        plan.paper = QSizeF(240, 140);
        plan.form->SetLabel(QStringLiteral("QRLabel5"), v.title);
        plan.form->SetLabel(QStringLiteral("QRLabel15"), v.info);
        plan.form->SetLabel(QStringLiteral("QRLabel16"), remark);
        plan.form->SetLabel(QStringLiteral("QRLabel3"), v.printTime);
        plan.form->SetLabel(QStringLiteral("QRLabel11"), v.totalQuantity);
        plan.form->SetLabel(QStringLiteral("QRLabel13"), v.totalAmount);
        break;
    // Kind 2 is the 58 mm receipt with height 0, as in its layout; the title is trimmed here, and
    // only the receipt shows the document number and the address.
    case 2:
        plan.form = &forms.RKPrint58;
        plan.paper = QSizeF(58, 0);
        plan.form->SetLabel(QStringLiteral("QRLabel1"), v.title.trimmed());
        plan.form->SetLabel(QStringLiteral("QRLabel4"), v.documentNumber);
        plan.form->SetLabel(QStringLiteral("QRLabel6"), v.printTime);
        plan.form->SetLabel(QStringLiteral("QRLabel16"), v.totalAmount);
        plan.form->SetLabel(QStringLiteral("QRLabel17"), v.totalQuantity);
        plan.form->SetLabel(QStringLiteral("QRLabel18"), v.address);
        break;
    // Any other kind leaves plan.form null, and PrintInboundForTerminal then returns false without
    // printing.
    default:
        break;
    }
    return plan;
}

bool PrintInboundForTerminal(LoginSession &session, int pageKind, const InboundPrintValues &values,
                             const QStringList &printerNames, int printerIndex, QString *error)
{
    // The error text is cleared first, so an unknown page kind returns false with an empty error.
    if (error)
        error->clear();
    InboundForms &forms = InboundReportForms();
    // Captions go in before the plan, so headers and totals are both current in the shared forms
    // when Print runs.
    SetInboundCaptions(forms, session.ColumnCaptions);
    const InboundPrintPlan plan = PlanInboundPrint(forms, pageKind, values);
    if (!plan.form)
        return false;
    // The rows come from the session's RK_ADOQuery at print time, not from the caller.
    return plan.form->Print(InboundData(session.RK_ADOQuery), plan.paper, printerNames, printerIndex, error);
}

} // namespace vkt
