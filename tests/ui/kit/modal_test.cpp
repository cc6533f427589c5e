/*
 * Runs dialogs and picker functions through their wrappers, both when they answer and when they
 * throw. The scripted dialog returns from exec() without an event loop, so the tests never wait
 * for a user. The picker count in ui_state() is shared by the whole process and must be back at 0
 * after each pick, or later checks that nothing is being decided would fail.
 */
#include "support/widget_application.h"
#include "ui/kit/modal.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plx_ui;

namespace {

// A dialog whose run is scripted: it answers or fails at once.
class ScriptedDialog final : public QDialog {
public:
    explicit ScriptedDialog(int answer, bool fails = false) : answer_(answer), fails_(fails) {}
    int exec() override {
        if (fails_) throw std::runtime_error("the dialog broke");
        return answer_;
    }

private:
    int answer_;
    bool fails_;
};

// A null receiver means the pending deletions of every object in this thread; naming the event
// type makes them run without an event loop.
void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

TEST(ExecDialog, TheDialogIsScheduledForDeletionHoweverItEnds) {
    QPointer<QDialog> answered = new ScriptedDialog(QDialog::Accepted);
    EXPECT_EQ(_exec_dialog(answered), QDialog::Accepted);
    ASSERT_TRUE(answered);   // deleted later, not at once
    run_deferred_deletes();
    EXPECT_FALSE(answered);

    QPointer<QDialog> failing = new ScriptedDialog(0, true);
    EXPECT_THROW(_exec_dialog(failing), std::runtime_error);
    run_deferred_deletes();
    EXPECT_FALSE(failing);
    EXPECT_EQ(_exec_dialog(nullptr), QDialog::Rejected);
}

TEST(NativePick, TheCountStaysBalancedWhenAPickerFails) {
    // The count is read while the picker runs. `seen` comes back as 1 only if the wrapper passes
    // its arguments on by reference.
    const auto pick = [](const QString& start, int& seen) {
        seen = ui_state().native_pickers;
        EXPECT_TRUE(a_window_is_being_decided_in());
        return start + "/chosen";
    };
    int seen = 0;
    EXPECT_EQ(_native_pick(pick, QStringLiteral("/home/ann"), seen), "/home/ann/chosen");
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(ui_state().native_pickers, 0);

    const auto broken = []() -> QString { throw std::runtime_error("the picker broke"); };
    EXPECT_THROW(_native_pick(broken), std::runtime_error);
    EXPECT_EQ(ui_state().native_pickers, 0);
    EXPECT_FALSE(native_picker_up());
}

TEST(DecidedIn, AModalWidgetOrANativePicker) {
    EXPECT_FALSE(a_window_is_being_decided_in());
    QDialog settings;
    // Qt applies a change of modality when a widget is next shown, so this comes before show().
    settings.setModal(true);
    settings.show();
    EXPECT_TRUE(a_window_is_being_decided_in());
    settings.hide();
    EXPECT_FALSE(a_window_is_being_decided_in());
    // A modeless window is no decision.
    QDialog monitor;
    monitor.show();
    EXPECT_FALSE(a_window_is_being_decided_in());
}
