#include "ui/KZToggleWidget.h"

#include "ui/KZToolButton.h"
#include "ui/KZWindowWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

KZToggleWidget::KZToggleWidget(QWidget* parent, QString pixmap, QWidget* contentWidget,
                               bool windowButtons, bool noExpandButton)
    : QWidget(parent), withWindowButtons(windowButtons)
{
    setObjectName(QStringLiteral("toggleWidget"));
    if (contentWidget) {
        contentWidget->setParent(this);
        content = contentWidget;
    }
    titlePixmap = pixmap;
    buildUi(noExpandButton);
}

KZToggleWidget::~KZToggleWidget() = default;

void KZToggleWidget::buildUi(bool noExpandButton)
{
    mainLayout = new QVBoxLayout;
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    auto titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setFixedHeight(26);
    titleBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    mainLayout->addWidget(titleBar);
    auto titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setSpacing(0);
    titleLayout->setContentsMargins(0, 0, 0, 0);

    // TODO: the expand button; until it exists the panel stays expanded.
    Q_UNUSED(noExpandButton);
    titleLayout->addSpacerItem(new QSpacerItem(8, 26, QSizePolicy::Fixed, QSizePolicy::Fixed));

    titleImageLabel = new QLabel(titleBar);
    titleImageLabel->setFixedHeight(26);
    titleImageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!titlePixmap.isEmpty())
        titleImageLabel->setPixmap(QPixmap(titlePixmap));
    titleLayout->addWidget(titleImageLabel);

    if (withWindowButtons)
        titleLayout->addWidget(new KZWindowWidget(titleBar));

    if (!content)
        content = new QWidget(this);
    mainLayout->addWidget(content);
    setLayout(mainLayout);
}

void KZToggleWidget::paintEvent(QPaintEvent*)
{
    // Lets the stylesheet's background apply to this plain widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
