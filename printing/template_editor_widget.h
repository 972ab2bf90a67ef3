#pragma once
// Our template editor: the template text beside a live preview of it; saving
// writes the file whole.  The preview draws what the data source gives (the
// program gives sample lines).
#include "printing/report_layout.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

class TemplateEditorDialog : public QDialog
{
    Q_OBJECT
  public:
    using DataSource = std::function<vkt::ReportData()>;
    TemplateEditorDialog(const QString &path, DataSource data, QWidget *parent = nullptr);

    // Reads the file; false with the error when it cannot be read.
    bool Load(QString *error = nullptr);
    // Writes the text whole (QSaveFile); a text that is no template is refused.
    bool Save(QString *error = nullptr);
    // What the preview draws.
    vkt::ReportData PreviewData() const { return data_ ? data_() : vkt::ReportData(); }

    QPlainTextEdit *Text = nullptr;
    QLabel *Preview = nullptr;
    QLabel *Status = nullptr;
    QSpinBox *PageNo = nullptr;
    QPushButton *SaveButton = nullptr;

  public slots:
    void RefreshPreview();

  private:
    QString path_;
    DataSource data_;
    QTimer *delay_ = nullptr;
};
