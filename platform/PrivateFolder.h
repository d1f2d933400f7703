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
};
