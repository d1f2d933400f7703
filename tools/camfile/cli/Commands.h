#pragma once

#include <QStringList>

// One subcommand of camfile: its arguments after the subcommand's name; returns
// the exit status. Each lives in its own <Name>Command.cpp.
int runAviCommand(const QStringList& arguments);
int runDatCommand(const QStringList& arguments);
int runMp4Command(const QStringList& arguments);
