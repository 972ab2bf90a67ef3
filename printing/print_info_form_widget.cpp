/*
 * Builds the shared layout of the print-information dialogs and turns both Enter in the remark and
 * the "确定" button into the Confirmed signal, which each subclass connects to its own handler.
 */
#include "print_info_form_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

VktPrintInfoForm::VktPrintInfoForm(const QString &caption, const QString &hint) : VktForm(caption)
{
    // Tool window with a title and close button only; there are no minimise or maximise buttons.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("单据信息：        ")), 0, 0);
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(320);
    g->addWidget(Edit1, 0, 1);
    // The hint goes in row 1 only when non-empty; otherwise that row stays blank and the remark
    // keeps row 2.
    if (!hint.isEmpty()) {
        auto *hintLabel = new QLabel(hint);
        hintLabel->setStyleSheet(QStringLiteral("color: gray;"));
        g->addWidget(hintLabel, 1, 1);
    }
    g->addWidget(new QLabel(QStringLiteral("备        注：")), 2, 0);
    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    g->addWidget(Edit2, 2, 1);
    Button1 = new QPushButton(QStringLiteral("确定"));
    Button1->setObjectName(QStringLiteral("Button1"));
    g->addWidget(Button1, 3, 1, Qt::AlignRight);

    // Enter in the information line only moves focus, so it never confirms half-filled input.
    connect(Edit1, &QLineEdit::returnPressed, Edit2, [this]() { Edit2->setFocus(); });
    connect(Edit2, &QLineEdit::returnPressed, this, &VktPrintInfoForm::Confirmed);
    connect(Button1, &QPushButton::clicked, this, &VktPrintInfoForm::Confirmed);
}
