#pragma once
// The import of a handheld's USB export file ("基本资料.TXT", "未传.TXT",
// "进销存.TXT"): one upload record per line, applied with the postings the
// terminal upload uses.  No window here: the import window drives it and the
// tests run it straight.
//
// A file is one transaction: every line with all its figures and the file's
// record in HHFILE, or nothing of it.  The file is read, and its lines
// posted set-based (a few statements per kind and run of lines, the same
// result as line by line), on a connection and thread of its own while the
// event loop goes on answering the terminals.  A run that fails leaves
// nothing, so importing the file again takes every line once; content
// imported to its end asks before it is applied a second time.  A handheld
// appends to its file: when the file begins with the bytes of an earlier
// import, up to a line break, only the lines after them are new.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace vkt
{

class DbGateway;
class LoginSession;

// A handheld file read whole: GBK text, lines ending at CR LF, CR or LF.
struct HandheldFile {
    bool ok = false;
    QString error; // why it could not be read
    qint64 size = 0;
    QString sha256; // of the bytes, lower-case hex
    QStringList lines;
    QByteArray bytes;
    QList<qint64> lineEnds; // per line that ends in a break: the bytes up to and with it
};
HandheldFile ReadHandheldFile(const QString &path);
// The lines of a text; a break at the very end adds no line.
QStringList SplitHandheldLines(const QString &text);

// The file of that name in the folder, its letters' case ignored (a FAT drive
// may store "未传.txt" for "未传.TXT"); empty when there is none.
QString FindHandheldFile(const QString &folder, const QString &name);
// Where the folder choice starts: the first mounted removable volume (a USB
// drive under /media or /run/media, or a FAT file system), else empty.
QString HandheldDriveGuess();

// The product-code length of a line (its seventh field): a whole number, else
// 0; a negative one counts as 0.
int HandheldCutLength(const QStringList &fields);

// What product records go through: the terminals' product upload, which the
// shell hands in (it lives beside the terminal server).
struct ProductUploadOutcome {
    bool ok = true;
    QString error;
};
using ProductUpload = std::function<ProductUploadOutcome(LoginSession &, const QStringList &values)>;

struct HandheldLineResult {
    enum Outcome {
        Applied,    // posted (a product record that changes nothing counts too)
        LoggedOnly, // an empty line, PS, UDKH, UDStore or another kind
        Skipped,    // lacks a head part or field its kind needs: nothing written
        Failed,     // the database refused: nothing of the line written
    };
    Outcome outcome = Applied;
    QString reason;
};
// Applies one line in one transaction (it nests into the caller's).  The
// caller has logged the line; the "提示|" lines go to the session's log.
HandheldLineResult ApplyHandheldLine(LoginSession &session, const QString &line, const ProductUpload &product);

// An earlier import of the same bytes, from HHFILE.
struct HandheldImportRecord {
    bool found = false;
    qint64 id = 0;
    QString fileName;
    QString time;
    int lineCount = 0;
    int linesDone = 0; // lines taken, applied or not
    int linesApplied = 0;
    bool Complete() const { return linesDone >= lineCount; }
};
HandheldImportRecord FindHandheldImport(DbGateway &db, qint64 size, const QString &sha256, QString *error);

// Tests: called when an import has read HHFILE and is about to open its
// write transaction (another server may import there).
void SetBeforeHandheldWriteHook(std::function<void()> hook);

// One file's import, beside the event loop.
class HandheldFileImport : public QObject
{
    Q_OBJECT
  public:
    enum class Outcome {
        Running,
        Done,              // every line taken
        NoFolder,          // the folder is empty: nothing read, nothing shown
        Empty,             // a file without lines: nothing logged, status unchanged
        Unreadable,        // error() says why
        Declined,          // imported before, and the user said no
        Failed,            // the database refused a line: nothing of the file stays
        Cancelled,         // stopped before anything was written
        ImportedElsewhere, // another server imported the content meanwhile: nothing written
    };

    HandheldFileImport(LoginSession &session, QString folder, QString fileName, ProductUpload product,
                       QObject *parent = nullptr);

    // Asked, before anything is written, when the same bytes were imported to
    // their end before; without it the answer is no.
    std::function<bool(const QString &question)> AskAgain;

    // Reads and writes the file on a thread beside the event loop, which
    // keeps running meanwhile with user input held back; Finished is emitted
    // before it returns.
    void Start();
    // The same on this thread, without the event loop (the tests).  Returns
    // the outcome.
    Outcome RunToEnd();
    // A run that has begun writing ends whole; before, it stops.
    void Cancel() { cancel_ = true; }

    Outcome outcome() const { return outcome_; }
    QString error() const { return error_; }
    QString fileName() const { return fileName_; }
    int position() const { return position_; } // lines taken so far, earlier runs included
    int lineCount() const { return lines_.size(); }
    int applied() const { return applied_; } // by this run
    int skipped() const { return skipped_; } // by this run
    int failedLine() const { return failedLine_; }
    // The status line of the import window now.
    QString StatusText() const { return status_; }

  signals:
    void StatusChanged(const QString &text);
    void Finished(vkt::HandheldFileImport::Outcome outcome);

  private:
    Outcome Run(bool beside);
    void End(Outcome outcome);
    void SetStatus(const QString &text);

    LoginSession &session_;
    QString folder_;
    QString fileName_;
    ProductUpload product_;
    QStringList lines_;
    int position_ = 0;
    int applied_ = 0;
    int skipped_ = 0;
    int failedLine_ = 0;
    bool commitUnknown_ = false; // failed at a COMMIT whose outcome is not known
    bool cancel_ = false;
    bool ended_ = false;
    Outcome outcome_ = Outcome::Running;
    QString error_;
    QString status_;
};

} // namespace vkt
