#pragma once

#include <QString>

// The viewer's own folder for files that no other user may read, replace or
// point elsewhere (the frame captures): mode 0700, owned by this user, never a
// link. It lies in the user's runtime folder ($XDG_RUNTIME_DIR) when there is
// one, else in the temporary folder under a name that carries the user id.
// Where another user (or a link) holds that name, a new folder of a name no
// one can guess takes its place for the rest of the process.
class PrivateFolder
{
public:
    // The folder's path, made when missing and checked at every call; empty,
    // with the reason in *error, when no such folder can be had.
    static QString path(QString* error = nullptr);

    // Makes folder (its parents as needed) a private folder of this user as
    // path() makes its own, tightening a loose one of ours. False, with the
    // reason in *error, when it is held by a link, a file or another user.
    static bool claim(const QString& folder, QString* error = nullptr);
    // Whether folder is a real folder of this user that no one else may
    // enter, as it stands: nothing is changed.
    static bool isPrivate(const QString& folder);
};
