// The removal's progress display: the dialog only for 25 files or more, the
// danger-toned bulk bar with its Stop, the three ways to end a batch early,
// and the end line.

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/removal/removal_progress.h"
#include "ui/support/removal_fakes.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::RecordingBulkBar;

namespace {

// The last two counts are the file numbers times 1000, so at(8, 30) carries 8000 and 30000. The LL
// suffix makes the product 64-bit.
RemovalTick at(int index, int total) { return RemovalTick{index, total, index * 1000LL, total * 1000LL, 0, 0.0}; }

struct SizeCase {
    const char* name;
    int files;
    bool dialog;
};
// The rows sit on either side of the limit, so an off-by-one in the comparison fails one of them.
const SizeCase SIZES[] = {{"below_the_threshold", 24, false}, {"at_the_threshold", 25, true}};

class DialogBySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DialogBySize, OnlyABatchOf25OrMoreGetsTheDialogWhileTheBarAlwaysComes) {
    plx_i18n::set_language("en");
    QWidget window;
    RecordingBulkBar bar;
    RemovalProgressDisplay display(&window, &bar);
    display.begin(GetParam().files);
    // Both sides must agree before the block below runs. The 24-file row expects no dialog at all,
    // not merely a hidden one.
    ASSERT_EQ(display.dialog() != nullptr, GetParam().dialog);
    EXPECT_TRUE(bar.lent);
    EXPECT_TRUE(bar.cancellable);
    EXPECT_TRUE(bar.danger);
    EXPECT_EQ(bar.total, GetParam().files);
    // Skipped when there is no dialog. The bar checks above hold for both rows.
    if (QProgressDialog* d = display.dialog()) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Removing files…"));
        EXPECT_EQ(d->labelText(), QStringLiteral("Removing files…"));
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        EXPECT_EQ(d->minimumDuration(), REMOVAL_DIALOG_SHOW_MS);
        EXPECT_EQ(d->maximum(), GetParam().files);
        EXPECT_EQ(d->parentWidget(), &window);
        EXPECT_FALSE(d->isVisible()) << "it waits its 400 ms";
        // QProgressDialog has no getter for its cancel button, so it is looked up by type among
        // the children.
        const QPushButton* cancel = d->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        EXPECT_FALSE(cancel->autoDefault()) << "Enter never stops a removal";
    }
    // Ending the batch drops the dialog in both rows, so a pointer taken from dialog() must not be
    // used after this call.
    display.finish(3, false);
    EXPECT_EQ(display.dialog(), nullptr);
}
INSTANTIATE_TEST_SUITE_P(Cases, DialogBySize, ::testing::ValuesIn(SIZES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemovalProgressDisplay, TheDialogMovesEveryEightFilesAndTheBarFollowsEachFile) {
    plx_i18n::set_language("en");
    QWidget window;
    RecordingBulkBar bar;
    RemovalProgressDisplay display(&window, &bar);
    display.begin(30);
    // Ten ticks, for files 0 to 9. The dialog changes at 8 and keeps that text and value through
    // 9, while the bar records all ten.
    for (int i = 0; i <= 9; ++i) ASSERT_EQ(display.tick(at(i, 30)), RemovalProgress::Answer::Go);
    EXPECT_TRUE(display.dialog()->labelText().startsWith(QStringLiteral("8 of 30"))) << display.dialog()->labelText().toStdString();
    EXPECT_EQ(display.dialog()->value(), 8);
    EXPECT_EQ(bar.steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    display.finish(9, false);
}

enum class Stopper { BarStop, DialogCancel, ParkedClose };
struct StopCase {
    const char* name;
    Stopper by;
    // What the first tick after the stop must return. Only the dialog's button gives Cancel; the
    // other two give Stop.
    RemovalProgress::Answer answer;
};
const StopCase STOPS[] = {
    {"the_bars_stop", Stopper::BarStop, RemovalProgress::Answer::Stop},
    {"the_dialogs_cancel", Stopper::DialogCancel, RemovalProgress::Answer::Cancel},
    {"a_parked_close", Stopper::ParkedClose, RemovalProgress::Answer::Stop},
};

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, EachEndsTheBatchAtTheNextFile) {
    plx_i18n::set_language("en");
    QWidget window;
    RecordingBulkBar bar;
    RemovalProgressDisplay display(&window, &bar);
    bool closing = false;
    // Captured by reference, so setting closing later in the test reaches the display without
    // registering again.
    display.set_stop_requested([&] { return closing; });
    // Without this the test would have to sit out the normal wait before the dialog appears.
    display.set_show_after_ms(0);
    display.begin(40);
    ASSERT_EQ(display.tick(at(0, 40)), RemovalProgress::Answer::Go);
    // Bounded to ten pumps, so a dialog that never shows fails the assertion below instead of
    // hanging the test.
    for (int i = 0; i < 10 && !display.dialog()->isVisible(); ++i) display.pump();
    ASSERT_TRUE(display.dialog()->isVisible()) << "shown once its wait is over";
    switch (GetParam().by) {
    case Stopper::BarStop: bar._bulk_bar_cancel(); break;
    // click() emits the button's signals before it returns, so the cancel is in place by the next
    // tick.
    case Stopper::DialogCancel: display.dialog()->findChild<QPushButton*>()->click(); break;
    case Stopper::ParkedClose: closing = true; break;
    }
    // The stop is seen only when the next file asks. File 0 has already gone through, which is why
    // finish() is told 1 removed.
    EXPECT_EQ(display.tick(at(1, 40)), GetParam().answer);
    display.finish(1, true);
    EXPECT_EQ(bar.end_key, QStringLiteral("bulk_moved"));
    EXPECT_EQ(bar.end_n, 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, Stops, ::testing::ValuesIn(STOPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemovalProgressDisplay, ABarHeldElsewhereLeavesTheDialogToStopTheBatch) {
    QWidget window;
    RecordingBulkBar bar;
    bar.taken = true;
    RemovalProgressDisplay display(&window, &bar);
    // 30 files are over the limit of 25, so the batch has a dialog even though the bar is refused.
    display.begin(30);
    EXPECT_FALSE(display.bar_lent());
    bar.cancelled = true;   // another operation's Stop is not this batch's
    EXPECT_EQ(display.tick(at(0, 30)), RemovalProgress::Answer::Go);
    EXPECT_TRUE(bar.steps.empty());
    display.finish(0, false);
    // finish() reports 0 removed here, so a bar that was ended by mistake would show 0 and not -1.
    EXPECT_EQ(bar.end_n, -1) << "a bar never lent is not given back";
}

}  // namespace
