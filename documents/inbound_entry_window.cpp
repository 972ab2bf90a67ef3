/*
 * Saves the inbound grid after the header is confirmed, reopens the KC view, and offers confirming
 * or printing the document. With scanning on, it starts the next document right away.
 */
#include "inbound_entry_window.h"

#include "core/session.h"
#include "core/shared_state.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

using namespace vkt;

TForm3 *Form3 = nullptr;

// Binds the shared entry form's widgets to this window's names and sets the global Form3.
TForm3::TForm3() : SalesEntryForm(EntryKind::Inbound, QStringLiteral("新建入库单"))
{
    Form3 = this;
    RK_dj = DocumentEdit;
    RK_ck = WarehouseEdit;
    Button2 = NewButton;
    Label4 = HintLabel;
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::Button1Click()
{
    // Guards against a second click while message boxes run; each return path clears busy_.
    if (busy_ || !Button1->isEnabled())
        return;
    busy_ = true;
    LoginSession &s = *Shared().Session;
    if (!ConfirmHeader(QStringLiteral("入库单号、仓库号，都不能为空，是否确认入库？"), true)) {
        busy_ = false;
        return;
    }
    const EntryHeader header{RK_dj->text().trimmed(), RK_ck->text().trimmed(), QString(),
                             s.CurrentEmployee.trimmed()};
    const EntrySaveResult r = SaveInboundEntry(s.Db(), &s.Log(), header, Rows(), ToCode(), EntryTime());
    if (!r.ok) {
        busy_ = false;
        TellSaveFailure(r);
        return;
    }
    const bool scanning = CheckBox1->isChecked();
    if (!scanning)
        Button1->setEnabled(false); // the same grid is not saved twice
    s.ReopenView(QStringLiteral("KC"));
    ConfirmOrPrint(header.document, QStringLiteral("RK"));
    // Clears the grid and fills in the next document number.
    if (scanning) {
        NewDocumentClick();
        RK_dj->setText(NextNumber());
    }
    busy_ = false;
}
