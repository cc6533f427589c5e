/*
 * Draws named line icons from SVG shapes into pixmaps and keeps them for reuse. make_icon looks up
 * the drawing, builds a key from everything that affects the pixels, and renders only when the
 * cache lacks that key. The stroke width follows the requested size and the pixel count follows
 * the screen ratio. A separate table offers text glyphs for buttons left without an icon.
 */
#include "ui/theme/icons.h"

#include "core/log.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>
#include <deque>

namespace plx_theme {

namespace {

// Small icons get heavier strokes so that they stay legible.
constexpr std::pair<double, double> ICON_STROKE[] = {{14, 2.0}, {16, 1.9}, {18, 1.75}, {22, 1.65}, {32, 1.5}};

struct Fallback {
    QStringView name;
    // Room for two UTF-16 units and the closing zero: glyphs above U+FFFF, such as the search one,
    // take a surrogate pair, and fromUtf16 reads up to the zero.
    char16_t glyph[3];
};
constexpr Fallback FALLBACKS[] = {
    {u"chev_left", u"\u2039"}, {u"chev_right", u"\u203A"}, {u"gear", u"\u2699"},     {u"stop", u"\u25A0"},
    {u"pause", u"\u2016"},     {u"play", u"\u25B6"},       {u"search", u"\U0001F50D"}, {u"undo", u"\u21B6"},
    {u"redo", u"\u21B7"},      {u"refresh", u"\u21BB"},    {u"close", u"\u2715"},     {u"open", u"\U0001F4C2"},
    {u"folder", u"\U0001F4C1"}, {u"clock", u"\U0001F552"}, {u"more", u"\u22EF"},      {u"check", u"\u2713"},
    {u"plus", u"+"},           {u"shield", u"\U0001F6E1"}, {u"sparkles", u"\u2726"},  {u"minus", u"\u2212"},
    {u"maximize", u"\u25A1"},
};

// First in, first out: the order of making, not of use.
struct IconCache {
    QHash<QString, QIcon> icons;
    std::deque<QString> order;
};
IconCache& icon_cache() {
    static IconCache cache;
    return cache;
}

QSet<QString>& unknown_icons() {
    static QSet<QString> warned;
    return warned;
}

const IconDrawing* drawing_named(QStringView name) {
    for (const IconDrawing& d : ICON_PATHS)
        if (d.name == name) return &d;
    return nullptr;
}

void warn_unknown_icon(QStringView name) {
    const QString key = name.toString();
    if (unknown_icons().contains(key)) return;
    unknown_icons().insert(key);
    PLX_WARNING("no icon named '%1' \u2014 the control that asked for it will be drawn without one (theme defines "
                "%2 icons)",
                key, int(ICON_PATHS.size()));
}

QIcon render_icon(const IconDrawing& drawing, const QString& colour, int size, double ratio) {
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                                       "stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"round\" "
                                       "stroke-linejoin=\"round\">%3</svg>")
                            .arg(colour.toHtmlEscaped(), QString::number(_icon_stroke(size), 'g', 3),
                                 drawing.shapes.toString());
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) return {};
    // Ties to even: 18 at ratio 1.25 is 22 device pixels.
    const int side = std::max(1, static_cast<int>(std::nearbyint(size * ratio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is changed and moved into a pixmap.
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    // Tells Qt that the pixels are denser than logical ones; without it the 22-pixel image would
    // be laid out larger than the 18 asked for.
    image.setDevicePixelRatio(ratio);
    return QIcon(QPixmap::fromImage(std::move(image)));
}

}  // namespace

double _icon_stroke(double size) {
    // Every comparison with NaN is false, so it would otherwise fall through to the thinnest
    // stroke.
    if (std::isnan(size)) return 1.75;
    if (size <= ICON_STROKE[0].first) return ICON_STROKE[0].second;
    for (std::size_t i = 1; i < std::size(ICON_STROKE); ++i) {
        const auto [s1, w1] = ICON_STROKE[i];
        if (size <= s1) {
            const auto [s0, w0] = ICON_STROKE[i - 1];
            // Straight line between the neighbouring entries: size 20 is halfway from 18 to 22, so
            // 1.75 and 1.65 give 1.70.
            return w0 + (w1 - w0) * (size - s0) / (s1 - s0);
        }
    }
    return ICON_STROKE[std::size(ICON_STROKE) - 1].second;
}

double clamp_screen_ratio(double ratio) {
    if (!(ratio >= 1.0)) return 1.0;   // NaN too
    return std::min(ratio, 4.0);
}

double _screen_ratio() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1.0;
    return clamp_screen_ratio(qApp->devicePixelRatio());
}

QIcon make_icon(QStringView name, const QString& colour, int size) {
    if (!ICONS_OK) return {};
    const IconDrawing* drawing = drawing_named(name);
    if (!drawing) {
        warn_unknown_icon(name);
        return {};
    }
    const double ratio = _screen_ratio();
    // The line breaks keep neighbouring parts from running together. The ratio is part of the key,
    // so a changed screen ratio gets a fresh rendering; 17 digits tell any two doubles apart.
    const QString key = name.toString() + QLatin1Char('\n') + colour + QLatin1Char('\n') + QString::number(size) +
                        QLatin1Char('\n') + QString::number(ratio, 'g', 17);
    IconCache& cache = icon_cache();
    if (const auto it = cache.icons.constFind(key); it != cache.icons.constEnd()) return *it;
    // A null icon from a failed rendering is cached like the others, so it is not tried again
    // while it stays there.
    QIcon icon = render_icon(*drawing, colour, size, ratio);
    // Making room before inserting keeps the count within ICON_CACHE_MAX. Only a miss gets this
    // far, so a key is never queued twice.
    while (cache.order.size() >= static_cast<std::size_t>(ICON_CACHE_MAX)) {
        cache.icons.remove(cache.order.front());
        cache.order.pop_front();
    }
    cache.icons.insert(key, icon);
    cache.order.push_back(key);
    return icon;
}

QString icon_text_fallback(QStringView name) {
    for (const Fallback& f : FALLBACKS)
        if (f.name == name) return QString::fromUtf16(f.glyph);
    return {};
}

}  // namespace plx_theme
