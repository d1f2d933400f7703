#include "platform/PlatformSettings.h"

std::unique_ptr<QSettings> PlatformSettings::open()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(kKeyName));
}
