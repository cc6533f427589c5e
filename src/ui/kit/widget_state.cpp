/*
 * Writes the text properties the style sheet keys on and re-polishes a widget only when its value
 * really changed, so repeating a state costs just a comparison. A lock travels the same way:
 * _set_locked hands it to the control or writes `locked` as text, and LockedGate::eventFilter
 * reads that property on each input event it may swallow.
 */
#include "ui/kit/widget_state.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/host/toast_host.h"

#include <QEvent>
#include <QStyle>

namespace plx_ui {

namespace {

// The types are compared first because QVariant's == converts between numbers: a boolean true
// would otherwise equal the integer 1 and the change would be skipped.
bool holds(const QVariant& current, const QVariant& value) {
    return current.isValid() && current.metaType() == value.metaType() && current == value;
}

}  // namespace

void mirror_state_on(const char* name, const QVariant& value, std::span<QWidget* const> widgets) {
    for (QWidget* w : widgets) {
        if (!w || holds(w->property(name), value)) continue;
        w->setProperty(name, value);
        // A widget not polished yet takes its style from the property when
        // it is first shown or measured; polishing it now is wasted work
        // (a pane's rows set several states each before they are shown).
        if (!w->testAttribute(Qt::WA_WState_Polished)) continue;
        QStyle* style = w->style();
        style->unpolish(w);
        style->polish(w);
    }
}

void repolish(QWidget* w) {
    if (QStyle* s = w->style()) {
        s->unpolish(w);
        s->polish(w);
    }
    w->update();
}

void _set_locked(QWidget* widget, bool locked) {
    if (!widget) return;
    if (auto* own = dynamic_cast<Lockable*>(widget)) {
        own->set_locked(locked);
        return;
    }
    _mirror_state(widget, "locked", locked ? QStringLiteral("true") : QStringLiteral("false"), widget);
}

LockedGate::LockedGate(QWidget* window) : QObject(window), window_(window) {}

bool LockedGate::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress && type != QEvent::Wheel)
        return false;
    if (!watched) return false;
    const QVariant locked = watched->property("locked");
    // Only the text "true" locks; a boolean true does not.
    if (locked.metaType().id() != QMetaType::QString || locked.toString() != QLatin1String("true")) return false;
    if (type == QEvent::MouseButtonPress) {
        // Presses alone show the toast, so a double click (press, release, double click, release)
        // shows it once. Without a host the press is swallowed just the same.
        ToastHost* host = toast_host_of(window_.data());
        if (!host) {
            PLX_DEBUG("locked-control toast failed");
            return true;
        }
        try {
            host->toast(plx_i18n::tr("pn_why_no_scan"), QStringLiteral("info"));
        } catch (...) {
            PLX_LOG_EXC(::plx_log::Level::Debug, "locked-control toast failed");
        }
    }
    return true;
}

}  // namespace plx_ui
