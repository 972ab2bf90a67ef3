#pragma once
#include "core/form_base_widget.h"
#include "exchange/handheld_file_import.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "手持机数据导入": points at a handheld's USB drive, shows which of the three
// export files lie there and imports the ticked ones, one after the other.
// The import of one file is the main window's; the shell hands it here.
class TUploadData : public VktForm
{
    Q_OBJECT
  public:
    TUploadData();

    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *FileAddr = nullptr;  // the chosen folder
    QPushButton *Button1 = nullptr; // "浏览"
    QLabel *TS1 = nullptr;
    QCheckBox *File1 = nullptr, *File2 = nullptr, *File3 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Panel1 = nullptr;       // the status line
    QPushButton *BitBtn1 = nullptr; // "开始导入"
    QPushButton *BitBtn2 = nullptr; // "关闭"

    // The three file names, in the order of File1..File3 (the main window's
    // HandheldFileNames).
    QStringList HandheldFileNames;
    // The import of one file, not yet started: the main window sets the name
    // and makes it (null when there is nothing to import).
    std::function<vkt::HandheldFileImport *(const QString &fileName)> ImportFile;

    // True while files are being imported.
    bool Importing() const { return !queue_.isEmpty() || run_; }

  public slots:
    void Button1Click();
    void FileAddrChange(const QString &text);
    void BitBtn1Click();
    void BitBtn2Click();

  signals:
    // The ticked files are all done (or the run stopped).
    void ImportEnded();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    QCheckBox *Box(int i) const;
    void NextFile();
    void EndImport();

    QList<int> queue_; // boxes still to import
    QPointer<vkt::HandheldFileImport> run_;
    bool closeAfterRun_ = false;
};

extern TUploadData *UploadData;
