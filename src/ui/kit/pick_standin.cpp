/*
 * Holds a pick's state as the text property `sel` on the frame, copies it onto the tracked labels,
 * and turns a left press or an activating key into `clicked` without changing the selection
 * itself.
 */
#include "ui/kit/pick_standin.h"

#include "ui/kit/widget_state.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace plx_ui {

PickStandIn::PickStandIn(QWidget* parent) : QFrame(parent) {
    setProperty("sel", QStringLiteral("false"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

PickStandIn* PickStandIn::track(std::initializer_list<QWidget*> labels) {
    for (QWidget* label : labels) {
        if (!label) continue;
        label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Copies the state the frame has now, so a label tracked after set_selected(true) starts
        // out matching it.
        label->setProperty("sel", property("sel"));
        tracked_.push_back(label);
    }
    return this;
}

bool PickStandIn::is_selected() const { return property("sel").toString() == QLatin1String("true"); }

PickStandIn* PickStandIn::set_selected(bool on) {
    const QString value = on ? QStringLiteral("true") : QStringLiteral("false");
    _mirror_state(this, "sel", value, this);
    mirror_state_on("sel", value, tracked_);
    return this;
}

void PickStandIn::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to QFrame, whose default ignores them so that the parent can take them.
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    event->accept();
    emit clicked();
}

void PickStandIn::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        emit clicked();
        return;
    default: QFrame::keyPressEvent(event);
    }
}

}  // namespace plx_ui
