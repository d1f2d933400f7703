#include "ui/KZWindowWidget.h"

#include "library/SupportedModels.h"
#include "process/AppGlobals.h"
#include "process/KZUIManager.h"
#include "process/LanguageOption.h"
#include "ui/KZMessageBox.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/MainWindow.h"
#include "ui/RestartList.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>

KZWindowWidget* windowWidget = nullptr;

namespace {

constexpr int kGroupWidth = 130;
constexpr int kButtonSize = 26;
constexpr const char* kVersion = "1.0.4";

const Qt::WindowFlags kBoxFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;

KZToolButton* makeButton(QWidget* group, const char* tooltipKey, const char* icon)
{
    auto button = new KZToolButton(group);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setFixedHeight(kButtonSize);
    button->setFixedWidth(kButtonSize);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setToolTip(QObject::tr(tooltipKey));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    return button;
}

} // namespace

KZWindowWidget::KZWindowWidget(QWidget* parent) : QWidget(parent)
{
    windowWidget = this;
    maximizeButton = nullptr;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(kGroupWidth, kButtonSize);

    auto layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignRight);

    KZToolButton* languageButton =
        makeButton(this, "KZSTRING_LANGUAGE", ":/icons/icon_language.png");
    languageMenu = std::make_unique<QMenu>();
    languageButton->setMenu(languageMenu.get());
    languageButton->setPopupMode(QToolButton::InstantPopup);
    englishAction = new QAction(QObject::tr("KZ_STRING_ENGLISH"), this);
    englishAction->setCheckable(true);
    russianAction = new QAction(QObject::tr("KZ_STRING_RUSSIAN"), this);
    russianAction->setCheckable(true);
    autoLanguageAction = new QAction(QObject::tr("KZ_STRING_AUTO_LANGUAGE"), this);
    autoLanguageAction->setCheckable(true);
    // Each entry selects its own language.
    connect(englishAction, SIGNAL(triggered()), this, SLOT(onLanguageEN()));
    connect(russianAction, SIGNAL(triggered()), this, SLOT(onLanguageRU()));
    connect(autoLanguageAction, SIGNAL(triggered()), this, SLOT(onLanguageAuto()));
    languageMenu->addAction(autoLanguageAction);
    languageMenu->addAction(russianAction);
    languageMenu->addAction(englishAction);
    layout->addWidget(languageButton);
    updateLanguageMenu();

    KZToolButton* infoButton = makeButton(this, "KZSTRING_ABOUT", ":/icons/icon_info.png");
    connect(infoButton, SIGNAL(clicked()), this, SLOT(onShowInfo()));
    layout->addWidget(infoButton);

    KZToolButton* minimizeButton =
        makeButton(this, "KZSTRING_MINIMIZE", ":/icons/icon_minimize.png");
    connect(minimizeButton, SIGNAL(clicked()), this, SLOT(onMinimizeApplication()));
    layout->addWidget(minimizeButton);

    maximizeButton = makeButton(this, "KZSTRING_MAXIMIZE", ":/icons/icon_maximize.png");
    connect(maximizeButton, SIGNAL(clicked()), this, SLOT(onMaximizeApplication()));
    layout->addWidget(maximizeButton);

    KZToolButton* closeButton = makeButton(this, "KZSTRING_QUIT", ":/icons/icon_close.png");
    connect(closeButton, SIGNAL(clicked()), this, SLOT(onCloseApplication()));
    layout->addWidget(closeButton);
}

KZWindowWidget::~KZWindowWidget()
{
    if (windowWidget == this)
        windowWidget = nullptr;
}

void KZWindowWidget::updateMaximizeButton(bool maximized)
{
    if (!maximizeButton)
        return;
    if (maximized) {
        maximizeButton->setIcon(QIcon(QStringLiteral(":/icons/icon_normal.png")));
        maximizeButton->setToolTip(QObject::tr("KZSTRING_RESTORE_WINDOW"));
    } else {
        maximizeButton->setIcon(QIcon(QStringLiteral(":/icons/icon_maximize.png")));
        maximizeButton->setToolTip(QObject::tr("KZSTRING_MAXIMIZE"));
    }
}

void KZWindowWidget::refreshMaximizeButton()
{
    updateMaximizeButton(mainWindow->isMaximized());
}

void KZWindowWidget::updateLanguageMenu()
{
    englishAction->setChecked(languageOption == kLanguageEnglish);
    englishAction->setEnabled(languageOption != kLanguageEnglish);
    russianAction->setChecked(languageOption == kLanguageRussian);
    russianAction->setEnabled(languageOption != kLanguageRussian);
    if (languageOption == kLanguageAutomatic) {
        // No space before the bracket: "Auto(English)".
        const QString detected = currentLanguage == kLanguageRussian
                                     ? QObject::tr("KZ_STRING_RUSSIAN")
                                     : QObject::tr("KZ_STRING_ENGLISH");
        autoLanguageAction->setText(QObject::tr("KZ_STRING_AUTO_LANGUAGE") + QLatin1Char('(')
                                    + detected + QLatin1Char(')'));
    }
    autoLanguageAction->setChecked(languageOption == kLanguageAutomatic);
    autoLanguageAction->setEnabled(languageOption != kLanguageAutomatic);
}

void KZWindowWidget::setLanguage(int option)
{
    const int effective = option == kLanguageAutomatic ? detectSystemLanguage() : option;
    const bool restart = effective != currentLanguage;
    if (restart) {
        KZMessageBox box(QMessageBox::Question, QString(),
                         QObject::tr("KZSTRING_LANGUAGE_REQUIRE_RESTART"),
                         QMessageBox::Ok | QMessageBox::Cancel, this, kBoxFlags);
        box.setButtonText(QMessageBox::Ok, QObject::tr("KZSTRING_OK"));
        box.setButtonText(QMessageBox::Cancel, QObject::tr("KZSTRING_CANCEL"));
        if (box.exec() != QMessageBox::Ok) {
            // Also takes back the check that the chosen entry gave itself.
            updateLanguageMenu();
            return;
        }
    }

    if (!storeLanguageOption(option)) {
        // A restart now would come back in the old language as if the choice
        // had been taken; nothing changes, and the user learns why.
        KZMessageBox box(QMessageBox::Warning, QString(),
                         QObject::tr("KZSTRING_LANGUAGE_NOT_STORED"), QMessageBox::Ok, this,
                         kBoxFlags);
        box.setButtonText(QMessageBox::Ok, QObject::tr("KZSTRING_OK"));
        box.exec();
        updateLanguageMenu();
        return;
    }
    languageOption = option;

    if (restart) {
        removeMphOption();
        // The texts are not retranslated at run time: the new language comes
        // with the new process, which lists what this one lists: the list as
        // it stands is carried over, unless a loading is building it right
        // now (the model has no lock). The window's close handling stops what
        // runs and stores what a close stores (the volume, the geometry, the
        // window state) for the new process to read; it also empties the
        // list, so the list is carried first.
        if (!KZVideoFileListLoader::isLoading())
            RestartList::store();
        if (mainWindow)
            mainWindow->close();
        KZUIManager::restart();
    } else {
        updateLanguageMenu();
    }
}

void KZWindowWidget::onLanguageRU()
{
    setLanguage(kLanguageRussian);
}

void KZWindowWidget::onLanguageEN()
{
    setLanguage(kLanguageEnglish);
}

void KZWindowWidget::onLanguageAuto()
{
    setLanguage(kLanguageAutomatic);
}

void KZWindowWidget::onMinimizeApplication()
{
    mainWindow->showMinimized();
}

void KZWindowWidget::onMaximizeApplication()
{
    if (mainWindow->isMaximized()) {
        // restoreGeometry() leaves the maximized state for the stored one.
        if (!savedWindowGeometry.isEmpty())
            mainWindow->restoreGeometry(savedWindowGeometry);
    } else {
        savedWindowGeometry = mainWindow->saveGeometry();
        mainWindow->showMaximized();
    }
    updateMaximizeButton(mainWindow->isMaximized());
}

void KZWindowWidget::onCloseApplication()
{
    // Closing runs the main window's close handling, which saves the settings.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

QString KZWindowWidget::infoText()
{
    // The model lines after the first start with two tabs; the Russian label is
    // wider, the English one narrower.
    QString models = supportedModelsText;
    if (currentLanguage == kLanguageRussian)
        models.replace(QStringLiteral("\t\t"), QStringLiteral("\t\t\t"));
    else if (currentLanguage == kLanguageEnglish)
        models.replace(QStringLiteral("\t\t"), QStringLiteral("\t"));
    return QObject::tr("KZSTRING_VERSION") + QLatin1Char(':') + QLatin1String(kVersion)
           + QLatin1Char(' ') + QObject::tr("KZSTRING_MODEL") + models;
}

void KZWindowWidget::onShowInfo()
{
    KZMessageBox box(QMessageBox::Information, QString(), infoText(), QMessageBox::Ok, this,
                     kBoxFlags);
    box.setButtonText(QMessageBox::Ok, QObject::tr("KZSTRING_OK"));
    box.exec();
}
