/*
 * Gives a table cell whose text is built from a stored start time or path only when a role asks
 * for it.
 */
#include "ui/RecordingTextCell.h"

#include "library/KZVideoItem.h"

RecordingTextCell::RecordingTextCell(const KZVideoItem* recording, Column column)
    : QTableWidgetItem(UserType), m_column(column)
{
    // A cell keeps only the one field its column shows.
    if (column == StartTime)
        m_start = recording->start;
    else
        m_path = recording->path;
}

QVariant RecordingTextCell::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The text is rebuilt on every display or edit query.
        return m_column == StartTime ? KZVideoItem::startListText(m_start)
                                     : KZVideoItem::baseNameWithoutExit(m_path);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return QTableWidgetItem::data(role);
    }
}
