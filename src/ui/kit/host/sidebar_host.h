#pragma once
// What the grip between the side panel and the content asks of the main
// window: the panel's width, the width the user chose by dragging, applying
// and fitting a width, and the settings to save once a drag ends. The window
// implements this beside being a QWidget; SidebarGrip finds it by a cast of
// the window it is given.

#include "core/json.h"

#include <QWidget>

#include <optional>

namespace plx_ui {

// Widths _apply_sidebar_width holds a panel to.
inline constexpr int SIDEBAR_APPLY_MIN = 200;
inline constexpr int SIDEBAR_APPLY_MAX = 760;
inline constexpr int SIDEBAR_W_DEFAULT = 300;

class SidebarHost {
public:
    virtual ~SidebarHost() = default;
    // The panel's width now, in pixels (300 when not yet set).
    virtual int _sidebar_w() const = 0;
    // The width the user chose by dragging; none: the width follows the
    // content. Saved as "sidebar_width" (0 for none).
    virtual std::optional<int> _sidebar_user_w() const = 0;
    virtual void _set_sidebar_user_w(std::optional<int> width) = 0;
    // Holds `w` to 200..760, makes it the panel's width and, with `user`,
    // the user's own width.
    virtual void _apply_sidebar_width(int w, bool user) = 0;
    // Widens (or with a user width, restores) the width to what the panel's
    // content needs, then applies it.
    virtual void _fit_sidebar_width() = 0;
    // The settings dictionary of the window's state, ready to save.
    virtual plx_json::Object _collect_settings() = 0;
};

}  // namespace plx_ui
