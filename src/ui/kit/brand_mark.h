#pragma once
// The product's mark, painted in code at any size: a rounded-square tile
// with a violet-to-pink gradient, a soft sheen and a thin light edge,
// carrying a white monogram drawn in less detail at smaller sizes. Its
// colours are its own, the same in every theme.

#include <QPixmap>

namespace plx_ui {

// Full detail from this logical size, mid detail from the next; below that
// the small form.
inline constexpr int LOGO_FULL_MIN = 40;
inline constexpr int LOGO_MID_MIN = 24;

enum class LogoDetail { small, mid, full };
// The detail level for a requested size.
LogoDetail logo_detail(double px);

// The mark at px × px logical pixels: a pixmap whose side is twice the
// whole-number part of px (at least 2, at most 4096 device pixels) at
// device-pixel ratio 2. The detail level follows px itself (23.9 is the small form). Always
// returns a pixmap; GUI thread.
QPixmap quobrix_mark_pixmap(double px);

}  // namespace plx_ui
