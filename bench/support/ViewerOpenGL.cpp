/*
 * Applies the viewer's OpenGL choice to a process environment and names the xcb integration that
 * the environment leaves.
 */
#include "ViewerOpenGL.h"

#include "app/Startup.h"
#include "platform/DisplayAdapters.h"

QProcessEnvironment ViewerOpenGL::environment(QProcessEnvironment env)
{
    const QStringList adapters = DisplayAdapters::current().descriptions();
    const bool oldChip = isCompatibleGraphicsChip(adapters);
    // Windows XP also gets software drawing.
    if (oldChip || DisplayAdapters::current().isWindowsXP())
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    // none is set only where no adapter is described, the chip is not an old one, and no
    // integration is set already.
    if (!oldChip && isWithoutGraphicsAdapter(adapters)
        && env.value(QStringLiteral("QT_XCB_GL_INTEGRATION")).isEmpty())
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    return env;
}

QString ViewerOpenGL::integration(const QProcessEnvironment& env)
{
    const QString integration = env.value(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    return integration.isEmpty() ? QStringLiteral("Qt's default") : integration;
}
