#pragma once

#include <QByteArray>
#include <QString>

// The bytes of a small accepted camera recording: AVI, 160 x 90 at 10 frames a
// second with sound, frameCount frames long; label is burned into its pictures.
// Empty when it cannot be built.
QByteArray smallRecording(const QString& label, int frameCount);
