/*
 * Runs the counted-to-book stock update from a dialog and reports how it ended. Start stores the
 * two totals, and a programmatic show puts them on screen through FormShow. OKClick asks the shell
 * for the password, then runs UpdateStockFromCounts in the chosen way. It runs on the session
 * connection for a database in memory, and otherwise on a connection it opens itself beside the
 * event loop. running_ and closeAfterRun_ tie OKClick to closeEvent, so a close asked for mid-run
 * is carried out once the result is shown. A programmatic hide resets Warn and the button through
 * FormCloseQuery.
 */
#include "stock_update_dialog.h"

#include "core/event_pump.h"
#include "core/session.h"
#include "core/shared_state.h"
#include "db/gateway.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

using namespace vkt;

// Set by the constructor, so it points at the dialog built last.
TUpdataINVSelect *UpdataINVSelect = nullptr;

namespace
{
// Every label is 24 high at the given place and width, with red text on request; the parent widget
// owns it.
QLabel *Label(const QString &text, QWidget *parent, int x, int y, int w, bool red = false)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 24);
    if (red)
        l->setStyleSheet(QStringLiteral("color: red;"));
    return l;
}
} // namespace

TUpdataINVSelect::TUpdataINVSelect() : VktForm(QStringLiteral("更新库存 选择"))
{
    UpdataINVSelect = this;
    setFixedSize(560, 360);
    SelectFace = new QGroupBox(QStringLiteral("请选择更新方式："), this);
    SelectFace->setObjectName(QStringLiteral("SelectFace"));
    SelectFace->setGeometry(12, 8, 536, 110);
    Select01 = new QRadioButton(QStringLiteral("方式一："), SelectFace);
    Select01->setObjectName(QStringLiteral("Select01"));
    Select01->setGeometry(16, 28, 90, 24);
    Label(QStringLiteral("清空库存表，再把盘点库存更新到库存表"), SelectFace, 110, 28, 400, true);
    Select02 = new QRadioButton(QStringLiteral("方式二："), SelectFace);
    Select02->setObjectName(QStringLiteral("Select02"));
    Select02->setGeometry(16, 66, 90, 24);
    Label(QStringLiteral("不清空库存表，只更新库存表中相应的商品库存"), SelectFace, 110, 66, 400, true);
    // Way two is preselected, so OKClick picks SetCounted unless Select01 was ticked.
    Select02->setChecked(true);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(12, 124, 536, 110);
    Label(QStringLiteral("当前统计范围："), GroupBox2, 16, 12, 190);
    // Store, STINV and PDINV are the value cells that FormShow fills; the labels beside them stay
    // fixed.
    Store = Label(QString(), GroupBox2, 210, 12, 310);
    Label(QStringLiteral("系统库存（账目库存）总数："), GroupBox2, 16, 44, 190);
    STINV = Label(QString(), GroupBox2, 210, 44, 310);
    Label(QStringLiteral("盘点仓库（实盘库存）总数："), GroupBox2, 16, 76, 190);
    PDINV = Label(QString(), GroupBox2, 210, 76, 310);
    Store->setObjectName(QStringLiteral("Store"));
    STINV->setObjectName(QStringLiteral("STINV"));
    PDINV->setObjectName(QStringLiteral("PDINV"));

    Warn = Label(QString(), this, 12, 244, 536, true);
    Warn->setObjectName(QStringLiteral("Warn"));
    Warn->setWordWrap(true);
    Warn->setMinimumHeight(40);
    Warn->setGeometry(12, 242, 536, 44);
    Warn->hide();

    OK = new QPushButton(QStringLiteral("开始更新"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setToolTip(kStockUpdateHint);
    OK->setGeometry(210, 300, 140, 40);
    connect(OK, &QPushButton::clicked, this, &TUpdataINVSelect::OKClick);
}

// Only stores the totals; they appear at the next programmatic show, so call this before show().
void TUpdataINVSelect::Start(const QString &bookTotal, const QString &countedTotal)
{
    bookTotal_ = bookTotal;
    countedTotal_ = countedTotal;
}

void TUpdataINVSelect::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore, and leave the labels as
    // they are.
    if (!event->spontaneous())
        FormShow();
}

void TUpdataINVSelect::hideEvent(QHideEvent *event)
{
    VktForm::hideEvent(event);
    if (!event->spontaneous())
        FormCloseQuery();
}

void TUpdataINVSelect::FormShow()
{
    Store->setText(kStockUpdateRange);
    // A blank or whitespace-only total reads "0"; any other text is shown as given, untrimmed.
    auto orZero = [](const QString &t) { return t.trimmed().isEmpty() ? QStringLiteral("0") : t; };
    STINV->setText(orZero(bookTotal_));
    PDINV->setText(orZero(countedTotal_));
}

void TUpdataINVSelect::OKClick()
{
    // Guards against re-entry: a second click while a run is under way, or on the disabled button,
    // does nothing.
    if (running_ || !OK->isEnabled())
        return;
    // With no CheckPassword set, the click counts as refused, so no update starts without the
    // shell's check.
    if (!CheckPassword || !CheckPassword(kStockUpdateReason))
        return;
    running_ = true;
    Warn->clear();
    Warn->show();
    OK->setText(QStringLiteral("正在更新"));
    OK->setEnabled(false);
    Warn->setText(QStringLiteral("正在更新盘点库存（实盘库存）..."));
    // Paints the busy state now, before the long call holds up this handler.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // One transaction on a connection of its own, on a thread of its own: over
    // a hundred thousand counted rows it takes seconds, and the terminals are
    // answered meanwhile (their uploads wait for the lock and are retried).
    // Clicks and keys wait until it has ended; a close waits in closeEvent.
    const StockUpdateWay way = Select01->isChecked() ? StockUpdateWay::Rebuild : StockUpdateWay::SetCounted;
    // A copy of the connection settings, so the worker can open its own connection from it.
    const DbConnectParams params = Shared().Session->Db().Params();
    StockUpdateResult r;
    // A database in memory has no second connection: there it runs here.
    if (params.kind == DbKind::Access && params.file == QLatin1String(":memory:"))
        r = UpdateStockFromCounts(Shared().Session->Db(), way);
    else
        RunBesideEventLoop([&r, params, way] {
            // If the worker's connection fails to open, r keeps ok false and carries the open
            // error to the failure text below.
            DbGateway db;
            QString error;
            if (!db.Open(params, &error)) {
                r.error = error;
                return;
            }
            r = UpdateStockFromCounts(db, way);
        }, QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    running_ = false;
    if (r.ok) {
        // On success the done text shows rows of rows, e.g. "…：1200/1200".
        Warn->setText(StockUpdateDoneText(r.rows, r.rows));
        OK->setText(QStringLiteral("更新完成"));
        LoginSession &s = *Shared().Session;
        // Only Rebuild reopens the session's KC view; Updated is called after either way, when it
        // is set.
        if (way == StockUpdateWay::Rebuild)
            s.ReopenView(QStringLiteral("KC"));
        if (Updated)
            Updated();
    } else {
        // Nothing was written: the user may try again.  Unless the COMMIT's
        // answer was lost: then the stock may be set, and it says so.
        Warn->setText(r.commitUnknown ? r.error : StockUpdateFailedText(r.error));
        // Back to the idle label and enabled, so a failed run can be started again.
        OK->setText(QStringLiteral("开始更新"));
        OK->setEnabled(true);
    }
    // Carries out a close that closeEvent deferred, after the outcome is already in Warn.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

void TUpdataINVSelect::closeEvent(QCloseEvent *event)
{
    if (running_) {
        // The transaction cannot stop halfway: the dialog closes when it has ended.
        closeAfterRun_ = true;
        // Ignoring the event keeps the dialog open and still running; OKClick closes it
        // afterwards.
        event->ignore();
        return;
    }
    VktForm::closeEvent(event);
}

void TUpdataINVSelect::FormCloseQuery()
{
    // Clears the run's outcome so the next show starts from the idle state.
    Warn->clear();
    Warn->hide();
    OK->setText(QStringLiteral("开始更新"));
    OK->setEnabled(true);
}
