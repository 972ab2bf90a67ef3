// Every window of the set as a user first meets it: where it opens (centred
// on the main window, on the screen, placed by the program itself, so the
// same with or without a window manager), every button's caption whole at
// the window's starting size, and the detail grids' columns wide enough for
// a time and a document number.  Set VKT_KEEP_SHOTS to a folder to keep a
// picture of every window (and of the screen, where it can be read).
#include "app/all_windows.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/form_base_widget.h"
#include "core/list_frame_widget.h"
#include "core/shared_views.h"
#include "db/paged_query_model.h"
#include "documents/detail_query_frame_widget.h"
#include "documents/inbound_query_window.h"
#include "documents/outbound_query_window.h"
#include "printing/report_preview_widget.h"
#include "test_support.h"
#include "window_test_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QtTest>

using namespace vkt;

namespace
{
// The buttons of a window whose caption does not fit, as "name 'caption'".
QStringList CutCaptions(QWidget *w)
{
    QStringList out;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        // Hidden ones too: the peer push shows its button in a query window.
        if (b->text().isEmpty())
            continue;
        const QString text = QString(b->text()).remove(QLatin1Char('&'));
        // A hidden one has its style sheet's font once polished.
        b->ensurePolished();
        int need = 0;
        if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
            need = b->sizeHint().width();
        } else {
            // The margin the style's own size for a caption adds.
            need = b->fontMetrics().horizontalAdvance(text) + 8;
            if (!b->icon().isNull())
                need += b->iconSize().width() + 4;
        }
        // Cut by its parent's edge counts as cut.
        const QRect shown = b->geometry() & b->parentWidget()->rect();
        if (need > shown.width())
            out << QStringLiteral("%1/%2 '%3' %4>%5")
                       .arg(QString::fromLatin1(w->metaObject()->className()), b->objectName(), text)
                       .arg(need)
                       .arg(shown.width());
    }
    return out;
}

} // namespace

class WindowLayoutTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempDataFolder> folder_;

  private slots:
    void initTestCase()
    {
        QString error;
        folder_ = test::StartDesk(
            []() -> LoginSession & { CreateAllWindows(); return *Form1; },
            {"INSERT INTO JBZL (条码, 名称) VALUES ('6901234567890', '美的电饭煲')",
             "INSERT INTO RK (条码, 编码, 入库数量, 入库时间, 入库仓库, 入库单据, 员工编号) VALUES "
             "('6901234567890', '6901234567890', 2, '2026-12-12 09:00:00', 'CK001', 'DH20261212090000', '01')",
             "INSERT INTO CK (条码, 编码, 出库数量, 出库时间, 出库仓库, 出库单据, 员工编号, 售价, 客户编号) "
             "VALUES ('6901234567890', '6901234567890', 1, '2026-12-12 10:00:00', 'CK001', "
             "'DH20261212100000', '01', 199, '普通客户')"},
            &error);
        QVERIFY2(folder_, qPrintable(error));
        Form1->LoggedIn = true;
        test::ModalCloser closer;
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
    }

    void windows_data()
    {
        QTest::addColumn<int>("index"); // in the creation order
        const QList<VktForm *> &all = VktForm::CreationOrder();
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i) != Form1 && all.at(i) != Form2)
                QTest::newRow(all.at(i)->metaObject()->className()) << i;
    }

    // Opened from the main window: centred on it and on the screen, every
    // caption whole.
    void windows()
    {
        QFETCH(int, index);
        VktForm *w = VktForm::CreationOrder().at(index);
        Form2->move(0, 0);
        const QRect area = Form2->screen()->availableGeometry();
        test::ModalCloser closer;
        w->show();
        QVERIFY(w->isVisible());
        QApplication::processEvents();
        const QString name = QStringLiteral("i51_") + QString::fromLatin1(w->metaObject()->className());
        test::KeepShot(w, name);
        test::KeepScreen(name + QStringLiteral("_screen"));
        const QRect frame = w->frameGeometry();
        const QPoint mainCentre = Form2->frameGeometry().center();
        // Centred on the main window, unless that would put it off the screen.
        for (const auto &[at, size, centre, first, room] :
             {std::tuple{frame.x(), frame.width(), mainCentre.x(), area.left(), area.width()},
              std::tuple{frame.y(), frame.height(), mainCentre.y(), area.top(), area.height()}}) {
            const int want = std::max(first, std::min(centre - size / 2, first + room - size));
            QVERIFY2(std::abs(at - want) <= 1, qPrintable(QStringLiteral("at %1, want %2").arg(at).arg(want)));
        }
        const QStringList cut = CutCaptions(w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        w->hide();
    }

    // Shown again after the main window moved: centred again.
    void followsTheMainWindow()
    {
        VktForm *w = VktForm::Find("TForm23");
        QVERIFY(w);
        Form2->move(40, 30);
        w->show();
        QApplication::processEvents();
        QVERIFY((w->frameGeometry().center() - Form2->frameGeometry().center()).manhattanLength() <= 2);
        w->hide();
    }

    void previewFollowsTheMainWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<bool>("parented"); // the outbound print opens it without a parent
        QTest::newRow("main at the corner, no parent") << QPoint(0, 0) << false;
        QTest::newRow("main moved, no parent") << QPoint(40, 30) << false;
        QTest::newRow("main moved, opened from a window") << QPoint(40, 30) << true;
    }

    // The print preview opens centred on the main window as every window.
    void previewFollowsTheMainWindow()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(bool, parented);
        Form2->move(mainAt);
        QApplication::processEvents();
        PreparedReport report;
        report.pageWidth = 210;
        report.pageHeight = 297;
        report.layout.title = QStringLiteral("出库单");
        VktForm *from = VktForm::Find("TForm23");
        auto *preview = new ReportPreviewDialog(std::move(report), QString(), parented ? from : nullptr);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        // Small enough for the test screen, so no edge moves it.
        preview->resize(300, 200);
        preview->show();
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        test::KeepShot(preview, QStringLiteral("i68_preview"));
        test::KeepScreen(QStringLiteral("i68_preview_screen"));
        const QPoint off = preview->frameGeometry().center() - Form2->frameGeometry().center();
        QVERIFY2(off.manhattanLength() <= 2, qPrintable(QStringLiteral("preview centre %1,%2 off the main window's")
                                                            .arg(off.x())
                                                            .arg(off.y())));
        preview->close();
    }

    void detailGridsShowWholeTexts_data()
    {
        QTest::addColumn<bool>("inbound");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("入库明细查询") << true << QStringList{"入库时间", "入库单据"};
        QTest::newRow("出库明细查询") << false << QStringList{"出库时间", "出库单据", "客户编号"};
    }

    // At the starting size a query's times, document numbers and customer
    // numbers show whole.
    void detailGridsShowWholeTexts()
    {
        QFETCH(bool, inbound);
        QFETCH(QStringList, fields);
        auto *w = static_cast<DetailQueryForm *>(inbound ? (QWidget *)Form4 : (QWidget *)Form6);
        test::ModalCloser closer;
        w->show();
        w->CheckDate->setChecked(false);
        w->BitBtn1Click();
        DataGrid *g = w->DBGrid1;
        QTRY_VERIFY(g->model()->rowCount() > 0);
        for (const QString &f : fields) {
            const int c = g->ColumnOf(f);
            QVERIFY2(c >= 0, qPrintable(f));
            const QString text = g->model()->index(0, c).data().toString();
            QVERIFY2(!text.isEmpty(), qPrintable(f));
            QVERIFY2(g->columnWidth(c) > g->fontMetrics().horizontalAdvance(text) + 6,
                     qPrintable(QStringLiteral("%1 '%2' in %3").arg(f, text).arg(g->columnWidth(c))));
        }
        test::KeepShot(w, QStringLiteral("i51_grid_") + QString::fromLatin1(w->metaObject()->className()));
        w->hide();
    }
};

QTEST_MAIN(WindowLayoutTest)
#include "test_window_layout_window.moc"
