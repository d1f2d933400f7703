#pragma once

#include <QSettings>
#include <memory>

// The program's settings store. On Windows it is the registry key
// HKEY_CURRENT_USER\SOFTWARE\JX_DA_Rodavi; here it is the native settings file
// named after the same key under the user's configuration directory
// ($XDG_CONFIG_HOME/JX_DA_Rodavi.conf). Callers open it, use it and drop it;
// dropping it commits the changes.
class PlatformSettings
{
public:
    static constexpr const char* kKeyName = "JX_DA_Rodavi";

    static std::unique_ptr<QSettings> open();

    // Writes the changes made through settings now, so that the file only
    // ever holds whole settings: Qt's writer takes a short write (a full disk,
    // a file-size limit) for a whole one and would leave the file cut off, so
    // the file is read back, and when it does not hold what was written the
    // previous one is put back. False, with what failed in *error, when the
    // changes are not in the file.
    static bool commit(QSettings& settings, QString* error = nullptr);
};
