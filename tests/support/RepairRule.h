#pragma once

#include <QByteArray>
#include <QString>

// The rule that protects the user's recordings, checked on a file's bytes
// before and after a repair, whatever the repair's own walk made of them:
// either the file is unchanged, or
// - its RIFF size matches its length (a second repair finds it complete) and
//   it is not shorter than it was;
// - of its head only the fields a repair patches differ;
// - every byte up to the index is as it was (a pad byte may become 0);
// - the index lists the chunks of the movi list one after the other, from its
//   start to the index (where only the cut start of a chunk, too short to be
//   indexed, may follow the last), so no recorded chunk lies there unindexed;
// - what the index and its JUNK chunk were written over held nothing
//   recorded: no stream chunk, complete or cut short, nor its cut header.
// Returns an empty text when the rule holds, else what broke it.
QString repairRuleViolation(const QByteArray& before, const QByteArray& after);
