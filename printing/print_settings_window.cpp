/*
 * Builds the print-settings window: six tabs, one for the remote print and one per document kind,
 * each pairing a printer list with a page list, except the outbound tab, which uses six template
 * radio buttons for the page. Its choices are written to the ini file. Each show from code refills
 * the lists from the printer source and loads the first two tabs; the other tabs load their stored
 * choices only when they become current. Loading and saving both go through LoadTab and SaveTab,
 * keyed by the PrintDocKind value of the tab. Printer indexes are counted against printers_, the
 * list taken at the last show.
 */
#include "print_settings_window.h"

#include "core/ini_settings.h"
#include "core/shared_state.h"
#include "printing/print_settings.h"
#include "printing/print_templates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

using vkt::PrintDocKind;

// Points at the last TPrintSet constructed; the constructor sets it and nothing here clears it.
TPrintSet *PrintSet = nullptr;

namespace
{

// Pick-only: a typed text would name no printer and no page kind.
QComboBox *MakeList(const QString &name)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->setEditable(false);
    c->setMinimumWidth(320);
    return c;
}

QPushButton *MakeButton(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

// A document tab: printer list, page list and save button.
QWidget *DocumentTab(QComboBox *printer, QComboBox *page, QPushButton *save)
{
    auto *w = new QWidget;
    auto *g = new QGridLayout(w);
    g->addWidget(new QLabel(QStringLiteral("  默认打印机：")), 0, 0);
    g->addWidget(printer, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("  默认纸张：")), 1, 0);
    g->addWidget(page, 1, 1);
    g->addWidget(save, 2, 1, Qt::AlignLeft);
    // Row 3 and column 2 take the stretch, so the label, list and button rows stay packed at the
    // top left as the window grows.
    g->setRowStretch(3, 1);
    g->setColumnStretch(2, 1);
    return w;
}

} // namespace

// All six tabs are built here with empty lists; nothing is read from the ini file until FormShow
// runs on a show.
TPrintSet::TPrintSet() : VktForm(QStringLiteral("打印设置"))
{
    PrintSet = this;
    // FormShow calls this on every show, so a replacement must be in place before the window is
    // shown.
    ListPrinters = vkt::SystemPrinterNames;
    resize(780, 380);
    auto *v = new QVBoxLayout(this);
    PriterSet = new QTabWidget;
    PriterSet->setObjectName(QStringLiteral("PriterSet"));
    v->addWidget(PriterSet);

    // Remote print
    TabSheet1 = new QWidget;
    {
        auto *g = new QGridLayout(TabSheet1);
        auto *head = new QLabel(QStringLiteral("设置手持机 远程打印时的 默认打印机 与 纸张格式"));
        QFont f = head->font();
        f.setBold(true);
        head->setFont(f);
        g->addWidget(head, 0, 0, 1, 2);
        YCSelectPrinter = MakeList(QStringLiteral("YCSelectPrinter"));
        YCSelectPrinter->setToolTip(QStringLiteral("下拉选择打印机"));
        YCSelectPrintTyte = MakeList(QStringLiteral("YCSelectPrintTyte"));
        YCSelectPrintTyte->setToolTip(QStringLiteral("下拉选择纸张格式"));
        g->addWidget(new QLabel(QStringLiteral("指定打印机：")), 1, 0);
        g->addWidget(YCSelectPrinter, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("纸张格式   ：")), 2, 0);
        g->addWidget(YCSelectPrintTyte, 2, 1);
        YCSave = MakeButton(QStringLiteral("YCSave"), QStringLiteral("保存 远程打印设置"));
        g->addWidget(YCSave, 3, 1, Qt::AlignLeft);
        Tab1Control = new QCheckBox(QStringLiteral("已开启远程打印"));
        Tab1Control->setObjectName(QStringLiteral("Tab1Control"));
        // Checked only until the first load; TabSheet1Show then sets it from the stored switch.
        Tab1Control->setChecked(true);
        g->addWidget(Tab1Control, 4, 1);
        g->setRowStretch(5, 1);
        g->setColumnStretch(2, 1);
    }
    PriterSet->addTab(TabSheet1, QStringLiteral("远程打印设置"));

    RKSelectPrinter = MakeList(QStringLiteral("RKSelectPrinter"));
    RKSelectPrintTyte = MakeList(QStringLiteral("RKSelectPrintTyte"));
    RKSave = MakeButton(QStringLiteral("RKSave"), QStringLiteral("保存 入库单打印设置"));
    TabSheet2 = DocumentTab(RKSelectPrinter, RKSelectPrintTyte, RKSave);
    PriterSet->addTab(TabSheet2, QStringLiteral("入库单打印设置"));

    // Outbound: the page kind is the checked template radio button.
    TabSheet3 = new QWidget;
    {
        auto *g = new QGridLayout(TabSheet3);
        CKSelectPrinter = MakeList(QStringLiteral("CKSelectPrinter"));
        CKSelectPrintTyte = MakeList(QStringLiteral("CKSelectPrintTyte"));
        // No load or save here passes this list; the outbound page kind goes through the radio
        // buttons instead.
        CKSelectPrintTyte->hide();
        g->addWidget(new QLabel(QStringLiteral("  默认打印机：")), 0, 0);
        g->addWidget(CKSelectPrinter, 0, 1);
        auto *group = new QGroupBox(QStringLiteral("默认打印模板设置：    （鼠标右键 可编辑模板）"));
        auto *gg = new QGridLayout(group);
        PopupMenu1 = new QMenu(this);
        QAction *n1 = PopupMenu1->addAction(QStringLiteral("编辑模板"));
        connect(n1, &QAction::triggered, this, &TPrintSet::N1Click);
        const QStringList kinds = vkt::PageKindTexts();
        // Pointers to the member fields, so the loop stores each new button in its member; the
        // order must match PageKindTexts and Radios, since a button's index is the page kind
        // saved.
        QRadioButton **buttons[] = {&CK_PrM_A4, &CK_PrM_241_2, &CK_PrM_58mm, &CK_PrM_58mmCOM, &CK_PrM_A5, &CK_PrM_80mm};
        const char *names[] = {"CK_PrM_A4",      "CK_PrM_241_2", "CK_PrM_58mm",
                               "CK_PrM_58mmCOM", "CK_PrM_A5",    "CK_PrM_80mm"};
        for (int i = 0; i < 6; ++i) {
            auto *r = new QRadioButton(kinds.at(i));
            r->setObjectName(QString::fromLatin1(names[i]));
            *buttons[i] = r;
            // Two buttons per row: i = 3 goes to row 1, column 1, and i = 5 to row 2, column 1.
            gg->addWidget(r, i / 2, i % 2);
            if (i != 3) { // the serial kind has no template
                r->setToolTip(QStringLiteral("鼠标右键 可编辑模板"));
                // The button gets no context menu of its own and the right click does not pass to
                // the parent's, so the menu comes only from eventFilter.
                r->setContextMenuPolicy(Qt::PreventContextMenu);
                r->installEventFilter(this);
            }
        }
        g->addWidget(group, 1, 0, 1, 3);
        CKSave = MakeButton(QStringLiteral("CKSave"), QStringLiteral("保存 出库单打印设置"));
        g->addWidget(CKSave, 2, 1, Qt::AlignLeft);
        g->addWidget(CKSelectPrintTyte, 3, 1);
        g->setRowStretch(4, 1);
        g->setColumnStretch(2, 1);
    }
    PriterSet->addTab(TabSheet3, QStringLiteral("出库单打印设置"));

    PDSelectPrinter = MakeList(QStringLiteral("PDSelectPrinter"));
    PDSelectPrintTyte = MakeList(QStringLiteral("PDSelectPrintTyte"));
    PDSave = MakeButton(QStringLiteral("PDSave"), QStringLiteral("保存 盘点单打印设置"));
    TabSheet4 = DocumentTab(PDSelectPrinter, PDSelectPrintTyte, PDSave);
    PriterSet->addTab(TabSheet4, QStringLiteral("盘点单打印设置"));

    YKSelectPrinter = MakeList(QStringLiteral("YKSelectPrinter"));
    YKSelectPrintTyte = MakeList(QStringLiteral("YKSelectPrintTyte"));
    YKSave = MakeButton(QStringLiteral("YKSave"), QStringLiteral("保存 移库单打印设置"));
    TabSheet5 = DocumentTab(YKSelectPrinter, YKSelectPrintTyte, YKSave);
    PriterSet->addTab(TabSheet5, QStringLiteral("移库单打印设置"));

    YDSelectPrinter = MakeList(QStringLiteral("YDSelectPrinter"));
    YDSelectPrintTyte = MakeList(QStringLiteral("YDSelectPrintTyte"));
    YDSave = MakeButton(QStringLiteral("YDSave"), QStringLiteral("保存 验单打印设置"));
    TabSheet6 = DocumentTab(YDSelectPrinter, YDSelectPrintTyte, YDSave);
    PriterSet->addTab(TabSheet6, QStringLiteral("验单打印设置"));

    // Each tab reloads its stored choice when it becomes current, so switching away and back
    // discards unsaved changes on that tab.
    connect(PriterSet, &QTabWidget::currentChanged, this, [this](int index) {
        switch (index) {
        case 0:
            TabSheet1Show();
            break;
        case 1:
            TabSheet2Show();
            break;
        case 2:
            TabSheet3Show();
            break;
        case 3:
            TabSheet4Show();
            break;
        case 4:
            TabSheet5Show();
            break;
        case 5:
            TabSheet6Show();
            break;
        }
    });
    connect(YCSave, &QPushButton::clicked, this, &TPrintSet::YCSaveClick);
    connect(RKSave, &QPushButton::clicked, this, &TPrintSet::RKSaveClick);
    connect(CKSave, &QPushButton::clicked, this, &TPrintSet::CKSaveClick);
    connect(PDSave, &QPushButton::clicked, this, &TPrintSet::PDSaveClick);
    connect(YKSave, &QPushButton::clicked, this, &TPrintSet::YKSaveClick);
    connect(YDSave, &QPushButton::clicked, this, &TPrintSet::YDSaveClick);
    connect(Tab1Control, &QCheckBox::clicked, this, &TPrintSet::Tab1ControlClick);
}

void TPrintSet::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimized; only
    // a show from code refills and reloads, so a restore keeps unsaved choices.
    if (!event->spontaneous())
        FormShow();
}

QList<QRadioButton *> TPrintSet::Radios() const
{
    // The position in this list is the page kind: it is what SaveTab writes for a checked button
    // and what LoadTab checks.
    return {CK_PrM_A4, CK_PrM_241_2, CK_PrM_58mm, CK_PrM_58mmCOM, CK_PrM_A5, CK_PrM_80mm};
}

bool TPrintSet::eventFilter(QObject *watched, QEvent *event)
{
    // Any button pressed on a template radio button picks the template to
    // edit; the right button also opens the menu without checking the button.
    if (event->type() == QEvent::MouseButtonPress) {
        // qobject_cast gives null for a watched object that is not a radio button, and indexOf
        // then gives -1.
        const int i = Radios().indexOf(qobject_cast<QRadioButton *>(watched));
        // EditTemplateIndex only ever takes a page kind that has a template file.
        if (i >= 0 && i != 3) {
            EditTemplateIndex = i;
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::RightButton) {
                PopupMenu1->popup(me->globalPosition().toPoint());
                // Consuming the press keeps the right button from checking the radio button; a
                // left press goes on and checks it as usual.
                return true;
            }
        }
    }
    return VktForm::eventFilter(watched, event);
}

void TPrintSet::FillPrinters(QComboBox *box)
{
    box->clear();
    box->addItems(printers_);
    // Without an installed printer the one choice is the system's default (index -1).
    if (printers_.isEmpty())
        box->addItem(vkt::kSystemDefaultPrinter);
}

int TPrintSet::ChosenPrinter(const QComboBox *box) const
{
    // With no printers, the list's single entry is the system default, stored as -1; otherwise the
    // list position is the printer index, and a list with nothing chosen also gives -1.
    return printers_.isEmpty() ? -1 : box->currentIndex();
}

void TPrintSet::FormShow()
{
    // Without a source the list is empty, and every printer list shows only the system default.
    printers_ = ListPrinters ? ListPrinters() : QStringList();
    // Stored in the shared state, so the shared PrinterNames is the same list that the saved
    // indexes count.
    vkt::Shared().PrinterNames = printers_;
    const QStringList kinds = vkt::PageKindTexts();
    for (QComboBox *box :
         {YCSelectPrinter, RKSelectPrinter, CKSelectPrinter, PDSelectPrinter, YKSelectPrinter, YDSelectPrinter})
        FillPrinters(box);
    for (QComboBox *box : {YCSelectPrintTyte, RKSelectPrintTyte, CKSelectPrintTyte, PDSelectPrintTyte,
                           YKSelectPrintTyte, YDSelectPrintTyte}) {
        box->clear();
        box->addItems(kinds);
    }
    // Shortened lists: stocktake and order check A4, 241-2, A5, 80mm POS; transfer A4, 241-2.
    for (QComboBox *box : {PDSelectPrintTyte, YDSelectPrintTyte}) {
        // Both removals take index 2: after the first drops the 58 mm kind, the serial kind moves
        // into index 2.
        box->removeItem(2);
        box->removeItem(2);
    }
    // Four removals at index 2 drop the 58 mm, serial, A5 and 80 mm kinds in turn.
    for (int i = 0; i < 4; ++i)
        YKSelectPrintTyte->removeItem(2);
    // Signals are blocked so the two setCurrentWidget calls do not also run the currentChanged
    // handler; each tab is loaded once, explicitly, and the window opens on the remote tab.
    PriterSet->blockSignals(true);
    PriterSet->setCurrentWidget(TabSheet2);
    TabSheet2Show();
    PriterSet->setCurrentWidget(TabSheet1);
    TabSheet1Show();
    PriterSet->blockSignals(false);
}

void TPrintSet::LoadTab(int kind, QComboBox *printer, QComboBox *page)
{
    const vkt::IniSettings ini;
    // With no printers the count is 0, so every stored index comes back as -1. If the system's
    // default name is not among printers_, indexOf gives -1, the list shows no choice, and a save
    // then writes -1.
    const vkt::PrintChoice c = vkt::ReadPrintChoice(ini, PrintDocKind(kind), int(printers_.size()));
    // -1 shows the system's current printer.
    if (printers_.isEmpty())
        printer->setCurrentIndex(0);
    else
        printer->setCurrentIndex(c.printerIndex >= 0 ? c.printerIndex
                                                     : int(printers_.indexOf(QPrinterInfo::defaultPrinterName())));
    if (page) {
        // The stored value is used as a list position. A value past the list's end, such as 5 in
        // the four-entry stocktake list, or a negative value shows no choice, and a save then
        // writes -1.
        page->setCurrentIndex(c.pageKind >= 0 && c.pageKind < page->count() ? c.pageKind : -1);
    } else if (c.pageKind >= 0) {
        // Needs the page below six, as ReadPrintChoice's rule gives, for at() to stay within the
        // six buttons.
        Radios().at(c.pageKind)->setChecked(true);
    } else {
        // No page chosen: no button checked, so a save keeps the stored value.
        for (QRadioButton *r : Radios()) {
            // An auto-exclusive button cannot be unchecked while in its group, so exclusivity is
            // lifted while each button is cleared.
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
    }
}

void TPrintSet::TabSheet1Show()
{
    LoadTab(int(PrintDocKind::Remote), YCSelectPrinter, YCSelectPrintTyte);
    // Only the remote tab also carries the on/off switch.
    ShowSwitch(vkt::RemotePrintEnabled(vkt::IniSettings()));
}

void TPrintSet::TabSheet2Show()
{
    LoadTab(int(PrintDocKind::RK), RKSelectPrinter, RKSelectPrintTyte);
}
void TPrintSet::TabSheet3Show()
{
    LoadTab(int(PrintDocKind::CK), CKSelectPrinter, nullptr);
}
void TPrintSet::TabSheet4Show()
{
    LoadTab(int(PrintDocKind::PD), PDSelectPrinter, PDSelectPrintTyte);
}
void TPrintSet::TabSheet5Show()
{
    LoadTab(int(PrintDocKind::YK), YKSelectPrinter, YKSelectPrintTyte);
}
void TPrintSet::TabSheet6Show()
{
    LoadTab(int(PrintDocKind::YD), YDSelectPrinter, YDSelectPrintTyte);
}

void TPrintSet::ShowSwitch(bool on)
{
    // Only shows the state; Tab1ControlClick is what writes it.
    Tab1Control->setChecked(on);
    Tab1Control->setText(on ? QStringLiteral("已开启远程打印") : QStringLiteral("已关闭远程打印"));
    Tab1Control->setStyleSheet(on ? QStringLiteral("color: #0066cc;") : QStringLiteral("color: #6d6d6d;"));
}

void TPrintSet::SaveTab(int kind, QComboBox *printer, QComboBox *page)
{
    const vkt::PrintKeys keys = vkt::KeysFor(PrintDocKind(kind));
    // The printer value is always written; a page value only when there is one.
    QVector<QPair<QString, QString>> pairs = {{keys.printerKey, QString::number(ChosenPrinter(printer))}};
    if (page) {
        // Writes the list position as it stands, -1 when the list shows no choice.
        pairs.append({keys.pageKey, QString::number(page->currentIndex())});
    } else {
        // The buttons are auto-exclusive in one group, so at most one page pair is added; with
        // none checked the stored page stays as it was.
        for (int i = 0; i < Radios().size(); ++i)
            if (Radios().at(i)->isChecked())
                pairs.append({keys.pageKey, QString::number(i)});
    }
    vkt::IniSettings ini;
    // Both keys go in one WriteMany call; on failure the warning names the file and no success
    // message follows.
    if (!ini.WriteMany(pairs)) {
        QMessageBox::warning(this, QStringLiteral("错误"), QStringLiteral("配置文件写不进去：%1").arg(ini.Path()));
        return;
    }
    Saved();
}

void TPrintSet::Saved()
{
    // Opened with open() rather than exec(), so SaveTab returns at once; WA_DeleteOnClose frees
    // the box when it closes.
    auto *box =
        new QMessageBox(QMessageBox::Information, windowTitle(), QStringLiteral("保存成功"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SavedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TPrintSet::YCSaveClick()
{
    SaveTab(int(PrintDocKind::Remote), YCSelectPrinter, YCSelectPrintTyte);
}
void TPrintSet::RKSaveClick()
{
    SaveTab(int(PrintDocKind::RK), RKSelectPrinter, RKSelectPrintTyte);
}
void TPrintSet::CKSaveClick()
{
    SaveTab(int(PrintDocKind::CK), CKSelectPrinter, nullptr);
}
void TPrintSet::PDSaveClick()
{
    SaveTab(int(PrintDocKind::PD), PDSelectPrinter, PDSelectPrintTyte);
}
void TPrintSet::YKSaveClick()
{
    SaveTab(int(PrintDocKind::YK), YKSelectPrinter, YKSelectPrintTyte);
}
void TPrintSet::YDSaveClick()
{
    SaveTab(int(PrintDocKind::YD), YDSelectPrinter, YDSelectPrintTyte);
}

void TPrintSet::Tab1ControlClick()
{
    // The click has already toggled the box, so its new state is the one to show and store.
    const bool on = Tab1Control->isChecked();
    ShowSwitch(on);
    // Written at once, with no save button: "Y" for on, "N" for off, which RemotePrintEnabled
    // reads back.
    vkt::IniSettings().Write(QStringLiteral("PrintControl"), on ? QStringLiteral("Y") : QStringLiteral("N"));
}

QString TPrintSet::TemplateToEdit() const
{
    // value() gives an empty string for an index outside TemplateFiles.
    return vkt::TemplateHolder().TemplateFiles.value(EditTemplateIndex).trimmed();
}

void TPrintSet::N1Click()
{
    // EditTemplate stays empty until it is set, and until then the menu item does nothing.
    if (EditTemplate)
        EditTemplate(TemplateToEdit());
}
