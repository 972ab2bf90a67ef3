/*
 * Supplies the built-in layouts of the three outbound report forms, builds one shared instance of
 * each, and fills their column captions and detail rows. The A4 and continuous layouts are literal
 * template text; the continuous detail cells wrap with wrapbytes=6. The 58 mm layout is made from
 * the inbound receipt text by string replacement. OutboundData turns the outbound query into the
 * "CK" data set that every "[CK.…]" field reads. Labels such as QRLabel3, QRLabel15, QRLabel16 and
 * the totals are left for callers to fill.
 */
#include "outbound_layouts.h"

#include "inbound_layouts.h"
#include "report_template_format.h"

namespace vkt
{

namespace
{

// TCKprint: the inbound A4 head with "出库单据" and "日期："; 售价 and both
// 规格 and 型号 in the grid.
const char kA4[] = R"(report title="出库单打印" page=210x297 margins=10,10,10,10 font="Arial" size=10
band pageheader height=32.5
text x=0 y=0 w=190 h=10 name=QRLabel5 align=center size=18 bold "青梧数据有限公司"
text x=0 y=10 w=190 h=5.5 name=QRLabel15 bold ""
text x=75 y=15.5 w=40 h=6 align=center size=12 bold "出库单据"
text x=0 y=21.5 w=62 h=5.5 "单号：[CK.出库单据]"
text x=62 y=21.5 w=50 h=5.5 "负责人：[CK.员工姓名]"
text x=115 y=21.5 w=12 h=5.5 "日期："
text x=127 y=21.5 w=63 h=5.5 name=QRLabel3 ""
text x=0 y=27 w=190 h=5.5 name=QRLabel16 "备    注："
band columnheader height=10.6
cell x=0 y=0 w=36 h=10.6 name=QRLabel6 align=center bold "条码"
cell x=36 y=0 w=44 h=10.6 name=QRLabel7 align=center bold "名称"
cell x=80 y=0 w=25 h=10.6 name=QRLabel10 align=center bold "规格"
cell x=105 y=0 w=25 h=10.6 name=QRLabel11 align=center bold "型号"
cell x=130 y=0 w=19 h=10.6 name=QRLabel8 align=center bold "售价"
cell x=149 y=0 w=18.2 h=10.6 align=center bold "数量"
cell x=167.2 y=0 w=23.5 h=10.6 align=center bold "小计"
band detail height=6.6
cell x=0 y=0 w=36 h=6.6 "[CK.条码]"
cell x=36 y=0 w=44 h=6.6 "[CK.名称]"
cell x=80 y=0 w=25 h=6.6 "[CK.规格]"
cell x=105 y=0 w=25 h=6.6 "[CK.型号]"
cell x=130 y=0 w=19 h=6.6 align=right "[CK.售价]"
cell x=149 y=0 w=18.2 h=6.6 align=right "[CK.出库数量]"
cell x=167.2 y=0 w=23.5 h=6.6 align=right "[CK.售价 * CK.出库数量]"
band summary height=10.3
line x1=0 y1=0 x2=190.7 y2=0
text x=119 y=1.5 w=30 h=6 align=right bold "合计："
text x=149 y=1.5 w=18.2 h=6 name=TotalQTY align=right bold ""
text x=167.2 y=1.5 w=23.5 h=6 name=QRLabel13 align=right bold ""
band pagefooter height=6.3
)";

// TCKprint241_2: continuous paper; each detail text breaks at its cell's
// width counted in bytes of 6 pixels, so long names take a second line.
const char kContinuous[] = R"(report title="出库单打印" page=240x140 margins=10,34,10,10 font="Arial" size=10
band pageheader height=32.5
text x=0 y=0 w=220 h=10 name=QRLabel5 align=center size=18 bold "青梧数据有限公司"
text x=0 y=10 w=220 h=5.5 name=QRLabel15 bold ""
text x=90 y=15.5 w=40 h=6 align=center size=12 bold "出库单据"
text x=0 y=21.5 w=70 h=5.5 "单号：[CK.出库单据]"
text x=70 y=21.5 w=60 h=5.5 "负责人：[CK.员工姓名]"
text x=135 y=21.5 w=20 h=5.5 "打印时间："
text x=155 y=21.5 w=65 h=5.5 name=QRLabel3 ""
text x=0 y=27 w=220 h=5.5 name=QRLabel16 "备    注："
band columnheader height=10.6
cell x=0 y=0 w=38.1 h=10.6 name=QRLabel6 align=center bold "条码"
cell x=38.1 y=0 w=48.7 h=10.6 name=QRLabel7 align=center bold "名称"
cell x=86.8 y=0 w=33.9 h=10.6 name=QRLabel18 align=center bold "货号"
cell x=120.7 y=0 w=25.4 h=10.6 name=QRLabel8 align=center bold "售价"
cell x=146.1 y=0 w=21.1 h=10.6 align=center bold "数量"
cell x=167.2 y=0 w=29.9 h=10.6 align=center bold "金额"
band detail height=9
cell x=0 y=0 w=38.1 h=9 wrapbytes=6 "[CK.条码]"
cell x=38.1 y=0 w=48.7 h=9 wrapbytes=6 "[CK.名称]"
cell x=86.8 y=0 w=33.9 h=9 wrapbytes=6 "[CK.货号]"
cell x=120.7 y=0 w=25.4 h=9 align=center wrapbytes=6 "[CK.售价]"
cell x=146.1 y=0 w=21.1 h=9 align=center wrapbytes=6 "[CK.出库数量]"
cell x=167.2 y=0 w=29.9 h=9 align=right wrapbytes=6 "[CK.售价 * CK.出库数量]"
band summary height=7.9
line x1=0 y1=0 x2=197.1 y2=0
text x=86.8 y=1 w=22 h=6 align=right bold "总数量："
text x=108.8 y=1 w=37.6 h=6 name=QRLabel11 bold ""
text x=146.1 y=1 w=21.1 h=6 align=right bold "总金额："
text x=167.2 y=1 w=29.9 h=6 name=QRLabel13 bold ""
band pagefooter height=6.3
)";

} // namespace

// Returns the layout text for a form; A4 and continuous come straight from the UTF-8 literals
// above.
QString OutboundLayoutText(OutboundForm form)
{
    switch (form) {
    case OutboundForm::A4:
        return QString::fromUtf8(kA4);
    case OutboundForm::Continuous:
        return QString::fromUtf8(kContinuous);
    case OutboundForm::Receipt58: {
        // The inbound receipt with "出库单" and 售价 in place of "入库单" and 进价.
        QString text = InboundLayoutText(InboundForm::Receipt58);
        // Order matters: "RK.入库数量" is renamed whole before the "[RK." prefix swap, so the quantity
        // field changes even where it does not follow "[". The quotes around "入库单" confine that
        // match to an exact quoted string, so longer texts such as "入库单据" are untouched. "进价" is
        // replaced wherever it appears, in captions and field names alike.
        text.replace(QStringLiteral("入库小票打印"), QStringLiteral("出库小票打印"))
            .replace(QStringLiteral("\"入库单\""), QStringLiteral("\"出库单\""))
            .replace(QStringLiteral("进价"), QStringLiteral("售价"))
            .replace(QStringLiteral("RK.入库数量"), QStringLiteral("CK.出库数量"))
            .replace(QStringLiteral("[RK."), QStringLiteral("[CK."));
        return text;
    }
    }
    // Reached only for a value outside the enum, which yields empty layout text.
    return QString();
}

ReportLayout OutboundLayout(OutboundForm form)
{
    return BuiltInLayout(OutboundLayoutText(form), "outbound form");
}

OutboundForms &OutboundReportForms()
{
    // A function-local static: the three forms are built on the first call, in declaration order,
    // and live until exit. Every caller and window therefore shares them, and labels set on them
    // persist between prints.
    static OutboundForms forms{ReportForm(OutboundLayout(OutboundForm::A4)),
                               ReportForm(OutboundLayout(OutboundForm::Continuous)),
                               ReportForm(OutboundLayout(OutboundForm::Receipt58))};
    return forms;
}

ReportData OutboundData(QSqlQueryModel *outboundQuery)
{
    ReportData data;
    // The "CK" name must match the data set prefix in the layouts' "[CK.…]" fields.
    data.SetRows(RowsFromQuery(outboundQuery, QStringLiteral("CK")));
    return data;
}

// Caption indexes map to header labels: 0 to 条码, 1 to 名称, 6 to 售价, 3 to 规格, 4 to 型号 on A4, and 2
// to 货号 on continuous. A list too short for an index blanks that label, because value() returns an
// empty string. The same label name can mean different cells: A4's QRLabel11 is the 型号 header,
// while continuous QRLabel11 is the quantity total, which is not touched here. The 58 mm form gets
// no captions.
void SetOutboundCaptions(OutboundForms &forms, const QStringList &captions)
{
    forms.CKprint.SetLabel(QStringLiteral("QRLabel6"), captions.value(0));
    forms.CKprint.SetLabel(QStringLiteral("QRLabel7"), captions.value(1));
    forms.CKprint.SetLabel(QStringLiteral("QRLabel8"), captions.value(6));
    forms.CKprint.SetLabel(QStringLiteral("QRLabel10"), captions.value(3));
    forms.CKprint.SetLabel(QStringLiteral("QRLabel11"), captions.value(4));
    forms.CKprint241_2.SetLabel(QStringLiteral("QRLabel6"), captions.value(0));
    forms.CKprint241_2.SetLabel(QStringLiteral("QRLabel7"), captions.value(1));
    forms.CKprint241_2.SetLabel(QStringLiteral("QRLabel18"), captions.value(2));
    forms.CKprint241_2.SetLabel(QStringLiteral("QRLabel8"), captions.value(6));
}

} // namespace vkt
