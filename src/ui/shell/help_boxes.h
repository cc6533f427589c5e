#pragma once
// The keyboard-shortcut table of the shortcut box: its 28 rows, their split
// into two columns, the rich-text table and the width the box needs so
// that no cell wraps. No widget here; GUI thread for the fonts.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QFont;

namespace plx_ui {

struct ShortcutRow {
    const char16_t* keys;         // as shown, not a key sequence
    const char* description_key;  // text key of what the keys do
};

inline constexpr ShortcutRow SHORTCUT_ROWS[] = {
    {u"F5", "sc_scan_toggle"},
    {u"Ctrl + O", "sc_addfolder"},
    {u"Ctrl + V", "sc_paste_folder"},
    {u"Ctrl + F", "sc_find"},
    {u"\u2191 / \u2193  /  J / K", "sc_move"},
    {u"\u2190 / \u2192", "sc_photo_nav"},
    {u"Enter", "sc_open"},
    {u"Space", "sc_mark_photo"},
    {u"N", "sc_collapse"},
    {u"Shift + K", "sc_keep"},
    {u"D", "sc_mark"},
    {u"Ctrl + A", "sc_selall"},
    {u"Ctrl + Shift + D", "sc_clearsel"},
    {u"Ctrl + D", "sc_compare"},
    {u"Ctrl + 1", "sc_view_grid"},
    {u"Ctrl + 2", "sc_view_list"},
    {u"Ctrl + 3", "sc_compare"},
    {u"Ctrl + E", "sc_reveal"},
    {u"Ctrl + L", "sc_protect"},
    {u"X", "sc_clean"},
    {u"Del", "sc_remove"},
    {u"Ctrl + Z / Ctrl + Y", "sc_undo_redo"},
    {u"Ctrl + S", "sc_savescan"},
    {u"Ctrl + Shift + E", "sc_export"},
    {u"Ctrl + ,", "sc_settings"},
    {u"Ctrl + Shift + R", "sc_resources"},
    {u"F1", "sc_help"},
    {u"Esc", "sc_esc"},
};

// Width parts of the shortcut box in px: after a key cell, between the two
// columns, and the box around the table.
inline constexpr int SC_PAD_KEY = 18;
inline constexpr int SC_PAD_GUTTER = 34;
inline constexpr int SC_CHROME = 96;
// The box is never narrower than this, and stays this far inside the screen.
inline constexpr int SC_MIN_W = 480;
inline constexpr int SC_SCREEN_MARGIN = 80;
inline constexpr int SC_NO_SCREEN_MAX_W = 1600;

// The product's web site, the build setting PLX_PRODUCT_SITE that the guide
// and the reports name: the update and problem-report boxes open it.
const QString& product_website();

using ShortcutColumns = std::vector<std::vector<ShortcutRow>>;

// The rows in two columns: the first holds (n + 1) / 2 of them.
ShortcutColumns shortcut_columns();

// The rich-text table: one line per row of the first column, a missing cell
// of the second column left empty. Keys in `accent` and the monospace stack,
// bold; descriptions (translated) in `text`; nothing wraps.
QString shortcut_table_html(const ShortcutColumns& cols, const QString& accent, const QString& text);

// The monospace stack as font families: split at commas, quotes and blanks
// stripped.
QStringList mono_families();

// The table's width in px for `font` at 12 px: the chrome, then per non-empty
// column its widest key (monospace), its widest translated description and
// the key padding, with the gutter between columns; held to at least
// SC_MIN_W and at most the available width less SC_SCREEN_MARGIN (or
// SC_NO_SCREEN_MAX_W when the screen's width is unknown).
int shortcut_table_width(const ShortcutColumns& cols, const QFont& font, std::optional<int> available_w);

}  // namespace plx_ui
