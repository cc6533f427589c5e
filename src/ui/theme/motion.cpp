/*
 * Decides whether motion should be reduced and pushes that answer to widgets. A choice wins
 * outright; otherwise the injected system question is asked and its answer reused until TTL has
 * passed on the injected clock. _apply_reduce_motion reads the one shared preference a single time
 * per walk, so all widgets of that walk get the same value. _sync_combo_animation never consults
 * the preference.
 */
#include "ui/theme/motion.h"

#include "core/log.h"
#include "core/probes.h"

#include <QApplication>
#include <QWidget>

#include <chrono>

namespace plx_ui {

MotionPreference::MotionPreference(bool chosen, SystemAnswer system, Clock clock)
    : chosen_(chosen), system_(std::move(system)), clock_(std::move(clock)) {}

bool MotionPreference::get() {
    // A choice returns before the clock or the system is touched, so the cached answer and its
    // time stay as they were for when the choice is cleared.
    if (chosen_) return true;
    const double now = clock_();
    // asked_ is empty until the first question, so the first call without a choice asks. After
    // that an answer taken at 10.0 is reused at 10.9 and asked again at 11.0.
    if (!asked_ || now - *asked_ >= TTL) {
        // A failing question counts as no preference; it is asked again after TTL.
        try {
            os_ = system_();
        } catch (...) {
            os_ = false;
        }
        // Set after a failure too; otherwise a question that throws would be repeated on each
        // animation tick.
        asked_ = now;
    }
    return os_;
}

void MotionPreference::set(bool chosen) { chosen_ = chosen; }

bool motion_chosen_by_environment() { return !qEnvironmentVariableIsEmpty("PLX_NO_AURORA"); }

MotionPreference& REDUCE_MOTION() {
    // Built on the first call only, so a later change of the environment variable has no effect;
    // set() is the way to change the choice while running.
    static MotionPreference preference(motion_chosen_by_environment(), &plx_const::os_prefers_reduced_motion, [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    return preference;
}

void _apply_reduce_motion(QWidget* root) {
    if (!root) return;
    try {
        const bool on = REDUCE_MOTION().get();
        const QList<QWidget*> widgets = root->findChildren<QWidget*>();
        // findChildren goes through all levels below root but leaves out root itself. The cast has
        // to be dynamic because ReduceMotionTarget is not related to QWidget; widgets without it
        // give null and are passed over.
        for (QWidget* widget : widgets)
            if (auto* target = dynamic_cast<ReduceMotionTarget*>(widget)) target->set_reduce_motion(on);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[motion] pushing the reduce-motion preference stopped");
    }
}

void _sync_combo_animation() {
    // The cast fails both for no application and for a plain QCoreApplication, which has no widget
    // effects to switch.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (Qt::UIEffect effect : {Qt::UI_AnimateCombo, Qt::UI_AnimateMenu, Qt::UI_AnimateTooltip})
        QApplication::setEffectEnabled(effect, false);
}

}  // namespace plx_ui
