#include "TestFiles.h"
#include "library/KZVideoItem.h"
#include "media/AVPlayer.h"
#include "media/LibAVFilterVideo.h"
#include "media/RegisterRenderers.h"
#include "media/VideoCapture.h"
#include "media/VideoFrame.h"
#include "media/VideoRenderer.h"
#include "player/KZPlayer.h"
#include "process/AppGlobals.h"
#include "ui/FitGeometry.h"
#include "ui/KZDrawRectWidget.h"
#include "ui/KZMessageBox.h"
#include "ui/MainWindow.h"

#include "AviWriter.h"
#include "FrameGate.h"
#include "H264Frames.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace {
// Generous limits: a loaded machine must not fail a test, only a hang does.
constexpr int kLoadTimeoutMs = 10000;
constexpr int kFrameTimeoutMs = 10000;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
// The picture area of a 320 x 240 overlay: 320 x 180 from y = 30.
const QSize kStageSize(320, 240);
constexpr int kAreaTop = 30;

// Mean absolute difference per colour channel of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col]))
                   + qAbs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

bool closeColours(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The capture results a player delivers.
class CaptureLog : public QObject
{
public:
    explicit CaptureLog(KZPlayer* player)
    {
        connect(player, &KZPlayer::videoCaptureDone, this, [this](QList<QString>* list) {
            lists << list;
            files << (list ? *list : QList<QString>());
        });
    }
    int count() const { return lists.size(); }
    // Waits for the next delivery.
    bool wait(int timeoutMs)
    {
        const int before = count();
        return QTest::qWaitFor([&] { return count() > before; }, timeoutMs);
    }

    QList<QList<QString>*> lists;
    QList<QList<QString>> files; // the lists' contents when delivered
};

// The player's picture with the region overlay laid over it, as the main window does.
struct Stage {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<KZPlayer> player;
    KZDrawRectWidget* overlay = nullptr;

    media::VideoRenderer* renderer() const { return player->player()->renderer(); }
    QWidget* picture() const { return player->rendererWidget(); }
};
} // namespace

class tst_Zoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fitGeometry_data();
    void fitGeometry();
    void overlaySelection_data();
    void overlaySelection();
    void overlayDrawsRedOutlineAndMagnifier();
    void overlayPassesPressesOn();

    void dragZoomsIntoRegion_data();
    void dragZoomsIntoRegion();
    void cropRegionFromFractions_data();
    void cropRegionFromFractions();
    void zoomEnds_data();
    void zoomEnds();
    void regionAfterFullScreenSwitchCombinesWithZoom_data();
    void regionAfterFullScreenSwitchCombinesWithZoom();
    void refreshBeforeFirstPicture_data();
    void refreshBeforeFirstPicture();

    void captureSavesShownFrame_data();
    void captureSavesShownFrame();
    void pausedPictureKeepsSteppedFrame_data();
    void pausedPictureKeepsSteppedFrame();
    void secondCaptureRefusedWhilePending();
    void captureRefusedWithoutPicture();
    void savedFileWithoutRequestIsDropped();
    void captureWithoutFileGivesUp();
    void captureWriteFailureEndsAtOnce();

private:
    Stage makeStage(bool openGL);
    // Loads the recording and waits until its frames arrive.
    bool loadAndWait(Stage* stage);
    // The viewer's one main window with its player and control bar, the
    // recording playing past its start; null when it does not get there.
    KZPlayer* playInViewerWindow();
    // Pauses and waits until the shown frame is the one the decoder gave last.
    bool pauseAndSettle(Stage* stage);
    // A left drag over the overlay, painted on the way as a user's would be.
    void drag(KZDrawRectWidget* overlay, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton);
    // The shown picture inside the renderer's video rectangle.
    static QImage shownPicture(const Stage& stage);
    // The decoded frame's region scaled the way it is shown.
    static QImage expectedPicture(const Stage& stage, const QRect& region);
    // Index of the written picture that the image matches best, and how well;
    // with a region, the image is that part of a picture.
    int bestMatchingFrame(const QImage& image, double* difference,
                          const QRect& region = QRect()) const;
    // Waits until no seek is on its way and the renderer shows the frame the
    // decoder gave last.
    bool settled(const Stage& stage) const;
    void skipWithoutOpenGL(bool openGL) const;

    QTemporaryDir m_dir;
    QString m_avi;
    QString m_captureDir;
    H264Frames::Options m_pictures;
    bool m_openGL = false;
};

void tst_Zoom::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    QVERIFY(m_dir.isValid());
    media::registerRenderers();
    qRegisterMetaType<KZVideoItem*>("KZVideoItem*");

    // Captures go to the viewer's own folder in the user's runtime folder:
    // this test's own, as is the temporary folder.
    const QString temp = m_dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    m_captureDir = QDir(runtime).filePath(QStringLiteral("JX_DA_Rodavi"));

    AviOptions avi;
    avi.width = kWidth;
    avi.height = kHeight;
    avi.fps = kFps;
    avi.frameCount = 6 * kFps;
    avi.keyInterval = 15;
    avi.grid = true;
    avi.label = QStringLiteral("ZOOM");
    m_avi = m_dir.filePath(QStringLiteral("20240102_030405.AVI"));
    QString error;
    QVERIFY2(AviWriter::write(m_avi, avi, nullptr, &error), qPrintable(error));
    m_pictures.width = avi.width;
    m_pictures.height = avi.height;
    m_pictures.fps = avi.fps;
    m_pictures.count = avi.frameCount;
    m_pictures.label = avi.label;
    m_pictures.grid = true;

    Stage probe = makeStage(true);
    m_openGL = probe.renderer()->id() == media::VideoRendererId_OpenGLWidget;
    qInfo("OpenGL renderer %s", m_openGL ? "available" : "not available");
}

void tst_Zoom::cleanup()
{
    compatibleGraphicsMode = false;
    playerBusyFlag = false;
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    const QStringList left = QDir(m_captureDir).entryList(QDir::Files);
    for (const QString& name : left)
        QFile::remove(QDir(m_captureDir).filePath(name));
}

Stage tst_Zoom::makeStage(bool openGL)
{
    Stage stage;
    compatibleGraphicsMode = !openGL;
    stage.player = std::make_unique<KZPlayer>(nullptr);
    compatibleGraphicsMode = false;
    stage.window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(stage.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stage.picture());
    auto* overlayLayout = new QHBoxLayout(stage.picture());
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    stage.overlay = new KZDrawRectWidget(stage.picture());
    overlayLayout->addWidget(stage.overlay);
    stage.player->setRoiWidget(stage.overlay);
    stage.window->resize(kStageSize);
    stage.window->show();
    return stage;
}

bool tst_Zoom::loadAndWait(Stage* stage)
{
    if (!QTest::qWaitForWindowExposed(stage->window.get()))
        return false;
    if (stage->overlay->size() != kStageSize)
        return false;
    QSignalSpy loaded(stage->player.get(), &KZPlayer::mediaLoadEnd);
    auto* item = new KZVideoItem(m_avi, nullptr);
    item->setParent(stage->window.get());
    stage->player->load(item);
    // Past the first key frame after the start: a paused picture is refreshed from
    // the key frame before it, and a capture needs a position after the start.
    // The clock runs ahead of a loaded machine's decoder, so a picture must also
    // have been shown: a region is chosen on one.
    media::AVPlayer* av = stage->player->player();
    return loaded.wait(kLoadTimeoutMs) && av->isPlaying() && QTest::qWaitFor([&] {
               return av->position() >= 600 && !av->lastPresentedSourceFrame().size().isEmpty();
           }, kFrameTimeoutMs);
}

bool tst_Zoom::pauseAndSettle(Stage* stage)
{
    if (!stage->player->player()->isPaused())
        stage->player->onPlayOrPause();
    media::AVPlayer* av = stage->player->player();
    return av->isPaused() && QTest::qWaitFor(
               [&] {
                   return !av->isSeekPending()
                          && stage->renderer()->currentFrame().timestampMs()
                                 == av->lastPresentedSourceFrame().timestampMs();
               },
               kFrameTimeoutMs);
}

void tst_Zoom::drag(KZDrawRectWidget* overlay, QPoint from, QPoint to, Qt::MouseButton button)
{
    QTest::mousePress(overlay, button, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, overlay->mapToGlobal(to), Qt::NoButton, button,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &move);
    // The overlay paints the rectangle before the button comes up.
    overlay->grab();
    QTest::mouseRelease(overlay, button, Qt::NoModifier, to);
}

QImage tst_Zoom::shownPicture(const Stage& stage)
{
    const QImage shot = stage.picture()->grab().toImage();
    return shot.copy(stage.renderer()->videoRect());
}

QImage tst_Zoom::expectedPicture(const Stage& stage, const QRect& region)
{
    const QImage decoded = stage.player->player()->lastPresentedSourceFrame().toImage();
    return decoded.copy(region).scaled(stage.renderer()->videoRect().size(), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
}

int tst_Zoom::bestMatchingFrame(const QImage& image, double* difference,
                                const QRect& region) const
{
    int best = -1;
    double bestDifference = 1e9;
    for (int i = 0; i < m_pictures.count; ++i) {
        const QImage written = H264Frames::picture(m_pictures, i);
        const double d = meanDifference(image, region.isNull() ? written : written.copy(region));
        if (d < bestDifference) {
            bestDifference = d;
            best = i;
        }
    }
    *difference = bestDifference;
    return best;
}

bool tst_Zoom::settled(const Stage& stage) const
{
    media::AVPlayer* av = stage.player->player();
    return QTest::qWaitFor(
        [&] {
            return !av->isSeekLanding()
                   && stage.renderer()->currentFrame().timestampMs()
                          == av->lastPresentedSourceFrame().timestampMs();
        },
        kFrameTimeoutMs);
}

void tst_Zoom::skipWithoutOpenGL(bool openGL) const
{
    if (openGL && !m_openGL)
        QSKIP("no OpenGL context can be made here");
}

// ---- Fit geometry ----------------------------------------------------------------

void tst_Zoom::fitGeometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("target");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRectF>("fitted");
    QTest::addColumn<QRect>("covering");

    // A capture on a printed page: 5 % margins, one and two captures a page.
    QTest::newRow("1080p, one slot of a page")
        << QSize(1920, 1080) << QRect(39, 39, 716, 1045) << 716.0 / 1920
        << QRectF(39, 360.125, 716, 402.75) << QRect(39, 360, 716, 403);
    QTest::newRow("1080p, first of two slots")
        << QSize(1920, 1080) << QRect(39, 39, 716, 522) << 716.0 / 1920
        << QRectF(39, 98.625, 716, 402.75) << QRect(39, 98, 716, 404);
    // The overlay's 16:9 picture area in a 4:3 and in a wide widget.
    QTest::newRow("16:9 in 320x240") << QSize(160000, 90000) << QRect(0, 0, 320, 240)
                                     << 320.0 / 160000 << QRectF(0, 30, 320, 180)
                                     << QRect(0, 30, 320, 180);
    QTest::newRow("16:9 in 1000x300") << QSize(160000, 90000) << QRect(0, 0, 1000, 300)
                                      << 300.0 / 90000 << QRectF(233 + 1.0 / 3, 0, 533 + 1.0 / 3, 300)
                                      << QRect(233, 0, 534, 300);
    QTest::newRow("exact fit") << QSize(640, 360) << QRect(0, 20, 640, 360) << 1.0
                               << QRectF(0, 20, 640, 360) << QRect(0, 20, 640, 360);
    // A capture that cannot be read has no size: it is drawn nowhere.
    QTest::newRow("empty picture") << QSize(0, 0) << QRect(39, 39, 716, 1045) << 0.0 << QRectF()
                                   << QRect();
    QTest::newRow("picture without height") << QSize(1920, 0) << QRect(39, 39, 716, 1045) << 0.0
                                            << QRectF() << QRect();
    QTest::newRow("empty slot") << QSize(1920, 1080) << QRect(39, 39, 0, 0) << 0.0 << QRectF()
                                << QRect();
}

void tst_Zoom::fitGeometry()
{
    QFETCH(QSize, size);
    QFETCH(QRect, target);
    QFETCH(double, scale);
    QFETCH(QRectF, fitted);
    QFETCH(QRect, covering);

    QVERIFY2(qAbs(fitScale(size, target) - scale) <= 1e-12 * qMax(1.0, scale),
             qPrintable(QString::number(fitScale(size, target))));
    const QRectF r = fitRect(size, target);
    QVERIFY2(qAbs(r.x() - fitted.x()) < 1e-9 && qAbs(r.y() - fitted.y()) < 1e-9
                 && qAbs(r.width() - fitted.width()) < 1e-9
                 && qAbs(r.height() - fitted.height()) < 1e-9,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    QCOMPARE(toCoveringRect(fitted), covering);
    QCOMPARE(toCoveringRect(r), covering);
}

// ---- The overlay ---------------------------------------------------------------------

void tst_Zoom::overlaySelection_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("paintedBefore"); // a rectangle was painted by an earlier drag
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QString>("expected"); // "selected", "cleared" or "nothing"
    QTest::addColumn<QRectF>("fractions");

    const int left = Qt::LeftButton;
    QTest::newRow("drag inside the picture")
        << true << true << left << QPoint(80, 75) << QPoint(239, 164) << "selected"
        << QRectF(0.25, 0.25, 0.5, 0.5);
    QTest::newRow("drag up and left")
        << true << true << left << QPoint(239, 164) << QPoint(80, 75) << "selected"
        << QRectF(0.25, 0.25, 0.5, 0.5);
    QTest::newRow("press in the band above starts on the top edge")
        << true << true << left << QPoint(80, 5) << QPoint(239, 164) << "selected"
        << QRectF(0.25, 0.0, 0.5, 135.0 / 180);
    QTest::newRow("drag past the corner stays on the edges")
        << true << true << left << QPoint(160, 120) << QPoint(400, 400) << "selected"
        << QRectF(0.5, 0.5, 161.0 / 320, 91.0 / 180);
    QTest::newRow("whole picture area")
        << true << true << left << QPoint(0, kAreaTop) << QPoint(319, kAreaTop + 179)
        << "selected" << QRectF(0, 0, 1, 1);
    QTest::newRow("narrower than 5 pixels")
        << true << true << left << QPoint(100, 100) << QPoint(103, 150) << "nothing" << QRectF();
    QTest::newRow("lower than 5 pixels")
        << true << true << left << QPoint(100, 100) << QPoint(150, 103) << "nothing" << QRectF();
    QTest::newRow("click before any rectangle was painted")
        << true << false << left << QPoint(100, 100) << QPoint(100, 100) << "cleared" << QRectF();
    QTest::newRow("click after a rectangle was painted")
        << true << true << left << QPoint(100, 100) << QPoint(100, 100) << "nothing" << QRectF();
    QTest::newRow("drag with selection off (zoomed)")
        << false << true << left << QPoint(80, 75) << QPoint(239, 164) << "cleared" << QRectF();
    QTest::newRow("right-button drag")
        << true << true << int(Qt::RightButton) << QPoint(80, 75) << QPoint(239, 164) << "cleared"
        << QRectF();
}

void tst_Zoom::overlaySelection()
{
    QFETCH(bool, enabled);
    QFETCH(bool, paintedBefore);
    QFETCH(int, button);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, expected);
    QFETCH(QRectF, fractions);

    KZDrawRectWidget overlay;
    overlay.resize(kStageSize);
    QCOMPARE(overlay.pictureArea(), QRectF(0, kAreaTop, 320, 180));
    QVERIFY(!overlay.isSelectionEnabled()); // the player switches it on
    overlay.setSelectionEnabled(true);
    if (paintedBefore)
        drag(&overlay, QPoint(10, 40), QPoint(60, 90));
    overlay.setSelectionEnabled(enabled);
    QSignalSpy selected(&overlay, &KZDrawRectWidget::ROISelected);
    QSignalSpy cleared(&overlay, &KZDrawRectWidget::ROICleared);

    if (from == to) {
        QTest::mouseClick(&overlay, Qt::MouseButton(button), Qt::NoModifier, from);
    } else {
        drag(&overlay, from, to, Qt::MouseButton(button));
    }

    QCOMPARE(selected.count(), expected == QLatin1String("selected") ? 1 : 0);
    QCOMPARE(cleared.count(), expected == QLatin1String("cleared") ? 1 : 0);
    QVERIFY(!overlay.dragging);
    QVERIFY(overlay.cursor().shape() != Qt::BitmapCursor); // the magnifier goes at the release
    if (!selected.isEmpty()) {
        const QList<QVariant> args = selected.first();
        const QRectF got(args.at(0).toDouble(), args.at(1).toDouble(), args.at(2).toDouble(),
                         args.at(3).toDouble());
        QVERIFY2(qAbs(got.x() - fractions.x()) < 1e-9 && qAbs(got.y() - fractions.y()) < 1e-9
                     && qAbs(got.width() - fractions.width()) < 1e-9
                     && qAbs(got.height() - fractions.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // A switch of full screen allows a new region even while zoomed.
    overlay.setSelectionEnabled(false);
    overlay.resetSelection();
    QVERIFY(overlay.isSelectionEnabled());
    selected.clear();
    drag(&overlay, QPoint(80, 75), QPoint(239, 164));
    QCOMPARE(selected.count(), 1);
}

void tst_Zoom::overlayDrawsRedOutlineAndMagnifier()
{
    QWidget black;
    black.setAutoFillBackground(true);
    black.setPalette(QPalette(Qt::black));
    black.resize(kStageSize);
    auto* overlay = new KZDrawRectWidget(&black);
    overlay->resize(kStageSize);
    overlay->setSelectionEnabled(true);
    black.show();
    QVERIFY(QTest::qWaitForWindowExposed(&black));

    // The right and bottom edges may lie one pixel out (a pen on the rectangle's border).
    auto isRed = [](const QImage& shot, int x, int y) {
        for (const QPoint& p : {QPoint(x, y), QPoint(x + 1, y), QPoint(x, y + 1), QPoint(x + 1, y + 1)}) {
            if (closeColours(QColor(shot.pixel(p)), QColor(Qt::red), 10))
                return true;
        }
        return false;
    };
    QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
    // 5 by 5 pixels: neither outline nor magnifier yet.
    QMouseEvent small(QEvent::MouseMove, QPoint(104, 84), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &small);
    QImage shot = black.grab().toImage();
    QVERIFY(!isRed(shot, 100, 80));
    QVERIFY(!overlay->testAttribute(Qt::WA_SetCursor));
    QVERIFY(overlay->selectionPainted);

    QMouseEvent large(QEvent::MouseMove, QPoint(200, 150), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &large);
    QVERIFY(overlay->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(overlay->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(overlay->cursor().pixmap().size(), QPixmap(QStringLiteral(":/icons/cursor_magnify.png")).size());
    shot = black.grab().toImage();
    for (const QPoint& p : {QPoint(100, 80), QPoint(150, 80), QPoint(100, 120), QPoint(200, 100),
                            QPoint(150, 150)})
        QVERIFY2(isRed(shot, p.x(), p.y()), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    // Only the outline: the picture shows through inside and outside.
    for (const QPoint& p : {QPoint(150, 115), QPoint(102, 82), QPoint(50, 50), QPoint(250, 200)})
        QCOMPARE(QColor(shot.pixel(p)), QColor(Qt::black));

    QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    shot = black.grab().toImage();
    QVERIFY(!isRed(shot, 150, 80));
    QVERIFY(!overlay->testAttribute(Qt::WA_SetCursor));
}

// Presses and double clicks reach the picture underneath (full screen is
// switched there), also while a rectangle is dragged.
void tst_Zoom::overlayPassesPressesOn()
{
    class Recorder : public QWidget
    {
    public:
        QList<QEvent::Type> events;

    protected:
        void mousePressEvent(QMouseEvent*) override { events << QEvent::MouseButtonPress; }
        void mouseDoubleClickEvent(QMouseEvent*) override { events << QEvent::MouseButtonDblClick; }
    } picture;
    picture.resize(kStageSize);
    auto* overlay = new KZDrawRectWidget(&picture);
    overlay->resize(kStageSize);
    overlay->setSelectionEnabled(true);
    QSignalSpy selected(overlay, &KZDrawRectWidget::ROISelected);
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));

    drag(overlay, QPoint(80, 75), QPoint(239, 164));
    QCOMPARE(selected.count(), 1); // the overlay still saw the whole drag
    QTest::mouseDClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QVERIFY(picture.events.contains(QEvent::MouseButtonPress));
    QVERIFY(picture.events.contains(QEvent::MouseButtonDblClick));
}

// ---- Zoom on the player ----------------------------------------------------------------

void tst_Zoom::dragZoomsIntoRegion_data()
{
    QTest::addColumn<bool>("openGL");
    QTest::addColumn<bool>("paused");
    QTest::newRow("widget renderer, paused") << false << true;
    QTest::newRow("widget renderer, playing") << false << false;
    QTest::newRow("OpenGL renderer, paused") << true << true;
    QTest::newRow("OpenGL renderer, playing") << true << false;
}

void tst_Zoom::dragZoomsIntoRegion()
{
    QFETCH(bool, openGL);
    QFETCH(bool, paused);
    skipWithoutOpenGL(openGL);
    Stage stage = makeStage(openGL);
    QVERIFY(loadAndWait(&stage));
    QVERIFY(stage.overlay->isSelectionEnabled());
    if (paused)
        QVERIFY(pauseAndSettle(&stage));

    // The quarter to the half of the picture area in both directions.
    drag(stage.overlay, QPoint(80, kAreaTop + 45), QPoint(239, kAreaTop + 134));
    QVERIFY(stage.player->isZoomed());
    QCOMPARE(stage.player->cropFilter->options(),
             QStringLiteral("format=pix_fmts=rgb24,crop=160:90:80:45"));
    QVERIFY(!stage.overlay->isSelectionEnabled());
    QCOMPARE(stage.renderer()->outAspectRatioMode(), media::VideoAspectRatio);

    // The renderer gets the cropped RGB frames and shows them over its whole area
    // (the crop is 16:9 as well).
    QVERIFY(QTest::qWaitFor(
        [&] { return stage.renderer()->currentFrame().size() == QSize(160, 90); }, kFrameTimeoutMs));
    QCOMPARE(stage.renderer()->currentFrame().pixelFormat(), int(AV_PIX_FMT_RGB24));
    QCOMPARE(stage.renderer()->videoRect(), QRect(0, kAreaTop, 320, 180));
    if (paused) {
        QVERIFY(stage.player->player()->isPaused());
    } else {
        stage.player->onPlayOrPause();
    }
    QVERIFY(pauseAndSettle(&stage));
    QCOMPARE(stage.renderer()->currentFrame().size(), QSize(160, 90));

    const QImage shown = shownPicture(stage);
    const QRect region(80, 45, 160, 90);
    const double zoomed = meanDifference(shown, expectedPicture(stage, region));
    const double whole = meanDifference(shown, expectedPicture(stage, QRect(0, 0, kWidth, kHeight)));
    QVERIFY2(zoomed < 6, qPrintable(QString::number(zoomed)));
    QVERIFY2(whole > 4 * zoomed && whole > 15, qPrintable(QString::number(whole)));
    // The grid cells of the region fill the picture: cell (2, 2) at the top left
    // quarter, cell (5, 5) at the bottom right one. The moving bar covers at most
    // one of two points near a cell's left and right edges.
    const QImage shot = stage.picture()->grab().toImage();
    for (int cell : {2, 5}) {
        const QRect drawn = H264Frames::gridCell(m_pictures, cell, cell);
        QStringList seen;
        bool matches = false;
        for (int x : {drawn.left() + 2, drawn.right() - 2}) {
            const QPoint at((x - 80) * 2, kAreaTop + (drawn.center().y() - 45) * 2);
            const QColor got(shot.pixel(at));
            seen << got.name();
            matches |= closeColours(got, H264Frames::gridColour(cell, cell), 24);
        }
        QVERIFY2(matches, qPrintable(seen.join(QLatin1Char(' ')) + QLatin1String(" for ")
                                     + H264Frames::gridColour(cell, cell).name()));
    }

    // No new region while zoomed: the release removes the zoom instead.
    QSignalSpy selected(stage.overlay, &KZDrawRectWidget::ROISelected);
    drag(stage.overlay, QPoint(10, kAreaTop + 10), QPoint(100, kAreaTop + 100));
    QCOMPARE(selected.count(), 0);
    QVERIFY(!stage.player->isZoomed());
    QVERIFY(stage.overlay->isSelectionEnabled());
    stage.player->stop();
}

void tst_Zoom::cropRegionFromFractions_data()
{
    QTest::addColumn<QRectF>("fractions");
    QTest::addColumn<QRect>("crop"); // x0, y0, width, height in frame pixels

    QTest::newRow("quarter to three quarters") << QRectF(0.25, 0.25, 0.5, 0.5) << QRect(80, 45, 160, 90);
    QTest::newRow("products are truncated")
        << QRectF(0.1, 0.1, 0.333, 0.333) << QRect(32, 18, 106, 59);
    QTest::newRow("touching the right and bottom edges")
        << QRectF(0.5, 0.5, 0.5, 0.5) << QRect(160, 90, 159, 89);
    QTest::newRow("past the right and bottom edges")
        << QRectF(0.5, 0.5, 0.6, 0.6) << QRect(160, 90, 159, 89);
    QTest::newRow("the whole area") << QRectF(0, 0, 1, 1) << QRect(0, 0, 319, 179);
    QTest::newRow("left of and above the picture")
        << QRectF(-0.1, -0.2, 0.3, 0.3) << QRect(0, 0, 96, 54);
}

void tst_Zoom::cropRegionFromFractions()
{
    QFETCH(QRectF, fractions);
    QFETCH(QRect, crop);
    Stage stage = makeStage(false);
    QVERIFY(loadAndWait(&stage));
    QVERIFY(pauseAndSettle(&stage));

    stage.player->onROISelected(fractions.x(), fractions.y(), fractions.width(), fractions.height());
    QCOMPARE(stage.player->cropFilter->options(),
             QStringLiteral("format=pix_fmts=rgb24,crop=%1:%2:%3:%4")
                 .arg(crop.width())
                 .arg(crop.height())
                 .arg(crop.x())
                 .arg(crop.y()));
    // The paused picture shows the region at once, cut from the decoded frame.
    QVERIFY(QTest::qWaitFor([&] { return stage.renderer()->currentFrame().size() == crop.size(); },
                            kFrameTimeoutMs));
    QVERIFY(pauseAndSettle(&stage));
    const QImage shownFrame = stage.renderer()->currentFrame().toImage();
    const QImage decoded = stage.player->player()->lastPresentedSourceFrame().toImage().copy(crop);
    const double d = meanDifference(shownFrame, decoded);
    QVERIFY2(d < 3, qPrintable(QString::number(d)));
    stage.player->stop();
}

void tst_Zoom::zoomEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("openGL");
    for (bool openGL : {false, true}) {
        const char* renderer = openGL ? ", OpenGL renderer" : ", widget renderer";
        QTest::newRow(qPrintable(QStringLiteral("click") + QLatin1String(renderer)))
            << QStringLiteral("click") << openGL;
        QTest::newRow(qPrintable(QStringLiteral("Escape") + QLatin1String(renderer)))
            << QStringLiteral("escape") << openGL;
        QTest::newRow(qPrintable(QStringLiteral("new playback") + QLatin1String(renderer)))
            << QStringLiteral("playback") << openGL;
    }
}

void tst_Zoom::zoomEnds()
{
    QFETCH(QString, how);
    QFETCH(bool, openGL);
    skipWithoutOpenGL(openGL);
    Stage stage = makeStage(openGL);
    QVERIFY(loadAndWait(&stage));
    QVERIFY(pauseAndSettle(&stage));
    drag(stage.overlay, QPoint(80, kAreaTop + 45), QPoint(239, kAreaTop + 134));
    QVERIFY(stage.player->isZoomed());
    QVERIFY(QTest::qWaitFor(
        [&] { return stage.renderer()->currentFrame().size() == QSize(160, 90); }, kFrameTimeoutMs));

    if (how == QLatin1String("click")) {
        QTest::mouseClick(stage.overlay, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    } else if (how == QLatin1String("escape")) {
        stage.player->onClearROI(false); // what the Escape key calls while zoomed
    } else {
        QVERIFY(loadAndWait(&stage));
    }

    QVERIFY(!stage.player->isZoomed());
    QVERIFY(stage.overlay->isSelectionEnabled());
    QCOMPARE(stage.renderer()->outAspectRatioMode(), media::CustomAspectRation);
    QCOMPARE(stage.renderer()->outAspectRatio(), 16.0 / 9.0);
    // The whole decoded frame shows again, as 16:9, in YUV straight from the decoder.
    QVERIFY(QTest::qWaitFor(
        [&] { return stage.renderer()->currentFrame().size() == QSize(kWidth, kHeight); },
        kFrameTimeoutMs));
    QVERIFY(pauseAndSettle(&stage));
    QVERIFY(stage.renderer()->currentFrame().pixelFormat() != AV_PIX_FMT_RGB24);
    QCOMPARE(stage.renderer()->videoRect(), QRect(0, kAreaTop, 320, 180));
    const QImage shown = shownPicture(stage);
    const double d = meanDifference(shown, expectedPicture(stage, QRect(0, 0, kWidth, kHeight)));
    QVERIFY2(d < 6, qPrintable(QString::number(d)));

    // A new region can be drawn.
    drag(stage.overlay, QPoint(0, kAreaTop), QPoint(159, kAreaTop + 89));
    QVERIFY(stage.player->isZoomed());
    QCOMPARE(stage.player->cropFilter->options(),
             QStringLiteral("format=pix_fmts=rgb24,crop=160:90:0:0"));
    stage.player->stop();
}

// After a switch of full screen a region can be drawn while zoomed: it zooms
// into what the user outlined on the zoomed picture, in whole-frame pixels.
void tst_Zoom::regionAfterFullScreenSwitchCombinesWithZoom_data()
{
    QTest::addColumn<QPoint>("firstFrom");
    QTest::addColumn<QPoint>("firstTo");
    QTest::addColumn<QRect>("firstCrop");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("crop"); // x0, y0, width, height in frame pixels

    // The first zoom is 16:9 and fills the picture area.
    QTest::newRow("top left quarter of the centre")
        << QPoint(80, kAreaTop + 45) << QPoint(239, kAreaTop + 134) << QRect(80, 45, 160, 90)
        << QPoint(0, kAreaTop) << QPoint(159, kAreaTop + 89) << QRect(80, 45, 80, 45);
    QTest::newRow("bottom right of the top left quarter")
        << QPoint(0, kAreaTop) << QPoint(159, kAreaTop + 89) << QRect(0, 0, 160, 90)
        << QPoint(160, kAreaTop + 90) << QPoint(319, kAreaTop + 179) << QRect(80, 45, 80, 45);
    // The first zoom is narrow (a third of the width, full height): it is shown
    // pillarboxed, 142 x 240 from x = 89, and the region is measured against what
    // is shown.
    QTest::newRow("inside a narrow zoom")
        << QPoint(0, kAreaTop) << QPoint(105, kAreaTop + 179) << QRect(0, 0, 106, 179)
        << QPoint(133, kAreaTop + 45) << QPoint(186, kAreaTop + 134) << QRect(32, 55, 40, 67);
}

void tst_Zoom::regionAfterFullScreenSwitchCombinesWithZoom()
{
    QFETCH(QPoint, firstFrom);
    QFETCH(QPoint, firstTo);
    QFETCH(QRect, firstCrop);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, crop);
    Stage stage = makeStage(false);
    QVERIFY(loadAndWait(&stage));
    QVERIFY(pauseAndSettle(&stage));
    drag(stage.overlay, firstFrom, firstTo);
    QVERIFY(QTest::qWaitFor(
        [&] { return stage.renderer()->currentFrame().size() == firstCrop.size(); },
        kFrameTimeoutMs));
    QVERIFY(settled(stage));

    stage.player->resetRoiWidget();
    QVERIFY(stage.overlay->isSelectionEnabled());
    drag(stage.overlay, from, to);
    QVERIFY(stage.player->isZoomed());
    // Within a pixel or two of the outline: the shown picture's place is rounded.
    const QString options = stage.player->cropFilter->options();
    const QRegularExpression cropOptions(
        QStringLiteral("^format=pix_fmts=rgb24,crop=(\\d+):(\\d+):(\\d+):(\\d+)$"));
    const QRegularExpressionMatch m = cropOptions.match(options);
    QVERIFY2(m.hasMatch(), qPrintable(options));
    const QRect got(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                    m.captured(2).toInt());
    QVERIFY2(qAbs(got.x() - crop.x()) <= 2 && qAbs(got.y() - crop.y()) <= 2
                 && qAbs(got.width() - crop.width()) <= 2
                 && qAbs(got.height() - crop.height()) <= 2,
             qPrintable(options));
    crop = got;
    // The picture shows the outlined part of the decoded frame.
    double d = 1e9;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const media::VideoFrame shown = stage.renderer()->currentFrame();
            const media::VideoFrame decoded = stage.player->player()->lastPresentedSourceFrame();
            if (shown.size() != crop.size() || shown.timestampMs() != decoded.timestampMs())
                return false;
            d = meanDifference(shown.toImage(), decoded.toImage().copy(crop));
            return d < 3;
        },
        kFrameTimeoutMs));
    QVERIFY2(d < 3, qPrintable(QString::number(d)));
    stage.player->stop();
}

// A paused picture is refreshed (a zoom drawn or taken away) before the
// recording's first picture has reached the screen: the recording shows its
// own start, whatever picture an earlier recording left there; with nothing
// playing, nothing starts.
void tst_Zoom::refreshBeforeFirstPicture_data()
{
    QTest::addColumn<bool>("earlierRecording");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("first recording, paused before its first picture") << false << false;
    QTest::newRow("after another recording, paused before its first picture") << true << false;
    QTest::newRow("after another recording, stopped") << true << true;
}

void tst_Zoom::refreshBeforeFirstPicture()
{
    QFETCH(bool, earlierRecording);
    QFETCH(bool, stopped);
    Stage stage = makeStage(false);
    KZPlayer* player = stage.player.get();
    media::AVPlayer* av = player->player();
    double d = 0;
    int before = -1;
    if (earlierRecording) {
        QVERIFY(loadAndWait(&stage));
        QVERIFY(pauseAndSettle(&stage));
        player->stop();
        before = bestMatchingFrame(shownPicture(stage), &d);
        QVERIFY2(before > 0, qPrintable(QString::number(before)));
    }
    const quint64 received = stage.renderer()->receivedCount();
    if (stopped) {
        player->refreshFrame();
        QVERIFY(!av->isPlaying());
        QVERIFY(!av->isSeekPending());
        QCOMPARE(stage.renderer()->receivedCount(), received);
        QCOMPARE(bestMatchingFrame(shownPicture(stage), &d), before);
        return;
    }

    // The recording's first picture waits at the gate while the user pauses.
    FrameGate gate;
    QVERIFY(gate.installTo(av));
    gate.close();
    QSignalSpy loaded(player, &KZPlayer::mediaLoadEnd);
    auto* item = new KZVideoItem(m_avi, nullptr);
    item->setParent(stage.window.get());
    player->load(item);
    QVERIFY(loaded.wait(kLoadTimeoutMs));
    QVERIFY(QTest::qWaitFor([&] { return gate.held() > 0; }, kFrameTimeoutMs));
    player->onPlayOrPause();
    QVERIFY(av->isPaused());
    QCOMPARE(stage.renderer()->receivedCount(), received);
    player->refreshFrame();
    gate.open();

    QVERIFY(QTest::qWaitFor([&] { return stage.renderer()->receivedCount() > received; },
                            kFrameTimeoutMs));
    QVERIFY(settled(stage));
    QCOMPARE(bestMatchingFrame(shownPicture(stage), &d), 0);
    QVERIFY2(d < 8, qPrintable(QString::number(d)));
    QVERIFY(av->isPaused());
    player->stop();
}

// ---- Frame capture ----------------------------------------------------------------------

void tst_Zoom::captureSavesShownFrame_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("paused") << true << false;
    QTest::newRow("playing: pauses first") << false << false;
    QTest::newRow("zoomed: the whole frame") << true << true;
}

void tst_Zoom::captureSavesShownFrame()
{
    QFETCH(bool, paused);
    QFETCH(bool, zoomed);
    Stage stage = makeStage(false);
    KZPlayer* player = stage.player.get();
    QVERIFY(loadAndWait(&stage));
    if (paused)
        QVERIFY(pauseAndSettle(&stage));
    FrameGate gate;
    qint64 stepped = -1;
    if (zoomed) {
        QVERIFY(gate.installTo(player->player()));
        QSignalSpy landed(player->player(), &media::AVPlayer::seekFinished);
        drag(stage.overlay, QPoint(80, kAreaTop + 45), QPoint(239, kAreaTop + 134));
        QVERIFY(player->isZoomed());
        QVERIFY(QTest::qWaitFor([&] { return !landed.isEmpty(); }, kFrameTimeoutMs));
        // One frame on: leaving the zoom decodes from the key frame before it
        // again, up to the frame shown.
        player->seekForward();
        stepped = player->player()->lastPresentedSourceFrame().timestampMs();
        // The frame after it decoded, the video thread waits for the next step.
        QVERIFY(QTest::qWaitFor([&] { return gate.lastMs() > stepped; }, kFrameTimeoutMs));
        gate.close();
    }
    CaptureLog done(player);
    QSignalSpy leaveFullScreen(player, &KZPlayer::cancelFullScreen);

    QVERIFY(player->startCapture());
    QVERIFY(player->player()->isPaused());
    QVERIFY(player->captureFailTimer);
    QCOMPARE(leaveFullScreen.count(), 1);
    QVERIFY(!player->isZoomed());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Playing: the frame is asked for once the pause is seen by the 500 ms poll.
    QCOMPARE(bool(player->captureReadyTimer), !paused);

    if (zoomed) {
        // While the whole frame is on its way, the capture waits for it: a file
        // saved now would hold the picture that the screen is about to replace.
        QVERIFY(QTest::qWaitFor([&] { return gate.held() > 0; }, kFrameTimeoutMs));
        QVERIFY(!done.wait(500));
        gate.open();
    }
    QVERIFY(done.wait(kFrameTimeoutMs));
    QCOMPARE(done.count(), 1);
    QList<QString>* list = done.lists.first();
    // The frame stepped to, not the key frame before it.
    if (zoomed)
        QCOMPARE(player->player()->lastPresentedSourceFrame().timestampMs(), stepped);
    QCOMPARE(list, player->capturedFiles);
    QCOMPARE(list->size(), 1);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!player->captureFailTimer);
    QVERIFY(!player->captureReadyTimer);

    const QFileInfo file(list->first());
    QCOMPARE(file.absolutePath(), m_captureDir);
    const QRegularExpression name(QStringLiteral("^20240102_030405_CH1_(\\d+\\.\\d{3})\\.jpg$"));
    const QRegularExpressionMatch match = name.match(file.fileName());
    QVERIFY2(match.hasMatch(), qPrintable(file.fileName()));
    const double seconds = match.captured(1).toDouble();

    // The file holds the whole decoded frame of that time: the one on screen now.
    const QImage saved(file.absoluteFilePath());
    QCOMPARE(saved.size(), QSize(kWidth, kHeight));
    const media::VideoFrame decoded = player->player()->lastPresentedSourceFrame();
    QCOMPARE(decoded.timestampMs(), qint64(std::llround(seconds * 1000)));
    const double fromDecoded = meanDifference(saved, decoded.toImage());
    QVERIFY2(fromDecoded < 3, qPrintable(QString::number(fromDecoded)));
    double fromWritten = 0;
    QCOMPARE(bestMatchingFrame(saved, &fromWritten), int(std::lround(seconds * kFps)));
    QVERIFY2(fromWritten < 8, qPrintable(QString::number(fromWritten)));

    // A second capture of the same playback keeps the one channel tag.
    QVERIFY(player->startCapture());
    QVERIFY(done.wait(kFrameTimeoutMs));
    QVERIFY2(name.match(QFileInfo(player->capturedFiles->first()).fileName()).hasMatch(),
             qPrintable(player->capturedFiles->first()));
    QCOMPARE(player->player()->videoCapture()->captureName(), QStringLiteral("20240102_030405_CH1_"));
    stage.player->stop();
}

// A driver pauses, steps to the frame where a number plate can be read (between
// two key frames), zooms into it and saves it: every picture on the way, on
// screen and in the file, is that frame, not the key frame before it.
void tst_Zoom::pausedPictureKeepsSteppedFrame_data()
{
    QTest::addColumn<bool>("openGL");
    QTest::addColumn<QString>("actions");
    QTest::newRow("zoom") << false << "zoom";
    QTest::newRow("zoom, unzoom") << false << "zoom unzoom";
    QTest::newRow("capture") << false << "capture";
    QTest::newRow("zoom, capture") << false << "zoom capture";
    QTest::newRow("zoom, unzoom, zoom, capture, capture")
        << false << "zoom unzoom zoom capture capture";
    QTest::newRow("OpenGL renderer: zoom, unzoom, capture") << true << "zoom unzoom capture";
}

void tst_Zoom::pausedPictureKeepsSteppedFrame()
{
    QFETCH(bool, openGL);
    QFETCH(QString, actions);
    skipWithoutOpenGL(openGL);
    Stage stage = makeStage(openGL);
    KZPlayer* player = stage.player.get();
    media::AVPlayer* av = player->player();
    QVERIFY(loadAndWait(&stage));
    QVERIFY(pauseAndSettle(&stage));

    // The left half of the picture: it holds the frame number and, for the frames
    // stepped to, the moving bar, so that the zoomed picture tells its frame.
    const QRect half(0, 0, kWidth / 2, kHeight - 1);
    const auto frameIndex = [](const media::VideoFrame& frame) {
        return int(std::lround(frame.timestamp() * kFps));
    };
    int stepped = frameIndex(av->lastPresentedSourceFrame());
    for (int i = 0; i < 60; ++i) {
        const int key = stepped % 15;
        const int bar = stepped * 8 % (kWidth - kWidth / 10);
        if (key >= 3 && key <= 12 && bar + kWidth / 10 <= half.width() - 8)
            break;
        player->seekForward();
        QVERIFY(settled(stage));
        stepped = frameIndex(av->lastPresentedSourceFrame());
    }
    QVERIFY2(stepped % 15 >= 3 && stepped % 15 <= 12, qPrintable(QString::number(stepped)));
    double d = 0;
    QCOMPARE(bestMatchingFrame(shownPicture(stage), &d), stepped);

    CaptureLog done(player);
    const QStringList steps = actions.split(QLatin1Char(' '));
    for (const QString& action : steps) {
        const QString at = action + QLatin1String(" on frame ") + QString::number(stepped);
        if (action == QLatin1String("zoom")) {
            drag(stage.overlay, QPoint(0, kAreaTop), QPoint(159, kAreaTop + 179));
            QVERIFY(player->isZoomed());
            QCOMPARE(player->cropFilter->options(),
                     QStringLiteral("format=pix_fmts=rgb24,crop=160:179:0:0"));
            QVERIFY(settled(stage));
            const media::VideoFrame shown = stage.renderer()->currentFrame();
            QCOMPARE(shown.size(), half.size());
            QCOMPARE(bestMatchingFrame(shown.toImage(), &d, half), stepped);
            QVERIFY2(d < 6, qPrintable(at + QStringLiteral(": ") + QString::number(d)));
        } else if (action == QLatin1String("unzoom")) {
            QTest::mouseClick(stage.overlay, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
            QVERIFY(!player->isZoomed());
            QVERIFY(settled(stage));
            QCOMPARE(stage.renderer()->currentFrame().size(), QSize(kWidth, kHeight));
            QCOMPARE(bestMatchingFrame(shownPicture(stage), &d), stepped);
        } else {
            QVERIFY(player->startCapture());
            QVERIFY(done.wait(kFrameTimeoutMs));
            const QImage saved(player->capturedFiles->first());
            QCOMPARE(saved.size(), QSize(kWidth, kHeight));
            QCOMPARE(bestMatchingFrame(saved, &d), stepped);
            QVERIFY2(d < 8, qPrintable(at + QStringLiteral(": ") + QString::number(d)));
            QVERIFY(!player->isZoomed());
            QVERIFY(settled(stage));
            QCOMPARE(bestMatchingFrame(shownPicture(stage), &d), stepped);
        }
        QVERIFY(av->isPaused());
        QCOMPARE(frameIndex(av->lastPresentedSourceFrame()), stepped);
    }
    stage.player->stop();
}

void tst_Zoom::secondCaptureRefusedWhilePending()
{
    Stage stage = makeStage(false);
    KZPlayer* player = stage.player.get();
    QVERIFY(loadAndWait(&stage));
    CaptureLog done(player);

    QVERIFY(player->startCapture());
    QVERIFY(!player->startCapture());
    QVERIFY(done.wait(kFrameTimeoutMs));
    // Only the first request's file arrives.
    QTest::qWait(300);
    QCOMPARE(done.count(), 1);
    QCOMPARE(QDir(m_captureDir).entryList(QDir::Files).size(), 1);
    // Once it is delivered a new capture is taken.
    QVERIFY(player->startCapture());
    QVERIFY(done.wait(kFrameTimeoutMs));
    QCOMPARE(done.count(), 2);
    stage.player->stop();
}

void tst_Zoom::captureRefusedWithoutPicture()
{
    Stage stage = makeStage(false);
    KZPlayer* player = stage.player.get();
    QSignalSpy leaveFullScreen(player, &KZPlayer::cancelFullScreen);
    QVERIFY(!player->startCapture());
    QVERIFY(!player->captureFailTimer);
    QVERIFY(!player->captureReadyTimer);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(leaveFullScreen.count(), 0);
    QVERIFY(!player->prepareForCapture());
}

// A saved file that no request is waiting for has no list to go to: it is
// dropped, and nothing is delivered.
void tst_Zoom::savedFileWithoutRequestIsDropped()
{
    Stage stage = makeStage(false);
    KZPlayer* player = stage.player.get();
    CaptureLog done(player);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor); // someone else's
    player->onCaptureSavedFront(m_dir.filePath(QStringLiteral("stray.jpg")));
    QCOMPARE(done.count(), 0);
    QVERIFY(!player->capturedFiles);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
}

KZPlayer* tst_Zoom::playInViewerWindow()
{
    // Never deleted; not shown, so that it does not look for a camera card.
    if (!mainWindow)
        new MainWindow(nullptr);
    KZPlayer* player = KZPlayer::instance();
    auto* item = new KZVideoItem(m_avi, nullptr);
    item->setParent(mainWindow);
    QSignalSpy loaded(player, &KZPlayer::mediaLoadEnd);
    player->load(item);
    if (!loaded.wait(kLoadTimeoutMs))
        return nullptr;
    const bool started =
        QTest::qWaitFor([&] { return player->player()->position() >= 1; }, kFrameTimeoutMs);
    return started ? player : nullptr;
}

// No file within 2000 ms: the wait cursor goes, the main window takes input
// again and no capture result is delivered.
void tst_Zoom::captureWithoutFileGivesUp()
{
    KZPlayer* player = playInViewerWindow();
    QVERIFY(player);
    CaptureLog done(player);
    QSignalSpy failed(player, &KZPlayer::videoCaptureFailed);
    // The capture's report of its file never comes.
    media::VideoCapture* capture = player->player()->videoCapture();
    capture->blockSignals(true);
    const auto unblock = qScopeGuard([capture] { capture->blockSignals(false); });

    mainWindow->setEnabled(false); // as the control bar does for a pending capture
    QVERIFY(player->startCapture());
    QVERIFY(QGuiApplication::overrideCursor());
    QTRY_VERIFY_WITH_TIMEOUT(!player->captureFailTimer, kFrameTimeoutMs);
    QVERIFY(!player->captureReadyTimer);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(mainWindow->isEnabled());
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 0);
    // The next request is taken, and given up the same way.
    QVERIFY(player->startCapture());
    QTRY_VERIFY_WITH_TIMEOUT(!player->captureFailTimer, kFrameTimeoutMs);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(done.count(), 0);
    player->stop();
}

// A capture that cannot be written (here no folder of the viewer's own can be
// made: no runtime folder, and the temporary "folder" is a plain file) does
// not keep the user waiting for the give-up: the wait ends at once, the
// control bar's box says what failed, and nothing is delivered.
void tst_Zoom::captureWriteFailureEndsAtOnce()
{
    const QString blocker = m_dir.filePath(QStringLiteral("plain-file"));
    QVERIFY(writeFileBytes(blocker, QByteArray()));
    const QByteArray temp = qgetenv("TMPDIR");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", temp);
        qputenv("XDG_RUNTIME_DIR", runtime);
    });
    qputenv("TMPDIR", QFile::encodeName(blocker));
    qunsetenv("XDG_RUNTIME_DIR");

    KZPlayer* player = playInViewerWindow();
    QVERIFY(player);
    CaptureLog done(player);
    QSignalSpy failed(player, &KZPlayer::videoCaptureFailed);
    // The box the control bar shows, answered as the user does.
    QString told;
    bool windowEnabledAtBox = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<KZMessageBox*>(w);
            if (box && box->isVisible()) {
                told = box->text();
                windowEnabledAtBox = mainWindow->isEnabled();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    answer.start(20);

    mainWindow->setEnabled(false); // as the control bar does for a pending capture
    QVERIFY(player->startCapture());
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kFrameTimeoutMs);
    QVERIFY(windowEnabledAtBox);
    QCOMPARE(failed.count(), 1);
    QVERIFY(!player->captureFailTimer);
    QVERIFY(!player->captureReadyTimer);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(mainWindow->isEnabled());
    QVERIFY2(told.startsWith(QLatin1String("KZSTRING_SAVE_FAILED")), qPrintable(told));
    QVERIFY2(told.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))), qPrintable(told));
    QCOMPARE(done.count(), 0);
    player->stop();
}

QTEST_MAIN(tst_Zoom)
#include "tst_zoom.moc"
