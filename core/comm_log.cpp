/*
 * Keeps the log's lines and tells attached views about changes in batches. Add and ScrollToEnd
 * only change counters and queue one Publish per event-loop turn. Publish then sends removals and
 * insertions that bring viewRows_ up to date with lines_. Clear and TakeLines instead reset the
 * whole model.
 */
#include "comm_log.h"

#include "gbk.h"

#include <utility>

namespace vkt {

CommLog::CommLog(QObject *parent) : QAbstractListModel(parent) {}

void CommLog::Add(const QString &line)
{
    lines_.append(line);
    ++newLines_;
    // When the cap is passed, a dropped line the views already show becomes a pending row removal.
    // A line they were never told of just comes off newLines_. For example, with 20000 rows shown
    // and one line added, droppedShown_ becomes 1, and Publish later removes row 0 and inserts one
    // row at 19999.
    if (lines_.size() > kMaxLines) {
        // The oldest line goes (cheap: the list keeps free room at its front).
        if (lines_.size() > newLines_)
            ++droppedShown_;
        else
            --newLines_;
        lines_.removeFirst();
    }
    SchedulePublish();
    emit LineAdded(line);
}

void CommLog::ScrollToEnd()
{
    scrollPending_ = true;
    SchedulePublish();
}

void CommLog::SchedulePublish()
{
    if (publishQueued_)
        return;
    publishQueued_ = true;
    // Queued rather than called directly, so every Add in the same turn shares one Publish.
    QMetaObject::invokeMethod(this, &CommLog::Publish, Qt::QueuedConnection);
}

void CommLog::Publish()
{
    publishQueued_ = false;
    if (droppedShown_ > 0) {
        // Removals go before insertions, so the insert position viewRows_ already counts only the
        // rows still kept.
        beginRemoveRows(QModelIndex(), 0, droppedShown_ - 1);
        viewRows_ -= droppedShown_;
        droppedShown_ = 0;
        endRemoveRows();
    }
    if (newLines_ > 0) {
        beginInsertRows(QModelIndex(), viewRows_, viewRows_ + newLines_ - 1);
        viewRows_ += newLines_;
        newLines_ = 0;
        endInsertRows();
    }
    if (std::exchange(scrollPending_, false))
        emit ScrollRequested();
}

void CommLog::Clear()
{
    beginResetModel();
    lines_.clear();
    viewRows_ = 0;
    droppedShown_ = 0;
    newLines_ = 0;
    endResetModel();
}

QStringList CommLog::TakeLines()
{
    beginResetModel();
    QStringList taken = std::exchange(lines_, {});
    viewRows_ = 0;
    droppedShown_ = 0;
    newLines_ = 0;
    endResetModel();
    return taken;
}

QByteArray CommLog::ToGbkText() const
{
    QByteArray out;
    for (const QString &l : lines_) {
        out += ToGbk(l);
        out += "\r\n";
    }
    return out;
}

int CommLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : viewRows_;
}

QVariant CommLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // A row the view still has but the log dropped shows nothing until the
    // turn ends.
    const qsizetype i = qsizetype(index.row()) - droppedShown_;
    // Row minus droppedShown_ maps a shown row onto lines_. Rows not yet published, and rows whose
    // line was dropped (a negative index), read as empty.
    if (i < 0 || i >= lines_.size() - newLines_)
        return {};
    return lines_.at(i);
}

} // namespace vkt
