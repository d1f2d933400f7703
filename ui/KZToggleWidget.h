#pragma once

#include <QString>
#include <QWidget>

class KZToolButton;
class QLabel;
class QVBoxLayout;

// A panel with a 26-pixel title bar (title image and, optionally, the window
// buttons) above a content widget, which it takes over as a Qt child.
// TODO: the expand/collapse switch with onExpandCollapse and toggled(bool).
class KZToggleWidget : public QWidget
{
    Q_OBJECT

public:
    KZToggleWidget(QWidget* parent, QString titlePixmap, QWidget* content,
                   bool withWindowButtons, bool noExpandButton);
    ~KZToggleWidget() override;

    // Fixed height of the expanded panel; set by the creator.
    int expandedHeight = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildUi(bool noExpandButton);

    QVBoxLayout* mainLayout = nullptr;
    bool withWindowButtons = false;
    QLabel* titleImageLabel = nullptr;
    QString titlePixmap;
    QWidget* content = nullptr;
    KZToolButton* expandButton = nullptr;
};
