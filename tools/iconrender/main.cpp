// iconrender: writes the viewer's icon and title images into resources/icons/.
//
// Usage: iconrender [--icons DIR] [--fonts DIR] OUTDIR
//   --icons  the Adwaita "scalable" folder (default /usr/share/icons/Adwaita/scalable,
//            Debian package adwaita-icon-theme)
//   --fonts  the DejaVu font folder (default /usr/share/fonts/truetype/dejavu,
//            Debian package fonts-dejavu-core)
//
// The symbolic icons are single-colour shapes; each is rendered at the size the
// viewer shows it and recoloured for the dark interface. Title images are text
// (with one symbolic glyph) on a transparent ground, 26 px high like the title
// bars that show them.

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

const QColor white(0xFF, 0xFF, 0xFF);
const QColor accent(0xFF, 0x99, 0x33);
const QColor softText(0xD0, 0xD0, 0xD0);
const QColor muted(0x8A, 0x8D, 0xA8);     // disabled check boxes, on #4C4F70
const QColor arrowGrey(0x60, 0x60, 0x60); // scroll-bar arrows, on the light bar
const QColor offline(0xB8, 0xBE, 0xE0);

// One plain icon: an Adwaita symbolic glyph of glyphSide px centred on a
// transparent canvas (cropped when the canvas is smaller), in one colour.
// alphaGain lifts glyphs the theme draws half-transparent (the empty check box)
// to full strength.
struct GlyphIcon
{
    const char* output;
    const char* svg;
    int width;
    int height;
    int glyphSide;
    QColor colour;
    double alphaGain;
};

const GlyphIcon glyphIcons[] = {
    // Control bar, size class 0 (58 px buttons; icons up to 54 px).
    {"icon_play.png", "actions/media-playback-start-symbolic.svg", 36, 36, 36, white, 1},
    {"icon_pause.png", "actions/media-playback-pause-symbolic.svg", 36, 36, 36, white, 1},
    {"icon_stop.png", "actions/media-playback-stop-symbolic.svg", 36, 36, 36, white, 1},
    {"icon_skip_previous.png", "actions/media-skip-backward-symbolic.svg", 36, 36, 36, white, 1},
    {"icon_skip_next.png", "actions/media-skip-forward-symbolic.svg", 36, 36, 36, white, 1},
    {"icon_fast_forward.png", "actions/media-seek-forward-symbolic.svg", 36, 36, 36, white, 1},
    // Control bar, size class 1 (36 px buttons); the contrast glyph is also the
    // label beside the contrast slider of the captured-image dialog.
    {"icon_capture.png", "devices/camera-photo-symbolic.svg", 24, 24, 24, white, 1},
    {"icon_contrast.png", "status/display-brightness-symbolic.svg", 24, 24, 24, white, 1},
    // Mute button (icon bounded to 22 px) and the speed label (26 px square).
    {"icon_volume_on.png", "status/audio-volume-high-symbolic.svg", 22, 22, 22, white, 1},
    {"icon_volume_off.png", "status/audio-volume-muted-symbolic.svg", 22, 22, 22, accent, 1},
    {"icon_speed.png", "status/power-profile-performance-symbolic.svg", 26, 26, 20, white, 1},
    // List panel buttons and the window buttons: 26 px buttons, 16 px icons. The
    // window glyphs leave a wide margin, so they are drawn larger and cropped.
    {"icon_folder_open_small.png", "status/folder-open-symbolic.svg", 16, 16, 16, white, 1},
    {"icon_trash.png", "places/user-trash-symbolic.svg", 16, 16, 16, white, 1},
    {"icon_language.png", "legacy/preferences-desktop-locale-symbolic.svg", 16, 16, 16, white, 1},
    {"icon_info.png", "actions/help-about-symbolic.svg", 16, 16, 16, white, 1},
    {"icon_minimize.png", "ui/window-minimize-symbolic.svg", 16, 16, 24, white, 1},
    {"icon_maximize.png", "ui/window-maximize-symbolic.svg", 16, 16, 24, white, 1},
    {"icon_normal.png", "ui/window-restore-symbolic.svg", 16, 16, 24, white, 1},
    {"icon_close.png", "ui/window-close-symbolic.svg", 16, 16, 24, white, 1},
    // Captured-image dialog zoom buttons (icon size 24 px).
    {"icon_zoom_in.png", "actions/zoom-in-symbolic.svg", 24, 24, 24, white, 1},
    {"icon_zoom_out.png", "actions/zoom-out-symbolic.svg", 24, 24, 24, white, 1},
    {"icon_zoom_fit.png", "actions/zoom-fit-best-symbolic.svg", 24, 24, 24, white, 1},
    // Panel switch: icon bounded to 24 x 34 in a 26 px high button.
    {"switch_on.png", "ui/pan-down-symbolic.svg", 20, 20, 20, accent, 1},
    {"switch_off.png", "ui/pan-end-symbolic.svg", 20, 20, 20, white, 1},
    // Scroll-bar arrows on the light grey 15 px bar.
    {"icon_arrow_up.png", "ui/pan-up-symbolic.svg", 11, 11, 11, arrowGrey, 1},
    {"icon_arrow_down.png", "ui/pan-down-symbolic.svg", 11, 11, 11, arrowGrey, 1},
    // The map page's position marker, 32 x 32, its point at the bottom centre.
    {"icon_map_position.png", "actions/mark-location-symbolic.svg", 32, 32, 32, accent, 1},
    // List check boxes: 15 x 15 indicators.
    {"icon_checked_on.png", "ui/checkbox-checked-symbolic.svg", 15, 15, 15, accent, 1},
    {"icon_checked_off.png", "ui/checkbox-symbolic.svg", 15, 15, 15, white, 1 / 0.35},
    {"icon_checked_partial.png", "ui/checkbox-mixed-symbolic.svg", 15, 15, 15, accent, 1},
    {"icon_checked_disabled.png", "ui/checkbox-symbolic.svg", 15, 15, 15, muted, 1 / 0.35},
    {"icon_checked_disabled_on.png", "ui/checkbox-checked-symbolic.svg", 15, 15, 15, muted, 1},
    {"icon_checked_disabled_partial.png", "ui/checkbox-mixed-symbolic.svg", 15, 15, 15, muted, 1},
};

// A title image: an accent glyph and a bold caption, left aligned, 26 px high.
// An empty caption gives the language-neutral variant (glyph alone).
struct TitleImage
{
    const char* output;
    const char* svg;
    int width;
    const char* caption; // UTF-8
};

const TitleImage titleImages[] = {
    {"title_list.png", "actions/view-list-symbolic.svg", 150, ""},
    {"title_list_en.png", "actions/view-list-symbolic.svg", 150, "File List"},
    {"title_list_ru.png", "actions/view-list-symbolic.svg", 150, "Список файлов"},
    {"title_map.png", "actions/find-location-symbolic.svg", 150, ""},
    {"title_map_en.png", "actions/find-location-symbolic.svg", 150, "Map"},
    {"title_map_ru.png", "actions/find-location-symbolic.svg", 150, "Карта"},
    {"title_vaskolite.png", "devices/camera-video-symbolic.svg", 160, "VASKOLITE"},
};

constexpr int titleHeight = 26;
constexpr int titleGlyph = 16;
constexpr int titleMargin = 6;

QString iconDir;
QString fontFamily;

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "iconrender: %s\n", qPrintable(message));
    std::exit(1);
}

// Renders the SVG at side x side and paints every covered pixel in colour,
// keeping the shape's coverage (scaled by alphaGain) as the alpha.
QImage renderGlyph(const QString& svg, int side, const QColor& colour, double alphaGain = 1)
{
    const QString path = iconDir + QLatin1Char('/') + svg;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        fail(QStringLiteral("cannot read %1").arg(path));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = std::min(255, int(qAlpha(line[x]) * alphaGain + 0.5));
            line[x] = qRgba(colour.red(), colour.green(), colour.blue(), alpha);
        }
    }
    return image;
}

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void save(const QImage& image, const QString& outDir, const QString& name)
{
    const QString path = outDir + QLatin1Char('/') + name;
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG"))
        fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
}

void renderGlyphIcon(const GlyphIcon& icon, const QString& outDir)
{
    QImage image = canvas(icon.width, icon.height);
    QPainter painter(&image);
    const QImage glyph = renderGlyph(QString::fromLatin1(icon.svg), icon.glyphSide, icon.colour,
                                     icon.alphaGain);
    painter.drawImage((icon.width - icon.glyphSide) / 2, (icon.height - icon.glyphSide) / 2, glyph);
    painter.end();
    save(image, outDir, QString::fromLatin1(icon.output));
}

QFont captionFont(int pixelSize, bool bold)
{
    QFont font(fontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void renderTitle(const TitleImage& title, const QString& outDir)
{
    const QString caption = QString::fromUtf8(title.caption);
    QImage image = canvas(title.width, titleHeight);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QImage glyph = renderGlyph(QString::fromLatin1(title.svg), titleGlyph, accent);
    painter.drawImage(titleMargin, (titleHeight - titleGlyph) / 2, glyph);

    const QFont font = captionFont(13, true);
    const int textLeft = titleMargin + titleGlyph + titleMargin;
    if (QFontMetrics(font).horizontalAdvance(caption) > title.width - textLeft - titleMargin)
        fail(QStringLiteral("caption of %1 is wider than the image").arg(title.output));
    painter.setFont(font);
    painter.setPen(white);
    painter.drawText(QRect(textLeft, 0, title.width - textLeft, titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.end();
    save(image, outDir, QString::fromLatin1(title.output));
}

// The picture the map panel shows while there is no network: 312 x 326, the
// panel's content area less the 4 px layout margin.
void renderMapOff(const QString& outDir)
{
    constexpr int width = 312;
    constexpr int height = 326;
    constexpr int glyphSide = 96;
    QImage image = canvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QImage glyph = renderGlyph(QStringLiteral("status/network-offline-symbolic.svg"),
                                     glyphSide, offline);
    painter.drawImage((width - glyphSide) / 2, 88, glyph);
    painter.setFont(captionFont(16, true));
    painter.setPen(white);
    painter.drawText(QRect(0, 200, width, 24), Qt::AlignCenter, QStringLiteral("Map unavailable"));
    painter.setFont(captionFont(12, false));
    painter.setPen(softText);
    painter.drawText(QRect(0, 226, width, 20), Qt::AlignCenter,
                     QStringLiteral("No Internet connection"));
    painter.end();
    save(image, outDir, QStringLiteral("map_off_en.png"));
}

// The region-zoom cursor: a white magnifier with a dark rim so that it shows on
// any picture; 32 x 32, hot spot in the centre.
void renderMagnifyCursor(const QString& outDir)
{
    constexpr int side = 32;
    constexpr int glyphSide = 26;
    const QString svg = QStringLiteral("actions/edit-find-symbolic.svg");
    const QImage rim = renderGlyph(svg, glyphSide, QColor(0x10, 0x10, 0x10));
    const QImage body = renderGlyph(svg, glyphSide, white);
    QImage image = canvas(side, side);
    QPainter painter(&image);
    const int origin = (side - glyphSide) / 2;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
            painter.drawImage(origin + dx, origin + dy, rim);
    }
    painter.drawImage(origin, origin, body);
    painter.end();
    save(image, outDir, QStringLiteral("cursor_magnify.png"));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the viewer's icons and titles."));
    parser.addHelpOption();
    QCommandLineOption iconsOption(QStringLiteral("icons"), QStringLiteral("Adwaita scalable folder"),
                                   QStringLiteral("dir"),
                                   QStringLiteral("/usr/share/icons/Adwaita/scalable"));
    QCommandLineOption fontsOption(QStringLiteral("fonts"), QStringLiteral("DejaVu font folder"),
                                   QStringLiteral("dir"),
                                   QStringLiteral("/usr/share/fonts/truetype/dejavu"));
    parser.addOption(iconsOption);
    parser.addOption(fontsOption);
    parser.addPositionalArgument(QStringLiteral("outdir"), QStringLiteral("resources/icons"));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    iconDir = parser.value(iconsOption);
    const QString outDir = parser.positionalArguments().constFirst();
    if (!QDir().mkpath(outDir))
        fail(QStringLiteral("cannot create %1").arg(outDir));

    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        const QString path = parser.value(fontsOption) + QLatin1Char('/') + QLatin1String(file);
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            fail(QStringLiteral("cannot load font %1").arg(path));
        fontFamily = QFontDatabase::applicationFontFamilies(id).value(0);
    }

    for (const GlyphIcon& icon : glyphIcons)
        renderGlyphIcon(icon, outDir);
    for (const TitleImage& title : titleImages)
        renderTitle(title, outDir);
    renderMapOff(outDir);
    renderMagnifyCursor(outDir);
    return 0;
}
