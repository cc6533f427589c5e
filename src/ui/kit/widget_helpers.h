#pragma once
// Small helpers many windows share: showing or emptying a layout branch,
// icons with text fallbacks, list placeholders, fitting combo boxes and
// buttons to their texts, the theme-mode normaliser and the holder of a
// file record. GUI thread only. The fitting and combo helpers leave a
// widget as it was rather than fail; the icon helpers fall back to an empty
// icon, a text glyph or a cleared label.

#include "core/json.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QFont;
class QLabel;
class QLayout;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace plx_models {
class PhotoInfo;
}

namespace plx_ui {

// ---- Layout branches ------------------------------------------------------------

// Shows or hides every widget of the layout and of its nested layouts, except
// `skip`, which keeps its visibility. Spacers and a null layout are ignored.
void _set_branch_visible(QLayout* layout, bool visible, QWidget* skip = nullptr);

// Empties the layout from the front: each widget is detached from its parent
// and deleted later (on the event loop); nested layouts and spacers are only
// taken out, their widgets left alone. A null layout is ignored.
void _clear_layout(QLayout* layout);

// ---- Settings ----------------------------------------------------------------------

// The value trimmed and lower-cased when that is one of THEME_MODES; "dark"
// for anything else, a non-text included. High contrast is a separate
// setting, never a mode.
QString _norm_theme_mode(const plx_json::Value& value);

// ---- Arrows -------------------------------------------------------------------------

// The arrow of going on ("→"), or of going back: they point the way the
// reading runs, so a right-to-left window has them the other way round.
QString _forward_arrow();
QString _back_arrow();

// ---- Icons --------------------------------------------------------------------------

// The size of the large icons of empty states.
inline constexpr int EMPTY_ICON_PX = 30;

// The named stroke icon in the default icon ink; an empty icon when icons
// cannot be made or the name has none.
QIcon _micon(QStringView name, int size = 16);

// The named stroke icon in `colour`; an empty icon when icons cannot be made
// (also under ScopedNoIcons) or the name has none.
QIcon _icon_in(QStringView name, const QString& colour, int size = 16);

// Gives the button the named icon (in `colour`, else the default icon ink)
// at size × size. Without one, a button that has no text gets `fallback`
// when given, else the name's glyph (icon_text_fallback), else nothing; a
// button with text keeps it. An icon in the default ink is marked so that
// _reink_theme_icons draws it again in the next theme's ink. Answers the
// button.
QAbstractButton* set_btn_icon_of(QAbstractButton* button, QStringView name, const QString& colour, int size,
                                 const std::optional<QString>& fallback);
template <class Button>
Button* _set_btn_icon(Button* button, QStringView name, const QString& colour = {}, int size = 16,
                      const std::optional<QString>& fallback = std::nullopt) {
    set_btn_icon_of(button, name, colour, size, fallback);
    return button;
}

// Draws again, in the current default icon ink, every icon that
// set_btn_icon_of gave in the default ink to a button below `root` (or
// `root` itself), and every picture _set_empty_icon gave a label below it;
// a theme change calls it. Answers how many it drew.
int _reink_theme_icons(QWidget* root);

// Shows the named icon in the strong icon ink at EMPTY_ICON_PX as the label's
// picture; clears the label when there is none. Answers the label.
QLabel* _set_empty_icon(QLabel* label, QStringView name);

// `text` without its leading sign (a pictograph such as the wastebasket)
// and the blanks after it when no font of this system draws that sign: a
// missing glyph shows as a box. Otherwise `text` as it is. GUI thread.
QString _without_undrawable_sign(const QString& text, const QFont& font);

// For tests: while one lives, the helpers above work as they do where no
// icon can be made.
class ScopedNoIcons {
public:
    ScopedNoIcons();
    ~ScopedNoIcons();
    ScopedNoIcons(const ScopedNoIcons&) = delete;
    ScopedNoIcons& operator=(const ScopedNoIcons&) = delete;

private:
    bool previous_;
};

// ---- List placeholders ------------------------------------------------------------

// Appends a placeholder row: the text in text_dim, with no item flags at all
// (neither selectable nor enabled). Answers the item.
QListWidgetItem* _add_empty_row(QListWidget* list, const QString& text);

// The texts of the real rows (those with any flag), in list order.
QStringList _list_rows(const QListWidget* list);

// With real rows, removes every placeholder; with none, adds one with the
// text unless a placeholder is already there (whatever its text).
void _sync_empty_row(QListWidget* list, const QString& text);

// ---- Fitting ------------------------------------------------------------------------

// The popup at least as wide as the widest item text plus 44 px.
void _fit_combo_popup(QComboBox* combo);

// Minimum width: the largest of `floor`, the size hint's width and the
// text's width plus 24 px. Answers the button.
QAbstractButton* fit_button_of(QAbstractButton* button, int floor);
template <class Button>
Button* _fit_button(Button* button, int floor = 0) {
    fit_button_of(button, floor);
    return button;
}

// Polishes the widget (so its sheet rules apply) and sizes it to its hint.
QWidget* fit_styled_of(QWidget* widget);
template <class W>
W* _fit_styled(W* widget) {
    fit_styled_of(widget);
    return widget;
}

// Strong focus, no reaction to the wheel (which scrolls the page under the
// pointer instead of changing the choice), at most 14 visible items, a
// popup that scrolls per pixel and is fitted with _fit_combo_popup.
void _polish_combo(QComboBox* combo);

// ---- File records -----------------------------------------------------------------

// Stands for a card where the removal road expects cards: a file that has
// none (the slideshow's picture, copies whose cards are not built).
struct InfoRef {
    std::shared_ptr<plx_models::PhotoInfo> info;   // a PhotoPtr
};

}  // namespace plx_ui
