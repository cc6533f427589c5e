#pragma once
// How a widget tells the style sheet its state, and the lock on side-panel
// controls that need a scan result.
//
// Widgets carry no sheet of their own: the application sheet keys on their
// class, object name and text-valued dynamic properties ("true"/"false",
// "true"/"", or a state word; the folder row's boolean `rowhover` is the one
// exception). A property that changes after the widget was first polished
// must go through _mirror_state, which writes it and re-polishes the widget;
// markers set before the first polish need neither. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <initializer_list>
#include <span>

namespace plx_ui {

// Sets the property on each widget whose property does not already hold the
// value (type and value: a property never set differs from the empty text)
// and re-polishes it with its own style. Null widgets are skipped.
void mirror_state_on(const char* name, const QVariant& value, std::span<QWidget* const> widgets);

// Re-polishes the widget with its own style and repaints it: the sheet is
// read again after a dynamic property changed.
void repolish(QWidget* w);

// The same for any number of widgets (pointers, QPointers or nullptr);
// answers `owner`, so that a control's setter can end with it and return
// itself.
template <class Owner, class... Widgets>
Owner* _mirror_state(Owner* owner, const char* name, const QVariant& value, const Widgets&... widgets) {
    QWidget* const list[] = {static_cast<QWidget*>(widgets)..., nullptr};
    mirror_state_on(name, value, std::span<QWidget* const>(list, sizeof...(Widgets)));
    return owner;
}

// A control that locks itself (its labels too): _set_locked hands the flag
// to it instead of writing `locked` on the widget alone.
class Lockable {
public:
    virtual ~Lockable() = default;
    virtual void set_locked(bool locked) = 0;
};

// Locks or unlocks a control: its own set_locked when it is Lockable, else
// `locked` = "true" / "false" through _mirror_state. Locking keeps the
// control enabled; the window's LockedGate keeps it from acting.
void _set_locked(QWidget* widget, bool locked);

// The event filter the window installs once on each lockable control. On a
// control whose `locked` is the text "true" it swallows presses, releases,
// double clicks, key presses and wheel turns; a press also shows the
// information toast "pn_why_no_scan" on the window (a failing toast is
// logged at debug level). Everything else (hover, focus, tooltips) passes,
// so the control keeps its look and its tooltip.
class LockedGate final : public QObject {
public:
    // `window` is the main window: the gate's parent, and the ToastHost it
    // reaches for the toast.
    explicit LockedGate(QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace plx_ui
