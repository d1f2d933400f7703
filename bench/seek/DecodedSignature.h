#pragma once

#include "DirectSeek.h"

#include <QImage>

// What a seek's picture should look like on the screen: a direct seek shows
// its decoded picture here, which keeps the picture's PictureSignature.
class DecodedSignature : public DirectPicture
{
public:
    DecodedSignature() = default;
    ~DecodedSignature() override;
    DecodedSignature(const DecodedSignature&) = delete;
    DecodedSignature& operator=(const DecodedSignature&) = delete;

    bool showFrame(const AVFrame* frame) override;
    QImage signature() const { return m_signature; }

private:
    SwsContext* m_sws = nullptr;
    QImage m_signature;
};
