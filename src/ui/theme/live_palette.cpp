/*
 * Holds the current palette as a shared pointer to a constant object and changes themes by
 * swapping that pointer. A reader's snapshot keeps its palette alive and unchanged after a swap.
 * The first call of DARK() builds the holder and also connects the thumbnail tiles to its colours;
 * apply_palette and apply_accent then publish through it.
 */
#include "ui/theme/live_palette.h"

#include "core/log.h"
#include "ui/services/tile_inks.h"
#include "ui/theme/colours.h"

namespace plx_theme {

LivePalette::LivePalette(Palette initial) : current_(std::make_shared<const Palette>(std::move(initial))) {}

void LivePalette::publish(Palette next) {
    current_.store(std::make_shared<const Palette>(std::move(next)), std::memory_order_release);
}

// If another publish comes in between, the exchange fails, reloads `seen` and the loop starts
// again from the newer palette. `edit` may therefore run more than once and must depend only on
// the palette it is given.
void LivePalette::update(const std::function<void(Palette&)>& edit) {
    std::shared_ptr<const Palette> seen = snapshot();
    for (;;) {
        auto next = std::make_shared<Palette>(*seen);
        edit(*next);
        std::shared_ptr<const Palette> made = std::move(next);
        if (current_.compare_exchange_weak(seen, made, std::memory_order_acq_rel, std::memory_order_acquire)) return;
    }
}

namespace {

// The type tiles of the thumbnail pool, in the live palette's colours.
plx_ui::TileColours live_tile_inks(QStringView kind) {
    const TileInk ink = file_tile_ink(kind);
    return {parse_hex_colour(ink.ground).value_or(qRgb(0, 0, 0)), parse_hex_colour(ink.ink).value_or(qRgb(255, 255, 255))};
}

LivePalette* make_live() {
    auto* live = new LivePalette(make_dark());
    // live_tile_inks calls DARK() itself, so it must not run until this first call has returned.
    plx_ui::set_tile_ink_source(live_tile_inks);
    return live;
}

}  // namespace

LivePalette& DARK() {
    // Never destroyed: pool threads may still read it while the process ends.
    static LivePalette* const live = make_live();
    return *live;
}

LivePalette& apply_palette(Palette palette) {
    LivePalette& live = DARK();
    live.publish(std::move(palette));
    return live;
}

bool apply_accent(const QString& accent, const QString& accent2) {
    // Both are checked before either is written, so one bad colour cannot leave half a pair.
    if (!parse_hex_colour(accent) || !parse_hex_colour(accent2)) {
        PLX_DEBUG("[theme] accent %1 / %2 is not a pair of #RRGGBB colours; the palette stays as it is", accent,
                  accent2);
        return false;
    }
    DARK().update([&](Palette& p) {
        p[Token::accent] = accent;
        p[Token::accent2] = accent2;
    });
    return true;
}

}  // namespace plx_theme

namespace plx_ui {

const plx_theme::Palette& THEME_DEFAULT() {
    static const plx_theme::Palette palette = plx_theme::make_dark();
    return palette;
}

}  // namespace plx_ui
