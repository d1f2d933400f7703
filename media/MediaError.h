#pragma once

#include <QMetaType>
#include <QString>

namespace media {

// One error of the media framework: our code, FFmpeg's code (0 when the error
// is not FFmpeg's) and a short text for the log.
class MediaError
{
public:
    enum ErrorCode {
        NoError,
        OpenError, // the file cannot be opened or is not a media file
        FormatError, // no stream we can play
        CodecError, // a decoder cannot be opened
        ReadError, // reading the container failed while playing
        DecodeError,
        AudioOutputError
    };

    MediaError() = default;
    MediaError(ErrorCode code, int ffmpegError, const QString& text);
    MediaError(ErrorCode code, const QString& text);

    ErrorCode errorCode() const { return m_code; }
    int ffmpegErrorCode() const { return m_ffmpegError; }
    QString string() const;
    bool isError() const { return m_code != NoError; }

    // FFmpeg's text for an error number (av_err2str is not usable from C++).
    static QString ffmpegErrorText(int ffmpegError);

private:
    ErrorCode m_code = NoError;
    int m_ffmpegError = 0;
    QString m_text;
};

} // namespace media

Q_DECLARE_METATYPE(media::MediaError)
