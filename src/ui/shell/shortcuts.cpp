/*
 * Ties key sequences on one window to routines, each behind a guard that is judged when the key is
 * pressed. The constructor wraps a routine with _kb unless its guard is none, and the wrapper asks
 * shortcut_may_act before each run.
 */
#include "ui/shell/shortcuts.h"

#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

namespace plx_ui {

bool shortcut_may_act(ShortcutGuard guard, const QWidget* focus, bool removal_running) {
    if (guard == ShortcutGuard::none) return true;
    // A null focus casts to null, so having no focus widget does not block.
    if (guard == ShortcutGuard::guarded && qobject_cast<const QLineEdit*>(focus)) return false;
    return !removal_running;
}

std::function<void()> _kb(std::function<void()> fn, bool typing_ok, std::function<bool()> removal_running) {
    const ShortcutGuard guard = typing_ok ? ShortcutGuard::typing_ok : ShortcutGuard::guarded;
    return [fn = std::move(fn), guard, removal_running = std::move(removal_running)] {
        // An empty removal_running counts as no removal.
        if (shortcut_may_act(guard, QApplication::focusWidget(), removal_running && removal_running())) fn();
    };
}

ShortcutController::ShortcutController(QWidget* window, std::function<bool()> removal_running,
                                       const std::vector<ShortcutSpec>& specs)
    : QObject(window) {
    shortcuts_.reserve(specs.size());
    for (const ShortcutSpec& spec : specs) {
        auto* shortcut = new QShortcut(QKeySequence(spec.keys, QKeySequence::PortableText), window);
        shortcut->setContext(Qt::WindowShortcut);
        // _kb takes only a bool and cannot express none, so that guard has to bypass it.
        std::function<void()> run = spec.guard == ShortcutGuard::none
                                        ? spec.routine
                                        : _kb(spec.routine, spec.guard == ShortcutGuard::typing_ok, removal_running);
        QObject::connect(shortcut, &QShortcut::activated, this, std::move(run));
        shortcuts_.push_back(shortcut);
    }
}

}  // namespace plx_ui
