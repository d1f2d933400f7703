#include "ui/DeferredClose.h"

#include "process/Application.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {
// How soon a close that waits for a nested loop looks again.
constexpr int kRetryMs = 10;
// Nothing else is being delivered while the attempt's own timer event is.
constexpr int kOwnDeliveryOnly = 1;
} // namespace

DeferredClose::DeferredClose(QObject* parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DeferredClose::attempt);
}

void DeferredClose::request(QWidget* window, bool quit)
{
    m_window = window;
    m_quit = m_quit || quit;
    // From the event loop, never inside the caller: the caller may itself be
    // running inside a slot's nested loop.
    if (!m_retry.isActive())
        m_retry.start(0);
}

void DeferredClose::attempt()
{
    if (Application::deliveriesUnderWay() > kOwnDeliveryOnly) {
        dismissInnermost();
        m_retry.start(kRetryMs);
        return;
    }
    if (m_window)
        m_window->close();
    if (m_quit)
        QCoreApplication::quit();
    m_quit = false;
}

void DeferredClose::dismissInnermost()
{
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close() || QApplication::activePopupWidget() == popup)
            break;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}
