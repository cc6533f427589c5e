/*
 * Makes thumbnails as QImages and keeps them as PNG files named by a digest of path, time, size
 * and wanted size, so a changed file gets a new name instead of an outdated picture. Card and
 * bounded thumbnails follow the same path: read the file's status, build the cache name, try the
 * cache, and otherwise decode, fit and write back. An empty cache name means no caching, and a
 * failed cache write does not spoil the result. The screen ratio and the card size are shared
 * atomics that feed the physical size, and through it the names of card thumbnails.
 */
#include "ui/services/thumb_cache.h"

#include "core/capabilities.h"
#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/kinds.h"
#include "core/md5.h"
#include "core/member_key.h"
#include "core/own_folders.h"
#include "core/path_text.h"
#include "core/utf8_out.h"
#include "engine/analysis/analysis.h"
#include "engine/decode/image_open.h"
#include "platform/file_rules.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "ui/services/cache_file.h"
#include "ui/services/thumb_detail.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

namespace plx_ui {
namespace {

// Stored only through clamp_ratio, so readers get a value from 1.0 to 4.0.
std::atomic<double> g_dpr{1.0};
// Width in the high half, height in the low: one lock-free word, so a reader
// never sees the width of one size with the height of another.
std::atomic<std::uint64_t> g_card{(std::uint64_t(CARD_THUMB_W) << 32) | std::uint32_t(CARD_THUMB_H)};
std::atomic<int> g_pdf_override{-1};   // -1 as built, 0 off, 1 on

double clamp_ratio(double r) {
    // NaN has to be caught before std::clamp, whose comparisons would let it through. Infinity
    // becomes 1.0 here rather than 4.0; a negative ratio becomes 1.0 in the clamp.
    if (!std::isfinite(r) || r == 0.0) return 1.0;
    return std::clamp(r, 1.0, 4.0);
}

// UTF-8, with a lone surrogate (a Windows name that is not valid UTF-16)
// written as its own three-byte sequence instead of being replaced, so two
// such names never share a key.
QByteArray key_bytes(QStringView text) {
    QByteArray out;
    // Three bytes per UTF-16 unit is the upper bound: a surrogate pair takes four bytes for its
    // two units.
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // Joins a valid pair into one code point, so D83D DE00 becomes U+1F600, and steps over
            // the low half. A lone half keeps its own value.
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        plx_const::put_utf8(out, c);
    }
    return out;
}

// The time as fixed-point text with six decimals; never the locale's mark.
QByteArray six_decimals(double seconds) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so a finite time fits.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? QByteArray(buf, r.ptr - buf) : QByteArray("nan");
}

// The decoded picture, upright, as RGB888 or RGBA8888 (an opaque picture is
// not widened to four channels at full decoded size); the opener's image is
// released before this returns, whatever happens.
std::variant<QImage, plx_hashing::ImageError> decode_rgba(const QString& path, QSize draft) {
    auto opened = plx_hashing::open_display_image(path, draft);
    if (auto* error = std::get_if<plx_hashing::ImageError>(&opened)) return *error;
    std::unique_ptr<plx_hashing::PilImage> image = std::move(std::get<std::unique_ptr<plx_hashing::PilImage>>(opened));
    if (!image->is_loaded())
        if (auto error = image->load()) return *error;
    QImage rgba = image->pixels();
    if (rgba.format() != QImage::Format_RGB888 && rgba.format() != QImage::Format_RGBA8888)
        rgba = rgba.convertToFormat(rgba.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    image.reset();
    // A conversion that cannot get memory gives a null image and no exception, so it is turned
    // into an error here.
    if (rgba.isNull())
        return plx_hashing::ImageError{QString::fromLatin1(plx_hashing::ERROR_MEMORY), QStringLiteral("no memory")};
    return rgba;
}

// Drops the error: without a status the callers just go on without a cache name.
std::optional<plx_hashing::StatFor> stat_of(const QString& path) {
    auto st = plx_hashing::_stat_for(path);
    if (auto* s = std::get_if<plx_hashing::StatFor>(&st)) return *s;
    return std::nullopt;
}

// Cached thumbnails are small; anything larger in the folder is not ours.
constexpr qint64 CACHE_FILE_MAX_BYTES = 64LL << 20;
// Limit for each edge, compared with the size in the PNG header before the pixels are decoded.
constexpr int CACHE_IMAGE_MAX_EDGE = 8192;

}  // namespace

// ---- Ratio and card size --------------------------------------------------------

double thumb_dpr() { return g_dpr.load(std::memory_order_relaxed); }
void set_thumb_dpr(double ratio) { g_dpr.store(clamp_ratio(ratio), std::memory_order_relaxed); }

CardSize cur_thumb() {
    const std::uint64_t v = g_card.load(std::memory_order_relaxed);
    return {int(v >> 32), int(std::uint32_t(v))};
}
void set_cur_thumb(CardSize size) {
    // The cast to 32 bits first keeps a negative height from spreading its sign bits over the
    // width's half.
    g_card.store((std::uint64_t(std::uint32_t(size.width)) << 32) | std::uint32_t(size.height),
                 std::memory_order_relaxed);
}

double sync_thumb_dpr(QWindow* window) {
    double r = 1.0;
    // The window's own ratio comes first, as screens can differ. Without a window or a GUI
    // application the ratio stays 1.0.
    if (window) r = window->devicePixelRatio();
    else if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) r = app->devicePixelRatio();
    set_thumb_dpr(r);
    // Reads the stored value back, so the caller gets the clamped ratio: 0.5 is returned as 1.0.
    return thumb_dpr();
}

PhysicalThumb _physical_thumb(int width, int height, std::optional<double> ratio) {
    const double r = clamp_ratio(ratio.value_or(thumb_dpr()));
    // nearbyint rounds halves to even in the default rounding mode.
    const int pw = std::max(1, int(std::nearbyint(width * r)));
    // At ratio 1.25 a 182 × 138 card gives 227.5 and 172.5, which round to the even neighbours 228
    // and 172.
    const int ph = std::max(1, int(std::nearbyint(height * r)));
    return {r, pw, ph};
}

// ---- Names ----------------------------------------------------------------------

QString card_size_key(int width, int height) { return QStringLiteral("card%1x%2").arg(width).arg(height); }

QString thumb_cache_path_in(const QString& folder, const QString& path, double mtime, std::int64_t size,
                            QStringView size_key) {
    // The version stands in front of the digest, not in it, so _is_stale_thumb_name can tell
    // generations apart by the name alone.
    QByteArray key = key_bytes(path);
    key += '|';
    key += six_decimals(mtime);
    key += '|';
    key += QByteArray::number(qlonglong(size));
    key += '|';
    key += key_bytes(size_key);
    return folder + u'/' + THUMB_KEY_VERSION.toString() + u'-' + plx_const::md5_hex(key) + QStringLiteral(".png");
}

QString _thumb_cache_path(const QString& path, double mtime, std::int64_t size, QStringView size_key) {
    return thumb_cache_path_in(plx_const::THUMB_DIR(), path, mtime, size, size_key);
}

// Tells cache names of another generation from current ones and from foreign files. "k2-" before a
// digest, or a bare digest, gives true; "k3-" gives false, and so does a name of any other shape.
bool _is_stale_thumb_name(QStringView name) {
    // Optional "k", digits and "-", then 32 lower-case hex digits and ".png".
    if (!name.endsWith(u".png") || name.size() < 36) return false;
    const QStringView digest = name.sliced(name.size() - 36, 32);
    for (QChar c : digest)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    QStringView prefix = name.first(name.size() - 36);
    if (!prefix.isEmpty()) {
        if (!prefix.endsWith(u'-')) return false;
        prefix.chop(1);
        if (prefix.startsWith(u'k')) prefix = prefix.sliced(1);
        // Refuses "-" and "k-", which have no generation number.
        if (prefix.isEmpty()) return false;
        for (QChar c : prefix)
            if (!c.isDigit() || c.unicode() > 0x7F) return false;
    }
    // The shape is proven by now, so only the version decides; a higher number than the current
    // one counts as stale too.
    return !name.startsWith(THUMB_KEY_VERSION.toString() + u'-');
}

// ---- Store ----------------------------------------------------------------------

namespace detail {

QImage read_cached_png(const QString& cache_path) {
    plx_platform::NativeFile file;
    if (!plx_platform::NativeFile::open_read(cache_path, &file)) return {};
    const auto st = file.status();
    // The smallest size allowed is the 8-byte signature plus the 12-byte IEND chunk, the two parts
    // compared below.
    if (!st || st->size < 8 + 12 || st->size > CACHE_FILE_MAX_BYTES) return {};
    QByteArray bytes;
    bytes.reserve(qsizetype(st->size));
    for (;;) {
        QByteArray part;
        // Asks for one byte more than should be left. At the full length this is a request for one
        // byte: an empty answer is the proper end, a byte means the file grew.
        if (!file.read_some(st->size - bytes.size() + 1, &part)) return {};
        if (part.isEmpty()) break;
        bytes += part;
        if (bytes.size() > st->size) return {};   // grew while read: a writer not of ours
    }
    // A file cut short (a crash between write and rename on a file system
    // that reorders them) ends before its IEND chunk.
    static const QByteArray SIGNATURE("\x89PNG\r\n\x1a\n", 8);
    // The length is given because the chunk begins with zero bytes, at which a plain C string
    // would end.
    static const QByteArray IEND("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    if (!bytes.startsWith(SIGNATURE) || !bytes.endsWith(IEND)) return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Read before the pixels, because a small file can declare a huge picture.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > CACHE_IMAGE_MAX_EDGE || size.height() > CACHE_IMAGE_MAX_EDGE) return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

// Encodes into memory first, so a failed encoding never touches the disk.
bool write_cached_png(const QString& cache_path, const QImage& image) {
    if (image.isNull()) return false;
    QByteArray png;
    {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
    }
    return write_cached_bytes(cache_path, png);
}

bool write_cached_bytes(const QString& cache_path, const QByteArray& png) {
    if (png.isEmpty()) return false;
    // No slash gives -1 and a file directly under the root gives 0; both are refused, as neither
    // leaves a folder to prepare.
    const int cut = int(cache_path.lastIndexOf(u'/'));
    if (cut <= 0) return false;
    // Owner-only, and never a folder reached through another user's link.
    if (!plx_const::ensure_own_folder(cache_path.left(cut))) return false;
    // The random part keeps two threads that write the same thumbnail off each other's file, and
    // exclusive creation turns a clash into a failure. The temporary file lies beside its target,
    // so the rename stays within one folder.
    const QString temp = cache_path + u'.' + QString::number(QRandomGenerator::global()->generate64(), 16) +
                         QStringLiteral(".tmp");
    plx_platform::NativeFile file;
    if (!plx_platform::NativeFile::create_exclusive(temp, 0600, &file)) return false;
    // The close is checked as well, since a write error may show up only then; a file that failed
    // either step is not renamed into place.
    const bool written = file.write_all(png).ok() && file.close().ok();
    if (!written || !plx_const::_replace_when_free(temp, cache_path)) {
        plx_platform::remove_file(temp);
        return false;
    }
    return true;
}

// Stores 0 or 1 for a forced answer and -1 to go back to the build's capability.
void set_pdf_engine_for_tests(std::optional<bool> on) { g_pdf_override.store(on ? int(*on) : -1); }

}  // namespace detail

namespace thumb_detail {

bool pdf_engine_on() {
    const int o = g_pdf_override.load();
    return o < 0 ? plx_const::capabilities().HAS_PDFIUM : o == 1;
}

QImage cached_card_image(const QString& path, std::int64_t size, double mtime) {
    // Uses the current card size and ratio, so a card cached under other values is not found. The
    // source is never decoded here; a miss gives a null image.
    const CardSize card = cur_thumb();
    const PhysicalThumb pt = _physical_thumb(card.width, card.height);
    const QString cache = _thumb_cache_path(path, mtime, size, card_size_key(pt.width, pt.height));
    if (!plx_const::note_cache_hit(cache)) return {};
    return detail::read_cached_png(cache);
}

bool source_is_locked(const QString& path) {
    // For a member key the lock to test is that of the containing file, the first half of the key.
    const QString file = plx_const::is_member_key(path) ? plx_const::split_key(path).first : path;
    plx_platform::NativeFile probe;
    const plx_platform::FileResult r = plx_platform::NativeFile::open_read(file, &probe);
    // Only a lock error counts; a file that is missing or fails to open for another reason gives
    // false.
    return !r && plx_platform::file_system_rules().is_lock_error(r.error());
}

QImage fit_smooth(const QImage& image, int edge) {
    if (image.isNull() || edge < 1) return {};
    // The aspect ratio is kept, so a 182 × 138 card at edge 96 becomes 96 × 72.
    return image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace thumb_detail

// ---- Type tiles -------------------------------------------------------------------

QImage _file_type_qimage(const QString& path, int width, int height) {
    if (width < 1 || height < 1) return {};
    const QString ext = plx_const::lower_ext(path);
    // Skips the dot and cuts to five letters: ".markdown" becomes "MARKD".
    const QString label = ext.mid(1).left(5).toUpper();
    // Whatever is not audio gets the document colours, images this build cannot decode included.
    const TileColours colours = tile_colours(plx_const::AUDIO_EXTS().contains(ext) ? u"audio" : u"doc");
    QImage tile(width, height, QImage::Format_RGBA8888);
    if (tile.isNull()) return {};
    tile.fill(QColor::fromRgb(colours.ground));
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return tile;   // no fonts without one
    QPainter painter(&tile);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QFont font;
    font.setBold(true);
    // A sixth of the height in points, at least 9: a tile 138 high gets 23.
    font.setPointSize(std::max(9, height / 6));
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(colours.ink));
    painter.drawText(tile.rect(), Qt::AlignCenter, label);
    return tile;
}

// ---- Card thumbnails --------------------------------------------------------------

CardThumbResult thumb_detail::make_card(const QString& path, int width, int height, std::optional<double> ratio,
                                        CardRoute route) {
    // An exception from any step below ends as no value, so none reaches the calling thread.
    try {
        const PhysicalThumb pt = _physical_thumb(width, height, ratio);
        // Tiles are drawn at the logical size and returned before any status or cache work, so
        // they never land in the cache folder.
        if (route.type_tiles && plx_const::NON_MEDIA_EXTS().contains(plx_const::lower_ext(path))) {
            QImage tile = _file_type_qimage(path, width, height);
            if (tile.isNull()) return {};
            return tile;
        }
        QString cache;
        if (route.use_cache) {
            std::optional<plx_hashing::StatFor> st;
            if (route.plain_status) {
                // This route takes only regular files; for anything else the status stays empty
                // and the picture is made without the cache.
                if (const auto s = plx_platform::entry_status(path, true); s && s->type == plx_platform::EntryType::Regular)
                    st = plx_hashing::StatFor{s->size, s->mtime, false};
            } else {
                st = stat_of(path);
            }
            if (st) cache = _thumb_cache_path(path, st->mtime, st->size, card_size_key(pt.width, pt.height));
        }
        // A cache file that does not load whole falls through to the decode, whose result then
        // replaces it.
        if (!cache.isEmpty() && plx_const::note_cache_hit(cache)) {
            QImage hit = detail::read_cached_png(cache);
            if (!hit.isNull()) {
                // The ratio does not come back with the PNG's pixels and must be set after each
                // load, or a 228 × 172 image would be drawn at that size instead of about 182 ×
                // 138.
                hit.setDevicePixelRatio(pt.ratio);
                return hit;
            }
        }
        QImage out;
        {
            // Four is the highest ratio _physical_thumb gives, so the draft size asked for is
            // never below the physical size. The scope lets go of the decoded picture before the
            // PNG is encoded.
            auto decoded = decode_rgba(path, QSize(4 * width, 4 * height));
            if (auto* error = std::get_if<plx_hashing::ImageError>(&decoded)) {
                // The lock is probed only after a read error, because the probe opens the file
                // again; a damaged picture just gives no value.
                if (route.in_use_answer && plx_hashing::is_io_error(*error) && source_is_locked(path))
                    return THUMB_IN_USE;
                return {};
            }
            out = cover_crop(std::get<QImage>(decoded), pt.width, pt.height);
        }
        if (out.isNull()) return {};
        // The result is ignored: a failed write only means decoding again next time.
        if (!cache.isEmpty()) detail::write_cached_png(cache, out);
        out.setDevicePixelRatio(pt.ratio);
        return out;
    } catch (...) {
        return {};
    }
}

CardThumbResult decode_card_qimage(const QString& path, int width, int height, std::optional<double> ratio) {
    return thumb_detail::make_card(path, width, height, ratio, {});
}

// ---- Bounded thumbnails -----------------------------------------------------------

std::optional<QImage> decode_thumbnail_qimage(const QString& path, int edge, bool use_cache) {
    try {
        if (edge < 1) return std::nullopt;
        QString cache;
        if (use_cache) {
            if (const auto st = stat_of(path)) {
                // The size key is the bare edge, such as "168", so it cannot meet a card's
                // "card228x172".
                cache = _thumb_cache_path(path, st->mtime, st->size, QString::number(edge));
                if (plx_const::note_cache_hit(cache)) {
                    QImage hit = detail::read_cached_png(cache);
                    if (!hit.isNull()) return hit;
                }
                // Shrinking a cached card saves decoding the source. Cards are cover-cropped, so a
                // small thumbnail made this way shows the cropped part of the picture.
                if (edge <= SMALL_THUMB_FROM_CARD) {
                    QImage small = thumb_detail::fit_smooth(thumb_detail::cached_card_image(path, st->size, st->mtime), edge);
                    if (!small.isNull()) {
                        small.setDevicePixelRatio(1.0);
                        // Stored under the small edge's own name, so the next call finds it
                        // directly.
                        detail::write_cached_png(cache, small);
                        return small;
                    }
                }
            }
        }
        QImage rgba;
        if (plx_const::lower_ext(path) == u".pdf") {
            bool too_large = false;
            auto page = _pdf_page_image(path, edge, &too_large);
            if (too_large) {
                const int tile_edge = std::min(edge, PDF_TILE_MAX_EDGE);
                QImage tile = _file_type_qimage(path, tile_edge, tile_edge);
                if (tile.isNull()) return std::nullopt;
                return tile;
            }
            if (!page) return std::nullopt;
            rgba = page->convertToFormat(QImage::Format_RGBA8888);
        } else {
            // Asks for a draft of twice the edge, 336 for 168, to leave spare pixels for the final
            // reduction.
            auto decoded = decode_rgba(path, QSize(2 * edge, 2 * edge));
            if (!std::holds_alternative<QImage>(decoded)) return std::nullopt;
            rgba = std::move(std::get<QImage>(decoded));
        }
        QImage out = thumb_detail::fit_within(rgba, edge);
        // Lets go of the decoded picture before the PNG is encoded, so both need not be held in
        // memory together.
        rgba = QImage();
        if (out.isNull()) return std::nullopt;
        if (!cache.isEmpty()) detail::write_cached_png(cache, out);
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace plx_ui
