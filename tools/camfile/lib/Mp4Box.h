#pragma once

#include <QByteArray>
#include <QList>

// One box of an MP4 or MOV tree as the writer builds it: a leaf with raw payload
// bytes or a container of child boxes. Sizes are computed when serialised.
class Mp4Box
{
public:
    Mp4Box() = default;
    static Mp4Box leaf(const QByteArray& type, const QByteArray& payload);
    static Mp4Box container(const QByteArray& type, const QList<Mp4Box>& children = {});

    // Splits bytes into boxes; the types in containerTypes are split further.
    // Returns false when a size does not fit the bytes it lies in.
    static bool parseList(const QByteArray& bytes, const QList<QByteArray>& containerTypes,
                          QList<Mp4Box>* boxes);

    QByteArray serialized() const;
    int serializedSize() const;
    // Index of the first child of the type, -1 when there is none.
    int indexOf(const QByteArray& childType) const;

    QByteArray type;
    QByteArray payload;
    QList<Mp4Box> children;
    bool isContainer = false;
};

// Big-endian field writers for box payloads.
void appendBe16(QByteArray& bytes, quint16 value);
void appendBe32(QByteArray& bytes, quint32 value);
void putBe32(QByteArray& bytes, int offset, quint32 value);
quint32 be32At(const QByteArray& bytes, int offset);
