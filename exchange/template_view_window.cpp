/*
 * Paints a fixed picture of an example spreadsheet and shows it as the window's only content.
 * ExampleSheet draws column letters A to G, row numbers 1 to 6, a bold header row of the seven
 * customer columns, one plain example row and a Sheet1 tab below the grid. The constructor puts
 * that pixmap in a label and sizes the window around it. Nothing is read from a file or a
 * database.
 */
#include "template_view_window.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

// The constructor sets this to the newest window; it is null until one is built.
TForm42 *Form42 = nullptr;

namespace
{

// Sheet1 as a spreadsheet program shows it: column letters, row numbers, the
// header row of the seven customer columns and one example row.
QPixmap ExampleSheet()
{
    const QStringList header = {QStringLiteral("客户编号"), QStringLiteral("联系人"),   QStringLiteral("拼音码"),
                                QStringLiteral("公司名称"), QStringLiteral("公司职位"), QStringLiteral("联系电话"),
                                QStringLiteral("地址")};
    const QStringList example = {QStringLiteral("K0001"),    QStringLiteral("张三"),
                                 QStringLiteral("ZS"),       QStringLiteral("青梧电器商行"),
                                 QStringLiteral("采购经理"), QStringLiteral("13800000000"),
                                 QStringLiteral("北京路1号")};
    // These are the pixel widths of columns A to G. Their sum plus the row-number column gives the
    // width: 36 + 690 = 726.
    const int widths[7] = {90, 80, 70, 130, 90, 110, 120};
    const int rowHead = 36, colHead = 24, rowH = 26, rows = 6, tabH = 28;
    int w = rowHead;
    for (int c : widths)
        w += c;
    // The height is 24 + 6 × 26 + 28 = 208. The pixmap is one pixel larger than w × h, so the
    // right-hand grid line drawn at x = w stays inside it.
    const int h = colHead + rows * rowH + tabH;
    QPixmap pm(w + 1, h + 1);
    pm.fill(Qt::white);
    QPainter p(&pm);
    const QColor grid(0xd0, 0xd0, 0xd0), head(0xee, 0xee, 0xee);
    p.fillRect(0, 0, w, colHead, head);
    p.fillRect(0, 0, rowHead, colHead + rows * rowH, head);
    int x = rowHead;
    for (int c = 0; c < 7; ++c) {
        p.setPen(grid);
        p.drawLine(x, 0, x, colHead + rows * rowH);
        p.setPen(Qt::black);
        p.drawText(QRect(x, 0, widths[c], colHead), Qt::AlignCenter, QString(QChar('A' + c)));
        for (int r = 0; r < 2; ++r) {
            // Row 0 is the bold header and row 1 the example. The bold flag is reset after each
            // column, so the next column's letter is drawn plain.
            QFont f = p.font();
            f.setBold(r == 0);
            p.setFont(f);
            p.drawText(QRect(x + 4, colHead + r * rowH, widths[c] - 8, rowH), Qt::AlignVCenter | Qt::AlignLeft,
                       (r == 0 ? header : example).at(c));
        }
        QFont f = p.font();
        f.setBold(false);
        p.setFont(f);
        x += widths[c];
    }
    p.setPen(grid);
    p.drawLine(w, 0, w, colHead + rows * rowH);
    for (int r = 0; r <= rows; ++r) {
        const int y = colHead + r * rowH;
        p.drawLine(0, y, w, y);
        if (r < rows) {
            p.setPen(Qt::black);
            p.drawText(QRect(0, y, rowHead, rowH), Qt::AlignCenter, QString::number(r + 1));
            p.setPen(grid);
        }
    }
    // The sheet's tab: the importer reads the worksheet named Sheet1.
    p.fillRect(0, colHead + rows * rowH + 1, w + 1, tabH, head);
    const QRect tab(rowHead, colHead + rows * rowH + 1, 80, tabH - 4);
    p.fillRect(tab, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(tab);
    p.drawText(tab, Qt::AlignCenter, QStringLiteral("Sheet1"));
    return pm;
}

} // namespace

TForm42::TForm42() : VktForm(QStringLiteral("模板查看"))
{
    Form42 = this;
    setObjectName(QStringLiteral("Form42"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    const QPixmap pm = ExampleSheet();
    Image1->setPixmap(pm);
    Image1->setGeometry(12, 12, pm.width(), pm.height());
    // The window is the picture plus a 12-pixel margin on each side, so 727 × 209 becomes 751 ×
    // 233.
    setFixedSize(pm.width() + 24, pm.height() + 24);
}
