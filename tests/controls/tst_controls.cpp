// The playback control bar and its small widgets, driven by real mouse events:
// sliders that jump to the click and ignore the wheel, the released slider, the
// position bar's times, the control panel's buttons, volume setting, mute look
// and switching on and off, and the whole bar under the application stylesheet.

#include "app/Startup.h"
#include "map/KZSpeedLabel.h"
#include "platform/PlatformSettings.h"
#include "ui/KZControlWidget.h"
#include "ui/KZMessageBox.h"
#include "ui/KZReleasedSlider.h"
#include "ui/KZSlider.h"
#include "ui/KZToolButton.h"
#include "ui/KZVideoSlider.h"
#include "ui/MainWindow.h"

#include "SliderGeometry.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

QImage iconImage(const QIcon& icon, const QSize& size)
{
    // Renders the icon at the requested size and converts it to the same premultiplied format as
    // resourceImage, so a QCOMPARE of the two compares pixels rather than failing on a format
    // difference.
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Loads a resource image into the format iconImage produces; an unreadable path gives a null
// image, which callers check with isNull before comparing.
QImage resourceImage(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Tallies filled in by filledPartColours; both start at zero, so a slider with no matching pixels
// reads as {0, 0}.
struct ColourCount
{
    int accent = 0;
    int white = 0;
};

// Pixels of the accent orange and of white in the part of a slider's image
// left of its handle (the filled part of a horizontal slider).
ColourCount filledPartColours(QSlider& slider)
{
    const QImage image = slider.grab().toImage();
    // grab() can give an image larger than the widget on a high-density screen, so the handle's
    // left edge is scaled from widget pixels to image pixels: a handle left of 120 on a 200 px
    // slider whose image is 400 px wide gives an end of 240.
    const int end = SliderGeometry::handle(slider).left() * image.width() / slider.width();
    ColourCount count;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < end; ++x) {
            // Masking off the top byte drops alpha, so only the colour is compared; only exact
            // matches count, so blended pixels at the edges fall into neither tally.
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            if (pixel == 0xFF9933)
                ++count.accent;
            else if (pixel == 0xFFFFFF)
                ++count.white;
        }
    }
    return count;
}

// Counts pixels whose colour, alpha ignored, is exactly white, the same test filledPartColours
// uses; barUnderStyleSheet uses the count to tell a white glyph from a dimmed one.
int whitePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    }
    return count;
}

QPoint alongSlider(const QSlider& slider, int pos)
{
    // Turns a distance along the slider's axis into a point on its centre line: pos 75 on a 300x24
    // horizontal slider gives (75, 12), and on a 24x300 vertical one gives (12, 75).
    return slider.orientation() == Qt::Horizontal ? QPoint(pos, slider.height() / 2)
                                                   : QPoint(slider.width() / 2, pos);
}

int along(const QSlider& slider, const QPoint& point)
{
    // The inverse of alongSlider: it keeps only the coordinate on the slider's axis, so handle
    // centres and click positions can be compared as plain numbers.
    return slider.orientation() == Qt::Horizontal ? point.x() : point.y();
}

// The control bar as the main window stacks it: position bar over control panel.
struct ControlBar
{
    // Declared first and held by value, so it exists before the constructor body parents the two
    // widgets to it, and it deletes them when it goes; the two pointers own nothing.
    QWidget bar;
    KZVideoSlider* positionBar = nullptr;
    KZControlWidget* controls = nullptr;

    explicit ControlBar(int width)
    {
        bar.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The fixed 90 px height minus the 20 px position bar leaves 70 px for the control panel,
        // the split that barUnderStyleSheet checks as geometry (0, 20, 950, 70).
        bar.setFixedSize(width, 90);
        auto layout = new QVBoxLayout(&bar);
        // With no margins and no spacing, the panel starts exactly where the position bar ends.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->setAlignment(Qt::AlignHCenter);
        positionBar = new KZVideoSlider(&bar);
        positionBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        positionBar->setFixedHeight(20);
        layout->addWidget(positionBar);
        controls = new KZControlWidget(&bar);
        layout->addWidget(controls);
    }
};

} // namespace

class TestControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickOnGrooveJumps_data();
    void clickOnGrooveJumps();
    void clickOnHandleDrags();
    void wheelChangesNothing();
    void releasedSliderSignalsRelease_data();
    void releasedSliderSignalsRelease();

    void timeLabelsFollowPosition_data();
    void timeLabelsFollowPosition();
    void positionBarResetsAndSwitches();
    void positionBarReadsLeftToRight();

    void controlButtons_data();
    void controlButtons();
    void panelStartState();
    void slidersEndAtTheirRange_data();
    void slidersEndAtTheirRange();
    void volumeFromSetting_data();
    void volumeFromSetting();
    void volumePersists();
    void muteRepolishesVolumeSlider();
    void playbackControlsSwitch();
    void controlsSwitch();
    void playOfferedWhenItPlaysSomething_data();
    void playOfferedWhenItPlaysSomething();
    void speedReadOut();
    void captureMenuBelongsToPanel();
    void captureCompletionEnablesWindow();

    void barUnderStyleSheet();

private:
    // Lives for the whole run; initTestCase points user-scope settings into it, so the tests never
    // read or write the real user's settings.
    QTemporaryDir m_config;
    // A member rather than a local because the application keeps using an installed translator; it
    // supplies the English texts that the tooltip and label comparisons expect.
    QTranslator m_english;
};

void TestControls::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Both the native and the INI user-scope paths are redirected, so whichever format the
    // settings store uses ends up inside the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    // Fails the whole run if the English catalogue is absent from the resources, since every text
    // comparison below depends on it.
    QVERIFY(m_english.load(QStringLiteral("lang_en.qm"), QStringLiteral(":/language")));
    QCoreApplication::installTranslator(&m_english);
}

void TestControls::init()
{
    // Qt Test runs init before every test function and every data row, so each volume row starts
    // with nothing stored and no row can leak a setting into the next.
    PlatformSettings::open()->clear();
}

void TestControls::cleanup()
{
    // Runs after every test and row; without it, a stylesheet set by a styled row would stay on
    // the application and change the look and geometry of the next unstyled one.
    qApp->setStyleSheet(QString());
}

void TestControls::clickOnGrooveJumps_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("styled");
    QTest::addColumn<double>("fraction"); // click point along the slider
    QTest::addColumn<int>("expected");    // -1 handle centred on the click; else the value

    QTest::newRow("horizontal, quarter") << int(Qt::Horizontal) << false << 0.25 << -1;
    QTest::newRow("horizontal, three quarters") << int(Qt::Horizontal) << false << 0.75 << -1;
    QTest::newRow("horizontal styled, third") << int(Qt::Horizontal) << true << 0.33 << -1;
    QTest::newRow("horizontal styled, near end") << int(Qt::Horizontal) << true << 0.9 << -1;
    QTest::newRow("vertical, quarter") << int(Qt::Vertical) << false << 0.25 << -1;
    QTest::newRow("vertical, three quarters") << int(Qt::Vertical) << false << 0.75 << -1;
    // 0.0 lands on pixel 0, the minimum end of a horizontal slider; 0.999 of 300 px gives pixel
    // 299, the last one; a vertical slider has its maximum at the top, so its pixel 0 gives 1000.
    QTest::newRow("horizontal, first pixel is the minimum") << int(Qt::Horizontal) << false
                                                            << 0.0 << 0;
    QTest::newRow("horizontal styled, last pixel is the maximum") << int(Qt::Horizontal) << true
                                                                  << 0.999 << 1000;
    QTest::newRow("vertical, top pixel is the maximum") << int(Qt::Vertical) << false << 0.0
                                                        << 1000;
}

void TestControls::clickOnGrooveJumps()
{
    QFETCH(int, orientation);
    QFETCH(bool, styled);
    QFETCH(double, fraction);
    QFETCH(int, expected);
    if (styled)
        qApp->setStyleSheet(loadStyleSheet());

    KZSlider slider;
    // The defaults are checked before setOrientation, so the test also pins a new KZSlider as
    // horizontal and outside the focus chain.
    QCOMPARE(slider.orientation(), Qt::Horizontal);
    QCOMPARE(slider.focusPolicy(), Qt::NoFocus);
    slider.setOrientation(Qt::Orientation(orientation));
    slider.setRange(0, 1000);
    // Starting at 500 puts the handle in the middle, so the quarter, three-quarter and end clicks
    // all land on the groove, which the QVERIFY2 below enforces.
    slider.setValue(500);
    slider.resize(orientation == Qt::Horizontal ? QSize(300, 24) : QSize(24, 300));
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));

    const int length = orientation == Qt::Horizontal ? slider.width() : slider.height();
    // Truncates: a fraction of 0.33 on a 300 px slider gives 98, and 0.999 gives 299.
    const int clickPos = int(fraction * length);
    const QPoint click = alongSlider(slider, clickPos);
    QVERIFY2(!SliderGeometry::handle(slider).contains(click), "the click must miss the handle");

    QSignalSpy pressed(&slider, &QAbstractSlider::sliderPressed);
    QSignalSpy moved(&slider, &QAbstractSlider::sliderMoved);
    QSignalSpy changed(&slider, &QAbstractSlider::valueChanged);
    // mouseClick sends a press and a release at the same point, so the jump has to happen on the
    // press and survive the release.
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, click);

    QCOMPARE(pressed.count(), 1);
    // A jump counts as exactly one value change with no sliderMoved, and the first emitted value
    // must be the final one, so the release must not change the value again.
    QCOMPARE(moved.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), slider.value());
    QVERIFY(!slider.isSliderDown());
    if (expected < 0) {
        const int centre = along(slider, SliderGeometry::handle(slider).center());
        // A tolerance of 1 px allows for rounding when the value is mapped back to a handle
        // position: a click at 75 must leave the handle centre at 74, 75 or 76.
        QVERIFY2(qAbs(centre - clickPos) <= 1,
                 qPrintable(QStringLiteral("handle centre %1, click %2").arg(centre).arg(clickPos)));
    } else {
        QCOMPARE(slider.value(), expected);
    }
}

void TestControls::clickOnHandleDrags()
{
    KZSlider slider;
    slider.setRange(0, 1000);
    slider.setValue(500);
    slider.resize(300, 24);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));

    QSignalSpy pressed(&slider, &QAbstractSlider::sliderPressed);
    QSignalSpy moved(&slider, &QAbstractSlider::sliderMoved);
    QSignalSpy released(&slider, &QAbstractSlider::sliderReleased);
    const QPoint grip = SliderGeometry::handle(slider).center();
    // Pressing on the handle's centre grabs it without changing the value, unlike a press on the
    // groove.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, grip);
    QCOMPARE(slider.value(), 500);
    QVERIFY(slider.isSliderDown());
    QCOMPARE(pressed.count(), 1);

    // Built by hand so that the move reports the left button as held, which the slider needs in
    // order to treat it as a drag; 60 px to the right must raise the value and emit sliderMoved.
    QMouseEvent drag(QEvent::MouseMove, grip + QPoint(60, 0), slider.mapToGlobal(grip),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &drag);
    QVERIFY(moved.count() >= 1);
    QVERIFY(slider.value() > 500);

    // Released 60 px from the press point; the drag still ends, and sliderReleased fires once.
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, grip + QPoint(60, 0));
    QVERIFY(!slider.isSliderDown());
    QCOMPARE(released.count(), 1);
}

// A wheel over the slider neither moves it nor scrolls its parent, while the same
// wheel over a label in that parent does scroll it.
void TestControls::wheelChangesNothing()
{
    QScrollArea area;
    auto content = new QWidget;
    content->setFixedSize(280, 2000);
    auto slider = new KZSlider(content);
    slider->setGeometry(10, 10, 200, 24);
    slider->setRange(0, 100);
    slider->setValue(40);
    auto label = new QLabel(QStringLiteral("text"), content);
    label->setGeometry(10, 60, 200, 24);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QScrollBar* scroll = area.verticalScrollBar();
    QCOMPARE(scroll->value(), 0);

    // Sends one downward notch (-120 on the y axis) at the target's centre and reports whether the
    // target accepted it; an accepted wheel event goes no further up the parent chain.
    auto wheel = [](QWidget* target) {
        const QPoint pos = target->rect().center();
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // As from the window system: only such wheel events travel to the parents.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(target, &event);
        return event.isAccepted();
    };
    QSignalSpy changed(slider, &QAbstractSlider::valueChanged);
    // The slider accepts the wheel, which stops it from reaching the scroll area, and still leaves
    // its value at 40 with no valueChanged.
    QVERIFY(wheel(slider));
    QCOMPARE(slider->value(), 40);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(scroll->value(), 0);

    // A plain QWidget ignores wheel events, so this one travels up to the scroll area and moves
    // its vertical bar off 0; the content's 2000 px height in a 200 px area is what makes it
    // scrollable.
    wheel(label);
    QVERIFY(scroll->value() > 0);
}

void TestControls::releasedSliderSignalsRelease_data()
{
    QTest::addColumn<bool>("onHandle");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("releases");
    QTest::newRow("left click on the groove") << false << int(Qt::LeftButton) << 1;
    QTest::newRow("left drag of the handle") << true << int(Qt::LeftButton) << 1;
    // The right-button row expects no mouseReleased; the value check at the end applies to
    // left-button rows only.
    QTest::newRow("right click") << false << int(Qt::RightButton) << 0;
}

void TestControls::releasedSliderSignalsRelease()
{
    QFETCH(bool, onHandle);
    QFETCH(int, button);
    QFETCH(int, releases);

    KZReleasedSlider slider;
    // No meta-object of its own: receivers and the stylesheet see a KZSlider.
    QCOMPARE(slider.metaObject(), &KZSlider::staticMetaObject);
    slider.setRange(0, 6);
    slider.setValue(3);
    slider.resize(88, 20);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));

    QSignalSpy released(&slider, &KZSlider::mouseReleased);
    // A groove press at x 4 lies far left of the handle at value 3 of 0..6, so it jumps towards 0;
    // in the handle row, the drag moves the handle to the right end instead. Either way, the value
    // must leave 3.
    const QPoint start = onHandle ? SliderGeometry::handle(slider).center() : QPoint(4, slider.height() / 2);
    QTest::mousePress(&slider, Qt::MouseButton(button), Qt::NoModifier, start);
    QCOMPARE(slider.isSliderDown(), onHandle);
    if (onHandle) {
        const QPoint end(slider.width() - 2, start.y());
        QMouseEvent drag(QEvent::MouseMove, end, slider.mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &drag);
    }
    // Nothing may be signalled while the button is still held, even after a drag.
    QCOMPARE(released.count(), 0);
    QTest::mouseRelease(&slider, Qt::MouseButton(button), Qt::NoModifier, start);
    QCOMPARE(released.count(), releases);
    QVERIFY(!slider.isSliderDown());
    // Only the left button is expected to move the slider, so the right-click row skips the value
    // check.
    if (button == Qt::LeftButton)
        QVERIFY(slider.value() != 3);
}

void TestControls::timeLabelsFollowPosition_data()
{
    QTest::addColumn<qlonglong>("current");
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<QString>("elapsed");
    QTest::addColumn<QString>("duration");
    // Times are milliseconds shown as mm:ss and truncated: 59999 ms is 59.999 s and reads 00:59,
    // 61500 ms reads 01:01, and 185000 ms reads 03:05.
    QTest::newRow("start") << 0LL << 60000LL << "00:00" << "01:00";
    QTest::newRow("seconds round down") << 59999LL << 180000LL << "00:59" << "03:00";
    QTest::newRow("minutes and seconds") << 61500LL << 185000LL << "01:01" << "03:05";
    QTest::newRow("negative current counts as zero") << -500LL << 60000LL << "00:00" << "01:00";
    // From an hour upwards, hours are shown: 3723000 ms is 3723 s, which is 1 h 2 min 3 s, so it
    // reads 01:02:03, and 7200000 ms reads 02:00:00.
    QTest::newRow("over an hour") << 3723000LL << 7200000LL << "01:02:03" << "02:00:00";
    QTest::newRow("no duration yet") << 0LL << 0LL << "00:00" << "00:00";
}

void TestControls::timeLabelsFollowPosition()
{
    QFETCH(qlonglong, current);
    QFETCH(qlonglong, total);
    QFETCH(QString, elapsed);
    QFETCH(QString, duration);

    KZVideoSlider bar;
    bar.videoSlider->setValue(123);
    // A report from before, so that a row only passes when the labels follow.
    bar.onPositionChanged(5000, 999000);
    // Calling through the meta-object by name also proves that onPositionChanged is invokable with
    // two qlonglong arguments; labels still following the earlier call would read 00:05 and 16:39.
    QVERIFY(QMetaObject::invokeMethod(&bar, "onPositionChanged", Q_ARG(qlonglong, current),
                                      Q_ARG(qlonglong, total)));
    QCOMPARE(bar.elapsedLabel->text(), elapsed);
    QCOMPARE(bar.totalLabel->text(), duration);
    QCOMPARE(bar.videoSlider->value(), 123); // the player moves the slider, not the bar
}

void TestControls::positionBarResetsAndSwitches()
{
    KZVideoSlider bar;
    // With tracking on, valueChanged fires on every drag step, not only at release.
    QVERIFY(bar.videoSlider->hasTracking());
    QCOMPARE(bar.videoSlider->focusPolicy(), Qt::NoFocus);
    QCOMPARE(bar.elapsedLabel->text(), QStringLiteral("00:00"));
    QCOMPARE(bar.totalLabel->text(), QStringLiteral("00:00"));

    bar.videoSlider->setValue(400);
    bar.onPositionChanged(30000, 90000);
    // reset clears the slider and both labels even though the last report said 30 s of 90 s.
    bar.reset();
    QCOMPARE(bar.videoSlider->value(), 0);
    QCOMPARE(bar.elapsedLabel->text(), QStringLiteral("00:00"));
    QCOMPARE(bar.totalLabel->text(), QStringLiteral("00:00"));

    bar.videoSlider->setValue(400);
    bar.onPositionChanged(30000, 90000);
    // Switching on keeps the slider value and the labels as they are, so 30000 ms still reads
    // 00:30.
    bar.setActive(true);
    QVERIFY(bar.videoSlider->isEnabled());
    QCOMPARE(bar.videoSlider->value(), 400);
    QCOMPARE(bar.elapsedLabel->text(), QStringLiteral("00:30"));

    // Switching off disables the slider and clears it and both labels, just as reset does.
    bar.setActive(false);
    QVERIFY(!bar.videoSlider->isEnabled());
    QCOMPARE(bar.videoSlider->value(), 0);
    QCOMPARE(bar.elapsedLabel->text(), QStringLiteral("00:00"));
    QCOMPARE(bar.totalLabel->text(), QStringLiteral("00:00"));
    bar.setActive(true);
    QVERIFY(bar.videoSlider->isEnabled());
}

void TestControls::positionBarReadsLeftToRight()
{
    KZVideoSlider bar;
    bar.resize(760, 20);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QList<QWidget*> order;
    // findChildren searches all descendants, so the count of four below also proves the bar holds
    // no other label.
    for (QLabel* label : bar.findChildren<QLabel*>())
        order << label;
    order << bar.videoSlider;
    // Sorting by x gives the order the user reads them in, whatever order the layout added them
    // in.
    std::sort(order.begin(), order.end(),
              [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    QCOMPARE(order.size(), 4);
    QCOMPARE(order.at(0), bar.elapsedLabel);
    QCOMPARE(static_cast<QLabel*>(order.at(1))->text(), QStringLiteral("/"));
    QCOMPARE(order.at(2), bar.totalLabel);
    QCOMPARE(order.at(3), bar.videoSlider);
    QCOMPARE(bar.elapsedLabel->width(), 50);
    QCOMPARE(bar.totalLabel->width(), 50);
    QCOMPARE(bar.elapsedLabel->x(), 5);
    // The slider takes what is left, up to a 4 px gap at the right end.
    QCOMPARE(bar.videoSlider->geometry().right(), bar.width() - 1 - 4);
}

void TestControls::controlButtons_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("previous") << "previousButton" << 58 << ":/icons/icon_skip_previous.png"
                              << "Move to the previous file";
    QTest::newRow("play") << "playButton" << 58 << ":/icons/icon_play.png" << "Play";
    QTest::newRow("stop") << "stopButton" << 58 << ":/icons/icon_stop.png" << "Stop";
    QTest::newRow("next frame") << "nextFrameButton" << 58 << ":/icons/icon_fast_forward.png"
                                << "Move to the next frame";
    QTest::newRow("next file") << "nextFileButton" << 58 << ":/icons/icon_skip_next.png"
                               << "Move to the next file";
    QTest::newRow("capture") << "captureButton" << 36 << ":/icons/icon_capture.png" << "Capture";
    QTest::newRow("contrast") << "contrastButton" << 36 << ":/icons/icon_contrast.png"
                              << "Contrast";
    QTest::newRow("mute") << "muteButton" << 26 << ":/icons/icon_volume_on.png" << "Mute";
}

void TestControls::controlButtons()
{
    QFETCH(QString, member);
    QFETCH(int, side);
    QFETCH(QString, icon);
    QFETCH(QString, toolTip);

    KZControlWidget panel;
    panel.resize(950, 70);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QHash<QString, KZToolButton*> buttons = {
        {"previousButton", panel.previousButton}, {"playButton", panel.playButton},
        {"stopButton", panel.stopButton},         {"nextFrameButton", panel.nextFrameButton},
        {"nextFileButton", panel.nextFileButton}, {"captureButton", panel.captureButton},
        {"contrastButton", panel.contrastButton}, {"muteButton", panel.muteButton},
    };
    // value() gives nullptr for a name not in the table, which the QVERIFY turns into a failure
    // rather than a crash.
    KZToolButton* button = buttons.value(member);
    QVERIFY(button);
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // The square the panel shows it in.
    QCOMPARE(button->size(), QSize(side, side));
    const QImage expected = resourceImage(icon);
    QVERIFY(!expected.isNull());
    // The icon shows at its image size but never larger than 2 px inside each edge of the button:
    // a 26 px button bounds it to 22x22, so a 48x48 image would show at 22x22 and a 16x16 one at
    // 16x16.
    QCOMPARE(button->iconSize(), expected.size().boundedTo(QSize(side - 4, side - 4)));
    // The icon is rendered at the image's own size, so the comparison is pixel for pixel against
    // the resource.
    QCOMPARE(iconImage(button->icon(), expected.size()), expected);
    QCOMPARE(button->toolTip(), toolTip);
    // Only the mute button toggles; every other button is a plain push button.
    QCOMPARE(button->isCheckable(), member == QLatin1String("muteButton"));
    QVERIFY(panel.isAncestorOf(button));
}

// A new panel plays at 1x and offers nothing to the keyboard.
void TestControls::panelStartState()
{
    KZControlWidget panel;
    QCOMPARE(panel.captureMode, 0);
    // Speed step 3 is the middle of the 0..6 range, the step the badge shows as 1x.
    QCOMPARE(panel.speedSlider->value(), 3);
    QCOMPARE(panel.speedBadge->text(), QStringLiteral("1x"));
    QCOMPARE(panel.speedSlider->toolTip(), QStringLiteral("Play back speed"));

    // Every button and slider under the panel, at any depth, must stay out of the focus chain; the
    // class name in the message tells which one failed.
    for (QWidget* child : panel.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSlider*>(child))
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, child->metaObject()->className());
    }
}

void TestControls::slidersEndAtTheirRange_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("first"); // the value a click on the slider's first pixel gives
    QTest::addColumn<int>("last");  // and on its last
    QTest::newRow("speed: seven steps, 1/4x to 4x") << "speed" << 0 << 6;
    QTest::newRow("volume: silent to ten times") << "volume" << 0 << 100;
    QTest::newRow("position: thousandths until a recording sets it") << "position" << 0 << 1000;
}

// A click at either end of a slider of the bar, as the window shows it, gives the
// end of its range.
void TestControls::slidersEndAtTheirRange()
{
    QFETCH(QString, slider);
    QFETCH(int, first);
    QFETCH(int, last);
    qApp->setStyleSheet(loadStyleSheet());
    ControlBar bar(950);
    // The position bar is switched on first, because switching it off disables its slider, and a
    // disabled widget takes no mouse click.
    bar.positionBar->setActive(true);
    bar.bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar.bar));
    const QHash<QString, QSlider*> sliders = {{"speed", bar.controls->speedSlider},
                                              {"volume", bar.controls->volumeSlider},
                                              {"position", bar.positionBar->videoSlider}};
    QSlider* s = sliders.value(slider);
    QVERIFY(s);

    for (const bool atEnd : {false, true}) {
        // From the middle, so that the handle is away from the end clicked.
        s->setValue((s->minimum() + s->maximum()) / 2);
        // Pixel 0 and pixel width-1 are the first and last pixels across; the middle starting
        // value is 3 for the 0..6 speed slider, 50 for volume and 500 for position.
        const QPoint click(atEnd ? s->width() - 1 : 0, s->height() / 2);
        QVERIFY2(!SliderGeometry::handle(*s).contains(click), "the click must miss the handle");
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, click);
        QCOMPARE(s->value(), atEnd ? last : first);
    }
}

void TestControls::volumeFromSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("volume");
    QTest::newRow("no setting gives 10") << QVariant() << 10;
    QTest::newRow("stored number") << QVariant(55) << 55;
    QTest::newRow("stored zero") << QVariant(0) << 0;
    // A stored text reads as volume 0, the same result QVariant::toInt gives for text that is not
    // a number.
    QTest::newRow("stored text reads as 0") << QVariant(QStringLiteral("loud")) << 0;
}

void TestControls::volumeFromSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(int, volume);
    // An invalid QVariant marks the row that has nothing stored; init has already cleared the
    // store, so nothing is written.
    if (stored.isValid())
        PlatformSettings::open()->setValue(QStringLiteral("volume"), stored);
    KZControlWidget panel;
    QCOMPARE(panel.volumeSlider->value(), volume);
}

void TestControls::volumePersists()
{
    {
        KZControlWidget panel;
        QCOMPARE(panel.volumeSlider->value(), 10);
        panel.volumeSlider->setValue(42);
        // Moving the slider writes nothing by itself; the value is only found in the store after
        // saveVolume.
        QVERIFY(!PlatformSettings::open()->contains(QStringLiteral("volume")));
        panel.saveVolume();
    }
    // Read after the first panel is gone, so the second panel proves the value comes back from the
    // store.
    const QVariant stored = PlatformSettings::open()->value(QStringLiteral("volume"));
    QCOMPARE(stored.toInt(), 42);
    KZControlWidget again;
    QCOMPARE(again.volumeSlider->value(), 42);
}

// The stylesheet paints the volume slider's filled part white while "muted" is
// set, orange otherwise; the change shows only when the slider is re-polished.
void TestControls::muteRepolishesVolumeSlider()
{
    qApp->setStyleSheet(loadStyleSheet());
    KZControlWidget panel;
    panel.resize(950, 70);
    // At 60 of 0..100, the handle sits past the middle, leaving a filled part wide enough for the
    // colour counts.
    panel.volumeSlider->setValue(60);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    const ColourCount before = filledPartColours(*panel.volumeSlider);
    QVERIFY(before.accent > 0);
    QCOMPARE(before.white, 0);

    panel.setMuted(true);
    // The dynamic property is what the stylesheet's rule depends on; the pixel counts show that
    // the rule was applied again.
    QCOMPARE(panel.volumeSlider->property("muted").toBool(), true);
    const ColourCount muted = filledPartColours(*panel.volumeSlider);
    QCOMPARE(muted.accent, 0);
    QVERIFY(muted.white > 0);
    QCOMPARE(panel.muteButton->toolTip(), QStringLiteral("Unmute"));
    QCOMPARE(iconImage(panel.muteButton->icon(), QSize(22, 22)),
             resourceImage(QStringLiteral(":/icons/icon_volume_off.png")));
    // 22x22 is the 26 px mute button less 2 px on each side, the same bound that controlButtons
    // checks.
    QCOMPARE(panel.muteButton->iconSize(), QSize(22, 22));

    panel.setMuted(false);
    QCOMPARE(panel.volumeSlider->property("muted").toBool(), false);
    const ColourCount unmuted = filledPartColours(*panel.volumeSlider);
    QVERIFY(unmuted.accent > 0);
    QCOMPARE(unmuted.white, 0);
    QCOMPARE(panel.muteButton->toolTip(), QStringLiteral("Mute"));
    QCOMPARE(iconImage(panel.muteButton->icon(), QSize(22, 22)),
             resourceImage(QStringLiteral(":/icons/icon_volume_on.png")));
}

void TestControls::playbackControlsSwitch()
{
    KZControlWidget panel;
    const QImage play = resourceImage(QStringLiteral(":/icons/icon_play.png"));
    const QImage pause = resourceImage(QStringLiteral(":/icons/icon_pause.png"));
    QVERIFY(play != pause);

    panel.setPlaybackControlsEnabled(true);
    // The pause icon is set directly, so the next step shows whether switching off puts the play
    // icon back.
    panel.playButton->setIcon(QIcon(QStringLiteral(":/icons/icon_pause.png")));
    for (QWidget* w : QList<QWidget*>{panel.previousButton, panel.playButton,
                                      panel.nextFrameButton, panel.nextFileButton,
                                      panel.contrastButton, panel.stopButton,
                                      panel.captureButton})
        QVERIFY(w->isEnabled());
    QVERIFY(panel.speedLabel->gpsAvailable);

    panel.setPlaybackControlsEnabled(false);
    QCOMPARE(iconImage(panel.playButton->icon(), play.size()), play);
    for (QWidget* w : QList<QWidget*>{panel.previousButton, panel.playButton,
                                      panel.nextFrameButton, panel.nextFileButton,
                                      panel.contrastButton})
        QVERIFY(!w->isEnabled());
    // Stop and capture stay usable with playback off, and the speed read-out falls back to its ---
    // placeholder.
    QVERIFY(panel.stopButton->isEnabled());
    QVERIFY(panel.captureButton->isEnabled());
    QVERIFY(!panel.speedLabel->gpsAvailable);
    QCOMPARE(panel.speedLabel->numberLabel->text(), QStringLiteral("---"));

    // Switching on leaves the icon to the player.
    panel.playButton->setIcon(QIcon(QStringLiteral(":/icons/icon_pause.png")));
    panel.setPlaybackControlsEnabled(true);
    QCOMPARE(iconImage(panel.playButton->icon(), pause.size()), pause);
    QVERIFY(panel.playButton->isEnabled());
    QVERIFY(panel.contrastButton->isEnabled());
    QVERIFY(panel.speedLabel->gpsAvailable);
}

void TestControls::controlsSwitch()
{
    KZControlWidget panel;
    // Every button except mute is under setControlsEnabled.
    const QList<QWidget*> switched = {panel.playButton,     panel.previousButton,
                                      panel.nextFrameButton, panel.nextFileButton,
                                      panel.contrastButton, panel.captureButton,
                                      panel.stopButton};
    panel.setControlsEnabled(false);
    for (QWidget* w : switched)
        QVERIFY(!w->isEnabled());
    // Sound and speed stay usable while loading.
    QVERIFY(panel.muteButton->isEnabled());
    QVERIFY(panel.volumeSlider->isEnabled());
    QVERIFY(panel.speedSlider->isEnabled());
    panel.setControlsEnabled(true);
    for (QWidget* w : switched)
        QVERIFY(w->isEnabled());
}

void TestControls::playOfferedWhenItPlaysSomething_data()
{
    QTest::addColumn<bool>("controls");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("offered");
    QTest::newRow("a recording to pause") << true << true << false << true;
    QTest::newRow("a recording and a selected row") << true << true << true << true;
    QTest::newRow("stopped, a selected row to play") << true << false << true << true;
    QTest::newRow("stopped, no row selected") << true << false << false << false;
    QTest::newRow("hand-off, a selected row") << false << false << true << false;
    QTest::newRow("hand-off, a recording") << false << true << false << false;
}

// Play is pressable exactly when pressing it pauses, resumes or plays the
// selected row, whatever order the three switches come in.
void TestControls::playOfferedWhenItPlaysSomething()
{
    QFETCH(bool, controls);
    QFETCH(bool, playback);
    QFETCH(bool, selection);
    QFETCH(bool, offered);
    // Each pass uses a fresh panel and rotates the starting call: order 0 runs controls, playback,
    // selection; order 1 runs playback, selection, controls; order 2 runs selection, controls,
    // playback.
    for (int order = 0; order < 3; ++order) {
        KZControlWidget panel;
        const std::function<void()> steps[] = {
            [&] { panel.setControlsEnabled(controls); },
            [&] { panel.setPlaybackControlsEnabled(playback); },
            [&] { panel.setSelectionToPlay(selection); },
        };
        for (int i = 0; i < 3; ++i)
            steps[(order + i) % 3]();
        // The table amounts to controls and (playback or selection): with controls off, nothing is
        // offered whatever else is set.
        QCOMPARE(panel.playButton->isEnabled(), offered);
        // Stop follows the controls' switch alone, as before.
        QCOMPARE(panel.stopButton->isEnabled(), controls);
    }
}

void TestControls::speedReadOut()
{
    qApp->setStyleSheet(loadStyleSheet());
    KZControlWidget panel;
    KZSpeedLabel* speed = panel.speedLabel;
    // ensurePolished applies the stylesheet now, without showing the panel, so the fonts read
    // below are the styled ones.
    speed->ensurePolished();
    speed->numberLabel->ensurePolished();
    // The speed read-out must be the first item of the panel's own layout.
    QCOMPARE(panel.layout()->itemAt(0)->widget(), speed);
    QCOMPARE(speed->numberLabel->text(), QStringLiteral("---"));
    // The object name and font size change together with the GPS state: kmhLabel goes with 14 px,
    // and speedLabel with 40 px.
    QCOMPARE(speed->numberLabel->objectName(), QStringLiteral("kmhLabel"));
    QVERIFY(!speed->numberLabel->isEnabled());
    QCOMPARE(speed->numberLabel->font().pixelSize(), 14);
    QCOMPARE(speed->unitLabel->text(), QStringLiteral("km/h"));

    speed->setGpsAvailable(true);
    QCOMPARE(speed->numberLabel->text(), QString());
    QCOMPARE(speed->numberLabel->objectName(), QStringLiteral("speedLabel"));
    QCOMPARE(speed->numberLabel->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QVERIFY(speed->numberLabel->isEnabled());
    QVERIFY(speed->unitLabel->isEnabled());
    QCOMPARE(speed->numberLabel->font().pixelSize(), 40);

    speed->onUpdateSpeed(57);
    QCOMPARE(speed->numberLabel->text(), QStringLiteral("57"));
    // Asking again for the state it is in changes nothing, the figure stays.
    speed->setGpsAvailable(true);
    QCOMPARE(speed->numberLabel->text(), QStringLiteral("57"));

    // Losing GPS brings back the placeholder, bottom alignment and the 14 px font, and drops the
    // last figure.
    speed->setGpsAvailable(false);
    QCOMPARE(speed->numberLabel->text(), QStringLiteral("---"));
    QCOMPARE(speed->numberLabel->alignment(), Qt::AlignRight | Qt::AlignBottom);
    QCOMPARE(speed->numberLabel->font().pixelSize(), 14);
}

void TestControls::captureMenuBelongsToPanel()
{
    // Created on the heap so it can be deleted before the test ends, which lets the QPointer show
    // whether the menu goes with it.
    auto panel = new KZControlWidget;
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QPointer<QMenu> menu = panel->captureMenu;
    QVERIFY(menu);
    // The menu has no QObject parent, yet it must still disappear with the panel; a QPointer turns
    // null when its object is destroyed.
    QCOMPARE(menu->parent(), nullptr);
    QCOMPARE(panel->captureButton->menu(), menu.data());
    QCOMPARE(panel->captureButton->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(panel->captureButton->arrowType(), Qt::NoArrow);

    // Nothing is loaded: the menu stays empty and the "No play file" notice shows.
    QString notice;
    QTimer answer;
    // Every 20 ms, looks for a visible KZMessageBox, records its text and presses Ok; a timer
    // keeps firing inside any nested event loop, so the test does not block on the notice.
    connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<KZMessageBox*>(w);
            if (box && box->isVisible()) {
                notice = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    answer.start(20);
    // Pops the menu up at the capture button's top-left corner in global coordinates; QTRY_COMPARE
    // then polls, by default for up to 5 s, until the timer has caught the notice.
    menu->popup(panel->captureButton->mapToGlobal(QPoint(0, 0)));
    QTRY_COMPARE(notice, QStringLiteral("No play file"));
    QVERIFY(menu->isEmpty());
    panel->closeCaptureMenu();
    // Polls until the menu reports hidden, rather than checking only once straight after
    // closeCaptureMenu.
    QTRY_VERIFY(!menu->isVisible());

    delete panel;
    QVERIFY(menu.isNull());
}

void TestControls::captureCompletionEnablesWindow()
{
    MainWindow window;
    KZControlWidget panel;
    QList<QString> files{QStringLiteral("/tmp/front.jpg")};
    panel.captureMode = 99; // no output of its own: only the completion itself

    // The window is disabled before each call, so each QVERIFY shows that this call enabled it
    // again.
    window.setEnabled(false);
    // A null list and an empty list both enable the window but leave captureMode untouched at 99.
    panel.onRequestVideoCaptureDone(nullptr);
    QVERIFY(window.isEnabled());
    QCOMPARE(panel.captureMode, 99);

    window.setEnabled(false);
    QList<QString> none;
    panel.onRequestVideoCaptureDone(&none);
    QVERIFY(window.isEnabled());
    QCOMPARE(panel.captureMode, 99);

    window.setEnabled(false);
    // A non-empty list also resets captureMode to 0, and the panel must leave the list's contents
    // as they are.
    panel.onRequestVideoCaptureDone(&files);
    QVERIFY(window.isEnabled());
    QCOMPARE(panel.captureMode, 0);
    QCOMPARE(files.size(), 1); // the list belongs to the player
}

// The whole bar as the main window stacks it, under the application stylesheet.
// KZ_CONTROLS_SCREENSHOTS names a folder to keep the pictures of both states in.
void TestControls::barUnderStyleSheet()
{
    qApp->setStyleSheet(loadStyleSheet());
    ControlBar bar(950);
    // 83000 ms and 185000 ms read 01:23 and 03:05; together with a speed of 57, the grab shows the
    // bar while playing.
    bar.positionBar->onPositionChanged(83000, 185000);
    bar.positionBar->videoSlider->setValue(450);
    bar.controls->speedLabel->setGpsAvailable(true);
    bar.controls->speedLabel->onUpdateSpeed(57);
    bar.bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar.bar));

    const QImage image = bar.bar.grab().toImage();
    // qgetenv gives an empty value when the variable is unset, so pictures are saved only when a
    // folder is named.
    const QString keep = QString::fromLocal8Bit(qgetenv("KZ_CONTROLS_SCREENSHOTS"));
    if (!keep.isEmpty())
        QVERIFY(image.save(keep + QStringLiteral("/controlbar-playing.png")));

    QCOMPARE(bar.positionBar->geometry(), QRect(0, 0, 950, 20));
    QCOMPARE(bar.controls->geometry(), QRect(0, 20, 950, 70));
    // Everything of the panel is inside it, and the rows do not overlap.
    const QRect panelArea = bar.controls->rect();
    QList<QRect> placed;
    for (QWidget* w : bar.controls->findChildren<QWidget*>()) {
        // Hidden widgets take no space, and the speed read-out's own labels are skipped; the
        // read-out widget itself is still checked.
        if (!w->isVisible() || w->parentWidget() == bar.controls->speedLabel)
            continue;
        // Maps the top-left corner from any depth into panel coordinates, so nested widgets are
        // checked against the same rectangle.
        const QRect area(w->mapTo(bar.controls, QPoint(0, 0)), w->size());
        QVERIFY2(panelArea.contains(area), qPrintable(w->objectName() + QLatin1Char(' ')
                                                      + w->metaObject()->className()));
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w)
            || w == bar.controls->speedBadge)
            placed << area;
    }
    // Checks every pair once: n placed rectangles make n(n-1)/2 tests, for example 45 for 10.
    for (int i = 0; i < placed.size(); ++i) {
        for (int j = i + 1; j < placed.size(); ++j)
            QVERIFY(!placed.at(i).intersects(placed.at(j)));
    }
    // The panel's own background, from the stylesheet, below the speed read-out.
    const QPoint ground = bar.controls->mapTo(&bar.bar, QPoint(5, 66));
    QCOMPARE(QColor(image.pixel(ground)), QColor(0x31, 0x33, 0x4A));

    // Switched off, the playback buttons show a dimmed glyph; stop and capture,
    // still on, keep theirs white.
    const QList<KZToolButton*> buttons = {bar.controls->playButton, bar.controls->stopButton,
                                          bar.controls->previousButton,
                                          bar.controls->captureButton};
    // Runs parallel to buttons: play and previous must lose all white when switched off, while
    // stop and capture keep the same count.
    const QList<bool> dimmed = {true, false, true, false};
    QList<int> whiteBefore;
    for (KZToolButton* button : buttons)
        whiteBefore << whitePixels(button->grab().toImage());
    bar.controls->setPlaybackControlsEnabled(false);
    // The position bar is switched off too, so the idle picture shows the whole bar at rest.
    bar.positionBar->setActive(false);
    for (int i = 0; i < buttons.size(); ++i) {
        // More than 50 white pixels beforehand, so a zero afterwards is a real change, not a
        // button that was never white.
        QVERIFY(whiteBefore.at(i) > 50);
        const int whiteAfter = whitePixels(buttons.at(i)->grab().toImage());
        if (dimmed.at(i))
            QCOMPARE(whiteAfter, 0);
        else
            QCOMPARE(whiteAfter, whiteBefore.at(i));
    }
    if (!keep.isEmpty())
        QVERIFY(bar.bar.grab().save(keep + QStringLiteral("/controlbar-idle.png")));
}

// QTEST_MAIN supplies main with a QApplication, which these widget tests need.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
