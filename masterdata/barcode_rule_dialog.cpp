/*
 * Builds the barcode rule window: a sentence with two number boxes, a save button and two
 * read-only worked examples, each with a drawn barcode. Each non-spontaneous show reloads the
 * boxes from the settings. The event filter limits what the boxes accept and routes Enter. The
 * save hands both texts to SaveBarcodeRule, sets any box without a whole number to 0, and reports
 * the outcome in a message box.
 */
#include "barcode_rule_dialog.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "masterdata/barcode_rule.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

using namespace vkt;

// The constructor sets this to the newest window; it is null before one is built.
TSetSPBarLen *SetSPBarLen = nullptr;

namespace
{
// One worked example drawn: a barcode's bars over its digits, the skipped
// digits grey, the product code framed in red and the serial plain.
class BarcodePicture : public QWidget
{
  public:
    BarcodePicture(const QString &digits, int skip, int take, const QString &caption, QWidget *parent)
        : QWidget(parent), digits_(digits), skip_(skip), take_(take), caption_(caption)
    {
        // paintEvent fills its whole rectangle itself, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const int n = digits_.size();
        const int margin = 12;
        // The digits share the width between the 12-pixel margins. For example, 420 wide with 13
        // digits gives 396 / 13 ≈ 30.5 pixels per digit.
        const double cell = double(width() - 2 * margin) / n;
        const int barTop = 10, barBottom = height() - 46;
        // Bars of our own pattern from each digit: only a picture, not a real symbology.
        for (int i = 0; i < n; ++i) {
            const int d = digits_.at(i).digitValue();
            const double x0 = margin + i * cell;
            for (int k = 0; k < 4; ++k) {
                // Each digit gets up to four bars, one per quarter cell. Bar k is drawn when bit k
                // of d + 1 is set, and bar 0 is always drawn; its width is cell/8 or cell/4 by the
                // parity of d + k. For d = 2, d + 1 = 3 gives bars 0 and 1, at cell/8 and cell/4
                // wide.
                if (((d + 1) >> k & 1) || k == 0) {
                    const double w = cell / 8 * (1 + ((d + k) % 2));
                    p.fillRect(QRectF(x0 + k * cell / 4, barTop, w, barBottom - barTop), Qt::black);
                }
            }
        }
        QFont f = font();
        f.setFamily(QStringLiteral("monospace"));
        // A digit takes about nine tenths of a cell but never less than 9 pixels. A 30.5-pixel
        // cell gives 27, and 17 digits in 420 pixels give 23.3 and so 20.
        f.setPixelSize(qMax(9, int(cell * 0.9)));
        p.setFont(f);
        for (int i = 0; i < n; ++i) {
            const QRectF box(margin + i * cell, barBottom + 2, cell, 18);
            // Digits before skip_ are grey, the take_ digits from skip_ on are red, and the rest
            // are black.
            const bool code = i >= skip_ && i < skip_ + take_;
            p.setPen(i < skip_ ? QColor(0x90, 0x90, 0x90) : code ? QColor(0xc0, 0, 0) : Qt::black);
            p.drawText(box, Qt::AlignCenter, digits_.at(i));
        }
        // The red frame spans exactly the taken cells, one pixel wider on each side.
        const QRectF frame(margin + skip_ * cell - 1, barBottom, take_ * cell + 2, 22);
        p.setPen(QPen(QColor(0xc0, 0, 0), 2));
        p.drawRect(frame);
        QFont small = font();
        small.setPixelSize(12);
        p.setFont(small);
        p.setPen(Qt::black);
        p.drawText(QRect(margin, height() - 20, width() - 2 * margin, 18), Qt::AlignLeft | Qt::AlignVCenter, caption_);
    }

  private:
    QString digits_;
    int skip_, take_;
    QString caption_;
};

QLineEdit *NumberBox(QWidget *parent, const char *name, const QRect &r)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(r);
    // At most two characters, so a typed rule stays within two digits.
    e->setMaxLength(2);
    e->setAlignment(Qt::AlignCenter);
    return e;
}
} // namespace

TSetSPBarLen::TSetSPBarLen() : VktForm(QStringLiteral("条码规则设置（截取商品码）"))
{
    SetSPBarLen = this;
    setFixedSize(860, 450);

    // The sentence with its two gaps: "保留条码前 [N] 位，往后 开始截取 [M] 位 作为商品码".
    auto *s1 = new QLabel(QStringLiteral("保留条码前"), this);
    s1->setGeometry(20, 60, 76, 26);
    StartNum = NumberBox(this, "StartNum", {98, 60, 40, 26});
    auto *s2 = new QLabel(QStringLiteral("位，往后 开始截取"), this);
    s2->setGeometry(142, 60, 124, 26);
    CutNum = NumberBox(this, "CutNum", {268, 60, 40, 26});
    auto *s3 = new QLabel(QStringLiteral("位 作为商品码"), this);
    s3->setGeometry(312, 60, 100, 26);
    auto *hint = new QLabel(QStringLiteral("便于 关联 商品资料表，获取商品信息"), this);
    hint->setGeometry(20, 100, 380, 24);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(150, 160, 110, 34);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setGeometry(430, 10, 420, 92);
    Memo1->setPlainText(QStringLiteral(
        "例如 某品牌某型号空调 几台机器的条码为【42252 60363833】、【42252 24139277】、【42252 90084749】，"
        "前5位都相同，说明该品牌条码是 5位商品码 加 唯一序号。\n"
        "所以 应该设置为 【保留条码前 0 位，往后开始截取 5 位 作为商品码】，用这5位商品码 查找商品 和 统计库存。"));
    // The first example has 13 digits with skip 0 and take 5, the same rule the memo above it
    // describes.
    Image1 = new BarcodePicture(QStringLiteral("4225260363833"), 0, 5, QStringLiteral("保留前 0 位，截取 5 位：42252"),
                                this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(430, 106, 420, 100);

    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setGeometry(430, 212, 420, 128);
    Memo2->setPlainText(QStringList{
        QStringLiteral("         再如 某品牌某款电器 条码为"),
        QStringLiteral("【2014 695328 2164138】、【2015 695328 2245322】、【2015 695328 "),
        QStringLiteral("2398227】，"), QStringLiteral("条码前4位是生产年份，再接着6位商品码 与 7位唯一序号。"),
        QString(), QStringLiteral("所以  应该设置为 【保留条码前 4 位，往后开始截取 6 位 作为商品码】。")}
                            .join(QLatin1Char('\n')));
    // The second example has 17 digits with skip 4 and take 6.
    Image2 = new BarcodePicture(QStringLiteral("20146953282164138"), 4, 6,
                                QStringLiteral("保留前 4 位，截取 6 位：695328"), this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(430, 344, 420, 96);

    // Both boxes pass their key presses through eventFilter before the line edit sees them.
    StartNum->installEventFilter(this);
    CutNum->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TSetSPBarLen::Button1Click);
}

void TSetSPBarLen::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Only shows that the program asks for reload the boxes. A show from the window system, such
    // as a restore from minimized, keeps what was typed.
    if (!event->spontaneous())
        FormShow();
}

void TSetSPBarLen::FormShow()
{
    const IniSettings settings;
    CutNum->setText(StoredBarcodeLength(settings));
    StartNum->setText(StoredBarcodeStart(settings));
}

// Digits, backspace and Enter pass; Enter in CutNum moves on, in StartNum saves.
bool TSetSPBarLen::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == StartNum || watched == CutNum) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == CutNum)
                StartNum->setFocus();
            else
                Button1Click();
            // Enter is consumed in both boxes, so the line edit itself never receives it.
            return true;
        }
        const QString text = key->text();
        const bool editing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                             key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Home ||
                             key->key() == Qt::Key_End || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                             key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Copy) ||
                             key->matches(QKeySequence::SelectAll);
        // Any other key that is not a single character 0 to 9 is swallowed, including letters, a
        // minus sign, a space, and keys with no text such as Up.
        if (!editing && !(text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))
            return true;
    }
    return VktForm::eventFilter(watched, event);
}

void TSetSPBarLen::Button1Click()
{
    IniSettings settings;
    // The shared session is dereferenced, so it must exist before a save.
    const BarcodeRuleSave r = SaveBarcodeRule(settings, *Shared().Session, CutNum->text(), StartNum->text());
    // A box that held no whole number shows the 0 it saved.
    for (QLineEdit *box : {CutNum, StartNum}) {
        bool number = false;
        box->text().trimmed().toInt(&number);
        if (!number)
            box->setText(QStringLiteral("0"));
    }
    if (!r.written) {
        // The message names the settings file that could not be written.
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("配置文件写入失败：") + settings.Path());
        return;
    }
    QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("设置成功"));
}
