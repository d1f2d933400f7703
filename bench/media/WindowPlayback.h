#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What the user runs: a camera recording played in the viewer's main window at
// 1x and at 4x, timed from the program's start to its end at the recording's
// end, against ffplay (1x) and "ffmpeg -readrate 4" (4x) playing the same file
// from their start to their end, in turns so that they meet the same load.
//
// Our side is a child of this program that builds the viewer's main window as
// the viewer does (stylesheet, translator, renderers, the event filter and the
// frameless window, shown at its start-up size) with a folder holding the
// recording as its one argument, so that the window's start opens the folder
// and plays its first recording, as the viewer started on a folder does. At 4x
// the child clicks the speed slider's 4x end through the X server (xdotool)
// once the first picture is shown. It ends at the player's natural end. The
// parent counts the child's CPU time (user and system, all its threads) and the
// wall time from its start to its exit, as it counts ffplay's and ffmpeg's.
class WindowPlayback
{
public:
    // The child's side, when the parent started this program for a run.
    static bool isChild();
    static int runChild();

    // The parent's side: rounds of every recording (a label and its path, the
    // recording alone in its folder) on both renderers (OpenGL where a context
    // can be made) and the yardsticks; prints each round and the ratio lines.
    static void measure(const QList<QPair<QString, QString>>& recordings, int rounds);
};
