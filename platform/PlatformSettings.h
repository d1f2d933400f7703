#pragma once

#include <QSettings>
#include <memory>

// The program's settings store. On Windows it is the registry key
// HKEY_CURRENT_USER\SOFTWARE\JX_DA_Rodavi; here it is the native settings file
// named after the same key under the user's configuration directory
// ($XDG_CONFIG_HOME/JX_DA_Rodavi.conf). Callers open it, use it and drop it.
class PlatformSettings
{
public:
    static constexpr const char* kKeyName = "JX_DA_Rodavi";

    static std::unique_ptr<QSettings> open();
};
