#include "app/Startup.h"
#include "app/TerminationHandler.h"
#include "media/RegisterRenderers.h"
#include "platform/DisplayAdapters.h"
#include "process/AppGlobals.h"
#include "process/Application.h"
#include "ui/KZFrameLess.h"
#include "ui/MainWindow.h"

#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    TerminationHandler::installSignalHandlers();

    // The OpenGL flavour must be chosen before the application object exists.
    // Old chips get software OpenGL (Mesa's rasteriser here); everything else the
    // system's hardware OpenGL, which on Linux is desktop OpenGL rather than ES.
    const bool oldChip = isCompatibleGraphicsChip();
    if (oldChip || DisplayAdapters::current().isWindowsXP()) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    }

    Application app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    appTranslator = new QTranslator;
    appTranslator->load(translationFileName(loadLanguageOption()), QStringLiteral(":/language"));
    QCoreApplication::installTranslator(appTranslator);

    const bool uninstall = argc >= 2 && QCoreApplication::arguments().value(1) == QLatin1String("uninstall");
    if (!app.isFirstInstance()) {
        handleOtherInstance(uninstall);
        return -42;
    }
    if (uninstall)
        return 0;

    media::registerRenderers();
    app.setStyleSheet(loadStyleSheet());
    mainWindow = new MainWindow(nullptr);
    TerminationHandler termination;
    app.installEventFilter(mainWindow);
    KZFrameLess frameLess(mainWindow);
    mainWindow->setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    mainWindow->show();
    return app.exec();
}
