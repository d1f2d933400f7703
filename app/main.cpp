#include "app/AppGlobals.h"
#include "app/Application.h"
#include "app/Startup.h"
#include "media/RegisterRenderers.h"
#include "platform/DisplayAdapters.h"
#include "ui/MainWindow.h"

#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    // The OpenGL flavour must be chosen before the application object exists.
    const bool oldChip = isCompatibleGraphicsChip();
    if (oldChip || DisplayAdapters::current().isWindowsXP())
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    else
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);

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
    app.installEventFilter(mainWindow);
    mainWindow->setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    mainWindow->show();
    return app.exec();
}
