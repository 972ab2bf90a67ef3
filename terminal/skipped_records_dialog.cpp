#include "skipped_records_dialog.h"

#include "core/list_export.h"
#include "db/beside_wait.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace vkt
{

namespace
{
const QString kTitle = QStringLiteral("跳过记录");
}

SkippedRecordsDialog::SkippedRecordsDialog(DbGateway &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("SkippedRecordsDialog"));
    setWindowTitle(kTitle);
    resize(960, 440);

    auto *v = new QVBoxLayout(this);
    Advice = new QLabel(QStringLiteral("这些") + kSkippedWhat + QLatin1Char('\n') + kSkippedAdvice);
    Advice->setWordWrap(true);
    v->addWidget(Advice);
    CountLabel = new QLabel;
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    v->addWidget(CountLabel);

    const QStringList captions = SkippedListCaptions();
    Grid = new QTableWidget(0, int(captions.size()));
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels(captions);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->verticalHeader()->setVisible(false);
    Grid->setWordWrap(false);
    Grid->setColumnWidth(0, 140);
    Grid->setColumnWidth(1, 100);
    Grid->setColumnWidth(2, 50);
    Grid->setColumnWidth(3, 380);
    Grid->setColumnWidth(4, 140);
    Grid->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(Grid, 1);

    auto *buttons = new QHBoxLayout;
    RefreshButton = new QPushButton(QStringLiteral("刷新"));
    ExportButton = new QPushButton(QStringLiteral("导出"));
    DeleteButton = new QPushButton(QStringLiteral("删除所选"));
    CloseButton = new QPushButton(QStringLiteral("关闭"));
    buttons->addWidget(RefreshButton);
    buttons->addWidget(ExportButton);
    buttons->addStretch(1);
    buttons->addWidget(DeleteButton);
    buttons->addWidget(CloseButton);
    v->addLayout(buttons);

    connect(RefreshButton, &QPushButton::clicked, this, &SkippedRecordsDialog::Reload);
    connect(ExportButton, &QPushButton::clicked, this, &SkippedRecordsDialog::ExportClick);
    connect(DeleteButton, &QPushButton::clicked, this, &SkippedRecordsDialog::DeleteClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
}

void SkippedRecordsDialog::Reload()
{
    Grid->clearSelection();
    Grid->setRowCount(0);
    rows_.clear();
    const SkippedList list = ReadSkippedRecords(db_, kMaxRows);
    if (!list.ok) {
        CountLabel->setText(QStringLiteral("读取跳过记录失败：") + list.error);
        return;
    }
    rows_ = list.rows;
    CountLabel->setText(list.count > rows_.size()
                            ? QStringLiteral("共 %1 条，显示最新的 %2 条（导出包含全部记录）。").arg(list.count).arg(rows_.size())
                            : QStringLiteral("共 %1 条。").arg(list.count));
    Grid->setRowCount(int(rows_.size()));
    for (int i = 0; i < rows_.size(); ++i) {
        const QStringList cells = SkippedListCells(rows_.at(i));
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // A long record or message is read whole in its tip.
            item->setToolTip(cells.at(c));
            Grid->setItem(i, c, item);
        }
    }
    DeleteButton->setEnabled(!rows_.isEmpty());
}

void SkippedRecordsDialog::ExportClick()
{
    const QString folder = ChooseFolder ? ChooseFolder().trimmed() : QString();
    if (folder.isEmpty())
        return;
    const QString path = QDir(folder).filePath(SkippedExportFileName(QDateTime::currentDateTime()));
    const DbConnectParams params = db_.Params();
    ExportResult result;
    for (QPushButton *b : {RefreshButton, ExportButton, DeleteButton, CloseButton})
        b->setEnabled(false);
    RunBesideEventLoop([&] { result = ExportSkippedRecords(params, path); }, QEventLoop::ExcludeUserInputEvents);
    for (QPushButton *b : {RefreshButton, ExportButton, CloseButton})
        b->setEnabled(true);
    DeleteButton->setEnabled(!rows_.isEmpty());
    LastExport = result;
    const QString text = result.Ok() ? ExportOutcomeText(result) + QLatin1Char('\n') + QDir::toNativeSeparators(path)
                                     : ExportOutcomeText(result);
    QMessageBox box(result.Ok() ? QMessageBox::Information : QMessageBox::Warning, kTitle, text, QMessageBox::Ok, this);
    box.exec();
}

void SkippedRecordsDialog::DeleteClick()
{
    QList<int> chosen;
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
        chosen << i.row();
    std::sort(chosen.begin(), chosen.end());
    if (chosen.isEmpty()) {
        QMessageBox box(QMessageBox::Information, kTitle, QStringLiteral("请先选中要删除的记录。"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // The set is fixed here, as the user confirms it.
    QList<SkippedRecord> shown;
    for (int row : chosen)
        shown << rows_.at(row);
    const QString question = QStringLiteral("将删除所选的 %1 条跳过记录，删除后无法找回。\n"
                                            "请确认已核对并手工补录。确定要删除吗？")
                                 .arg(shown.size());
    if (QMessageBox::question(this, kTitle, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    if (!CheckPassword || !CheckPassword(QStringLiteral("删除跳过记录需要验证账号密码，才能继续执行。")))
        return;
    const SkippedDeleteResult r = DeleteSkippedRecords(db_, shown);
    // Whatever came of it, the table may differ from the panel's count now.
    if (Deleted)
        Deleted();
    Reload();
    if (!r.ok) {
        const QString text = r.commitUnknown ? r.error : QStringLiteral("跳过记录没有删除。\n") + r.error;
        QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, this);
        box.exec();
    }
}

} // namespace vkt
