#pragma once
// The window's keyboard shortcuts and their guard. A guarded shortcut does
// nothing while a line edit has the focus (its keys are typing) and nothing
// while a removal runs; a few act regardless.

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QShortcut;
class QWidget;

namespace plx_ui {

enum class ShortcutGuard {
    none,        // acts while typing and while a removal runs
    guarded,     // neither while typing nor while a removal runs
    typing_ok,   // acts while typing, not while a removal runs
};

struct ShortcutSpec {
    QString keys;   // a key sequence in portable text ("Ctrl+Shift+E")
    ShortcutGuard guard;
    std::function<void()> routine;
};

// Whether a shortcut with this guard may act with `focus` holding the
// keyboard focus (null: none) while a removal runs or not.
bool shortcut_may_act(ShortcutGuard guard, const QWidget* focus, bool removal_running);

// The routine a guarded shortcut calls: `fn` when shortcut_may_act says so
// for the application's focus widget and `removal_running` at that moment.
std::function<void()> _kb(std::function<void()> fn, bool typing_ok, std::function<bool()> removal_running);

// Makes one QShortcut on the window per spec, in order, each active while
// the window is the active window.
class ShortcutController final : public QObject {
    Q_OBJECT
public:
    ShortcutController(QWidget* window, std::function<bool()> removal_running, const std::vector<ShortcutSpec>& specs);
    const std::vector<QShortcut*>& shortcuts() const { return shortcuts_; }

private:
    std::vector<QShortcut*> shortcuts_;
};

}  // namespace plx_ui
