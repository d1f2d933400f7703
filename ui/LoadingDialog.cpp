#include "ui/LoadingDialog.h"

#include "library/KZVideoFileList.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The text of the list's error code; empty for a code without one.
QString listErrorText(int error)
{
    switch (error) {
    case KZVideoFileList::ERROR_DUPLICATED_FILE:
        return QObject::tr("KZSTRING_DUPLICATED_FILE");
    case KZVideoFileList::ERROR_NAMERROR_FILE:
        return QObject::tr("KZSTRING_NAMERROR_FILE");
    case KZVideoFileList::ERROR_COMPATIBILITY_FILE:
        return QObject::tr("KZSTRING_COMPATIBILITY_FILE");
    default:
        return QString();
    }
}

} // namespace

LoadingDialog::LoadingDialog(QWidget* parent) : QProgressDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setLabelText(QObject::tr("KZSTRING_LOADING_FILES"));
    setWindowModality(Qt::WindowModal);
    // A button of the dialog's own making, with the translated text.
    setCancelButton(nullptr);
    setCancelButtonText(QObject::tr("KZSTRING_CANCEL"));
    setMaximum(100);
    installEventFilter(this);
    if (auto button = findChild<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(this);
    }
}

bool LoadingDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease
         || type == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        // An accepted override keeps the repeat from the dialog's shortcuts
        // (its Escape cancels through one), so that it comes here as a key press.
        event->accept();
        return true;
    }
    return QProgressDialog::eventFilter(watched, event);
}

void LoadingDialog::present()
{
    show();
    // Room for the button below the bar, and the button centred.
    if (auto button = findChild<QPushButton*>()) {
        const int h = button->height();
        setFixedHeight(height() + h);
        if (auto bar = findChild<QProgressBar*>())
            bar->move(bar->x(), bar->y() - h / 2);
        button->move((width() - button->width()) / 2, button->y());
    }
    raise();
    activateWindow();
}

void LoadingDialog::showListError(QWidget* parent, int error, const QString& file)
{
    QString text = listErrorText(error);
    if (!file.isEmpty())
        text += QStringLiteral("\n(") + file + QLatin1Char(')');
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::NoButton, parent);
    box.addButton(QObject::tr("KZSTRING_OK"), QMessageBox::AcceptRole);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowMaximizeButtonHint);
    box.exec();
}
