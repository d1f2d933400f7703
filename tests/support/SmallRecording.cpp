/*
 * Sets writer options for a 160 x 90, 10 fps recording with 8000 Hz sound and returns
 * AviWriter::build's bytes.
 */
#include "SmallRecording.h"

#include "AviWriter.h"

QByteArray smallRecording(const QString& label, int frameCount)
{
    AviOptions avi;
    avi.width = 160;
    avi.height = 90;
    avi.fps = 10;
    avi.frameCount = frameCount;
    avi.keyInterval = 5;
    avi.sampleRate = 8000;
    avi.label = label;
    return AviWriter::build(avi, nullptr, nullptr);
}
