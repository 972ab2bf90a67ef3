/*
 * Lets the user choose which product field the labels print as their third line. The first two
 * fields are only shown. FormShow reloads the captions and the saved choice on each show triggered
 * by the program. The captions come from the session, or from ProductColumns when there is no
 * session. Button1Click writes the combo's index and text through SaveLabelChoice. It reports
 * either the ini path on failure or a non-blocking "saved" box.
 */
#include "label_settings_window.h"

#include "core/ini_settings.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "printing/product_labels.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TForm40 *Form40 = nullptr;

TForm40::TForm40() : VktForm(QStringLiteral("条形码打印设置"))
{
    Form40 = this;
    auto *outer = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("条形码打印"));
    auto *g = new QGridLayout(group);
    // The placeholder " " is overwritten by FormShow before the user sees it.
    Edit1 = new QLineEdit(QStringLiteral(" "));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit2 = new QLineEdit(QStringLiteral(" "));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    CB1 = new QComboBox;
    CB1->setObjectName(QStringLiteral("CB1"));
    CB1->setMinimumWidth(180);
    g->addWidget(new QLabel(QStringLiteral("第一行：")), 0, 0);
    g->addWidget(Edit1, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("第二行：")), 1, 0);
    g->addWidget(Edit2, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("第三行：")), 2, 0);
    g->addWidget(CB1, 2, 1);
    outer->addWidget(group);
    Button1 = new QPushButton(QStringLiteral("保存设置"));
    Button1->setObjectName(QStringLiteral("Button1"));
    outer->addWidget(Button1, 0, Qt::AlignRight);
    connect(Button1, &QPushButton::clicked, this, &TForm40::Button1Click);
}

void TForm40::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, keep an unsaved combo choice; only a
    // show made by the program reloads it.
    if (!event->spontaneous())
        FormShow();
}

void TForm40::FormShow()
{
    const QStringList captions = vkt::Shared().Session ? vkt::Shared().Session->ColumnCaptions : vkt::ProductColumns();
    Edit1->setText(captions.value(0));
    Edit2->setText(captions.value(1));
    CB1->clear();
    // At most the first eleven captions are offered; a shorter list offers all of them.
    CB1->addItems(captions.mid(0, 11));
    const int chosen = vkt::ReadLabelChoice(vkt::IniSettings());
    // A saved index outside the list clears the selection. For example, 12 with 11 items gives -1.
    CB1->setCurrentIndex(chosen >= 0 && chosen < CB1->count() ? chosen : -1);
}

void TForm40::Button1Click()
{
    vkt::IniSettings ini;
    // On a failed write, the warning names the ini path and the window stays open.
    if (!vkt::SaveLabelChoice(ini, CB1->currentIndex(), CB1->currentText())) {
        QMessageBox::warning(this, QStringLiteral("错误"), QStringLiteral("配置文件写不进去：%1").arg(ini.Path()));
        return;
    }
    auto *box =
        new QMessageBox(QMessageBox::Information, windowTitle(), QStringLiteral("保存成功"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SavedBox"));
    // The box deletes itself once closed; open() shows it window-modal without blocking this slot.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
