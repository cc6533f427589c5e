#pragma once
// What the history windows use of the main window: its scan history (the
// very list, so that clearing it here clears the window's), its undo and
// redo stacks, undo, the quarantine restore and its toasts. The window
// implements it; tests fake it. Every window here also runs without one.
//
// GUI thread.

#include "core/json.h"
#include "ui/removal/undo_stacks.h"

#include <QString>

namespace plx_ui {

class HistoryHost {
public:
    virtual ~HistoryHost() = default;
    // Scan records, oldest first.
    virtual plx_json::Array& scan_history() = 0;
    virtual UndoStacks& undo_stacks() = 0;
    virtual void undo_last() = 0;
    virtual void _restore_quarantined() = 0;
    // Kinds as the window's toast: "info", "success", "warning", "error".
    virtual void toast(const QString& text, const QString& kind) = 0;
};

}  // namespace plx_ui
