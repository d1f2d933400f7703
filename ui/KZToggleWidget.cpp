/*
 * Builds a collapsible panel: a fixed-height title bar with an optional expand/collapse switch, a
 * title image and optional window buttons, stacked above one content widget. The constructor takes
 * the content over and builds the layout once. A release of the switch calls onExpandCollapse,
 * which hides or shows the content, fixes the panel's height to the title bar or to
 * expandedHeight, and emits toggled.
 */
#include "ui/KZToggleWidget.h"

#include "ui/KZToolButton.h"
#include "ui/KZWindowWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

// Also the collapsed panel's height: onExpandCollapse fixes the panel to just this when the
// content is hidden.
constexpr int kTitleBarHeight = 26;
constexpr int kSwitchWidth = 34;
constexpr const char* kSwitchOnIcon = ":/icons/switch_on.png";
constexpr const char* kSwitchOffIcon = ":/icons/switch_off.png";
// The switch's tooltips are fixed texts, not translated.
constexpr const char* kHideTip = "非表示";
constexpr const char* kShowTip = "表示";

} // namespace

// The content is reparented before buildUi, which creates an empty placeholder only when content
// is still null.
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
    titleBar->setFixedHeight(kTitleBarHeight);
    titleBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    mainLayout->addWidget(titleBar);
    auto titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setSpacing(0);
    titleLayout->setContentsMargins(0, 0, 0, 0);

    // Without a switch, an 8-pixel spacer keeps the title image off the left edge, and the panel
    // can never collapse.
    if (noExpandButton) {
        expandButton = nullptr;
        titleLayout->addSpacerItem(
            new QSpacerItem(8, kTitleBarHeight, QSizePolicy::Fixed, QSizePolicy::Fixed));
    } else {
        expandButton = new KZToolButton(titleBar);
        expandButton->setObjectName(QStringLiteral("expandButton"));
        expandButton->setFixedHeight(kTitleBarHeight);
        expandButton->setFixedWidth(kTitleBarHeight);
        expandButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        expandButton->setFixedWidth(kSwitchWidth);
        // The panel starts expanded, so the switch starts with the on icon and the hide tooltip,
        // matching the first branch a press takes in onExpandCollapse.
        expandButton->setIcon(QIcon(QString::fromLatin1(kSwitchOnIcon)));
        expandButton->setIconSize(QSize(24, 34));
        expandButton->setToolTip(QString::fromUtf8(kHideTip));
        titleLayout->addWidget(expandButton);
    }

    titleImageLabel = new QLabel(titleBar);
    titleImageLabel->setFixedHeight(kTitleBarHeight);
    titleImageLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!titlePixmap.isEmpty())
        titleImageLabel->setPixmap(QPixmap(titlePixmap));
    titleLayout->addWidget(titleImageLabel);

    if (expandButton)
        connect(expandButton, SIGNAL(released()), this, SLOT(onExpandCollapse()));

    if (withWindowButtons)
        titleLayout->addWidget(new KZWindowWidget(titleBar));

    if (!content)
        content = new QWidget(this);
    mainLayout->addWidget(content);
    setLayout(mainLayout);
}

void KZToggleWidget::onExpandCollapse()
{
    // Without its switch the panel stays expanded.
    if (!expandButton)
        return;
    // The content's hidden state is the only record of expanded or collapsed; no separate flag is
    // kept.
    if (content->isHidden()) {
        expandButton->setIcon(QIcon(QString::fromLatin1(kSwitchOnIcon)));
        expandButton->setToolTip(QString::fromUtf8(kHideTip));
        content->show();
        // With expandedHeight left at 0 the panel would be fixed to zero height here, so the
        // creator sets it before the first expand.
        setFixedHeight(expandedHeight);
        emit toggled(true);
    } else {
        expandButton->setIcon(QIcon(QString::fromLatin1(kSwitchOffIcon)));
        expandButton->setToolTip(QString::fromUtf8(kShowTip));
        content->hide();
        setFixedHeight(kTitleBarHeight);
        emit toggled(false);
    }
}

void KZToggleWidget::paintEvent(QPaintEvent*)
{
    // Lets the stylesheet's background apply to this plain widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
