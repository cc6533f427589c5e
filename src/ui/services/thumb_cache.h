#pragma once
// Thumbnails of every file kind and their disk cache: card thumbnails
// cover-cropped to the card at the screen's density, bounded thumbnails,
// type tiles for audio and documents. Decoded at reduced size by the engine's
// opener, kept as PNG files in THUMB_DIR named by a digest of the file's
// path, time, size and the asked size, pruned by least recent use.
//
// Threads: everything here makes images, never screen pixmaps, and may run
// on any thread (the decoder pools); thumb_pixmaps.h holds the GUI-thread
// half. The ratio and the card size are atomics the GUI thread writes.
// Cache files are written under a temporary name and renamed into place, and
// a cache file that does not load whole counts as a miss, so readers never
// see a half-written thumbnail. Nothing here throws.

#include "ui/services/tile_inks.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <variant>

class QWindow;

namespace plx_ui {

inline constexpr QStringView THUMB_KEY_VERSION = u"k3";   // _THUMB_KEY_VERSION
inline constexpr int CARD_THUMB_W = 182;
inline constexpr int CARD_THUMB_H = 138;
inline constexpr int THUMB_RADIUS = 12;                    // the theme's UI_THUMB
inline constexpr double THUMB_SIZE_TTL = 10.0;             // _THUMB_SIZE_TTL, seconds
inline constexpr int SMALL_THUMB_FROM_CARD = 96;           // _SMALL_THUMB_FROM_CARD
inline constexpr double PDF_MAX_SCALE = 4.0;               // _PDF_MAX_SCALE
// Most pixels a PDF page is rendered to (the largest preview's square, 6000
// × 6000). A page is measured before it is rendered: its declared size is
// the writer's claim, and a few bytes can declare a page of square metres.
inline constexpr std::int64_t PDF_MAX_PIXELS = 36'000'000;
// Edge of the type tile shown instead of a page too large to render.
inline constexpr int PDF_TILE_MAX_EDGE = 256;

// ---- Ratio and card size (GUI thread writes, any thread reads) ---------------

double thumb_dpr();                 // _thumb_dpr, 1.0 at start
void set_thumb_dpr(double ratio);   // held to 1.0..4.0
struct CardSize {
    int width = CARD_THUMB_W;
    int height = CARD_THUMB_H;
    friend bool operator==(const CardSize&, const CardSize&) = default;
};
CardSize cur_thumb();               // _cur_thumb
void set_cur_thumb(CardSize size);

// Takes the ratio of the window (or of the application when there is none),
// held to 1.0..4.0, stores it and returns it; 1.0 when neither answers.
double sync_thumb_dpr(QWindow* window = nullptr);

struct PhysicalThumb {
    double ratio;
    int width;
    int height;
    friend bool operator==(const PhysicalThumb&, const PhysicalThumb&) = default;
};
// The ratio (given, else the stored one; none or 0 is 1.0; held to 1..4) and
// the pixel size, rounded half to even, at least 1.
PhysicalThumb _physical_thumb(int width, int height, std::optional<double> ratio = std::nullopt);

// ---- Cache names --------------------------------------------------------------

// THUMB_DIR/k3-<md5 of "path|mtime|size|size_key">.png, the time written with
// six decimals.
QString _thumb_cache_path(const QString& path, double mtime, std::int64_t size, QStringView size_key);
// The same name in another folder (tests, benchmarks).
QString thumb_cache_path_in(const QString& folder, const QString& path, double mtime, std::int64_t size,
                            QStringView size_key);
// "card" + width + "x" + height of a physical card size.
QString card_size_key(int width, int height);
// True for a cache name of an older key generation.
bool _is_stale_thumb_name(QStringView name);

// ---- Images -------------------------------------------------------------------

struct ThumbInUse {
    friend bool operator==(ThumbInUse, ThumbInUse) = default;
};
// The answer for a file another program holds locked: show "in use" and retry.
inline constexpr ThumbInUse THUMB_IN_USE{};
// No value, an image with its device ratio set, or THUMB_IN_USE.
using CardThumbResult = std::variant<std::monostate, QImage, ThumbInUse>;
inline bool is_thumb_in_use(const CardThumbResult& r) { return std::holds_alternative<ThumbInUse>(r); }
inline const QImage* thumb_image(const CardThumbResult& r) { return std::get_if<QImage>(&r); }

// The card thumbnail: a type tile (logical size) for audio, documents and
// images this build cannot decode; otherwise the cached PNG or a reduced
// decode cover-cropped to the physical size and cached.
CardThumbResult decode_card_qimage(const QString& path, int width = CARD_THUMB_W, int height = CARD_THUMB_H,
                                   std::optional<double> ratio = std::nullopt);

// The type tile: the extension's first five letters in capitals on the
// audio or document ground. Null when it cannot be drawn.
QImage _file_type_qimage(const QString& path, int width, int height);

// The bounded thumbnail as an image (any thread): within edge × edge, never
// enlarged, from the cache, from a cached card thumbnail (edge up to 96), from
// a PDF's first page, or decoded. load_thumbnail is this plus a pixmap.
std::optional<QImage> decode_thumbnail_qimage(const QString& path, int edge = 168, bool use_cache = true);

// The first page of a PDF rendered to fit `edge` (at most PDF_MAX_SCALE of 72
// dpi, never larger than `edge` needs); nothing without the PDF engine, for
// a document without a page, or for a page that would take more than
// PDF_MAX_PIXELS (*too_large then says so). Bounded thumbnails show such a
// page as its type tile.
std::optional<QImage> _pdf_page_image(const QString& path, int edge, bool* too_large = nullptr);
// The rendering scale (1.0 = 72 dpi) of a page of `points` for `edge`:
// edge over the longer side, at most PDF_MAX_SCALE; nothing for a size that
// is not positive and finite or that would render to more than
// PDF_MAX_PIXELS.
std::optional<double> pdf_render_scale(QSizeF points, int edge);

// ---- Size and pruning ---------------------------------------------------------

// Bytes in the cache folder, memoised for `max_age` seconds (0 measures).
// Links are measured as links and never followed.
long long thumb_cache_bytes(double max_age = THUMB_SIZE_TTL);
// Deletes older key generations, then the least recently used files until
// the cache holds `cap` bytes or less (default: THUMB_CACHE_MAX_BYTES()).
// Never follows a link; never enters a folder through one.
void prune_thumb_cache(std::optional<long long> cap = std::nullopt);
// The same on a short-lived pool thread; returns at once.
void start_thumb_prune(std::optional<long long> cap = std::nullopt);
// The same on a detached thread; while one runs, `thumb_trims_running` is
// above zero so the program's exit can skip the static destructors the
// thread still uses. Any other exit waits for it (at most ten seconds).
void start_thumb_trim_detached();
int thumb_trims_running();

// What one prune did (tests and the benchmark).
struct PruneReport {
    bool walked = false;          // false: no folder, or a folder could not be listed
    long long entries = 0;        // files kept in the sort
    long long stale_deleted = 0;  // older generations
    long long lru_deleted = 0;
    long long bytes_before = 0;
    long long bytes_after = 0;
};
PruneReport prune_thumb_cache_in(const QString& folder, long long cap);

// ---- Seams --------------------------------------------------------------------

namespace detail {
// Monotonic seconds of the size memo; tests install a fake.
using ThumbClock = double (*)();
void set_thumb_clock(ThumbClock clock);   // nullptr: the steady clock
// Whether the PDF engine is used; nullopt: as this build's capability says.
void set_pdf_engine_for_tests(std::optional<bool> on);
// Forgets the size memo.
void reset_thumb_memo_for_tests();
// Reads a cache file: the image when the PNG is whole and loads, else null.
QImage read_cached_png(const QString& cache_path);
// Writes a PNG under a temporary name in its folder and renames it into
// place; false (nothing left behind) on any failure.
bool write_cached_png(const QString& cache_path, const QImage& image);
}  // namespace detail

}  // namespace plx_ui
