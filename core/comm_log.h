#pragma once
// The communication log (the main window's REVLIST): terminal and connection
// events as "title|text" lines, the outcome number of every database command,
// and the uploaded records.  A list model so the main window can show it.
#include <QAbstractListModel>
#include <QStringList>

namespace vkt {

class CommLog : public QAbstractListModel {
    Q_OBJECT
public:
    // The log keeps its newest lines only: a server running for weeks adds
    // one per statement and must not grow without bound.
    static constexpr int kMaxLines = 20000;

    explicit CommLog(QObject *parent = nullptr);

    // Keeps the line at once; views hear of the lines added in one turn of
    // the event loop together, at its end, so a line costs the same however
    // many there are and however many a request writes.
    void Add(const QString &line);
    void Clear();
    // The lines, handed over, and the log left empty (as Clear): a thread's
    // own log passed on once a batch, without the copy Clear would then make
    // of a list still shared.
    QStringList TakeLines();
    // Asks the view to show the last line (after an uploaded record); asked
    // any number of times in a turn, it is asked once.
    void ScrollToEnd();
    int Count() const { return int(lines_.size()); }
    QString Line(int i) const { return lines_.value(i); }
    const QStringList &Lines() const { return lines_; }
    // The saved log (the lines kept): GBK, CRLF after every line.
    QByteArray ToGbkText() const;
    // Tells the views now what the turn's end would tell them.
    void Publish();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    void LineAdded(const QString &line);
    void ScrollRequested();

private:
    void SchedulePublish();

    QStringList lines_;
    // What the views were told: viewRows_ rows, of which the first
    // droppedShown_ are gone from lines_ and the last lines of lines_
    // (newLines_ of them) are not yet among them.
    int viewRows_ = 0;
    int droppedShown_ = 0;
    int newLines_ = 0;
    bool publishQueued_ = false;
    bool scrollPending_ = false;
};

} // namespace vkt
