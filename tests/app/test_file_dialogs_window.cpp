// Every file dialog of the program opened on the data folder, the print
// dialog's output-file name with its completer among them: afterwards the
// process still holds SQLite's locks on VKT.db and its -shm.  A dialog that
// typed VKT.db by its content opened and closed it, and that close dropped
// every lock of the process there.  Needs the shell: the dialogs are the
// windows' own.
#include "app/all_windows.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/database_files_dialog.h"
#include "core/folder_chooser_widget.h"
#include "core/startup.h"
#include "documents/inbound_query_window.h"
#include "exchange/customer_download_window.h"
#include "exchange/handheld_import_window.h"
#include "masterdata/customer_import_window.h"
#include "masterdata/customer_list_window.h"
#include "masterdata/product_import_window.h"
#include "masterdata/product_list_window.h"
#include "printing/report_preview_widget.h"
#include "reports/maintenance_window.h"
#include "reports/stock_screen_window.h"
#include "stock/order_check_query_window.h"
#include "stock/stocktake_statistics_window.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTranslator>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace vkt;

namespace
{

// The process's POSIX locks on a file, as /proc/locks lists them.
int LocksOn(const QString &file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return -1;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino)) + ' ';
    int n = 0;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: POSIX ADVISORY READ <pid> <maj:min:inode> <start> <end>"
        if (f.size() >= 6 && f.at(1) == "POSIX" && f.at(4) == pid && (f.at(5) + ' ').endsWith(inode))
            ++n;
    }
    return n;
}

// Waits until the file dialog listed its folder and painted it (WhileOpen
// then closes it); a nested one (the print dialog's file button) likewise.
void ShowAndClose(QDialog *dialog)
{
    if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
        auto *model = files->findChild<QFileSystemModel *>();
        QVERIFY(model);
        QCOMPARE(files->directory().absolutePath(), QDir::currentPath());
        const QModelIndex folder = model->index(QDir::currentPath());
        QTRY_VERIFY_WITH_TIMEOUT(!model->canFetchMore(folder), 5000);
        // Give the listing, its icons and types their turns.
        for (int i = 0; i < 8; ++i) {
            dialog->grab();
            QTest::qWait(50);
        }
    }
}

// A print preview of an empty A4 page, shown.
ReportPreviewDialog *OpenPreview()
{
    PreparedReport report;
    report.pageWidth = 210;
    report.pageHeight = 297;
    auto *preview = new ReportPreviewDialog(std::move(report), QString());
    preview->show();
    return preview;
}

QAction *PrintAction(QWidget *preview)
{
    QAction *print = nullptr;
    for (QAction *a : preview->findChildren<QAction *>())
        if (a->objectName() == QLatin1String("print") || a->text().contains(QStringLiteral("Print"))
            || a->text().contains(QStringLiteral("打印")))
            print = a;
    return print;
}

// Runs open and closes the dialog it shows once listed.
void WhileOpen(const std::function<void()> &open) { test::WhileOpen(open, ShowAndClose); }

} // namespace

class FileDialogsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;
    QString db_;

    void CheckLocks()
    {
        QVERIFY2(LocksOn(db_) > 0, "no lock on VKT.db");
        QVERIFY2(LocksOn(db_ + QStringLiteral("-shm")) > 0, "no lock on VKT.db-shm");
    }

  private slots:
    void initTestCase()
    {
        QString error;
        folder_ = test::StartDesk([]() -> LoginSession & { CreateAllWindows(); return *Form1; }, {}, &error);
        QVERIFY2(folder_, qPrintable(error));
        // Under the program's own name, as the program opens it.
        DbConnectParams params = Form1->Db().Params();
        Form1->Db().Close();
        QVERIFY(QFile::rename(params.file, folder_->File(QStringLiteral("VKT.db"))));
        params.file = folder_->File(QStringLiteral("VKT.db"));
        QVERIFY2(Form1->Db().Open(params, &error), qPrintable(error));
        db_ = QFileInfo(Form1->Db().Params().file).absoluteFilePath();
        QCOMPARE(QFileInfo(db_).absolutePath(), QFileInfo(folder_->Path()).absoluteFilePath());
        // The program started from its folder: a dialog without a start folder opens there.
        QDir::setCurrent(folder_->Path());
        CheckLocks();
    }

    // Each case from a connection that holds its locks.
    void init()
    {
        QString error;
        QVERIFY2(Form1->Db().Reopen(&error), qPrintable(error));
        QVERIFY(Form1->Db().Exec(QStringLiteral("SELECT COUNT(*) FROM RK")).Ok());
        CheckLocks();
    }

    void dialogsKeepTheLocks_data()
    {
        QTest::addColumn<int>("which");
        const char *names[] = {"login: import templates folder",
                               "main window: folder (BitBtn6)",
                               "main window: folder (BitBtn4)",
                               "handheld import: drive folder",
                               "customer download: spreadsheet file",
                               "product list: download folder",
                               "product import: file",
                               "customer list: download folder",
                               "customer import: folder",
                               "customer import: file",
                               "stock screen: export folder",
                               "maintenance: folder",
                               "order-check query: export folder",
                               "stocktake statistics: export folder",
                               "inbound detail query: export folder"};
        for (int i = 0; i < int(std::size(names)); ++i)
            QTest::newRow(names[i]) << i;
    }

    void dialogsKeepTheLocks()
    {
        QFETCH(int, which);
        const std::function<void()> open[] = {
            [] { Form1->WriteImportTemplates(); },
            [] { Form2->BitBtn6Click(); },
            [] { Form2->BitBtn4Click(); },
            [] {
                UploadData->FileAddr->setText(QDir::currentPath());
                UploadData->Button1Click();
            },
            [] { Form41->Button1Click(); },
            [] { Form14->DataEXPClick(); },
            [] { JBZLIMP->Button1Click(); },
            [] { Form43->AskFolder(); },
            [] { Form45->AskFolder(); },
            [] { Form45->AskFile(); },
            [] { Form12->ChooseFolder(); },
            [] { Form16->ChooseFolder(); },
            [] { Form10->ChooseFolder(); },
            [] { Form7->ChooseFolder(); },
            [] { Form4->ChooseFolder(); },
        };
        test::BoxCatcher boxes;
        WhileOpen(open[which]);
        CheckLocks();
    }

    void folderChoosersSpeakChinese_data()
    {
        QTest::addColumn<int>("which");
        const char *names[] = {"main window: log export (BitBtn6)", "main window: plain stocktake (BitBtn4)",
                               "maintenance: backup",                "maintenance: restore",
                               "order-check query: export",          "stocktake statistics: export",
                               "inbound detail query: export",       "stock screen: export"};
        for (int i = 0; i < int(std::size(names)); ++i)
            QTest::newRow(names[i]) << i;
    }

    // The folder chooser of the exports, the backup and the restore: its
    // title, labels and buttons in Chinese, as the program loads Qt's texts.
    void folderChoosersSpeakChinese()
    {
        QFETCH(int, which);
        QVERIFY2(InstallChineseQtTexts(*qApp), "qt6-translations-l10n is not installed");
        // Taken out again after: the other cases find Qt's buttons by their English texts.
        const auto removeTexts = qScopeGuard([] {
            for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        });
        const std::function<void()> open[] = {
            [] { Form2->BitBtn6Click(); },     [] { Form2->BitBtn4Click(); },
            [] { Form16->BitBtn1Click(); },    [] { Form16->BitBtn2Click(); },
            [] { Form10->ChooseFolder(); },    [] { Form7->ChooseFolder(); },
            [] { Form4->ChooseFolder(); },     [] { Form12->ChooseFolder(); },
        };
        test::BoxCatcher boxes;
        QString title;
        QStringList english;
        test::WhileOpen(open[which], [&](QDialog *d) {
            ShowAndClose(d);
            title = d->windowTitle();
            static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
            for (QLabel *l : d->findChildren<QLabel *>())
                if (l->isVisible() && l->text().contains(word))
                    english << l->text();
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->isVisible() && b->text().contains(word))
                    english << b->text();
            // The listing's type column: the data folder's PrintTemplate/ at least.
            auto *model = d->findChild<QFileSystemModel *>();
            QVERIFY(model);
            const QModelIndex folder = model->index(QDir::currentPath());
            QVERIFY(model->rowCount(folder) > 0);
            for (int r = 0; r < model->rowCount(folder); ++r) {
                const QString type = model->index(r, 2, folder).data().toString();
                if (type.contains(word))
                    english << type;
            }
            if (which == 2)
                test::KeepShot(d, QStringLiteral("i68_folder_chooser_backup"));
        });
        QCOMPARE(title, kChooseFolderTitle);
        QCOMPARE(title, QStringLiteral("选择文件夹"));
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        CheckLocks();
    }

    // The print preview's print button: the print dialog, its output-file
    // name typed into the data folder with the completer up, and its file
    // button's dialog.
    void printToFileNameKeepsTheLocks()
    {
        auto *preview = OpenPreview();
        QAction *print = PrintAction(preview);
        QVERIFY(print);
        test::WhileOpen([print] { print->trigger(); },
                  [](QDialog *d) {
                      auto *name = d->findChild<QLineEdit *>(QStringLiteral("filename"));
                      QVERIFY(name && name->completer());
                      {
                          name->setEnabled(true);
                          name->setFocus();
                          name->clear();
                          for (QChar c : QDir::currentPath() + QStringLiteral("/V"))
                              QTest::keyClick(name, c.toLatin1());
                          auto *model = qobject_cast<QFileSystemModel *>(name->completer()->model());
                          QVERIFY(model);
                          QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(model->index(QDir::currentPath())) > 0, 5000);
                          for (int i = 0; i < 5; ++i) {
                              name->completer()->popup()->grab();
                              QTest::qWait(60);
                          }
                      }
                      auto *browse = d->findChild<QToolButton *>(QStringLiteral("fileBrowser"));
                      QVERIFY(browse);
                      browse->setEnabled(true);
                      WhileOpen([browse] { browse->click(); });
                  });
        preview->close();
        delete preview;
        CheckLocks();
    }

    // The database's files typed as the print's output file: refused with
    // a message before the dialog opens the file (Qt's dialog opens and
    // closes it to see that it can write there), so the locks stay and the
    // database keeps its bytes.
    void printToTheDatabaseIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the database") << QStringLiteral("VKT.db");
        QTest::newRow("its log") << QStringLiteral("VKT.db-wal");
        QTest::newRow("its index") << QStringLiteral("VKT.db-shm");
        QTest::newRow("a link to it") << QStringLiteral("单据.pdf");
    }

    void printToTheDatabaseIsRefused()
    {
        QFETCH(QString, name);
        QFile::link(db_, QDir(folder_->Path()).filePath(QStringLiteral("单据.pdf")));
        const qint64 size = QFileInfo(db_).size();
        auto *preview = OpenPreview();
        QAction *print = PrintAction(preview);
        QVERIFY(print);
        test::BoxCatcher boxes;
        bool stayed = false;
        test::WhileOpen([print] { print->trigger(); },
                        [&](QDialog *d) {
                            auto *file = d->findChild<QLineEdit *>(QStringLiteral("filename"));
                            QVERIFY(file);
                            file->setEnabled(true);
                            file->setText(name);
                            d->accept();
                            stayed = d->isVisible() && d->result() != QDialog::Accepted;
                        });
        preview->close();
        delete preview;
        QVERIFY(stayed);
        QVERIFY2(boxes.texts.filter(QStringLiteral("不能打印到数据库文件")).size() == 1,
                 qPrintable(boxes.texts.join('|')));
        QCOMPARE(QFileInfo(db_).size(), size);
        CheckLocks();
    }

    // The database's own files are not offered for choosing.
    void databaseFilesAreNotListed()
    {
        test::WhileOpen([] { JBZLIMP->Button1Click(); },
                  [](QDialog *d) {
                      auto *files = qobject_cast<QFileDialog *>(d);
                      QVERIFY(files);
                      files->setNameFilter(QStringLiteral("* (*)"));
                      auto *model = files->findChild<QFileSystemModel *>();
                      // Listed whole: the folder's PrintTemplate/ may come before its files.
                      const QModelIndex listed = model->index(QDir::currentPath());
                      QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(listed) > 0 &&
                                                   !model->match(model->index(0, 0, listed), Qt::DisplayRole,
                                                                 QStringLiteral("configinfo.ini"), 1, Qt::MatchExactly)
                                                        .isEmpty(),
                                               5000);
                      QAbstractItemModel *shown = files->proxyModel();
                      QVERIFY(shown);
                      const QModelIndex folder = shown->index(0, 0).parent().isValid()
                          ? QModelIndex()
                          : files->proxyModel()->mapFromSource(model->index(QDir::currentPath()));
                      QStringList names;
                      for (int r = 0; r < shown->rowCount(folder); ++r)
                          names << shown->index(r, 0, folder).data().toString();
                      QVERIFY2(names.contains(QStringLiteral("configinfo.ini")), qPrintable(names.join('|')));
                      QVERIFY2(!names.contains(QStringLiteral("VKT.db")), qPrintable(names.join('|')));
                      QVERIFY2(!names.contains(QStringLiteral("VKT.db-shm")), qPrintable(names.join('|')));
                      QVERIFY2(!names.contains(QStringLiteral("VKT.db-wal")), qPrintable(names.join('|')));
                  });
        QVERIFY(IsDatabaseFileName(QStringLiteral("VKT.db-journal")));
        QVERIFY(!IsDatabaseFileName(QStringLiteral("VKT.db.bak")));
    }
};

QTEST_MAIN(FileDialogsTest)
#include "test_file_dialogs_window.moc"
