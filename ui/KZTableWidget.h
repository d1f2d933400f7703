#pragma once

#include <QPersistentModelIndex>
#include <QTableWidget>
#include <QVector>

#include <functional>

// The recording table. A right click never selects, a press in the check-box
// column leaves the selection alone, and keys move nothing.
//
// The first column's cell widgets are made by a builder, and only for the rows
// in sight: a card may list tens of thousands of recordings, and a widget with
// its layout and check box for each would cost seconds to build and kilobytes
// a row. A row that comes into sight (scrolling, resizing, rows added or
// removed) gets its widget at once; one that leaves sight loses it. So the
// builder must make a row's widget from data kept outside it.
class KZTableWidget : public QTableWidget
{
public:
    // Makes the cell widget of a row, or null for none; called with the row.
    using RowWidgetBuilder = std::function<QWidget*(int row)>;

    explicit KZTableWidget(QWidget* parent = nullptr);
    ~KZTableWidget() override;

    void setRowWidgetBuilder(RowWidgetBuilder builder);
    // Gives every row in sight its widget now, and takes them from the others.
    void updateRowWidgets();
    // The first and last rows in sight; -1 for both when none is.
    int firstRowInSight() const;
    int lastRowInSight() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void updateEditorGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    RowWidgetBuilder m_builder;
    // The cells that hold a built widget; they follow their rows when rows
    // above them are removed. At most the rows in sight.
    QVector<QPersistentModelIndex> m_builtCells;
    // Set while building, where the view's own layout may call back in.
    bool m_updatingRowWidgets = false;
};
