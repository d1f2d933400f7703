#pragma once

class KZPlayer;
class QString;
class QTimer;

// The capture of the shown frame, in this sequence:
//   start()     refused while a capture is pending or nothing can be captured;
//               otherwise the player pauses, leaves full screen and zoom
//               (prepare()), the 2000 ms time-out starts and the wait cursor shows;
//   ready       a paused player captures after 100 ms; a playing one polls every
//               500 ms until the pause holds (readyPoll()), then captures after 100 ms;
//   request()   a new list of captured files; the JPEG goes into the viewer's
//               private folder under the capture name that carries the channel tag;
//   saved()     the file joins the list, the cursor and the time-out go, and the
//               player's videoCaptureDone hands the list to the control bar;
//   failed()    no file could be written: as timedOut(), at once, and the player's
//               videoCaptureFailed tells the control bar why;
//   timedOut()  no file came: the timers and the cursor go and the main window,
//               which the control bar disabled for the capture, is enabled again.
// A pending capture is recognised by the player's captureFailTimer existing. The
// state is the player's (captureReadyTimer, captureFailTimer, captureDir,
// capturedFiles); its slots forward here. GUI thread only.
class CaptureFlow
{
public:
    // A capture of a paused picture waits this long, so that a refreshed frame is shown.
    static constexpr int kCaptureDelayMs = 100;

    explicit CaptureFlow(KZPlayer& player) : p(player) {}

    bool start();
    bool prepare();
    void readyPoll();
    void timedOut();
    void request();
    void saved(const QString& path);
    void failed(const QString& path, const QString& reason);

private:
    // Stops the timer, deletes it once control is back in the event loop, nulls it.
    static void dropTimer(QTimer*& timer);

    KZPlayer& p;
};
