#pragma once

#include <QStringList>

// The "mp4" subcommand of camfile: writes one camera MP4 or MOV file.
// args are the arguments after the subcommand's name. Returns the exit code.
int runMp4Command(const QStringList& args);
