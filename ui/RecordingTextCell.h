#pragma once

#include <QDateTime>
#include <QString>
#include <QTableWidgetItem>

class KZVideoItem;

// A text cell of a recording's row in the list panel's table. Its text is made
// when the table asks for it rather than kept: only the rows in sight are ever
// drawn, and a listed recording should cost little. The cell holds its own
// shared copy of the recording's start time or path (a reference, not a copy of
// the characters), so that it never reads the recording itself, which a
// loading's worker may be handling while the table paints.
class RecordingTextCell : public QTableWidgetItem
{
public:
    enum Column { StartTime, Name };

    RecordingTextCell(const KZVideoItem* recording, Column column);

    QVariant data(int role) const override;

private:
    Column m_column;
    QDateTime m_start;
    QString m_path;
};
