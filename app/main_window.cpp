/*
 * The main server window: it lays out the menu, a banner, a flow-chart navigation panel, a
 * collapsible server-information panel and a three-part status bar, and wires the terminal server,
 * upload receiver, connection monitor, tunnel runner and directory client to them. The constructor
 * creates the server and its handlers before building the widgets that read them, so Form1 must
 * already exist. The first program-requested show centres the window and runs FormShow, which
 * reads the settings, starts listening, and fills the configuration box and tray hint. Status
 * panel 0 is always rebuilt by ShowServerStatus from the stored port status and the database
 * state. Closing asks StopJobsForExit, posts open grid edits, stops the tunnel and closes Form1.
 */
#include "main_window.h"
#include "core/folder_chooser_widget.h"
#include "core/startup.h"

#include "core/barcode_cut.h"
#include "core/connection_monitor.h"
#include "core/ini_settings.h"
#include "app/login_window.h"
#include "app/main_menu_windows.h"
#include "core/main_window_settings.h"
#include "exchange/handheld_file_import.h"
#include "exchange/peer_directory.h"
#include "exchange/peer_push_window.h"
#include "exchange/tunnel_process.h"
#include "masterdata/employee_list_window.h"
#include "masterdata/product_list_window.h"
#include "printing/print_settings.h"
#include "terminal/master_data_upload.h"
#include "terminal/remote_print.h"
#include "terminal/skipped_records.h"
#include "terminal/skipped_records_dialog.h"
#include "terminal/terminal_queries.h"
#include "terminal/terminal_server.h"
#include "terminal/upload_packets.h"

#include <QDir>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include "terminal/plain_stocktake_export.h"
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlTableModel>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

// Set in the constructor; the destructor clears it only while it still points to that window.
TForm2 *Form2 = nullptr;

namespace
{

// The two captions of the panel toggle; ServerInfoShowClick swaps them as the panel opens and
// closes.
const QString kPanelClosedCaption = QStringLiteral("↑单击此处 显示服务器配置信息  通信日志↑");
const QString kPanelOpenCaption = QStringLiteral("↓单击此处 隐藏服务器配置信息  通信日志↓");
// The window's fixed client size, with the menu bar's height added in the constructor. The width
// also places the banner's information button at its right edge.
constexpr int kClientWidth = 970;
constexpr int kClientHeight = 667;
constexpr int kBannerHeight = 108;
constexpr int kPanelToggleHeight = 22;
constexpr int kStatusHeight = 19;
// The information panel's height when open; closed, it is 0. The navigation panel, which ignores
// its size hint, gives up the same height.
constexpr int kServerInfoOpenHeight = 464;

const QColor kChartBlue(0x1e, 0x6f, 0xd9);
const QColor kBlockGrey(0x4a, 0x4f, 0x57);

// A navigation button; the transfer entry opens on pressing any mouse button.
class NavButton : public QPushButton
{
  public:
    NavButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent) {}
    // Set only for CKDB_Key in BuildNavigation. Such a button opens on the press and accepts it
    // without passing it on, so its clicked handler does nothing.
    bool opensOnPress = false;
    std::function<void()> open;

  protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (opensOnPress && open) {
            e->accept();
            open();
            return;
        }
        QPushButton::mousePressEvent(e);
    }
};

// The flow chart under the buttons: block labels one character per line,
// lines and round dots joining the steps.
class NavigationPanel : public QWidget
{
  public:
    struct Block {
        QRect rect;
        QString text;
    };
    struct Line {
        QPoint a, b;
    };
    explicit NavigationPanel(QWidget *parent = nullptr) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xf3, 0xf6, 0xfb));
        setPalette(p);
    }
    QList<Block> blocks;
    QList<Line> lines;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kChartBlue, 2));
        for (const Line &l : lines)
            p.drawLine(l.a, l.b);
        p.setPen(Qt::NoPen);
        p.setBrush(kChartBlue);
        // The dots are painted after every line, so they sit on top of the line ends.
        for (const Line &l : lines) {
            p.drawEllipse(l.a, 4, 4);
            p.drawEllipse(l.b, 4, 4);
        }
        QFont f = font();
        f.setPointSize(12);
        f.setBold(true);
        p.setFont(f);
        // One character per text line, each line the font's height plus 2 pixels. With a 20-pixel
        // font height, the step is 22, and the six characters of 建立基本资料 take 132 pixels.
        const int step = QFontMetrics(f).height() + 2;
        for (const Block &b : blocks) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlockGrey);
            p.drawRoundedRect(b.rect, 4, 4);
            p.setPen(Qt::white);
            const int n = int(b.text.size());
            // Starts half the column's height above the block's centre, so the column is centred
            // vertically. For 6 characters at step 22, it starts 66 pixels above the centre.
            int y = b.rect.center().y() - n * step / 2;
            for (int i = 0; i < n; ++i, y += step)
                p.drawText(QRect(b.rect.x(), y, b.rect.width(), step), Qt::AlignCenter, b.text.mid(i, 1));
        }
    }
};

class Banner : public QWidget
{
  public:
    explicit Banner(QWidget *parent = nullptr) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x0d, 0x47, 0xa1));
        g.setColorAt(1, QColor(0x42, 0x8b, 0xe8));
        p.fillRect(rect(), g);
        QFont f = font();
        f.setPointSize(24);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(30, 10, width() - 60, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("进销存服务器"));
        f.setPointSize(12);
        f.setBold(false);
        p.setFont(f);
        p.drawText(QRect(32, 72, 300, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("功能导航："));
    }
};

// The tray image is drawn at run time: a 48-pixel rounded square with one white character.
QIcon TrayImage()
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kChartBlue);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 2, 44, 44, 8, 8);
    QFont f;
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, QStringLiteral("进"));
    return QIcon(pm);
}

// It has no parent, so the box is not tied to any window; FormShow uses it for the address
// failure.
void InformationBox(const QString &text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok);
    box.exec();
}

void ErrorBox(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, vkt::kAppTitle, text, QMessageBox::Ok, parent);
    box.exec();
}

QLineEdit *ReadOnlyEdit()
{
    auto *e = new QLineEdit;
    e->setReadOnly(true);
    return e;
}

} // namespace

// The order of steps matters. REVLIST and ServerSocket1 are set before BuildServerInfo binds the
// log view and device list to them, and uploads_ exists before the keyboard-mode checkbox is
// connected to it.
TForm2::TForm2() : VktForm(QStringLiteral("进销存服务器"))
{
    Form2 = this;
    // Escape would otherwise close the window, and closing it ends the program.
    SetClosesOnEscape(false); // closing the main window ends the program
    SetPlacedByOwner(true); // centred on the desktop
    // Points into Form1's log, which the log view, the export and the scroll requests all use.
    REVLIST = &Form1->Log();
    // Readers of these find safe values even when the show sequence stops
    // early: no printers, the six page kinds, no verified password.
    HandheldFileNames = vkt::HandheldFileNameTexts();
    PrinterNames.clear();
    PageKinds = vkt::PageKindTexts();
    PasswordVerified = QStringLiteral("N");

    // Parented to this window and removed with it, which is why the destructor detaches it from
    // the monitor.
    ServerSocket1 = new vkt::TerminalServer(*Form1, this);
    Form1->Monitor().SetListener(ServerSocket1);
    // While databaseLost_ is set, ShowServerStatus shows the database status in place of the port
    // status.
    connect(&Form1->Monitor(), &vkt::ConnectionMonitor::ConnectionLost, this, [this] {
        databaseLost_ = true;
        ShowServerStatus();
    });
    connect(&Form1->Monitor(), &vkt::ConnectionMonitor::Reconnected, this, [this] {
        databaseLost_ = false;
        ShowServerStatus();
        // A reconnect also recounts the skipped records, read afresh from the database.
        ShowSkippedRecords();
    });
    // What the server answers: downloads, look-ups and queries, remote
    // prints on this window's printers and serial port, upload packets.
    vkt::InstallQueryHandlers(*ServerSocket1, *Form1);
    vkt::InstallPrintHandler(
        *ServerSocket1, *Form1, SerialPrinterHandle, [this]() { return PrinterNames; }, [this]() { return PageKinds; });
    uploads_ = std::make_unique<vkt::UploadReceiver>(*Form1, *ServerSocket1);
    // Each upload request the server receives is passed to the receiver.
    ServerSocket1->Handlers.OnUpload = [this](vkt::RequestContext &rq) { uploads_->ReceiveUploadPacket(rq); };
    // Not a box: a remote party's doing never opens one.
    uploads_->TellRefused = [this](const QString &text) { StatusBar1->showMessage(text, 60000); };
    // A newly skipped record triggers a recount, so the red status panel updates.
    uploads_->TellSkipped = [this] { ShowSkippedRecords(); };

    // From top to bottom: menu bar, banner, navigation (stretch 1), information panel, toggle,
    // status bar. Only the navigation panel stretches, so it takes whatever height the fixed parts
    // leave.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    BuildMenu();
    root->setMenuBar(MainMenu1);
    root->addWidget(BuildBanner());
    root->addWidget(BuildNavigation(), 1);
    root->addWidget(BuildServerInfo());

    ServerInfoShow = new QPushButton(kPanelClosedCaption);
    ServerInfoShow->setObjectName(QStringLiteral("ServerInfoShow"));
    ServerInfoShow->setFlat(true);
    ServerInfoShow->setFixedHeight(kPanelToggleHeight);
    ServerInfoShow->setCursor(Qt::PointingHandCursor);
    ServerInfoShow->setStyleSheet(QStringLiteral("QPushButton { background: #dde6f3; border: none; color: #0d47a1; }"));
    connect(ServerInfoShow, &QPushButton::clicked, this, &TForm2::ServerInfoShowClick);
    root->addWidget(ServerInfoShow);

    StatusBar1 = new QStatusBar;
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(kStatusHeight + 4);
    // Panels 0, 1 and 2 show the server status, the version and the skipped-record count.
    const int widths[3] = {300, 200, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel;
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusBar1->addWidget(StatusPanels[i]);
    }
    StatusPanels[1]->setText(QStringLiteral("版本号："));
    // The count of uploaded records kept in SKIPREC, empty while there are none.
    StatusPanels[2]->setObjectName(QStringLiteral("SkippedRecords"));
    StatusPanels[2]->setStyleSheet(QStringLiteral("QLabel { color: #c62828; }"));
    // A click on the count is caught in eventFilter, which opens the skipped-record list.
    StatusPanels[2]->installEventFilter(this);
    skippedWatch_ = new vkt::SkippedRecordsWatch(Form1->Db(), this);
    connect(skippedWatch_, &vkt::SkippedRecordsWatch::Changed, this, &TForm2::ShowSkippedSummary);
    root->addWidget(StatusBar1);

    // The fixed-size hint and the absence of a maximize hint keep the window at one size.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The client height plus the menu bar's own height, and 4 pixels more.
    setFixedSize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height() + 4);

    // Without a tray, MianTrayIcon stays null. changeEvent then never hides a minimized window,
    // and SetTrayHint only stores the hint.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        MianTrayIcon = new QSystemTrayIcon(TrayImage(), this);
        MianTrayIcon->setToolTip(trayHint_);
        HideOption = new QMenu(this);
        QAction *n38 = HideOption->addAction(QStringLiteral("主界面"));
        n38->setObjectName(QStringLiteral("N38"));
        QAction *n39 = HideOption->addAction(QStringLiteral("退出"));
        n39->setObjectName(QStringLiteral("N39"));
        connect(n38, &QAction::triggered, this, &TForm2::N38Click);
        connect(n39, &QAction::triggered, this, &TForm2::N39Click);
        MianTrayIcon->setContextMenu(HideOption);
        // Only a plain click restores the window; the context menu carries the same action as N38.
        connect(MianTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger)
                MianTrayIconClick();
        });
        MianTrayIcon->show();
    }

    // Runs last, once ComboBox1 exists, to fill it with the serial ports.
    FormCreate();
}

TForm2::~TForm2()
{
    // The port is the shared state's, but it closes with this window as before.
    SerialPrinterHandle.Close();
    // The monitor outlives this window; it must not reach a deleted server.
    if (Form1)
        Form1->Monitor().SetListener(nullptr);
    if (Form2 == this)
        Form2 = nullptr;
}

// Menus are created at the first entry that names them and collected by caption, so later items
// with the same menu text join the same submenu.
void TForm2::BuildMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    QHash<QString, QMenu *> menus;
    for (const vkt::NavEntry &e : vkt::MenuEntries()) {
        const QString menu = QString::fromUtf8(e.menu);
        QAction *a = nullptr;
        if (!*e.caption) {
            a = MainMenu1->addAction(menu);
        } else {
            // The reference into the hash lets a new menu be stored in place in the same step as
            // the lookup.
            QMenu *&m = menus[menu];
            if (!m) {
                m = MainMenu1->addMenu(menu);
                m->setObjectName(menu);
            }
            a = m->addAction(QString::fromUtf8(e.caption));
        }
        // The action's object name is the entry's handler, such as N36 or N30, which FormShow
        // looks up to hide or show.
        a->setObjectName(QString::fromLatin1(e.handler));
        if (*e.hint) {
            a->setStatusTip(QString::fromUtf8(e.hint));
            a->setToolTip(QString::fromUtf8(e.hint));
        }
        // The table is a function-local static that lives until the program ends, so the pointer
        // captured here stays valid for the lambda.
        const vkt::NavEntry *entry = &e;
        connect(a, &QAction::triggered, this, [this, entry]() { vkt::OpenEntry(*entry, this); });
    }
    // Without this, the hints set above would show only in the status tip and not on hover.
    for (QMenu *m : std::as_const(menus))
        m->setToolTipsVisible(true);
}

QWidget *TForm2::BuildBanner()
{
    auto *banner = new Banner;
    banner->setFixedHeight(kBannerHeight);
    OpenSVShow = new QToolButton(banner);
    OpenSVShow->setObjectName(QStringLiteral("OpenSVShow"));
    OpenSVShow->setToolTip(QStringLiteral("显示服务器配置信息"));
    OpenSVShow->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    OpenSVShow->setIconSize(QSize(28, 28));
    OpenSVShow->setAutoRaise(true);
    // It sits at x = 970 − 56 = 914, 40 pixels wide, so it ends 16 pixels from the banner's right
    // edge.
    OpenSVShow->setGeometry(kClientWidth - 56, 14, 40, 40);
    connect(OpenSVShow, &QToolButton::clicked, this, &TForm2::OpenSVShowClick);
    return banner;
}

QWidget *TForm2::BuildNavigation()
{
    auto *panel = new NavigationPanel;
    MianShow = panel;
    panel->setObjectName(QStringLiteral("MianShow"));
    // The panel gives way to the information panel; its chart is then clipped.
    panel->setMinimumHeight(0);
    // An ignored size policy and a zero minimum let the layout shrink the panel to any height. Its
    // children keep fixed geometry, so the lower part of the chart is clipped when the information
    // panel opens.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    // Buttons are matched to entries by object name. A name missing from the table, such as the
    // four handheld buttons, leaves the button without an open action.
    QHash<QString, const vkt::NavEntry *> byName;
    for (const vkt::NavEntry &e : vkt::NavigationEntries())
        byName.insert(QString::fromLatin1(e.handler), &e);

    auto button = [&](const char *name, const QString &caption, QRect r) {
        auto *b = new NavButton(caption, panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(r);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; border: 2px solid #1e6fd9; border-radius: 6px; color: #0d2f66;"
            " font-size: 14px; } QPushButton:hover { background: #e3eefc; }"));
        if (const vkt::NavEntry *e = byName.value(b->objectName())) {
            b->open = [this, e]() { vkt::OpenEntry(*e, this); };
            b->opensOnPress = b->objectName() == QLatin1String("CKDB_Key");
            // This handler skips a press-opening button, so that button opens only once, on the
            // press.
            connect(b, &QPushButton::clicked, this, [b]() {
                if (!b->opensOnPress)
                    b->open();
            });
        }
        return b;
    };

    // Buttons are 44 pixels high, and the rows start 95 pixels apart. Each connector runs at row +
    // 22, the button's middle, for example at y = 62 for the first row.
    const int h = 44;
    // Left: the master data to set up first.
    panel->blocks.append({QRect(20, 40, 40, 329), QStringLiteral("建立基本资料")});
    const int rows[4] = {40, 135, 230, 325};
    const char *left[4][2] = {
        {"SPZL_Key", "商品资料"}, {"CKXX_Key", "仓库信息"}, {"KHXX_Key", "客户信息"}, {"YGZL_Key", "员工资料"}};
    for (int i = 0; i < 4; ++i) {
        button(left[i][0], QString::fromUtf8(left[i][1]), QRect(80, rows[i], 120, h));
        panel->lines.append({{60, rows[i] + h / 2}, {80, rows[i] + h / 2}});
        // Each button's right edge (200) runs to the vertical bus at x = 235, which joins all four
        // rows.
        panel->lines.append({{200, rows[i] + h / 2}, {235, rows[i] + h / 2}});
    }
    panel->lines.append({{235, rows[0] + h / 2}, {235, rows[3] + h / 2}});
    // Middle: goods in, the warehouse, goods out.
    const char *in[4][2] = {{"CGRK_Key", "采购入库"},
                            {"CKDB_Key", "仓库调拨"},
                            {"SCJSSRK_Key", "手持机实时入库"},
                            {"SCJSSDB_Key", "手持机实时调拨"}};
    const char *out[4][2] = {{"SSCK_Key", "销售出库"},
                             {"CKPD_Key", "仓库盘点"},
                             {"SCJSSCK_Key", "手持机实时出库"},
                             {"SCJSSPD_Key", "手持机实时盘点"}};
    for (int i = 0; i < 4; ++i) {
        button(in[i][0], QString::fromUtf8(in[i][1]), QRect(265, rows[i], 150, h));
        panel->lines.append({{235, rows[i] + h / 2}, {265, rows[i] + h / 2}});
        // The incoming buttons end at 415 and run to the store block's left edge at 450. The
        // outgoing ones start at 535, fed from the block's right edge at 500, and run on to the
        // bus at 712.
        panel->lines.append({{415, rows[i] + h / 2}, {450, rows[i] + h / 2}});
        button(out[i][0], QString::fromUtf8(out[i][1]), QRect(535, rows[i], 150, h));
        panel->lines.append({{500, rows[i] + h / 2}, {535, rows[i] + h / 2}});
        panel->lines.append({{685, rows[i] + h / 2}, {712, rows[i] + h / 2}});
    }
    const QRect store(450, 40, 50, 329);
    panel->blocks.append({store, QStringLiteral("仓库管理")});
    // A transparent button laid exactly over the painted store block. The block is what is seen,
    // and a click anywhere on it opens stock management through its entry's stock-right check.
    QPushButton *ckgl = button("CKGL_Key", QString(), store);
    ckgl->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"
                                       " QPushButton:hover { background: rgba(255,255,255,40); }"));
    ckgl->setToolTip(QStringLiteral("仓库管理"));
    panel->lines.append({{712, rows[0] + h / 2}, {712, rows[3] + h / 2}});
    // Right: detail queries and reports.
    const QRect details(730, 20, 40, 208);
    const QRect reports(730, 258, 40, 120);
    panel->blocks.append({details, QStringLiteral("明细查询")});
    panel->blocks.append({reports, QStringLiteral("报表查询")});
    panel->lines.append({{712, details.center().y()}, {730, details.center().y()}});
    panel->lines.append({{712, reports.center().y()}, {730, reports.center().y()}});
    const char *detailKeys[4][2] = {
        {"RKMX_Key", "入库明细"}, {"CKMX_Key", "出库明细"}, {"PDMX_Key", "盘点明细"}, {"DBMX_Key", "调拨明细"}};
    for (int i = 0; i < 4; ++i) {
        // Four detail buttons, 52 pixels apart, at y = 20, 72, 124 and 176. Each connector meets a
        // 40-pixel button at y + 20, its middle.
        const int y = 20 + i * 52;
        button(detailKeys[i][0], QString::fromUtf8(detailKeys[i][1]), QRect(800, y, 140, 40));
        panel->lines.append({{770, y + 20}, {800, y + 20}});
    }
    const char *reportKeys[2][2] = {{"PYMX_Key", "盘盈盘亏"}, {"LRMX_Key", "利润统计"}};
    for (int i = 0; i < 2; ++i) {
        // Two report buttons, 56 pixels apart, at y = 268 and 324, inside the 258–378 report
        // block.
        const int y = 268 + i * 56;
        button(reportKeys[i][0], QString::fromUtf8(reportKeys[i][1]), QRect(800, y, 140, 40));
        panel->lines.append({{770, y + 20}, {800, y + 20}});
    }

    // Lower right: the tunnel box and the server configuration box.
    GroupBox1 = new QGroupBox(QStringLiteral("外网同步"), panel);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(300, 398, 360, 112);
    auto *g = new QFormLayout(GroupBox1);
    g->setContentsMargins(10, 6, 10, 6);
    g->setVerticalSpacing(4);
    Edit_SHM = new QLineEdit;
    Edit_SHM->setObjectName(QStringLiteral("Edit_SHM"));
    Edit_SHMpw = new QLineEdit;
    Edit_SHMpw->setObjectName(QStringLiteral("Edit_SHMpw"));
    Edit_SHMpw->setEchoMode(QLineEdit::Password);
    // Hidden, and keeps its initial text. Button1Click passes it to the tunnel as the last of four
    // values.
    SYPORT = new QLineEdit(QStringLiteral("51778"), GroupBox1);
    SYPORT->setObjectName(QStringLiteral("SYPORT"));
    SYPORT->hide();
    Button1 = new QPushButton(QStringLiteral("外网同步"));
    Button1->setObjectName(QStringLiteral("Button1"));
    g->addRow(QStringLiteral("商户名"), Edit_SHM);
    g->addRow(QStringLiteral("密码"), Edit_SHMpw);
    BitBtn5 = new QPushButton(QStringLiteral("服务器IP注册"));
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    BitBtn5->hide();
    auto *tunnelButtons = new QHBoxLayout;
    tunnelButtons->addWidget(Button1);
    tunnelButtons->addWidget(BitBtn5);
    g->addRow(QString(), tunnelButtons);
    // The runner's process, kept so that StopTunnel can end only the copy this program started.
    Tunnel = new vkt::TunnelRunner(this);
    TunnelProcess = Tunnel->Process();
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Tunnel, &vkt::TunnelRunner::Message, this,
            [this](const QString &text) { QMessageBox::information(this, vkt::kAppTitle, text); });
    // The server name becomes the account (its change saves it, trimmed).
    connect(Tunnel, &vkt::TunnelRunner::Started, this, [this] { Edit1->setText(Edit_SHM->text()); });
    // Re-enables the button that Button1Click disabled, once the tunnel run ends.
    connect(Tunnel, &vkt::TunnelRunner::Ended, this, [this] { Button1->setEnabled(true); });
    Directory = new vkt::PeerDirectoryClient(this);
    connect(BitBtn5, &QPushButton::clicked, this, &TForm2::BitBtn5Click);
    // A reply the parser rejects is dropped without a box. A valid reply with empty text shows no
    // box, but still refreshes panel 0, replacing the progress text BitBtn5Click put there.
    connect(Directory, &vkt::PeerDirectoryClient::Replied, this, [this](const QByteArray &reply) {
        bool valid = false;
        const QString text = vkt::RegisterReplyText(reply, &valid);
        if (!valid)
            return;
        if (!text.isEmpty())
            QMessageBox::information(this, vkt::kAppTitle, text);
        ShowServerStatus();
    });
    connect(Directory, &vkt::PeerDirectoryClient::Failed, this, [this](const QString &why) {
        ShowServerStatus();
        QMessageBox::information(this, vkt::kAppTitle, why);
    });

    SVShow = new QGroupBox(QStringLiteral("服务器配置信息"), panel);
    SVShow->setObjectName(QStringLiteral("SVShow"));
    SVShow->setGeometry(672, 398, 288, 112);
    auto *s = new QFormLayout(SVShow);
    s->setContentsMargins(10, 6, 30, 6);
    s->setVerticalSpacing(4);
    SVNameShow = ReadOnlyEdit();
    SVIPShow = ReadOnlyEdit();
    SVPortShow = ReadOnlyEdit();
    s->addRow(QStringLiteral("服务器名称"), SVNameShow);
    s->addRow(QStringLiteral("服务器IP"), SVIPShow);
    s->addRow(QStringLiteral("端口"), SVPortShow);
    CloseSVShow = new QToolButton(SVShow);
    CloseSVShow->setObjectName(QStringLiteral("CloseSVShow"));
    CloseSVShow->setText(QStringLiteral("X"));
    // The X sits at the right end of the 288-pixel-wide box, 8 pixels from its edge.
    CloseSVShow->setGeometry(288 - 28, 20, 20, 20);
    connect(CloseSVShow, &QToolButton::clicked, this, &TForm2::CloseSVShowClick);
    return panel;
}

QWidget *TForm2::BuildServerInfo()
{
    ServerInfo = new QWidget;
    ServerInfo->setObjectName(QStringLiteral("ServerInfo"));
    // Starts closed; ServerInfoShowClick switches it between 0 and kServerInfoOpenHeight.
    ServerInfo->setFixedHeight(0);
    auto *h = new QHBoxLayout(ServerInfo);
    h->setContentsMargins(8, 6, 8, 6);

    auto *server = new QGroupBox(QStringLiteral("服务器信息"));
    server->setFixedWidth(330);
    auto *f = new QFormLayout(server);
    f->setVerticalSpacing(6);
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    IP = ReadOnlyEdit();
    IP->setObjectName(QStringLiteral("IP"));
    PORT = ReadOnlyEdit();
    PORT->setObjectName(QStringLiteral("PORT"));
    f->addRow(QStringLiteral("服务器名称："), Edit1);
    f->addRow(QStringLiteral("服务器IP："), IP);
    f->addRow(QStringLiteral("端口："), PORT);
    f->addRow(new QLabel(QStringLiteral("已连接的手持设备MAC:")));
    ListBox1 = new QListView;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every id is one line of text: the view need not measure a hundred thousand.
    ListBox1->setUniformItemSizes(true);
    // Needs ServerSocket1, which the constructor creates before this builder runs.
    ListBox1->setModel(ServerSocket1->Devices());
    f->addRow(ListBox1);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setToolTip(QStringLiteral("选择 串口小票机"));
    f->addRow(QStringLiteral("串口打印机："), ComboBox1);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("打开"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("打开 串口小票机"));
    BitBtn2 = new QPushButton(QStringLiteral("关闭"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    f->addRow(QString(), buttons);
    CheckBox1 = new QCheckBox(QStringLiteral("键盘模式"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    f->addRow(QString(), CheckBox1);
    h->addWidget(server);

    auto *logBox = new QGroupBox(QStringLiteral("通信日志"));
    auto *l = new QVBoxLayout(logBox);
    LogView = new QListView;
    LogView->setObjectName(QStringLiteral("REVLIST"));
    LogView->setUniformItemSizes(true);
    LogView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // REVLIST is set in the constructor before this runs; the export and the scroll requests use
    // the same log.
    LogView->setModel(REVLIST);
    l->addWidget(LogView, 1);
    BitBtn6 = new QPushButton(QStringLiteral("导出通信日志"));
    BitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    l->addWidget(BitBtn6, 0, Qt::AlignRight);
    BitBtn4 = new QPushButton(QStringLiteral("导出普通盘点"));
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn4->setVisible(false);
    l->addWidget(BitBtn4, 0, Qt::AlignRight);
    BitBtn3 = new QPushButton(QStringLiteral("此按钮做为调用按钮"));
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setVisible(false);
    l->addWidget(BitBtn3, 0, Qt::AlignRight);
    // The log follows the newest uploaded record.
    // A closed panel has no room to scroll in: the request waits until it opens.
    connect(REVLIST, &vkt::CommLog::ScrollRequested, LogView, [this] {
        // The flag is cleared when the panel is open and set when it is closed, so opening the
        // panel later repeats the scroll once.
        LogView->scrollToBottom();
        logScrollPending_ = vkt::TrimControl(SVisShow) != QLatin1String("YES");
    });
    h->addWidget(logBox, 1);

    connect(Edit1, &QLineEdit::textChanged, this, &TForm2::Edit1Change);
    // The configuration box shows the port the server listens on, also after a change.
    connect(PORT, &QLineEdit::textChanged, this, [this](const QString &port) {
        // False while FormShow is filling the window, so PORT's text reaches the box only after
        // FormShow has filled it. After that, every port change is mirrored.
        if (configBoxFilled_)
            SVPortShow->setText(port);
    });
    // The checkbox drives the upload applier's keyboard mode directly, with no settings write.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { uploads_->Applier.KeyboardMode = on; });
    connect(ServerSocket1, &vkt::TerminalServer::ListenRetrySucceeded, this, &TForm2::ShowServerStatus);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TForm2::BitBtn6Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm2::BitBtn4Click);
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        // BitBtn3Click gives a new import or null. A started import deletes itself when it emits
        // Finished.
        if (vkt::HandheldFileImport *run = BitBtn3Click()) {
            connect(run, &vkt::HandheldFileImport::Finished, run, &QObject::deleteLater);
            run->Start();
        }
    });
    return ServerInfo;
}

void TForm2::ShowSkippedRecords()
{
    // Read afresh: the table outlives the program, and another server on the
    // same database keeps its skipped records there too.
    skippedWatch_->Recount();
}

// The font starts again from the status bar's font each time, so a shorter count returns to full
// size. A width that overflows shrinks the pixel size one step at a time, never below 6. For
// example, 12 pixels that are too wide for the 48-pixel room try 11, then 10, and so on.
void TForm2::ShowSkippedSummary(const vkt::SkippedSummary &s)
{
    // The panel keeps its 50 pixels: a long count is set smaller, never cut.
    const QString text = vkt::SkippedIndicatorText(s);
    QFont font = StatusBar1->font();
    const int room = StatusPanels[2]->width() - 2;
    if (QFontMetrics(font).horizontalAdvance(text) > room) {
        int pixels = QFontInfo(font).pixelSize();
        do
            font.setPixelSize(--pixels);
        while (pixels > 6 && QFontMetrics(font).horizontalAdvance(text) > room);
    }
    StatusPanels[2]->setFont(font);
    StatusPanels[2]->setText(text);
    StatusPanels[2]->setToolTip(vkt::SkippedIndicatorTip(s));
    // The pointing cursor shows only when there is something to open.
    StatusPanels[2]->setCursor(s.count > 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TForm2::OpenSkippedRecords()
{
    // Created on the first open, parented to this window and reused after that; Reload refreshes
    // its rows on every open.
    if (!skippedList_) {
        skippedList_ = new vkt::SkippedRecordsDialog(Form1->Db(), this);
        skippedList_->ChooseFolder = [this] { return vkt::ChooseFolder(skippedList_); };
        // With no CheckPassword set on the window, the dialog's check returns false.
        skippedList_->CheckPassword = [this](const QString &reason) { return CheckPassword && CheckPassword(reason); };
        skippedList_->Deleted = [this] { ShowSkippedRecords(); };
    }
    skippedList_->Reload();
    skippedList_->show();
    skippedList_->raise();
    skippedList_->activateWindow();
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the panel, and only while it shows a count; an empty panel
    // means no skipped records.
    if (watched == StatusPanels[2] && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !StatusPanels[2]->text().isEmpty()) {
        OpenSkippedRecords();
        return true;
    }
    return VktForm::eventFilter(watched, event);
}

// Precedence: a lost database beats everything, then a listening server. If the stored status
// still says listening but the server is not, a port failure is built from the server's current
// reason. Otherwise the stored status shows as it is.
void TForm2::ShowServerStatus()
{
    vkt::ServerStatus status = portStatus_;
    if (databaseLost_) {
        const vkt::DbConnectParams &p = Form1->Db().Params();
        // Mssql shows host:port and the monitor's fixed watch interval. Any other kind shows its
        // file path and the test-connect timer's interval. Either interval is given in whole
        // seconds, so 5000 ms shows as 5.
        const bool server = p.kind == vkt::DbKind::Mssql;
        const int retryMs = server ? vkt::ConnectionMonitor::kWatchMs : Form1->Monitor().TestConnect().interval();
        status = vkt::DatabaseLostStatus(
            server ? QStringLiteral("%1:%2").arg(p.host).arg(p.port) : QDir::toNativeSeparators(p.file), retryMs / 1000);
    } else if (ServerSocket1->IsListening()) {
        status = vkt::ListeningStatus();
    } else if (status.text == vkt::ListeningStatus().text) {
        // It listened, and lost the port when it started again after the database came back.
        status = vkt::PortFailureStatus(QString::number(ServerSocket1->Port()), ServerSocket1->ListenFailureReason(),
                                        ServerSocket1->IsRetryingListen() ? vkt::TerminalServer::kListenRetryMs / 1000 : 0,
                                        QString());
    }
    StatusPanels[0]->setText(status.text);
    StatusPanels[0]->setToolTip(status.tip);
}

QString TForm2::StatusText(int panel) const
{
    // An index outside 0–2 gives an empty string.
    return panel >= 0 && panel < 3 ? StatusPanels[panel]->text() : QString();
}

void TForm2::SetTrayHint(const QString &hint)
{
    // Stored even without a tray icon; the icon takes it only if one exists.
    trayHint_ = hint;
    if (MianTrayIcon)
        MianTrayIcon->setToolTip(hint);
}

void TForm2::FormCreate()
{
    ComboBox1->clear();
    ComboBox1->addItems(vkt::SerialPortNames());
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(0);
    // "关闭" stays enabled until a port has been opened and closed, so that
    // pressing it first says the port is not open.
}

void TForm2::showEvent(QShowEvent *event)
{
    VktForm::showEvent(event);
    // The login shows the window once; coming back from the tray is no new start.
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        // Centred on the available area of the window's own screen.
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        FormShow();
    }
}

void TForm2::FormShow()
{
    // Set here as well, so a direct call to FormShow also counts as the first show.
    shown_ = true;
    configBoxFilled_ = false;
    vkt::IniSettings ini;
    // Buttons that nothing else reaches show only on request.
    const bool showHidden = ini.Read(QStringLiteral("ShowHiddenFunctions")).trimmed() == QLatin1String("1");
    BitBtn4->setVisible(showHidden);
    BitBtn3->setVisible(showHidden);
    // The menu actions are children of the menu bar under this window, so a recursive search by
    // object name finds N36.
    if (QAction *n36 = findChild<QAction *>(QStringLiteral("N36")))
        n36->setVisible(showHidden); // "客户资料下载"
    BitBtn5->setVisible(showHidden);
    if (auto *peerPush = MainMenu1->findChild<QAction *>(QStringLiteral("N30")))
        peerPush->setVisible(showHidden);
    const vkt::ServerStartSettings s = vkt::ReadServerStartSettings(ini);
    PORT->setText(s.portText);
    Edit1->setText(s.serverName);
    if (ServerSocket1)
        ServerSocket1->ServerName = vkt::TrimControl(Edit1->text());
    Edit_SHM->setText(s.tunnelAccount);
    Edit_SHMpw->setText(s.tunnelPassword);

    // A port that cannot be opened leaves the server silent, but the window
    // whole: the status bar says so and why, and the user can set another port.
    QString listenFailure;
    QString error;
    // There are three outcomes: the setting is not a number, the port cannot be opened, or the
    // server listens. Each sets portStatus_, which ShowServerStatus reads.
    if (!s.portValid) {
        listenFailure = QStringLiteral("配置文件中的%1，服务器没有开始监听。请在【通信端口设置】中重新设置端口。")
                            .arg(s.portError);
        portStatus_ = vkt::PortNotNumberStatus(s.portError, listenFailure);
    } else if (!ServerSocket1->Listen(s.port, &error)) {
        // Only this reason text starts the retry and shows its interval. Any other failure is
        // shown with no retry (0 seconds).
        const bool taken = ServerSocket1->ListenFailureReason() == QStringLiteral("已被其他程序占用");
        // The port may be freed while the program runs: it is taken then.
        if (taken)
            ServerSocket1->RetryListen(s.port);
        listenFailure =
            QStringLiteral("端口 %1 %2，服务器没有开始监听。请关闭占用该端口的程序，或在【通信端口设置】中换一个端口。")
                .arg(s.portText.trimmed(), ServerSocket1->ListenFailureReason());
        portStatus_ = vkt::PortFailureStatus(s.portText, ServerSocket1->ListenFailureReason(),
                                             taken ? vkt::TerminalServer::kListenRetryMs / 1000 : 0, listenFailure);
    } else {
        portStatus_ = vkt::ListeningStatus();
    }
    ShowServerStatus();
    StatusPanels[1]->setText(Form1->VersionLabel);
    ShowSkippedRecords();
    // The periodic recount starts only after the first show.
    skippedWatch_->Timer().start();

    // An AddressLookup hook, when set, replaces the system lookup.
    const vkt::LocalAddressResult address = AddressLookup ? AddressLookup() : vkt::FindLocalAddress();
    if (!address.failure.isEmpty()) {
        // On failure, the listen error comes first, then the address box, and the rest is skipped.
        // IP, the printer list, the configuration box and the tray hint stay as the constructor
        // left them, and configBoxFilled_ stays false.
        if (!listenFailure.isEmpty())
            ErrorBox(this, listenFailure);
        InformationBox(address.failure);
        return;
    }
    IP->setText(address.address);

    HandheldFileNames = vkt::HandheldFileNameTexts();
    PasswordVerified = QStringLiteral("N");
    // Reloaded before the blank printer keys are written back.
    ini.Reload();
    vkt::WriteBackBlankPrinterKeys(ini);
    PrinterNames = vkt::SystemPrinterNames();
    PageKinds = vkt::PageKindTexts();

    SVNameShow->setText(Edit1->text());
    SVIPShow->setText(IP->text());
    SVPortShow->setText(PORT->text());
    // From here on, port changes are mirrored into the configuration box.
    configBoxFilled_ = true;
    SetTrayHint(vkt::TrayHint(Form1->VersionLabel, Form1->CurrentEmployee));
    // A listen error is shown last, after everything else is filled.
    if (!listenFailure.isEmpty())
        ErrorBox(this, listenFailure);
}

void TForm2::Edit1Change(const QString &text)
{
    // Every keystroke writes the name to the settings and to the box, and gives the server the
    // name with TrimControl applied.
    vkt::IniSettings ini;
    vkt::WriteServerName(ini, text);
    SVNameShow->setText(text);
    if (ServerSocket1)
        ServerSocket1->ServerName = vkt::TrimControl(text);
}

void TForm2::ServerInfoShowClick()
{
    // Any value other than YES counts as closed, so an unset value opens the panel on the first
    // click.
    if (vkt::TrimControl(SVisShow) == QLatin1String("YES")) {
        SVisShow = QStringLiteral("NO");
        ServerInfo->setFixedHeight(0);
        ServerInfoShow->setText(kPanelClosedCaption);
    } else {
        SVisShow = QStringLiteral("YES");
        ServerInfo->setFixedHeight(kServerInfoOpenHeight);
        ServerInfoShow->setText(kPanelOpenCaption);
        // exchange clears the pending flag and returns its old value. The scroll is queued so that
        // it runs after the layout has given the list its new height.
        if (std::exchange(logScrollPending_, false))
            QMetaObject::invokeMethod(LogView, &QListView::scrollToBottom, Qt::QueuedConnection);
    }
}

void TForm2::OpenSVShowClick()
{
    SVShow->show();
}

void TForm2::CloseSVShowClick()
{
    SVShow->hide();
}

void TForm2::BitBtn6Click()
{
    const QString folder = vkt::ChooseFolder(this);
    // An empty folder means the choice was cancelled, and nothing is exported.
    if (folder.isEmpty())
        return;
    ExportLogTo(folder);
}

void TForm2::BitBtn4Click()
{
    const QString folder = vkt::ChooseFolder(this);
    if (folder.isEmpty())
        return;
    ExportPlainStocktakeTo(folder);
}

vkt::HandheldFileImport *TForm2::BitBtn3Click()
{
    // Without an ImportFolder hook, or with a blank folder or no Form1, no import is made and the
    // caller starts nothing.
    const QString folder = ImportFolder ? vkt::TrimControl(ImportFolder()) : QString();
    if (folder.isEmpty() || !Form1)
        return nullptr;
    // Product records go through the terminals' product upload.
    auto products = [](vkt::LoginSession &s, const QStringList &values) {
        const vkt::MasterDataResult r = vkt::ApplyProductUpload(s, values);
        // Any outcome other than Failed counts as accepted, with the error passed along.
        return vkt::ProductUploadOutcome{r.outcome != vkt::MasterDataResult::Failed, r.error};
    };
    return new vkt::HandheldFileImport(*Form1, folder, ImportFileName, products, this);
}

bool TForm2::ExportPlainStocktakeTo(const QString &folder)
{
    const vkt::PlainExportResult r = vkt::ExportPlainStocktake(
        *Form1, ServerSocket1->PlainData, folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    if (!r.ok) {
        ErrorBox(this, vkt::UserErrorText(QStringLiteral("普通盘点没有导出成功。"), r.error));
        return false;
    }
    QMessageBox box(QMessageBox::Information, vkt::kAppTitle, QStringLiteral("保存成功"),
                    QMessageBox::Ok, this);
    box.exec();
    return true;
}

void TForm2::ExportLogTo(const QString &folder)
{
    QString error;
    // An empty path from SaveLogExport means nothing was saved, and the error explains why.
    if (vkt::SaveLogExport(*REVLIST, folder, QDateTime::currentDateTime(), &error).isEmpty()) {
        ErrorBox(this, vkt::UserErrorText(QStringLiteral("通信日志没有保存成功。"), error));
        return;
    }
    QMessageBox box(QMessageBox::Information, vkt::kAppTitle, QStringLiteral("保存成功"),
                    QMessageBox::Ok, this);
    box.exec();
}

void TForm2::BitBtn1Click()
{
    using R = vkt::SerialPrinter::OpenResult;
    // Only a successful open swaps the buttons. Either failure leaves them as they were and shows
    // its own box.
    switch (SerialPrinterHandle.Open(ComboBox1->currentText())) {
    case R::Opened:
        BitBtn1->setEnabled(false);
        BitBtn2->setEnabled(true);
        break;
    case R::OpenFailed: {
        QMessageBox box(QMessageBox::Warning, vkt::kAppTitle, vkt::kSerialOpenFailed,
                        QMessageBox::Ok, this);
        box.exec();
        break;
    }
    case R::ConfigFailed: {
        QMessageBox box(QMessageBox::Critical, vkt::kAppTitle, vkt::kSerialConfigFailed,
                        QMessageBox::Ok, this);
        box.exec();
        break;
    }
    }
}

void TForm2::BitBtn2Click()
{
    // Close returns false when no port is open. The buttons then stay as they are, and the box
    // says so.
    if (SerialPrinterHandle.Close()) {
        BitBtn1->setEnabled(true);
        BitBtn2->setEnabled(false);
        return;
    }
    QMessageBox box(QMessageBox::Information, vkt::kAppTitle, vkt::kSerialNotOpen,
                    QMessageBox::Ok, this);
    box.exec();
}

void TForm2::RestoreFromTray()
{
    // Before a login there is no main window to come back to.
    if (!Form1->LoggedIn)
        return;
    showNormal();
    raise();
    activateWindow();
}

void TForm2::MianTrayIconClick()
{
    RestoreFromTray();
}

void TForm2::N38Click()
{
    RestoreFromTray();
}

void TForm2::N39Click()
{
    // The tray's exit leaves the tunnel program running, as it always has.
    if (!JobsStoppedForExit())
        return;
    PostPendingGridEdits();
    Form1->close();
}

void TForm2::changeEvent(QEvent *event)
{
    VktForm::changeEvent(event);
    // Minimized with a tray icon: off the taskbar, back through the icon.
    if (event->type() == QEvent::WindowStateChange && MianTrayIcon && isMinimized())
        QTimer::singleShot(0, this, [this]() {
            if (isMinimized())
                hide();
        });
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // The first close asks StopJobsForExit. Once closing_ is set, later close events are accepted
    // without a question, and FormClose runs only once.
    if (!closing_ && !JobsStoppedForExit()) {
        event->ignore();
        return;
    }
    event->accept();
    if (closing_)
        return;
    closing_ = true;
    FormClose();
}

bool TForm2::JobsStoppedForExit()
{
    // A second close while the question is up waits for its answer.
    if (askingToStopJobs_)
        return false;
    // With no StopJobsForExit hook set, there is nothing to ask and closing goes ahead.
    if (!StopJobsForExit)
        return true;
    askingToStopJobs_ = true;
    const bool stopped = StopJobsForExit(this);
    askingToStopJobs_ = false;
    return stopped;
}

void TForm2::FormClose()
{
    // Grid edits are posted before Form1 is closed, which ends the program.
    PostPendingGridEdits();
    if (MianTrayIcon)
        MianTrayIcon->hide();
    StopTunnel();
    Form1->close();
}

void TForm2::Button1Click()
{
    // Our running copy is stopped in the background, then started again.
    Button1->setEnabled(false);
    // Account, password, server port and the hidden SYPORT value, in that order.
    Tunnel->Press({Edit_SHM->text(), Edit_SHMpw->text(), PORT->text(), SYPORT->text()});
}

void TForm2::BitBtn5Click()
{
    // The host comes from the settings. A blank host stops here with the kDirectoryDown text,
    // before any account is asked for.
    const QString host = vkt::TrimControl(vkt::IniSettings().Read(QStringLiteral("DirectoryRegisterHost")));
    if (host.isEmpty()) {
        QMessageBox::information(this, vkt::kAppTitle, vkt::kDirectoryDown);
        return;
    }
    QString account, password;
    // Needs Form38 and its AskAccount hook; a cancelled request stops here.
    if (!Form38 || !Form38->AskAccount || !Form38->AskAccount(&account, &password))
        return;
    // This progress text stays until a reply or failure calls ShowServerStatus.
    StatusPanels[0]->setText(QStringLiteral("正在进行IP同步，请稍等"));
    Directory->Request(host, vkt::RegisterRequest(account, password));
}

void TForm2::StopTunnel()
{
    // Only the tunnel program this program started; any other copy is not ours.
    if (!TunnelProcess || TunnelProcess->state() == QProcess::NotRunning)
        return;
    TunnelProcess->terminate();
    // 500 ms to end after terminate; after that, kill.
    if (!TunnelProcess->waitForFinished(500))
        TunnelProcess->kill();
}

void TForm2::PostPendingGridEdits()
{
    // Product grid first, then the employee grid: an edit still open in a
    // cell goes to its model, and a model holding unsaved rows saves them.
    for (QWidget *form : {static_cast<QWidget *>(Form14), static_cast<QWidget *>(Form13)}) {
        if (!form)
            continue;
        // Every grid of that name: a read-only list grid holds nothing to post.
        for (auto *grid : form->findChildren<QAbstractItemView *>(QStringLiteral("DBGrid1"))) {
            // Taking focus from a widget inside the grid ends an open cell editor, so its value
            // reaches the model before isDirty is checked.
            if (QWidget *fw = QApplication::focusWidget(); fw && grid->isAncestorOf(fw))
                fw->clearFocus();
            QAbstractItemModel *m = grid->model();
            // Proxies are unwrapped down to the source model, which holds the rows.
            while (auto *proxy = qobject_cast<QAbstractProxyModel *>(m))
                m = proxy->sourceModel();
            // Only a dirty SQL table model is submitted. A failed submitAll is reported through
            // the database with UPDATE and the table name.
            if (auto *table = qobject_cast<QSqlTableModel *>(m); table && table->isDirty() && !table->submitAll())
                Form1->Db().Report(table->lastError(), QStringLiteral("UPDATE ") + table->tableName());
        }
    }
}
