#pragma once
// The live palette: the one palette every painter reads. A theme change
// publishes a complete new palette at once, so a reader on any thread (the
// thumbnail pool's type tiles) sees the old palette or the new one, never a
// mix. Holders keep the holder (DARK()), never a copy of a palette, and so
// see every later theme without being told.
//
// Threads: publishing happens on the GUI thread (start-up, theme changes,
// the accent setting); reading is safe from any thread.

#include "ui/theme/palette.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace plx_theme {

class LivePalette {
public:
    explicit LivePalette(Palette initial);
    LivePalette(const LivePalette&) = delete;
    LivePalette& operator=(const LivePalette&) = delete;

    // The whole palette as it is now; it never changes afterwards.
    std::shared_ptr<const Palette> snapshot() const { return current_.load(std::memory_order_acquire); }
    // One token of the current palette.
    QString operator[](Token token) const { return (*snapshot())[token]; }

    // Makes `next` the live palette.
    void publish(Palette next);
    // Publishes a copy of the current palette with `edit` applied.
    void update(const std::function<void(Palette&)>& edit);

private:
    std::atomic<std::shared_ptr<const Palette>> current_;
};

// The live palette, dark when first asked for; the same object for the whole
// run (despite its name it holds whichever theme is live).
LivePalette& DARK();

// Makes the palette live and returns the live palette.
LivePalette& apply_palette(Palette palette);

// The user's accent colours, written into the live palette as one change.
// Both must be #RRGGBB: otherwise nothing changes (a debug line says why)
// and the answer is false.
bool apply_accent(const QString& accent, const QString& accent2);

}  // namespace plx_theme

namespace plx_ui {

// A dark palette made once; the fallback of _pal. Never changes.
const plx_theme::Palette& THEME_DEFAULT();

}  // namespace plx_ui
