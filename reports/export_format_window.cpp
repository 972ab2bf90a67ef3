/*
 * Lets the user pick the export file kind, the field separator and, for each of the inbound,
 * outbound and stocktake exports, which column goes in each of 17 positions. The constructor
 * builds the widgets and names each chooser with ChooserName. FormShow refills every chooser's
 * items from the session's captions and then selects what the settings file holds. BitBtn1Click
 * reads the selections back and writes all nine keys in one WriteMany call. Items must be filled
 * before a selection is set, since an index beyond the items shows as no choice.
 */
#include "export_format_window.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <algorithm>

using namespace vkt;

// Set by the constructor to the window last built; null until one is built.
TForm17 *Form17 = nullptr;

namespace
{
// Fifteen entries, so when a kind's key is missing, positions 16 and 17 get no column because the
// list runs out.
const QString kDefaultColumns = QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14");
// Indexed by Kind (RK, CK, PD), giving the settings key that holds that kind's column numbers.
const char *const kListKeys[3] = {"RK", "CK", "PD"};
// Index of "其他" in ComboBox47; Edit18 is shown only for this index.
constexpr int kOtherSeparator = 4;

// The component name of a chooser, as the settings of older installations
// and their manuals know them.
QString ChooserName(int kind, int position)
{
    // Positions 0 to 14 count from first and positions 15 and 16 from extra: inbound position 0 is
    // ComboBox2 and position 16 is ComboBox49; outbound runs 17..31, then 50 and 51; stocktake
    // runs 32..46, then 52 and 53.
    static const int first[3] = {2, 17, 32};
    static const int extra[3] = {48, 50, 52};
    const int n = position < 15 ? first[kind] + position : extra[kind] + position - 15;
    return QStringLiteral("ComboBox%1").arg(n);
}

// The chooser items of a kind: product field 1, the kind's own columns,
// then product fields 2 to 11 (CK with three customer columns before them).
QStringList ChooserItems(int kind, const QStringList &captions, const QStringList &customerNames)
{
    static const char *const own[3][6] = {{"入库数量", "入库时间", "入库仓库", "入库单据", "员工编号", "员工姓名"},
                                          {"出库数量", "出库时间", "出库仓库", "出库单据", "员工编号", "员工姓名"},
                                          {"盘点库存", "盘点时间", "仓库", "单号", "员工编号", "员工姓名"}};
    // Item 0 is product field 1; RK and PD get 17 items and CK gets 20, so the same stored number
    // can name a different field in each kind.
    QStringList items{captions.value(0)};
    for (const char *c : own[kind])
        items << QString::fromUtf8(c);
    if (kind == TForm17::CK)
        items << customerNames.value(0).trimmed() << customerNames.value(1).trimmed()
              << customerNames.value(3).trimmed();
    for (int f = 1; f < 11; ++f)
        items << captions.value(f);
    return items;
}

// The column items of a chooser, without its empty entry.
int ColumnCount(const QComboBox *c)
{
    // The empty last entry is not a column, so an RK chooser of 18 items gives 17; the result is
    // zero when nothing has been filled.
    return std::max(0, c->count() - 1);
}

// A stored number as an item of a chooser; -1 (no choice) for anything else,
// so a hand-edited file shows as empty choosers instead of stopping.
int ItemNumber(const QString &text, int count)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Example: " 3 " with count 17 gives 3, while "17" or "x" gives -1.
    return ok && n >= 0 && n < count ? n : -1;
}
} // namespace

TForm17::TForm17() : VktForm(QStringLiteral("导出格式设置"))
{
    Form17 = this;
    resize(960, 600);

    GroupBox1 = new QGroupBox(QStringLiteral("导出文件类型与分隔符"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 944, 64);
    RadioButton4 = new QRadioButton(QStringLiteral("文本文件"), GroupBox1);
    RadioButton4->setObjectName(QStringLiteral("RadioButton4"));
    RadioButton4->setGeometry(16, 26, 100, 26);
    RadioButton4->setChecked(true);
    RadioButton5 = new QRadioButton(QStringLiteral("EXCEL"), GroupBox1);
    RadioButton5->setObjectName(QStringLiteral("RadioButton5"));
    RadioButton5->setGeometry(124, 26, 90, 26);
    auto *label = new QLabel(QStringLiteral("分隔符："), GroupBox1);
    label->setGeometry(250, 26, 64, 26);
    ComboBox47 = new QComboBox(GroupBox1);
    ComboBox47->setObjectName(QStringLiteral("ComboBox47"));
    ComboBox47->setGeometry(316, 26, 120, 26);
    ComboBox47->addItems({QStringLiteral("逗号"), QStringLiteral("分号"), QStringLiteral("制表符"),
                          QStringLiteral("空格"), QStringLiteral("其他")});
    ComboBox47->setCurrentIndex(0);
    Edit18 = new QLineEdit(GroupBox1);
    Edit18->setObjectName(QStringLiteral("Edit18"));
    Edit18->setGeometry(444, 26, 100, 26);
    Edit18->hide();
    BitBtn1 = new QPushButton(QStringLiteral("保存格式"), GroupBox1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(800, 22, 120, 32);

    const QString titles[3] = {QStringLiteral("入库导出"), QStringLiteral("出库导出"), QStringLiteral("盘点导出")};
    QGroupBox **groups[3] = {&GroupBox2, &GroupBox3, &GroupBox4};
    // Each kind gets its own group box, stacked 172 pixels apart; the other methods reach a
    // chooser only through Choosers[k][p].
    for (int k = 0; k < 3; ++k) {
        QGroupBox *g = new QGroupBox(titles[k], this);
        g->setObjectName(QStringLiteral("GroupBox%1").arg(k + 2));
        g->setGeometry(8, 80 + k * 172, 944, 164);
        *groups[k] = g;
        // Three rows of six, six and five, counted left to right.
        for (int p = 0; p < kPositions; ++p) {
            auto *c = new QComboBox(g);
            c->setObjectName(ChooserName(k, p));
            // Example: position 7 is row 1, column 1, which gives x 168 and y 72.
            c->setGeometry(16 + (p % 6) * 152, 28 + (p / 6) * 44, 140, 26);
            Choosers[k][p] = c;
        }
    }

    connect(ComboBox47, &QComboBox::currentIndexChanged, this, &TForm17::ComboBox47Change);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm17::BitBtn1Click);
}

void TForm17::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised; only a show
    // the program asks for reloads, so a restore keeps unsaved edits.
    if (!event->spontaneous())
        FormShow();
}

void TForm17::FormShow()
{
    const LoginSession &s = *Shared().Session;
    const IniSettings ini;
    for (int k = 0; k < 3; ++k) {
        const QStringList items = ChooserItems(k, s.ColumnCaptions, s.CustomerColumnNames);
        for (QComboBox *c : Choosers[k]) {
            // Clearing first drops the items of an earlier show, so captions changed since then
            // appear.
            c->clear();
            c->addItems(items);
            // The empty entry after the columns: a position the user empties
            // again, stored as -1 ("no column"); the columns keep their numbers.
            c->addItem(QString());
        }
    }

    const QString type = ini.Read(QStringLiteral("type"), QStringLiteral("0")).trimmed();
    if (type == QLatin1String("0"))
        RadioButton4->setChecked(true);
    else if (type == QLatin1String("1"))
        RadioButton5->setChecked(true);

    const QString sep = ini.Read(QStringLiteral("sep"), QStringLiteral("0"));
    {
        // Blocks currentIndexChanged while the stored number is applied; the visibility of Edit18
        // is set once, just below, instead.
        const QSignalBlocker quiet(ComboBox47);
        ComboBox47->setCurrentIndex(ItemNumber(sep, ComboBox47->count()));
    }
    // Compares the raw text, so the own separator is read only when the key is exactly "4".
    if (sep == QLatin1String("4"))
        Edit18->setText(ini.Read(QStringLiteral("sepother"), QStringLiteral("~")));
    // The own separator shows with "其他" alone, whatever an unsaved choice left.
    Edit18->setVisible(ComboBox47->currentIndex() == kOtherSeparator);

    for (int k = 0; k < 3; ++k) {
        const QStringList entries =
            ini.Read(QString::fromLatin1(kListKeys[k]), kDefaultColumns).split(QLatin1Char(','));
        for (int p = 0; p < kPositions; ++p) {
            QComboBox *c = Choosers[k][p];
            // A chooser past the end of the stored list, or with a number outside its columns,
            // shows nothing.
            c->setCurrentIndex(p < entries.size() ? ItemNumber(entries.at(p), ColumnCount(c)) : -1);
        }
    }
}

void TForm17::ComboBox47Change()
{
    Edit18->setVisible(ComboBox47->currentIndex() == kOtherSeparator);
}

void TForm17::BitBtn1Click()
{
    QStringList numbers[3], captions[3];
    for (int k = 0; k < 3; ++k)
        for (QComboBox *c : Choosers[k]) {
            const int n = c->currentIndex();
            // Both the empty entry (index equal to ColumnCount) and no selection (-1) are stored
            // as -1; for example, an RK chooser on index 17 stores -1.
            numbers[k] << QString::number(n < ColumnCount(c) ? n : -1);
            // The visible captions are saved beside the numbers under the *xls keys; an empty
            // selection gives an empty caption.
            captions[k] << c->currentText().trimmed();
        }
    const QString comma = QStringLiteral(",");
    IniSettings ini;
    // If this call fails, a warning names the file's path and no success message is shown.
    const bool saved = ini.WriteMany({
        {QStringLiteral("type"), RadioButton5->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("sep"), QString::number(ComboBox47->currentIndex())},
        {QStringLiteral("sepother"), Edit18->text().trimmed()},
        {QStringLiteral("RKxls"), captions[RK].join(comma)},
        {QStringLiteral("CKxls"), captions[CK].join(comma)},
        {QStringLiteral("PDxls"), captions[PD].join(comma)},
        {QStringLiteral("RK"), numbers[RK].join(comma)},
        {QStringLiteral("CK"), numbers[CK].join(comma)},
        {QStringLiteral("PD"), numbers[PD].join(comma)},
    });
    if (!saved) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("保存失败：无法写入 %1").arg(ini.Path()));
        return;
    }
    QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("保存成功"));
}
