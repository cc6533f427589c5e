#pragma once
// Ground and ink of the type tiles that stand for audio and document files.
// The thumbnails (below the theme) draw them; the theme installs the live
// palette's inks when its live palette is made. A process without a live
// palette (the command line, a benchmark) draws the dark palette's.
// Header only, so the theme sets it without linking the thumbnails.

#include <QRgb>
#include <QStringView>

#include <atomic>

namespace plx_ui {

struct TileColours {
    QRgb ground;
    QRgb ink;
};
// `kind` is "audio" or "doc"; must be callable from any thread.
using TileInkSource = TileColours (*)(QStringView kind);

namespace detail {
inline std::atomic<TileInkSource> tile_ink_source{nullptr};
}  // namespace detail

// nullptr goes back to the dark palette's inks.
inline void set_tile_ink_source(TileInkSource source) { detail::tile_ink_source.store(source); }

inline TileColours tile_colours(QStringView kind) {
    if (const TileInkSource source = detail::tile_ink_source.load()) return source(kind);
    // The dark palette's plate blended toward its accents.
    return kind == u"audio" ? TileColours{qRgb(0x52, 0x51, 0x5C), qRgb(0xFF, 0xFF, 0xFF)}
                            : TileColours{qRgb(0x44, 0x42, 0x50), qRgb(0xFF, 0xFF, 0xFF)};
}

}  // namespace plx_ui
