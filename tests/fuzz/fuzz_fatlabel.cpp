// The FAT label reader on arbitrary device contents: it must answer (a label or
// nothing) without reading out of bounds, whatever the boot sector claims.
#include "platform/FatVolumeLabel.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    const QString label = FatVolumeLabel::read(buffer);
    if (label.size() > 11)
        __builtin_trap();  // a label is one 11-byte field at most
    return 0;
}
