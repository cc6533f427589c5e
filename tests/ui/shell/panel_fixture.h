#pragma once
// Scripted results for the side-panel tests: files and sets made from a path
// and a size, put in the window as the current and duplicate sets, and a
// left click as the window's event filters see it.

#include "core/models.h"
#include "ui/results/result_model.h"
#include "ui/shell/main_window.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <vector>

namespace plx_test {

inline plx_models::PhotoPtr file(const QString& path, std::int64_t size) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = size;
    return std::make_shared<plx_models::PhotoInfo>(std::move(f));
}

inline plx_models::PhotoSet plain_set(std::vector<plx_models::PhotoPtr> members) {
    return plx_models::PhotoSet::plain(std::move(members));
}

inline plx_models::PhotoSet labelled(std::vector<plx_models::PhotoPtr> members, const QString& label) {
    return plx_models::PhotoSet::related(std::move(members), label);
}

inline void show_sets(plx_ui::MainWindow& w, std::vector<plx_models::PhotoSet> sets) {
    w.results.current_groups = plx_ui::make_set_list(std::move(sets));
    w.results._dup_groups = w.results.current_groups;
}

// A left click as the window's filters see it.
inline void click(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
}

inline bool shown(const QWidget* widget) { return widget && !widget->isHidden(); }

}  // namespace plx_test
