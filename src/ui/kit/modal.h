#pragma once
// Modal bookkeeping: every modal dialog runs through _exec_dialog and every
// native file or folder picker through _native_pick, so that the window
// knows whether the user is busy deciding something (a due scheduled scan
// waits, a second launch's folders do not start a scan). GUI thread.

#include "ui/services/ui_state.h"

#include <utility>

class QDialog;

namespace plx_ui {

// Runs the dialog modally and returns its result; afterwards, also when
// running it raised (the error still reaches the caller), the dialog is
// scheduled for deletion.
int _exec_dialog(QDialog* dialog);

// Calls a native picker (an open-file, save-file or choose-folder dialog)
// with its arguments while counting it as open; the count is taken back
// however the picker ends, and its result or error reaches the caller.
template <class Picker, class... Args>
decltype(auto) _native_pick(Picker&& picker, Args&&... args) {
    struct Counted {
        Counted() { ++ui_state().native_pickers; }
        ~Counted() { --ui_state().native_pickers; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    } counted;
    return std::forward<Picker>(picker)(std::forward<Args>(args)...);
}

// True while the application shows a modal widget (a failure to ask counts
// as none) or a native picker is open: a native picker is no Qt modal
// widget, which is why pickers are counted.
bool a_window_is_being_decided_in();

}  // namespace plx_ui
