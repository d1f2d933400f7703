#include "ui/PlayPauseKey.h"

#include "player/KZPlayer.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

bool PlayPauseKey::take(QWidget* window, QObject* watched)
{
    if (!isForWindow(window, watched))
        return false;
    KZPlayer::instance()->onPlayOrPause();
    return true;
}

bool PlayPauseKey::isForWindow(const QWidget* window, const QObject* watched)
{
    if (!window || !watched || !watched->isWidgetType()
        || QApplication::activeWindow() != window)
        return false;
    // A press goes to the focus widget, else to the window; the filter sees it
    // again for each parent it is passed on to, and for the window's own
    // QWindow before that. Only its first receiver counts, once.
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* receiver = focus ? focus : window;
    if (watched != receiver || receiver->window() != window)
        return false;
    return !takesText(receiver);
}

bool PlayPauseKey::takesText(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (auto edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->isReadOnly();
    if (auto box = qobject_cast<const QComboBox*>(widget))
        return box->isEditable();
    return false;
}
