#pragma once

#include <QString>
#include <QWidget>

class KZToolButton;
class QLabel;
class QVBoxLayout;

// A panel with a 26-pixel title bar (an expand/collapse switch, a title image
// and, optionally, the window buttons) above a content widget, which it takes
// over as a Qt child. Collapsed, only the title bar shows. GUI thread only.
class KZToggleWidget : public QWidget
{
    Q_OBJECT

public:
    KZToggleWidget(QWidget* parent, QString titlePixmap, QWidget* content,
                   bool withWindowButtons, bool noExpandButton);
    ~KZToggleWidget() override;

    // Fixed height of the expanded panel; set by the creator.
    int expandedHeight = 0;

signals:
    // At the end of every switch: true when the panel was expanded.
    void toggled(bool on);

public slots:
    // Shows or hides the content and sets the panel's height to match.
    void onExpandCollapse();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TestChrome;

    void buildUi(bool noExpandButton);

    QVBoxLayout* mainLayout = nullptr;
    bool withWindowButtons = false;
    QLabel* titleImageLabel = nullptr;
    QString titlePixmap;
    QWidget* content = nullptr;
    KZToolButton* expandButton = nullptr;
};
