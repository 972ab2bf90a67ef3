/*
 * Builds the interface settings window: eleven caption edits, five screen groups of five number
 * choosers each, and the receipt and title boxes, all held in the Edit and ComboBox arrays by
 * number. FormShow loads the settings from a fresh IniSettings and the session's captions, and
 * ShowSettings puts them on the controls. Button1Click gathers them back with ReadControls, checks
 * them with InterfaceSettingsRefusal and saves them through SaveInterfaceSettings. The numbering
 * ties the two directions together: Edit 1..11 are captions and 12..18 are receipt fields and
 * titles, while ComboBox 1..25 are screen places and 26 and 27 are the subtotal choosers.
 */
#include "interface_settings_window.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "reports/interface_settings.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

// Set by the constructor to the window last built.
TForm18 *Form18 = nullptr;

namespace
{

QLabel *Text(QWidget *parent, const QString &text, int x, int y, int w = 0, bool blue = false)
{
    auto *l = new QLabel(text, parent);
    if (blue)
        l->setStyleSheet(QStringLiteral("color: blue;"));
    // With a width, the label fills a 22-pixel row; without one, it takes its text's size and is
    // centred in that row, so a 16-pixel label moves down 3 pixels.
    if (w > 0)
        l->setGeometry(x, y, w, 22);
    else {
        l->adjustSize();
        l->move(x, y + (22 - l->height()) / 2);
    }
    return l;
}

QLineEdit *MakeEdit(QWidget *parent, int number, int x, int y, int w)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("Edit%1").arg(number));
    e->setGeometry(x, y, w, 22);
    return e;
}

// The items "1" to "11", nothing chosen until a show chooses.
QComboBox *MakeChooser(QWidget *parent, int number, int x, int y, int w)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QStringLiteral("ComboBox%1").arg(number));
    for (int n = 1; n <= 11; ++n)
        c->addItem(QString::number(n));
    // Index -1 shows an empty box, which ReadControls reads as no choice.
    c->setCurrentIndex(-1);
    c->setGeometry(x, y, w, 22);
    return c;
}

QGroupBox *MakeGroup(QWidget *parent, int number, const QString &caption, int x, int y, int w, int h)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(QStringLiteral("GroupBox%1").arg(number));
    g->setGeometry(x, y, w, h);
    return g;
}

void Choose(QComboBox *c, const QString &choice)
{
    // findText gives -1 for a choice not among "1".."11", so such a value also shows empty.
    c->setCurrentIndex(choice.isEmpty() ? -1 : c->findText(choice));
}

} // namespace

TForm18::TForm18() : VktForm(QStringLiteral("界面设置"))
{
    Form18 = this;
    setObjectName(QStringLiteral("Form18"));
    setFixedSize(911, 688);

    // The captions of the eleven product fields.
    GroupBox1 = MakeGroup(this, 1, QStringLiteral("软件界面属性显示"), 8, 8, 190, 352);
    for (int i = 1; i <= 11; ++i) {
        const int y = 26 + (i - 1) * 29;
        Text(GroupBox1, QStringLiteral("%1、").arg(i), 14, y);
        Edit[i] = MakeEdit(GroupBox1, i, 50, y, 124);
        Edit[i]->setFrame(false);
        // Replaced by the caption at each show.
        Edit[i]->setText(QStringLiteral(" "));
    }

    // The five terminal screens, five places each.
    GroupBox2 = MakeGroup(this, 2, QStringLiteral("盘点机界面属性显示"), 206, 8, 697, 352);
    const QString screens[5] = {QStringLiteral("入库界面"), QStringLiteral("出库界面"), QStringLiteral("盘点界面"),
                                QStringLiteral("验单界面"), QStringLiteral("移库界面")};
    for (int g = 0; g < 5; ++g) {
        QGroupBox *box = MakeGroup(GroupBox2, 3 + g, screens[g], 12 + g * 106, 26, 100, 310);
        for (int place = 1; place <= 5; ++place) {
            const int y = 34 + (place - 1) * 56;
            Text(box, QStringLiteral("%1、").arg(place), 10, y);
            // Screen group g, place p is ComboBox g*5+p: group 0 uses 1..5 and group 4 uses
            // 21..25.
            ComboBox[g * 5 + place] = MakeChooser(box, g * 5 + place, 36, y, 54);
        }
    }
    // How the numbers name fields.
    Text(GroupBox2, QStringLiteral("例子："), 552, 40, 0, true);
    Text(GroupBox2, QStringLiteral("假如盘点机界面需要显示"), 552, 70, 0, true);
    Text(GroupBox2, QStringLiteral("进价                6"), 552, 100, 0, true);
    Text(GroupBox2, QStringLiteral("售价                7"), 552, 130, 0, true);
    Text(GroupBox2, QStringLiteral("依此类推"), 552, 160, 0, true);

    // Receipts and titles.
    GroupBox8 = MakeGroup(this, 8, QStringLiteral("打印设置"), 8, 368, 895, 262);
    // Builds one receipt box and stores its controls at the given numbers: inbound uses Edit12,
    // ComboBox26 and Edit14, and outbound uses Edit13, ComboBox27 and Edit15.
    auto receipt = [this](int group, const QString &caption, int x, int fieldsEdit, int chooser, int titleEdit) {
        QGroupBox *box = MakeGroup(GroupBox8, group, caption, x, 24, 290, 128);
        Text(box, QStringLiteral("打印属性："), 12, 26);
        Edit[fieldsEdit] = MakeEdit(box, fieldsEdit, 84, 26, 100);
        Text(box, QStringLiteral("(请用*号隔开)"), 190, 26, 0, true);
        Text(box, QStringLiteral("小计关联："), 12, 60);
        ComboBox[chooser] = MakeChooser(box, chooser, 84, 60, 60);
        Text(box, QStringLiteral("乘以数量"), 152, 60);
        Text(box, QStringLiteral("打印抬头："), 12, 94);
        Edit[titleEdit] = MakeEdit(box, titleEdit, 84, 94, 190);
    };
    receipt(9, QStringLiteral("入库打印"), 12, 12, 26, 14);
    receipt(10, QStringLiteral("出库打印"), 310, 13, 27, 15);
    auto titleOnly = [this](int group, const QString &caption, int x, int y, int edit) {
        QGroupBox *box = MakeGroup(GroupBox8, group, caption, x, y, 275, 60);
        Text(box, QStringLiteral("打印抬头："), 12, 26);
        Edit[edit] = MakeEdit(box, edit, 84, 26, 176);
    };
    titleOnly(11, QStringLiteral("移库打印"), 608, 24, 16);
    titleOnly(12, QStringLiteral("验单打印"), 608, 92, 17);
    titleOnly(13, QStringLiteral("盘点打印"), 12, 160, 18);
    Text(GroupBox8, QStringLiteral("例子：   假如需要打印条码、进价以及售价，那么打印属性的框填      1*6*7"), 12, 228,
         860, true);

    Button1 = new QPushButton(QStringLiteral("保存设置"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    QFont bold = Button1->font();
    bold.setBold(true);
    Button1->setFont(bold);
    Button1->setGeometry(300, 640, 140, 36);
    Button2 = new QPushButton(QStringLiteral("下载最新 导入模板文件"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(470, 640, 180, 36);
    connect(Button1, &QPushButton::clicked, this, &TForm18::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm18::Button2Click);
}

void TForm18::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

vkt::InterfaceSettings TForm18::ReadControls() const
{
    vkt::InterfaceSettings s;
    for (int i = 1; i <= 11; ++i)
        s.captions << Edit[i]->text();
    for (int kind = 0; kind < 5; ++kind)
        for (int place = 1; place <= 5; ++place)
            s.screens[kind][place - 1] = ComboBox[kind * 5 + place]->currentText();
    s.rk1 = Edit[12]->text();
    // Index 0 is item "1", so index+1 equals the shown text; -1 gives an empty choice.
    s.rk2 = ComboBox[26]->currentIndex() < 0 ? QString() : QString::number(ComboBox[26]->currentIndex() + 1);
    s.rk3 = Edit[14]->text();
    s.ck1 = Edit[13]->text();
    s.ck2 = ComboBox[27]->currentIndex() < 0 ? QString() : QString::number(ComboBox[27]->currentIndex() + 1);
    s.ck3 = Edit[15]->text();
    s.yk3 = Edit[16]->text();
    s.yd3 = Edit[17]->text();
    s.pd3 = Edit[18]->text();
    return s;
}

void TForm18::ShowSettings(const vkt::InterfaceSettings &s)
{
    for (int i = 1; i <= 11; ++i)
        Edit[i]->setText(s.captions.value(i - 1));
    // The groups on screen run RK, CK, PD, YD, YK, as the session's kinds do.
    for (int kind = 0; kind < 5; ++kind)
        for (int place = 1; place <= 5; ++place)
            Choose(ComboBox[kind * 5 + place], s.screens[kind][place - 1]);
    Edit[12]->setText(s.rk1);
    Choose(ComboBox[26], s.rk2);
    Edit[14]->setText(s.rk3);
    Edit[13]->setText(s.ck1);
    Choose(ComboBox[27], s.ck2);
    Edit[15]->setText(s.ck3);
    Edit[16]->setText(s.yk3);
    Edit[17]->setText(s.yd3);
    Edit[18]->setText(s.pd3);
}

void TForm18::FormShow()
{
    vkt::LoginSession *session = vkt::Shared().Session;
    // Without a session the captions load empty, while the keys still load.
    ShowSettings(vkt::LoadInterfaceSettings(vkt::IniSettings(), session ? session->ColumnCaptions : QStringList()));
}

void TForm18::Button1Click()
{
    vkt::LoginSession *session = vkt::Shared().Session;
    // Saving must update the session, so without one the click does nothing.
    if (!session)
        return;
    const vkt::InterfaceSettings s = ReadControls();
    const QString refusal = vkt::InterfaceSettingsRefusal(s);
    vkt::IniSettings ini;
    // A refusal prevents any write; otherwise the message reports success or names the file that
    // could not be written.
    const QString text = !refusal.isEmpty() ? refusal
                         : vkt::SaveInterfaceSettings(s, ini, *session)
                             ? vkt::kInterfaceSavedText
                             : QStringLiteral("保存失败：无法写入配置文件 %1").arg(ini.Path());
    // The icon is chosen by comparing the message with the success text.
    QMessageBox box(text == vkt::kInterfaceSavedText ? QMessageBox::Information : QMessageBox::Warning,
                    QApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm18::Button2Click()
{
    // Does nothing when the hook is unset; the message appears only when the hook reports success.
    if (WriteTemplates && WriteTemplates()) {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(),
                        QStringLiteral("模板文件已下载到目标路径"), QMessageBox::Ok, this);
        box.exec();
    }
}
