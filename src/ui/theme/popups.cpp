/*
 * Gives Qt's tooltip and combo-box popup windows a translucent background through an event filter
 * on the whole application. round_the_popups installs the filter, which then checks each event and
 * acts only on the polishing of a matching window.
 */
#include "ui/theme/popups.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstring>

namespace plx_theme {

bool RoundPopups::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of all objects in the application, so the cheap type test comes
    // first. The widget test is what makes the static_cast below valid.
    if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow()) return false;
    // The classes are private to Qt and cannot be named in a cast, so the meta-object's name is
    // compared. It must match exactly; a subclass with its own meta-object is left alone.
    const char* name = watched->metaObject()->className();
    for (const char* wanted : ROUNDED_POPUP_CLASSES) {
        if (std::strcmp(name, wanted) == 0) {
            widget->setAttribute(Qt::WA_TranslucentBackground);
            break;
        }
    }
    // False lets the widget receive its Polish event as usual, for matching windows too.
    return false;
}

RoundPopups* round_the_popups(QApplication& application) {
    // The application as parent owns the filter and deletes it, so callers must not.
    auto* filter = new RoundPopups(&application);
    application.installEventFilter(filter);
    return filter;
}

}  // namespace plx_theme
