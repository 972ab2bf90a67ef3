/*
 * Edits a report template file beside a rendered preview of it. Typing restarts a 300 ms
 * single-shot timer, so the preview reparses and redraws only after a pause, while a page change
 * redraws at once. Load fills the text and draws. Save parses first and refuses text with errors,
 * then writes through QSaveFile.
 */
#include "template_editor_widget.h"

#include "printing/report_renderer.h"
#include "printing/report_template_format.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

TemplateEditorDialog::TemplateEditorDialog(const QString &path, DataSource data, QWidget *parent)
    : QDialog(parent), path_(path), data_(std::move(data))
{
    setWindowTitle(QStringLiteral("编辑模板 - %1").arg(path));
    resize(1280, 760);
    auto *v = new QVBoxLayout(this);
    auto *split = new QSplitter;
    Text = new QPlainTextEdit;
    Text->setObjectName(QStringLiteral("Text"));
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    split->addWidget(Text);
    auto *scroll = new QScrollArea;
    scroll->setBackgroundRole(QPalette::Dark);
    Preview = new QLabel;
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(Preview);
    scroll->setWidgetResizable(true);
    split->addWidget(scroll);
    split->setSizes({620, 660});
    v->addWidget(split, 1);

    auto *bar = new QHBoxLayout;
    Status = new QLabel;
    Status->setObjectName(QStringLiteral("Status"));
    bar->addWidget(Status, 1);
    bar->addWidget(new QLabel(QStringLiteral("第")));
    PageNo = new QSpinBox;
    // Widened to the report's page count by each successful refresh.
    PageNo->setRange(1, 1);
    bar->addWidget(PageNo);
    bar->addWidget(new QLabel(QStringLiteral("页")));
    SaveButton = new QPushButton(QStringLiteral("保存"));
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    auto *closeButton = new QPushButton(QStringLiteral("关闭"));
    bar->addWidget(SaveButton);
    bar->addWidget(closeButton);
    v->addLayout(bar);

    delay_ = new QTimer(this);
    delay_->setSingleShot(true);
    delay_->setInterval(300);
    connect(delay_, &QTimer::timeout, this, &TemplateEditorDialog::RefreshPreview);
    // Each edit restarts the timer, so a burst of typing yields one refresh, 300 ms after the last
    // change.
    connect(Text, &QPlainTextEdit::textChanged, delay_, qOverload<>(&QTimer::start));
    connect(PageNo, &QSpinBox::valueChanged, this, &TemplateEditorDialog::RefreshPreview);
    connect(SaveButton, &QPushButton::clicked, this, [this]() {
        QString error;
        if (Save(&error))
            Status->setText(QStringLiteral("已保存：%1").arg(path_));
        else
            QMessageBox::warning(this, QStringLiteral("错误"), error);
    });
    // Close only rejects the dialog; unsaved edits are not written.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TemplateEditorDialog::Load(QString *error)
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("找不到模板文件：%1").arg(path_);
        return false;
    }
    // setPlainText also emits textChanged, so a second draw follows this one 300 ms later.
    Text->setPlainText(QString::fromUtf8(f.readAll()));
    RefreshPreview();
    return true;
}

bool TemplateEditorDialog::Save(QString *error)
{
    const QString text = Text->toPlainText();
    // The exact text that would be written is validated, so a template that does not parse never
    // reaches the file.
    const vkt::TemplateParseResult r = vkt::ParseReportTemplate(text);
    if (!r.ok) {
        if (error)
            *error = QStringLiteral("第 %1 行：%2，模板没有保存").arg(r.errorLine).arg(r.error);
        return false;
    }
    QSaveFile f(path_);
    // QSaveFile replaces the target only at commit; a failed open, write or commit leaves the old
    // file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("模板文件写不进去：%1").arg(path_);
        return false;
    }
    return true;
}

void TemplateEditorDialog::RefreshPreview()
{
    const vkt::TemplateParseResult r = vkt::ParseReportTemplate(Text->toPlainText());
    // On a parse error only the status changes; the last good page and the page range stay as they
    // were.
    if (!r.ok) {
        Status->setText(QStringLiteral("第 %1 行：%2").arg(r.errorLine).arg(r.error));
        Status->setStyleSheet(QStringLiteral("color: red;"));
        return;
    }
    Status->setStyleSheet(QString());
    const vkt::PreparedReport report = vkt::PrepareReport(r.layout, PreviewData());
    // Blocked so that clamping the value to the new range does not emit valueChanged and rerun
    // this refresh from inside itself.
    PageNo->blockSignals(true);
    PageNo->setRange(1, qMax(1, report.PageCount()));
    PageNo->blockSignals(false);
    // Screen resolution, or less so that a wide page fits the pane.
    const double dpi = qMin(96.0, 620 * 25.4 / qMax(1.0, report.pageWidth));
    // The spin box counts from 1; the renderer counts pages from 0.
    const QImage page = vkt::RenderReportPage(report, PageNo->value() - 1, dpi);
    Preview->setPixmap(QPixmap::fromImage(page));
    Status->setText(QStringLiteral("共 %1 页，纸张 %2 × %3 mm")
                        .arg(report.PageCount())
                        .arg(report.pageWidth)
                        .arg(report.pageHeight, 0, 'f', 1));
}
