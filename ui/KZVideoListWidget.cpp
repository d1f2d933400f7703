#include "ui/KZVideoListWidget.h"

#include "app/AppGlobals.h"
#include "library/KZVideoFileList.h"
#include "library/KZVideoItem.h"
#include "ui/KZMessageBox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

QString listTitlePixmap()
{
    if (currentLanguage == kLanguageEnglish)
        return QStringLiteral(":/icons/title_list_en.png");
    if (currentLanguage == kLanguageRussian)
        return QStringLiteral(":/icons/title_list_ru.png");
    return QStringLiteral(":/icons/title_list.png");
}

} // namespace

KZVideoListWidget::KZVideoListWidget(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setAlignment(Qt::AlignTop);

    titleLabel = new QLabel(this);
    titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleLabel->setFixedHeight(26);
    titleLabel->setPixmap(QPixmap(listTitlePixmap()));
    mainLayout->addWidget(titleLabel);

    openFileAction = new QAction(QObject::tr("KZSTRING_OPEN_FILE"), this);
    openFolderAction = new QAction(QObject::tr("KZSTRING_OPEN_FOLDER"), this);

    // The first use of the list creates it; the normal recordings are shown first.
    KZVideoFileList* list = KZVideoFileList::instance();
    if (!groupTypeIds.isEmpty())
        list->setShownGroupByType(groupTypeIds.first());
}

KZVideoListWidget::~KZVideoListWidget() = default;

// TODO: the table of the shown group and the choice of the selected row.
void KZVideoListWidget::refreshList(int, KZVideoItem*)
{
}

void KZVideoListWidget::showOpenFailure(KZVideoItem* item)
{
    QString text = QObject::tr("KZSTRING_FAIL_TO_OPEN");
    if (item)
        text += QStringLiteral("\n(") + QDir::toNativeSeparators(item->filePath)
                + QLatin1Char(')');
    auto box = new KZMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::NoButton,
                                this, Qt::Dialog);
    box->addButton(QObject::tr("KZSTRING_OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// TODO: switch the shown group by the pressed tab.
void KZVideoListWidget::onSelectType()
{
}

void KZVideoListWidget::onUserStop()
{
    KZVideoFileList* list = KZVideoFileList::instance();
    list->setCurrentGroup(nullptr);
    list->setCurrentItem(nullptr);
}

// TODO: show the recording's group, select its row and paint it as playing.
void KZVideoListWidget::onPlayItemFound(KZVideoGroup* group, KZVideoItem* item, int)
{
    tryToPlay(group, item);
}

// TODO: remove the checked recordings of every group, itemDeleted before each.
void KZVideoListWidget::onDeleteList()
{
}

// TODO: play the selected row of the table.
void KZVideoListWidget::onTryToPlaySelected()
{
}

void KZVideoListWidget::tryToPlay(KZVideoGroup* group, KZVideoItem* item)
{
    if (!item)
        return;
    QFile file(item->filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        showOpenFailure(item);
        return;
    }
    file.close();
    KZVideoFileList* list = KZVideoFileList::instance();
    list->setCurrentGroup(group);
    list->setCurrentItem(item);
    emit listSelected(item);
}

void KZVideoListWidget::paintEvent(QPaintEvent*)
{
    // Lets the stylesheet's background apply to this plain widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
