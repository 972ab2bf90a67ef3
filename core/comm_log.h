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

    void Add(const QString &line);
    void Clear();
    // Asks the view to show the last line (after an uploaded record).
    void ScrollToEnd() { emit ScrollRequested(); }
    int Count() const { return int(lines_.size()); }
    QString Line(int i) const { return lines_.value(i); }
    const QStringList &Lines() const { return lines_; }
    // The saved log (the lines kept): GBK, CRLF after every line.
    QByteArray ToGbkText() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    void LineAdded(const QString &line);
    void ScrollRequested();

private:
    QStringList lines_;
};

} // namespace vkt
