/*
 * Draws the check, dot, dash and chevron marks as tiny SVG documents, stores them on disk and
 * hands back the url() text a style rule can use. A mark function first checks its ink, then wraps
 * a shape in an SVG element and passes name and document to _ui_asset, which picks the folder for
 * ui_asset_in. There a digest of the bytes completes the file name, and the file is written when
 * the cache has no such entry. A bad ink, a missing folder or a failed write travels back as the
 * empty text.
 */
#include "ui/theme/style_assets.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "ui/theme/colours.h"

#include <QCryptographicHash>
#include <QDir>

namespace plx_theme {

namespace {

// One svg element in the SVG namespace holding one shape.
QString svg_document(int side, const QString& shape) {
    // The first arg() fills all four %1 places with the side, so the view box matches the size and
    // shape coordinates are pixels of the unscaled mark.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 "
                          "%1\">%2</svg>")
        .arg(side)
        .arg(shape);
}

QString stroked(const char* path_data, const QString& ink, const char* width) {
    return QStringLiteral("<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\"/>")
        .arg(QLatin1String(path_data), ink, QLatin1String(width));
}

// The ink's digits for the file name, or nothing when the ink is not a colour.
std::optional<QString> ink_digits(const QString& ink, const char* maker) {
    if (!parse_hex_colour(ink)) {
        PLX_DEBUG("[theme] %1: ink %2 is not a #RRGGBB colour; no mark", maker, ink);
        return std::nullopt;
    }
    return ink.mid(1);
}

}  // namespace

QString _ui_asset(const QString& name, const QString& svg) {
    return ui_asset_in(QDir(plx_const::THUMB_DIR()).filePath(QStringLiteral("_ui")), name, svg);
}

QString ui_asset_in(const QString& folder, const QString& name, const QString& svg) {
    const QByteArray bytes = svg.toUtf8();
    // Eight hex digits of the digest go into the name, so a changed drawing under the same name
    // and ink gets a new file instead of reusing the old one.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(8));
    const QString path = QDir(folder).filePath(name + QLatin1Char('_') + digest + QStringLiteral(".svg"));
    if (!plx_const::note_cache_hit(path)) {
        QString why;
        if (!plx_const::ensure_own_folder(folder, &why)) {
            PLX_DEBUG("[theme] cannot create %1 for the style sheet's marks: %2", folder, why);
            return {};
        }
        if (!plx_const::_atomic_write(path, bytes)) return {};
    }
    QString quoted = QDir::fromNativeSeparators(path);
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash put
    // before a quote would itself be doubled and the quote would end the string early.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("url(\"") + quoted + QStringLiteral("\")");
}

QString _check_mark(const QString& ink) {
    const auto digits = ink_digits(ink, "_check_mark");
    if (!digits) return {};
    return _ui_asset(QStringLiteral("check_") + *digits,
                     svg_document(14, stroked("M3.4 7.3 L5.9 9.8 L10.6 4.5", ink, "2")));
}

QString _radio_dot(const QString& ink) {
    const auto digits = ink_digits(ink, "_radio_dot");
    if (!digits) return {};
    return _ui_asset(QStringLiteral("dot_") + *digits,
                     svg_document(14, QStringLiteral("<circle cx=\"7\" cy=\"7\" r=\"3\" fill=\"%1\"/>").arg(ink)));
}

QString _dash_mark(const QString& ink) {
    const auto digits = ink_digits(ink, "_dash_mark");
    if (!digits) return {};
    return _ui_asset(
        QStringLiteral("dash_") + *digits,
        svg_document(14, QStringLiteral("<rect x=\"3.5\" y=\"6\" width=\"7\" height=\"2\" rx=\"1\" fill=\"%1\"/>")
                             .arg(ink)));
}

QString _chevron(const QString& ink, ChevronDirection direction) {
    const auto digits = ink_digits(ink, "_chevron");
    if (!digits) return {};
    // Down is the starting shape: its arms begin at y 3.6 and meet at 6.1. Up exchanges those two
    // heights, and right exchanges x and y.
    const char* word = "down";
    const char* path = "M2 3.6 L4.5 6.1 L7 3.6";
    if (direction == ChevronDirection::up) {
        word = "up";
        path = "M2 6.1 L4.5 3.6 L7 6.1";
    } else if (direction == ChevronDirection::right) {
        word = "right";
        path = "M3.6 2 L6.1 4.5 L3.6 7";
    }
    return _ui_asset(QStringLiteral("chev_%1_%2").arg(QLatin1String(word), *digits),
                     svg_document(9, stroked(path, ink, "1.4")));
}

QString _tree_chevron(const QString& ink, TreeChevronDirection direction) {
    const auto digits = ink_digits(ink, "_tree_chevron");
    if (!digits) return {};
    const bool down = direction == TreeChevronDirection::down;
    // The tchev_ prefix keeps these 20-unit files apart from the 9-unit ones of _chevron in the
    // shared folder.
    return _ui_asset(QStringLiteral("tchev_%1_%2").arg(QLatin1String(down ? "down" : "right"), *digits),
                     svg_document(20, stroked(down ? "M7.5 9.2 L10 11.7 L12.5 9.2" : "M9.2 7.5 L11.7 10 L9.2 12.5",
                                              ink, "1.5")));
}

}  // namespace plx_theme
