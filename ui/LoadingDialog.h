#pragma once

#include <QProgressDialog>

class QEvent;
class QString;

// The progress dialog of a list loading: frameless, window-modal over the main
// window, "KZSTRING_LOADING_FILES" above the bar and a translated cancel button
// centred below it. Its sequence: the main window makes it when the loading
// starts, present() shows it, the worker's reports set its value, and the main
// window deletes it when the loading has ended (after any error box of
// showListError). No meta-object of its own: the stylesheet sees a QProgressDialog.
class LoadingDialog : public QProgressDialog
{
public:
    explicit LoadingDialog(QWidget* parent);

    // Shows the dialog with room for the cancel button below the bar, in front.
    void present();

protected:
    // A key held since before the dialog came up (the Enter that chose the
    // folder, repeating; an Escape) must not cancel: auto-repeated keys are
    // swallowed before the dialog's shortcuts see them, and the button is no
    // default one, so Enter never presses it. A click, Space on the focused
    // button or a fresh Escape still cancels.
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // The warning box of a list error (KZVideoFileList::ERROR_*), naming the
    // file when there is one; returns once the user has closed it.
    static void showListError(QWidget* parent, int error, const QString& file);
};
