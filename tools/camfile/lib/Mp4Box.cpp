/*
 * Builds, parses and serialises MP4 box trees. leaf and container make nodes by hand, parseList
 * turns bytes into nodes, and serialized writes them back with sizes summed from the children at
 * that moment. The big-endian helpers below write and read the 32-bit size fields and payload
 * fields.
 */
#include "Mp4Box.h"

Mp4Box Mp4Box::leaf(const QByteArray& type, const QByteArray& payload)
{
    Mp4Box box;
    box.type = type;
    box.payload = payload;
    return box;
}

Mp4Box Mp4Box::container(const QByteArray& type, const QList<Mp4Box>& children)
{
    Mp4Box box;
    box.type = type;
    box.children = children;
    box.isContainer = true;
    return box;
}

bool Mp4Box::parseList(const QByteArray& bytes, const QList<QByteArray>& containerTypes,
                       QList<Mp4Box>* boxes)
{
    int pos = 0;
    while (pos < bytes.size()) {
        // Each box needs its 8-byte header (size and type) in the bytes left. On failure the boxes
        // parsed so far stay appended to *boxes.
        if (bytes.size() - pos < 8)
            return false;
        const quint32 size = be32At(bytes, pos);
        // The size counts the header, so the values 0 and 1 fail here, as does a box that runs
        // past the end of the bytes.
        if (size < 8 || size > quint32(bytes.size() - pos))
            return false;
        Mp4Box box;
        box.type = bytes.mid(pos + 4, 4);
        const QByteArray payload = bytes.mid(pos + 8, int(size) - 8);
        // A container's payload is parsed as its own list with the same type set, so nesting goes
        // to any depth.
        if (containerTypes.contains(box.type)) {
            box.isContainer = true;
            if (!parseList(payload, containerTypes, &box.children))
                return false;
        } else {
            box.payload = payload;
        }
        boxes->append(box);
        pos += int(size);
    }
    return true;
}

int Mp4Box::serializedSize() const
{
    // For example, a leaf with a 12-byte payload serialises to 20 bytes.
    if (!isContainer)
        return 8 + payload.size();
    int size = 8;
    for (const Mp4Box& child : children)
        size += child.serializedSize();
    return size;
}

QByteArray Mp4Box::serialized() const
{
    QByteArray bytes;
    bytes.reserve(serializedSize());
    appendBe32(bytes, quint32(serializedSize()));
    // The type is padded with spaces or cut to exactly four bytes, so the computed size stays
    // correct.
    bytes.append(type.leftJustified(4, ' ', true));
    if (isContainer) {
        for (const Mp4Box& child : children)
            bytes.append(child.serialized());
    } else {
        bytes.append(payload);
    }
    return bytes;
}

int Mp4Box::indexOf(const QByteArray& childType) const
{
    for (int i = 0; i < children.size(); ++i) {
        if (children.at(i).type == childType)
            return i;
    }
    return -1;
}

void appendBe16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value));
}

void appendBe32(QByteArray& bytes, quint32 value)
{
    appendBe16(bytes, quint16(value >> 16));
    appendBe16(bytes, quint16(value));
}

void putBe32(QByteArray& bytes, int offset, quint32 value)
{
    bytes[offset] = char(value >> 24);
    bytes[offset + 1] = char(value >> 16);
    bytes[offset + 2] = char(value >> 8);
    bytes[offset + 3] = char(value);
}

quint32 be32At(const QByteArray& bytes, int offset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + offset);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}
