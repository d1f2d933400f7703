/*
 * Maps type codes 0 to 4 to a display key and a camera folder name through one table indexed by
 * the code, so the table's order must follow the enum. The display key is marked for translation
 * in the "QObject" context and translated when asked for. Any other code, such as TYPE_NONE or a
 * negative one, gives an empty string.
 */
#include "library/RecordingType.h"

#include <QObject>

const QStringList videoFileExtensions = {
    QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mov")};

namespace {

struct TypeEntry
{
    const char* displayKey;
    const char* folderName;
};

// Indexed by type code 0 to 4.
const TypeEntry typeTable[] = {
    {QT_TRANSLATE_NOOP("QObject", "KZSTRING_TYPE_NORMAL"), "DCIM"},
    {QT_TRANSLATE_NOOP("QObject", "KZSTRING_TYPE_EVENT"), "EVENT"},
    {QT_TRANSLATE_NOOP("QObject", "KZSTRING_TYPE_MANUAL"), ""},
    {QT_TRANSLATE_NOOP("QObject", "KZSTRING_TYPE_PARKING"), "P_NORMAL"},
    {QT_TRANSLATE_NOOP("QObject", "KZSTRING_TYPE_PARKING_EVENT"), "P_EVENT"},
};

// Checks the range before indexing, so an out-of-range code never reads past the table.
const TypeEntry* entryOf(int type)
{
    if (type < TYPE_NORMAL || type > TYPE_PARKING_EVENT)
        return nullptr;
    return &typeTable[type];
}

} // namespace

QString recordingTypeDisplayName(int type)
{
    const TypeEntry* entry = entryOf(type);
    return entry ? QObject::tr(entry->displayKey) : QString();
}

QString recordingTypeFolderName(int type)
{
    const TypeEntry* entry = entryOf(type);
    return entry ? QString::fromLatin1(entry->folderName) : QString();
}
