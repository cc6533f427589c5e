#pragma once
// File-name endings that decide how the window treats a file by its
// extension. Endings are lower case with their leading dot.

#include <QStringView>

#include <array>

namespace plx_ui {

// Types that run as programs, scripts, macros, shortcuts, installers or disk
// images: never handed to the desktop to open (the opener refuses them).
extern const std::array<QStringView, 152> NEVER_SHELL_OPEN;
// Kinds the program decodes itself: the preview counts them as showable even
// when the general image library cannot open them.
inline constexpr std::array<QStringView, 4> APP_ONLY_DECODE_EXTS = {u".exr", u".hdr", u".svg", u".svgz"};
// The only kinds read through Qt's image reader with its automatic
// orientation, as the upright fallback of the preview and difference windows.
inline constexpr std::array<QStringView, 5> QT_ORIENTS = {u".jpe", u".jpg", u".jpeg", u".tif", u".tiff"};

// Membership by a lower-case ending with its dot, as these lists hold them.
bool is_never_shell_open(QStringView ext);
bool is_app_only_decode(QStringView ext);
bool is_qt_orient(QStringView ext);

}  // namespace plx_ui
