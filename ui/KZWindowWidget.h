#pragma once

#include <QWidget>

#include <memory>

class KZToolButton;
class QAction;
class QMenu;

// The window buttons of the frameless main window, at the right end of the map
// panel's title bar: language, information, minimise, maximise or restore, exit.
// It also owns the language switch with its restart question and the
// information box. There is one group in the process. GUI thread only.
class KZWindowWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KZWindowWidget(QWidget* parent = nullptr);
    ~KZWindowWidget() override;

    // The maximise button's icon and tooltip: "Restore" when maximized, else
    // "Maximize". Nothing before the button exists.
    void updateMaximizeButton(bool maximized);
    // updateMaximizeButton for the main window's present state.
    void refreshMaximizeButton();
    // Checks and enabled states of the three language entries from languageOption;
    // the entry in force is checked and cannot be chosen again.
    void updateLanguageMenu();
    // Stores the language option (1 Russian, 2 English, 99 automatic). When the
    // effective language would change, asks first and restarts on OK: the main
    // window closes (storing the volume and the geometry) and the new process
    // opens the list file or folder this one had opened. An option that cannot
    // be stored is reported and changes nothing.
    void setLanguage(int option);

    // The information box's text: the version and the supported models, their
    // lines indented for the label of the language in effect.
    static QString infoText();

public slots:
    void onMaximizeApplication();

private slots:
    void onCloseApplication();
    void onMinimizeApplication();
    void onShowInfo();
    void onLanguageRU();
    void onLanguageEN();
    void onLanguageAuto();

private:
    friend class TestChrome;

    KZToolButton* maximizeButton = nullptr;
    QAction* autoLanguageAction = nullptr;
    QAction* englishAction = nullptr;
    QAction* russianAction = nullptr;
    // The language button's menu; it has no Qt parent and lives as long as the group.
    std::unique_ptr<QMenu> languageMenu;
};

// The one window-button group, set by its constructor.
extern KZWindowWidget* windowWidget;
