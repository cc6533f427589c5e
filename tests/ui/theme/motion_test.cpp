/*
 * Checks what decides whether motion is reduced and how that decision reaches the widgets.
 * MotionPreference gets its system question and its clock as callables, so the tests hand it a
 * FakeSystem and a plain double, and move time by assignment. The choice made from the environment
 * at start is checked in child processes, which set the variable before they first touch
 * REDUCE_MOTION. The widget test uses that shared preference directly and puts its choice back.
 */
#include "support/child_process.h"
#include "theme_test_support.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <stdexcept>

using plx_ui::MotionPreference;

namespace {

struct FakeSystem {
    bool answer = false;
    bool fails = false;
    int asked = 0;
};

// The callables hold references to system and now: both must outlive the returned preference, and
// a test's later changes to them are seen at the next question.
MotionPreference preference(bool chosen, FakeSystem& system, double& now) {
    return MotionPreference(
        chosen,
        [&system] {
            // Counted before the throw, so failed questions are included in asked.
            ++system.asked;
            if (system.fails) throw std::runtime_error("no answer");
            return system.answer;
        },
        [&now] { return now; });
}

TEST(Motion, ChoiceWinsWithoutAskingTheSystem) {
    FakeSystem system{.answer = false};
    double now = 100;
    MotionPreference p = preference(true, system, now);
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(p.get());
    EXPECT_EQ(system.asked, 0);
    p.set(false);
    EXPECT_FALSE(p.get());
    // With the user's own choice gone, the system is asked for the first time.
    EXPECT_EQ(system.asked, 1);
}

TEST(Motion, SystemAnswerIsReusedForOneSecond) {
    FakeSystem system{.answer = true};
    double now = 0;   // a clock that starts at 0 still counts as a first question
    MotionPreference p = preference(false, system, now);
    for (int i = 0; i < 1000; ++i) {
        // The last step is 999 × 0.000999 = 0.998001, still inside the second that began at 0.
        now = i * 0.000999;
        EXPECT_TRUE(p.get());
    }
    EXPECT_EQ(system.asked, 1);

    system.answer = false;   // the user turns animations back on
    now = 0.999;
    EXPECT_TRUE(p.get());
    // An answer exactly one second old has expired; at 0.999 the old one was still given.
    now = 1.0;
    EXPECT_FALSE(p.get());
    EXPECT_EQ(system.asked, 2);
    // The age now counts from the second question at 1.0, so half a second has passed.
    now = 1.5;
    EXPECT_FALSE(p.get());
    EXPECT_EQ(system.asked, 2);
}

TEST(Motion, FailingQuestionCountsAsNoPreferenceAndIsAskedAgain) {
    FakeSystem system{.answer = true, .fails = true};
    double now = 5;
    MotionPreference p = preference(false, system, now);
    EXPECT_FALSE(p.get());
    // The failure is remembered for its second like an answer, which is why two calls make one
    // question.
    EXPECT_FALSE(p.get());
    EXPECT_EQ(system.asked, 1);
    system.fails = false;
    now = 6;
    EXPECT_TRUE(p.get());
    EXPECT_EQ(system.asked, 2);
}

PLX_CHILD_BODY_WITHOUT_APPLICATION(motion_at_start) {
    // A child inherits its parent's environment, so a variable set there has to be removed for the
    // case without a choice.
    if (args.isEmpty()) qunsetenv("PLX_NO_AURORA");
    else qputenv("PLX_NO_AURORA", args.first().toUtf8());
    std::printf("reduce=%d\n", plx_ui::REDUCE_MOTION().get() ? 1 : 0);
    return 0;
}

TEST(Motion, EnvironmentChoosesAtStart) {
    // Any non-empty text is a choice; this system never asks for less motion.
    const struct {
        // One empty argument sets the variable to empty text, while an empty list removes it; both
        // rows expect no choice.
        QStringList args;
        const char* want;
    } rows[] = {{{QStringLiteral("1")}, "reduce=1"},
                {{QStringLiteral("0")}, "reduce=1"},
                {{QStringLiteral("false")}, "reduce=1"},
                {{QString()}, "reduce=0"},
                {{}, "reduce=0"}};
    for (const auto& row : rows) {
        const plx_test::ChildResult r = plx_test::run_child("motion_at_start", row.args);
        ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(row.want)) << row.args.join(u',').toStdString() << ": " << r.output.toStdString();
    }
}

class Animated : public QWidget, public plx_ui::ReduceMotionTarget {
public:
    using QWidget::QWidget;
    // Keeps the calls in order, so a missing, repeated or swapped one shows in the comparison.
    void set_reduce_motion(bool on) override { told << on; }
    QList<bool> told;
};

class Failing : public QWidget, public plx_ui::ReduceMotionTarget {
public:
    using QWidget::QWidget;
    void set_reduce_motion(bool) override { throw std::runtime_error("broken widget"); }
};

TEST(Motion, PreferenceReachesEveryAnimatedDescendant) {
    Animated root;
    auto* child = new Animated(&root);
    // Not a target itself: the walk has to pass through it to reach the grandchild.
    auto* plain = new QWidget(&root);
    auto* grandchild = new Animated(plain);
    // The preference is shared by the whole process, so its choice is saved here and restored
    // before the checks.
    const bool chosen = plx_ui::REDUCE_MOTION().chosen();

    plx_ui::REDUCE_MOTION().set(true);
    plx_ui::_apply_reduce_motion(&root);
    plx_ui::REDUCE_MOTION().set(false);
    plx_ui::_apply_reduce_motion(&root);
    plx_ui::REDUCE_MOTION().set(chosen);
    EXPECT_EQ(child->told, QList<bool>({true, false}));
    EXPECT_EQ(grandchild->told, QList<bool>({true, false}));
    EXPECT_TRUE(root.told.isEmpty());   // descendants only

    plx_ui::_apply_reduce_motion(nullptr);
    new Failing(plain);   // a failure ends the walk quietly
    EXPECT_NO_THROW(plx_ui::_apply_reduce_motion(&root));
}

TEST(Motion, QtPopupAnimationsAreOffAfterTheSync) {
    const Qt::UIEffect effects[] = {Qt::UI_AnimateCombo, Qt::UI_AnimateMenu, Qt::UI_AnimateTooltip};
    // Qt reports single effects as off while UI_General is off, so without this the checks after
    // the sync would pass for the wrong reason.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    for (Qt::UIEffect e : effects) QApplication::setEffectEnabled(e, true);
    ASSERT_TRUE(QApplication::isEffectEnabled(Qt::UI_AnimateCombo));
    plx_ui::_sync_combo_animation();
    for (Qt::UIEffect e : effects) EXPECT_FALSE(QApplication::isEffectEnabled(e)) << e;
}

}  // namespace
