#pragma once

class QObject;
class QWidget;

// The Space key of the main window: it plays or pauses whenever that window is
// the active one and no text field has the keyboard focus, whichever of its
// widgets has the focus. A check box, button or slider that has the focus (a
// row's box after a click, the box the focus falls back to when a dialog
// closes) never gets the Space, so the key ticks nothing. In a dialog, a menu
// or another window, the Space stays theirs. GUI thread only.
class PlayPauseKey
{
public:
    // Called by the main window's application-wide filter for each press of
    // Space, with the object the press is for. True when the press played or
    // paused and is consumed.
    static bool take(QWidget* window, QObject* watched);

    // Whether a press of Space for watched is the main window's.
    static bool isForWindow(const QWidget* window, const QObject* watched);
    // Whether the widget types text, so that Space is a character for it.
    static bool takesText(const QWidget* widget);
};
