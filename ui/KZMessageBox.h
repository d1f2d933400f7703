#pragma once

#include <QMessageBox>

// The viewer's modal message box: its main text is never narrower than 180 px.
class KZMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    static constexpr int kMinimumTextWidth = 180;

    KZMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                 QMessageBox::StandardButtons buttons, QWidget* parent, Qt::WindowFlags flags);

protected:
    void showEvent(QShowEvent* event) override;
};
