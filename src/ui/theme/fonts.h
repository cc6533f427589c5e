#pragma once
// Type and sizes: the font-family stacks the style sheet writes, the optional
// font files loaded at start, and the size and radius tokens that the style
// sheet and the widgets share.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

class QGuiApplication;

namespace plx_theme {

// The family of every widget. Changes at most once, in setup_fonts (an
// "Inter" family found among the program's fonts goes first); a style sheet
// built before that keeps the old stack.
const QString& UI_FONT();
// The family of paths, numbers and other fixed-width texts.
inline constexpr QStringView UI_MONO =
    u"'Cascadia Mono', 'Consolas', 'SF Mono', 'Menlo', 'DejaVu Sans Mono', monospace";
// The same stack for rich texts; monospace fonts are made from its names
// with the quotes removed.
inline constexpr QStringView UI_MONO_CSS = UI_MONO;

// Font files are looked for in "fonts" below each of these folders, in this
// order: the program's data folder, then the program's own folder.
QStringList _font_roots();

// Registers one font file; answers the families it holds (none on failure).
using FontRegistrar = std::function<QStringList(const QString& file)>;

// The registrar of setup_fonts: the application's font database.
QStringList register_font_file(const QString& file);

// Registers every .ttf and .otf file (any case) of each existing
// <root>/fonts, in name order, and answers the families reported.
QStringList register_font_folders(const QStringList& roots, const FontRegistrar& register_file);

// Call once at start, before the first style sheet is built: registers the
// program's fonts with the application's font database; when a family
// containing "Inter" is among them, puts 'Inter' first in UI_FONT and makes
// Inter at 10 points the application font. Without font files nothing
// changes; failures are silent.
void setup_fonts(QGuiApplication* application);
// The same over given folders and registrar, writing the stack it is given
// (a test seam).
void setup_fonts(QGuiApplication* application, const QStringList& roots, const FontRegistrar& register_file,
                 QString& ui_font);

// ---- Size and radius tokens (pixels) ---------------------------------------------

inline constexpr int UI_PILL = 8;        // pills, badges, filter chips, tags, small focus rings
inline constexpr int UI_CARD = 18;       // set cards, toasts, empty state, overlays, large option cards
inline constexpr int UI_CTL = 12;        // line edits, combos, spin boxes, tabs, kit rows and fields
inline constexpr int UI_PANEL = 24;      // the side panel frame
inline constexpr int UI_THUMB = 12;      // thumbnails and the strip; half inside kit tiles
inline constexpr int UI_DOCK = 22;       // the action row above the results
inline constexpr int UI_DOCK_CTL = 15;   // search box, view switch and buttons in the dock
inline constexpr int UI_MENU_ITEM = 8;   // menu and popup items, tooltips: UI_CTL × 0.7 rounded
inline constexpr int UI_PAD_V = 5;       // padding of side-panel, detect-bar, footer, settings buttons
inline constexpr int UI_PAD_H = 12;
inline constexpr int UI_CTL_MIN_H = 16;  // their minimum height
inline constexpr int UI_LOCK_CHIP = 24;  // outer size of the round lock chip
inline constexpr int UI_LOCK_CHIP_EDGE = 1;
inline constexpr int UI_DOT = 8;         // the round folder dot
inline constexpr int UI_GLYPH_BTN = 20;  // box of a glyph-only button

// The radius that makes a control of that height round-ended: half the
// height rounded down, at least 2.
constexpr int capsule(int height) { return height / 2 < 2 ? 2 : height / 2; }

}  // namespace plx_theme
