#pragma once

#include "platform/WindowSystem.h"
#include "process/LanguageOption.h"

#include <QByteArray>
#include <QPalette>
#include <QString>
#include <QStringList>

// Steps of the viewer's start-up, called by main() in this order.

// Display-adapter test: sets compatibleGraphicsMode when an adapter's
// description, without blanks and upper-cased, names one of graphicsChipNames.
bool isCompatibleGraphicsChip();
bool isCompatibleGraphicsChip(const QStringList& adapterDescriptions);
// The same case for a machine whose system describes no display adapter at
// all (no DRM device here): its OpenGL can only be a software rasterizer, so
// the viewer takes the widget renderer without loading an OpenGL driver to ask.
// Sets compatibleGraphicsMode for one.
bool isWithoutGraphicsAdapter(const QStringList& adapterDescriptions);
// The same case for an OpenGL implementation that draws on the CPU (Mesa's
// llvmpipe, softpipe or swrast), named by its GL_RENDERER text: there the
// OpenGL renderer shades every pixel on the CPU and Qt composes the window
// again, which costs about twice the widget renderer. Sets
// compatibleGraphicsMode for one; hardware (and no context) leaves it as it is.
bool isSoftwareOpenGL(const QByteArray& glRenderer);

// The second start: tells the user, then brings the running instance to the
// front or, with uninstall, asks its windows to close.
void handleOtherInstance(bool uninstall);
// True for a window titled "JX_DA_Rodavi" unless its process image is known
// and is not this program.
bool isOwnInstanceWindow(WindowSystem::WindowId window);
void activateOtherInstanceProc(WindowSystem::WindowId window);
void closeOtherInstanceProc(WindowSystem::WindowId window);

// The stylesheet text: the resource up to its first NUL byte, as Latin-1.
QString loadStyleSheet();
// The application palette in the stylesheet's colours, so that the dialogs Qt
// builds (file, print, message and progress dialogs) are as dark and as
// readable as the window they open over.
QPalette viewerPalette();

constexpr const char* kMainWindowTitle = "JX_DA_Rodavi";
