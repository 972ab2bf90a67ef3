#include "comm_log.h"

#include "gbk.h"

namespace vkt {

CommLog::CommLog(QObject *parent) : QAbstractListModel(parent) {}

void CommLog::Add(const QString &line)
{
    if (lines_.size() >= kMaxLines) {
        // The oldest line goes (cheap: the list keeps free room at its front).
        const int drop = int(lines_.size()) - kMaxLines + 1;
        beginRemoveRows(QModelIndex(), 0, drop - 1);
        lines_.remove(0, drop);
        endRemoveRows();
    }
    const int row = int(lines_.size());
    beginInsertRows(QModelIndex(), row, row);
    lines_.append(line);
    endInsertRows();
    emit LineAdded(line);
}

void CommLog::Clear()
{
    beginResetModel();
    lines_.clear();
    endResetModel();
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
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant CommLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= lines_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return lines_.at(index.row());
    return {};
}

} // namespace vkt
