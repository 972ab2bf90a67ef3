#pragma once
// The files an offline handheld reads from its drive: INF.TXT (products,
// screen and receipt layouts), CST.TXT (customers from a spreadsheet),
// CKDH.TXT (contact names) and CKLB.TXT (warehouse names).  GBK, CR LF after
// every line; INF.TXT and CST.TXT lines are exactly 150 bytes.  The writers
// read, build, sort and save each file whole; the Download* calls add the
// folder question, progress and messages through callbacks, so a test drives
// them without a window.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace vkt
{

class DbGateway;
class IniSettings;
class LoginSession;

constexpr int kHandheldLineWidth = 150;

// The text in GBK, cut and padded with blanks to exactly 150 bytes.  A
// double-byte character that would straddle the cut is left out (one blank
// takes its place), so no half character reaches a handheld.
QByteArray FixedWidthLine(const QString &text);

// The seven configuration lines of INF.TXT (界面rk .. 打印CK), in that order,
// with this file's defaults for missing keys.
QStringList HandheldConfigurationLines(const IniSettings &ini);
// "条码 ,名称 ,..." from the eleven captions.
QString HandheldCaptionLine(const QStringList &captions);
// One product line from its eleven values in field order; without the price
// right the purchase price (field 6) is "0".
QString HandheldProductLine(const QStringList &values, bool showPurchasePrice);

// The lines sorted as CompareTrimmedLines orders them, equal lines in their
// first order.
void SortHandheldLines(QList<QByteArray> &lines);

struct HandheldFileResult {
    bool ok = false;
    bool writeFailed = false;    // the file could not be saved (the drive's fault)
    bool columnsMissing = false; // CST.TXT: a customer column is not in the sheet
    QString error;               // what failed, for a reading or database error
    QString path;                // the file written
    int count = 0;               // products, customers or names written
    int total = 0;               // CKDH/CKLB: the rows read, blank names included
};

// Progress while rows are read: done so far and the total (0 when unknown).
using HandheldProgress = std::function<void(int done, int total)>;

// INF.TXT in folder, from JBZL and the settings.
HandheldFileResult WriteProductFile(DbGateway &db, const QStringList &captions, const QString &priceRight,
                                    const IniSettings &ini, const QString &folder,
                                    const HandheldProgress &progress = {});
// CST.TXT in folder, from the spreadsheet (or tab text) at sheetPath.
HandheldFileResult WriteCustomerFile(const QString &sheetPath, const QString &folder,
                                     const HandheldProgress &progress = {});
// CKDH.TXT from KH.联系人 and CKLB.TXT from STORE.仓库: the trimmed names
// that are not blank, sorted, one to a line.
HandheldFileResult WriteContactFile(DbGateway &db, const QString &folder, const HandheldProgress &progress = {});
HandheldFileResult WriteWarehouseFile(DbGateway &db, const QString &folder, const HandheldProgress &progress = {});

// What a download button needs of its window.
struct HandheldDownloadUi {
    // The chosen folder, empty when cancelled; the caption is the dialog's.
    std::function<QString(const QString &caption)> AskFolder;
    // The progress text of the window; empty clears it.
    std::function<void(const QString &text)> Progress;
    // An information box.
    std::function<void(const QString &text)> Inform;
};

extern const QString kHandheldWriteFailed; // "下载失败，请确认 保存的文件路径 是否异常！"

// The four buttons.  Each returns the result (ok false when cancelled or refused).
HandheldFileResult DownloadProductFile(LoginSession &session, const IniSettings &ini, const HandheldDownloadUi &ui);
HandheldFileResult DownloadCustomerFile(const QString &sheetPath, const HandheldDownloadUi &ui);
HandheldFileResult DownloadContactFile(LoginSession &session, const HandheldDownloadUi &ui);
HandheldFileResult DownloadWarehouseFile(LoginSession &session, const HandheldDownloadUi &ui);

} // namespace vkt
