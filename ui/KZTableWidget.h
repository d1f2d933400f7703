#pragma once

#include <QTableWidget>

// The recording table. A right click never selects, a press in the check-box
// column leaves the selection alone, and keys move nothing. A cell widget is
// shown only while its row is in sight (see updateEditorGeometries).
class KZTableWidget : public QTableWidget
{
public:
    explicit KZTableWidget(QWidget* parent = nullptr);
    ~KZTableWidget() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void updateEditorGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
};
