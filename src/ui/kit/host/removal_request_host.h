#pragma once
// Removing files through the window's removal road from a viewer (the
// slideshow's "Remove this copy"): the viewer hands the files over and looks
// at the disk afterwards; confirmation, route, undo and the window's own
// updates are the road's. GUI thread; the call returns when the road is done
// (or the user cancelled on the way).

#include "ui/kit/widget_helpers.h"

#include <optional>
#include <vector>

namespace plx_ui {

struct ViewerRemoval {
    // Take the automatic tail of the marking mode too (marked cards only).
    bool expand_auto = true;
    // Exactly these files instead of the marked cards; the keep-one guard
    // does not apply to them.
    std::optional<std::vector<InfoRef>> preselected;
    // true: move; false: a removing route; nothing: the user's route.
    std::optional<bool> force_move;
    bool allow_last_copy = false;
};

class RemovalRequestHost {
public:
    virtual ~RemovalRequestHost() = default;
    virtual void delete_selected(const ViewerRemoval& request) = 0;

protected:
    RemovalRequestHost() = default;
};

}  // namespace plx_ui
