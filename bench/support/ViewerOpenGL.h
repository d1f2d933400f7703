#pragma once

#include <QProcessEnvironment>
#include <QString>

// The OpenGL integration that the viewer's start (app/main) chooses on this
// machine, for a program that is to be started the same way: where the system
// describes no display adapter Qt gets none and loads no OpenGL driver; on an
// old graphics chip Mesa draws in software.
class ViewerOpenGL
{
public:
    // env with that choice made; a setting of the user's own is kept, as the
    // viewer keeps it. (On Linux the application attributes of the choice change
    // nothing for a window that draws no OpenGL; the environment does.)
    static QProcessEnvironment environment(QProcessEnvironment env);
    // The integration env gives Qt's xcb platform: "none", or "Qt's default".
    static QString integration(const QProcessEnvironment& env);
};
