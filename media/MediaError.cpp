/*
 * Holds one error's own code, FFmpeg's number and text. string() appends FFmpeg's message for the
 * number after a colon, but only when the number is nonzero.
 */
#include "media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace media {

MediaError::MediaError(ErrorCode code, int ffmpegError, const QString& text)
    : m_code(code), m_ffmpegError(ffmpegError), m_text(text)
{
}

MediaError::MediaError(ErrorCode code, const QString& text) : m_code(code), m_text(text) {}

QString MediaError::string() const
{
    // 0 marks an error that is not FFmpeg's.
    if (m_ffmpegError == 0)
        return m_text;
    return m_text + QStringLiteral(": ") + ffmpegErrorText(m_ffmpegError);
}

QString MediaError::ffmpegErrorText(int ffmpegError)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ffmpegError, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

} // namespace media
