#include "app/FirstPaintTrace.h"
#include "app/Startup.h"
#include "app/TerminationHandler.h"
#include "media/OpenGLWidgetRenderer.h"
#include "media/RegisterRenderers.h"
#include "platform/DisplayAdapters.h"
#include "process/AppGlobals.h"
#include "process/Application.h"
#include "ui/KZFrameLess.h"
#include "ui/MainWindow.h"

#include <QLocale>

#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    TerminationHandler::installSignalHandlers();

    // The OpenGL flavour must be chosen before the application object exists.
    // Old chips get software OpenGL (Mesa's rasteriser here); everything else the
    // system's hardware OpenGL, which on Linux is desktop OpenGL rather than ES.
    const QStringList adapters = DisplayAdapters::current().descriptions();
    const bool oldChip = isCompatibleGraphicsChip(adapters);
    if (oldChip || DisplayAdapters::current().isWindowsXP()) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    }
    // Without a display adapter nothing in the window uses OpenGL: Qt then
    // loads no OpenGL driver (some 90 MB resident with Mesa's llvmpipe). A
    // setting of the user's own is kept.
    if (!oldChip && isWithoutGraphicsAdapter(adapters)
        && qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    Application app(argc, argv);
    // Loading the OpenGL driver is the dearest part of the start: it runs beside
    // the set-up, up to the building of the window, whose player needs its answer. (Asking Qt
    // whether threads may use OpenGL would load the driver here first; the probe
    // only creates a context, which any thread may, Xlib being made thread-safe
    // by Qt.)
    std::thread openGLProbe;
    if (!compatibleGraphicsMode)
        openGLProbe = std::thread([] { media::OpenGLWidgetRenderer::canCreateContext(); });
    const auto joinOpenGLProbe = [&openGLProbe] {
        if (openGLProbe.joinable())
            openGLProbe.join();
    };
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    installTranslations(loadLanguageOption());
    // The second start's notices too are in the viewer's colours.
    QApplication::setPalette(viewerPalette());

    const bool uninstall = argc >= 2 && QCoreApplication::arguments().value(1) == QLatin1String("uninstall");
    if (!app.isFirstInstance()) {
        joinOpenGLProbe();
        handleOtherInstance(uninstall);
        return -42;
    }
    if (uninstall) {
        joinOpenGLProbe();
        return 0;
    }

    media::registerRenderers();
    app.setStyleSheet(loadStyleSheet());
    // The player is the first thing the window builds, and its renderer needs
    // the probe's answer: on a software rasterizer it takes the widget renderer,
    // as on an old chip; the OpenGL one wherever the implementation is hardware.
    joinOpenGLProbe();
    if (!compatibleGraphicsMode)
        isSoftwareOpenGL(media::OpenGLWidgetRenderer::contextRenderer());
    mainWindow = new MainWindow(nullptr);
    TerminationHandler termination;
    app.installEventFilter(mainWindow);
    KZFrameLess frameLess(mainWindow);
    mainWindow->setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    FirstPaintTrace::watch(mainWindow);
    // With the trace, which renderer shows the picture: the choice depends on the machine.
    if (!qEnvironmentVariableIsEmpty("KZ_TRACE_FIRST_PAINT")) {
        const bool openGL = mainWindow->findChild<media::OpenGLWidgetRenderer*>() != nullptr;
        std::fprintf(stderr, "video renderer: %s\n", openGL ? "OpenGL" : "widget");
    }
    mainWindow->show();
    return app.exec();
}
