#pragma once
// "跳过记录": every uploaded record kept in SKIPREC, newest first, with an
// export to a file and a delete of the chosen rows after the password
// re-check.  Opened by a click on the main window's "跳过N" panel; the work
// is terminal/skipped_records.
#include "terminal/skipped_records.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace vkt
{

class SkippedRecordsDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit SkippedRecordsDialog(DbGateway &db, QWidget *parent = nullptr);

    // The most rows the list holds; the count above it says how many there are.
    static constexpr int kMaxRows = 1000;

    QLabel *Advice = nullptr;
    QLabel *CountLabel = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *RefreshButton = nullptr; // "刷新"
    QPushButton *ExportButton = nullptr;  // "导出"
    QPushButton *DeleteButton = nullptr;  // "删除所选"
    QPushButton *CloseButton = nullptr;   // "关闭"

    // Handed in by the shell: the password re-check of the maintenance
    // window (true once verified), the folder of the export (empty when
    // cancelled), and what follows a delete (the panel recounts).
    std::function<bool(const QString &reason)> CheckPassword;
    std::function<QString()> ChooseFolder;
    std::function<void()> Deleted;

    const QList<SkippedRecord> &Rows() const { return rows_; }
    // The last export's outcome, for tests.
    ExportResult LastExport;

  public slots:
    void Reload();
    void ExportClick();
    void DeleteClick();

  private:
    DbGateway &db_;
    QList<SkippedRecord> rows_;
};

} // namespace vkt
