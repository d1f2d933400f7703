#pragma once

#include <QCheckBox>

class KZVideoItem;

// The check box of one row of the recording table.
class KZCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit KZCheckBox(QWidget* parent = nullptr);
    ~KZCheckBox() override;

    // The recording of the row; not owned.
    KZVideoItem* item = nullptr;
};
