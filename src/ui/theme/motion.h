#pragma once
// Reduce motion: one program-wide switch that tells every animated part of
// the interface to jump to its end state. It is on when the user chose it
// (the "reduce_motion" setting, or PLX_NO_AURORA in the environment) or when
// the system asks for less motion. Readers ask at the moment of animating and
// never keep the answer. GUI thread only.

#include <functional>
#include <optional>

class QWidget;

namespace plx_ui {

class MotionPreference {
public:
    using SystemAnswer = std::function<bool()>;   // the system prefers reduced motion
    using Clock = std::function<double()>;        // monotonic seconds
    // How long a system answer is reused: the preference is read on every
    // animation tick and every paint of an animated bar.
    static constexpr double TTL = 1.0;

    MotionPreference(bool chosen, SystemAnswer system, Clock clock);

    // The effective preference: the choice, or else the system's answer
    // (asked again once TTL has passed since the last question).
    bool get();
    // Sets the choice for this run.
    void set(bool chosen);
    bool chosen() const { return chosen_; }

private:
    bool chosen_;
    bool os_ = false;
    std::optional<double> asked_;   // when the system was last asked
    SystemAnswer system_;
    Clock clock_;
};

// True when PLX_NO_AURORA is set to a non-empty text ("0" and "false" too).
bool motion_chosen_by_environment();

// The switch, made on first use from the environment, the system's setting
// and the steady clock.
MotionPreference& REDUCE_MOTION();

// What an animated widget offers to take the preference: on stops its
// motion and shows the still state; off lets it move again.
class ReduceMotionTarget {
public:
    virtual void set_reduce_motion(bool on) = 0;

protected:
    ~ReduceMotionTarget() = default;
};

// Reads the preference once and hands it to every widget below `root`
// that is a ReduceMotionTarget. Nothing without a root; failures end the
// walk silently.
void _apply_reduce_motion(QWidget* root);

// Turns off Qt's own combo, menu and tooltip animations, whatever the
// preference says. Nothing without an application.
void _sync_combo_animation();

}  // namespace plx_ui
