#pragma once
// Sizes held to the screen: the window's design sizes are larger than small
// laptop screens, so its minimum and first sizes are bounded by the area the
// primary screen offers (less task bars).

#include <QSize>

#include <functional>
#include <optional>

namespace plx_ui {

// The available area; none when it cannot be read.
using AvailableArea = std::function<std::optional<QSize>()>;

// The primary screen's available area; none without a screen.
std::optional<QSize> primary_available_area();

// (w, h) each limited to the available width or height. Unchanged when the
// area cannot be read or either side of it is not positive.
QSize _screen_bounded(int w, int h, const AvailableArea& area = primary_available_area);

}  // namespace plx_ui
