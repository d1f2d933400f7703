/*
 * Builds the viewer's main window in a benchmark process as its start-up does, with settings in a
 * temporary folder and an argument list naming an empty list file. The constructor runs before the
 * QApplication, which takes argc() and argv(); open then shows the window and waits for its first
 * loading to end.
 */
#include "ViewerWindow.h"

#include "app/Startup.h"
#include "library/KZVideoFileList.h"
#include "media/RegisterRenderers.h"
#include "process/AppGlobals.h"
#include "process/LanguageOption.h"
#include "ui/KZFrameLess.h"
#include "ui/KZVideoFileListLoader.h"
#include "ui/MainWindow.h"

#include "EventWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

#include <unistd.h>

ViewerWindow::ViewerWindow(const char* program) : m_program(program)
{
    // Set before the QApplication exists, so that the settings land in the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    const QString list = m_dir.filePath(QStringLiteral("empty.txt"));
    QFile empty(list);
    empty.open(QIODevice::WriteOnly);
    m_list = QFile::encodeName(list);
    // These pointers point into m_program and m_list, which must live as long as the QApplication
    // uses them; the trailing null ends the list.
    m_argv = {m_program.data(), m_list.data(), nullptr};
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::runUnderX(int argc, char** argv, const char* screen)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    std::vector<char*> again{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                             const_cast<char*>("-s"), const_cast<char*>(screen)};
    for (int i = 0; i < argc; ++i)
        again.push_back(argv[i]);
    again.push_back(nullptr);
    // execvp only returns when it fails.
    execvp(again[0], again.data());
    std::fprintf(stderr, "no display and no xvfb-run: run under an X server (%s)\n", screen);
}

MainWindow* ViewerWindow::open(bool openGL, int waitMs)
{
    currentLanguage = kLanguageEnglish;
    installTranslations(kLanguageEnglish);
    QApplication::setPalette(viewerPalette());
    qApp->setStyleSheet(loadStyleSheet());
    media::registerRenderers();
    compatibleGraphicsMode = !openGL;
    int ended = 0;
    // The connection belongs to counting, so it ends when open returns and the lambda cannot touch
    // ended afterwards.
    QObject counting;
    QObject::connect(KZVideoFileList::instance(), &KZVideoFileList::listUpdateEnd, &counting,
                     [&ended] { ++ended; });
    mainWindow = new MainWindow(nullptr);
    qApp->installEventFilter(mainWindow);
    m_frameLess = std::make_unique<KZFrameLess>(mainWindow);
    mainWindow->setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    mainWindow->show();
    // The end of the loading is handled once the loader has said so.
    return EventWait::until([&] { return ended > 0 && !KZVideoFileListLoader::isLoading(); },
                            waitMs)
               ? mainWindow
               : nullptr;
}
