#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class KZFrameLess;
class MainWindow;

// The viewer's own main window in a benchmark's process, built and shown as
// main() builds it, for figures of what the user waits for in it.
class ViewerWindow
{
public:
    // Before the QApplication exists: settings in a private folder (so that no
    // saved geometry or language of the user's takes part) and an empty list
    // file. Build the QApplication with argc() and argv(): the program and that
    // list file, so that the window's start-up action opens the empty list
    // rather than looking for a camera card or offering the folder dialog.
    explicit ViewerWindow(const char* program);
    ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    // Without $DISPLAY: runs this program again under xvfb-run on a virtual
    // screen (an xvfb-run server argument such as "-screen 0 1280x1024x24"), so
    // that the window is drawn into an X server as the user's is; returns only
    // when that cannot be done. With a display: returns at once.
    static void runUnderX(int argc, char** argv, const char* screen);

    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }

    // Builds the window (English texts, the stylesheet and palette, the
    // renderers, the window as the application's event filter, the frameless
    // handler, the title) on the widget renderer or the OpenGL one, shows it
    // and waits up to waitMs for its start-up loading to end. Null when it
    // does not; the window is never deleted, as in the viewer.
    MainWindow* open(bool openGL, int waitMs = 20000);

private:
    QTemporaryDir m_dir;
    QByteArray m_program;
    QByteArray m_list;
    std::vector<char*> m_argv;
    int m_argc = 2;
    std::unique_ptr<KZFrameLess> m_frameLess;
};
