// The setup dialog's extras, clean-up, removals, finish and repeat panes,
// its saved setups and the saved scan default, over a fake window whose
// collect and restore follow the window's binding rules.

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/picks.h"
#include "ui/kit/setup_controls.h"
#include "ui/log_capture.h"
#include "ui/results/file_facts.h"
#include "ui/scan/setup_rig.h"
#include "ui/services/settings_values.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>

#include <gtest/gtest.h>

using plx_test::FakeSetupWindow;
using plx_ui::ScanSetupDialog;

namespace {

// Expected texts go through the same key lookup as the interface, so a comparison checks which key
// was shown and survives a rewording. The result depends on the language set at the moment of the
// call.
QString en(const char* key) { return plx_i18n::tr(key); }

// Sends the press without a release, so a row has to toggle on the press itself. sendEvent
// delivers before it returns, which lets the expectations follow directly without running an event
// loop.
void press_space(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(widget, &press);
}

// Types into a field and leaves it, as a user does.
void type_and_leave(QLineEdit* edit, const QString& text) {
    // The focus events frame the edit because a field may put refused text back when it loses
    // focus. Without the focus-out below, text the field does not accept would just stay there.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &in);
    edit->setText(text);
    // setText raises no editingFinished, so it is emitted by hand, and just for text the field
    // accepts, as Return would do. Refused text therefore reaches the dialog through the focus
    // change alone.
    if (edit->hasAcceptableInput()) emit edit->editingFinished();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
}

// Seconds since the epoch for a local time in December 2026, the unit of the schedule's last run
// and of the saved stamps. Whole seconds of this size are exact in a double, so tests can compare
// them with plain equality. The 16th is a Wednesday, which the weekly cases rely on.
double at(int day, int hour, int minute = 0) {
    return double(QDateTime(QDate(2026, 12, day), QTime(hour, minute)).toSecsSinceEpoch());
}

// Adds a toast search to the shared dialog fixture. The window's toast list grows over a whole
// test, so a hit means the message was shown at some point, not that it was the latest; tests that
// care about repeats count entries instead.
class SetupMore : public plx_test::SetupDialogTest {
protected:
    bool toasted(const char* kind, const QString& text) const {
        return std::find(win.toasts.begin(), win.toasts.end(), std::make_pair(QString::fromLatin1(kind), text)) !=
               win.toasts.end();
    }
};

// ---- Summaries and fields ----------------------------------------------------------------------

TEST_F(SetupMore, SummariesCountWhatIsOn) {
    // Switches off everything the extras and clean-up sections would count, apart from the careful
    // check, so each later number can be traced to one press.
    win.w.raw_jpeg_cb->setChecked(false);
    win.w.fname_cb->setChecked(false);
    win.find_empty_dirs = win.find_zero_byte = win.find_system_junk = win.find_partial = false;
    win.notif_scan_done = false;
    ScanSetupDialog& d = open();
    EXPECT_EQ(summary(4), QStringLiteral("1 on")) << "only the careful check";
    EXPECT_EQ(summary(5), en("ss_sum_junk_none"));
    EXPECT_EQ(summary(7), QStringLiteral("Just tell me"));
    EXPECT_EQ(summary(6), QStringLiteral("Best overall"));

    press_space(d.extra_rows[0].second);
    EXPECT_EQ(summary(4), QStringLiteral("None on"));
    // Writing to the window directly does not tell the dialog, so the summary is read after an
    // explicit refresh. Any size above zero counts as one switched-on item, whatever its value.
    win.big_file_bytes = 5 * ScanSetupDialog::MB;
    d._refresh();
    EXPECT_EQ(summary(5), QStringLiteral("1 on")) << "the big-file list counts as one";
    // From none on, two presses give two. With none on the section reads as a sentence instead of
    // a count, as checked above.
    press_space(d.finish_rows[1].second);
    press_space(d.finish_rows[2].second);
    EXPECT_EQ(summary(7), QStringLiteral("2 on"));
}

TEST_F(SetupMore, RawJpegRowTicksTheWindowBoxAndItsVariantChip) {
    win.w.raw_jpeg_cb->setChecked(false);
    ScanSetupDialog& d = open();
    // One press has to reach three places: the window's own tick box, the variant chip's state at
    // strength 90, and a single save. The box starts unticked so the press turns it on.
    press_space(d.extra_rows[1].second);
    EXPECT_TRUE(win.w.raw_jpeg_cb->isChecked());
    EXPECT_EQ(d._variant_state(plx_ui::VariantSource::rawjpeg, 90), QStringLiteral("on"));
    EXPECT_EQ(win.saves, 1);
}

// One typed text and the byte count the window should hold after the field is left.
struct BigCase {
    const char* typed;
    long long stored;
};

class BigFiles : public SetupMore, public ::testing::WithParamInterface<BigCase> {};

TEST_P(BigFiles, MegabytesBecomeBytes) {
    // Starts from a size that no case expects, so the cases ending in 0 prove a write took place
    // and not that the value was zero all along.
    win.big_file_bytes = 7 * ScanSetupDialog::MB;
    ScanSetupDialog& d = open();
    type_and_leave(d.big_edit, QString::fromLatin1(GetParam().typed));
    EXPECT_EQ(win.big_file_bytes, GetParam().stored);
}

// An empty field means 0, and blanks around a number are ignored. 2048 MB is 2048 × 1,048,576 =
// 2,147,483,648 bytes, one more than a signed 32-bit number holds, so the product has to be worked
// out in 64 bits.
INSTANTIATE_TEST_SUITE_P(Cases, BigFiles,
                         ::testing::Values(BigCase{"0", 0}, BigCase{"", 0}, BigCase{"2048", 2'147'483'648LL},
                                           BigCase{" 3 ", 3 * ScanSetupDialog::MB}));

TEST_F(SetupMore, AStoredThresholdShowsInWholeMegabytes) {
    // One and a half megabytes is 1,572,864 bytes and shows as 1, because the field rounds down.
    // Zero shows as an empty field, the counterpart of an empty field being stored as 0.
    win.big_file_bytes = ScanSetupDialog::MB * 3 / 2;
    EXPECT_EQ(open().big_edit->text(), QStringLiteral("1"));
    win.big_file_bytes = 0;
    EXPECT_EQ(open().big_edit->text(), QString());
}

TEST_F(SetupMore, ConfirmFieldRefusesOutOfRangeAndPutsTheLastNumberBack) {
    // A number unlike the reset value of 200, so putting the last number back cannot be confused
    // with falling back to a default.
    win.confirm_over = 350;
    ScanSetupDialog& d = open();
    // The accepted range is 1 to 10,000,000. The first two texts miss it by one at either end, the
    // others are a negative number and no number at all.
    for (const char* bad : {"0", "10000001", "-4", "abc"}) {
        type_and_leave(d.confirm_edit, QString::fromLatin1(bad));
        EXPECT_EQ(d.confirm_edit->text(), QStringLiteral("350")) << bad;
        EXPECT_EQ(win.confirm_over, 350) << bad;
    }
    // Counted after all four refusals: putting the old number back must not pass for an edit. The
    // upper limit itself is then accepted and saved once.
    EXPECT_EQ(win.saves, 0);
    type_and_leave(d.confirm_edit, QStringLiteral("10000000"));
    EXPECT_EQ(win.confirm_over, 10'000'000);
    EXPECT_EQ(win.saves, 1);
}

// The notice's tone and text have to change together with the erase switch, and a second press has
// to bring the calm tone back.
TEST_F(SetupMore, EraseTurnsTheSafetyNoticeToAWarningAndBack) {
    ScanSetupDialog& d = open();
    EXPECT_EQ(d._rem_safety->tone(), QStringLiteral("ok"));
    EXPECT_EQ(d._rem_safety->text_label()->text(), en("ss_rem_safety"));
    press_space(d.row_erase);
    EXPECT_TRUE(win.secure_delete);
    EXPECT_EQ(d._rem_safety->tone(), QStringLiteral("warn"));
    EXPECT_EQ(d._rem_safety->text_label()->text(), en("ss_rem_safety_erase"));
    press_space(d.row_erase);
    EXPECT_EQ(d._rem_safety->tone(), QStringLiteral("ok"));
}

TEST_F(SetupMore, KeepRuleMirrorsTheWindowsCombo) {
    ScanSetupDialog& d = open();
    // Rules are picked by their stored word and not by row, so the test holds if the list is
    // reordered.
    d.keep_combo->setCurrentIndex(d.keep_combo->findData(QStringLiteral("newest")));
    EXPECT_EQ(win.w.rule_combo->currentData().toString(), QStringLiteral("newest"));
    EXPECT_EQ(summary(6), QStringLiteral("Newest"));
    EXPECT_EQ(win.saves, 1);
    // The other direction: a change made on the window's combo shows in the dialog after a
    // refresh. Its first row is the "smart" rule.
    win.w.rule_combo->setCurrentIndex(0);
    d._refresh();
    EXPECT_EQ(d.keep_combo->currentData().toString(), QStringLiteral("smart"));
}

// The switch is saved either way, but marking the cards again makes sense just while cards are on
// screen. The first press runs with none shown and must leave the remark count at 0; the second,
// with cards shown, raises it to 1.
TEST_F(SetupMore, AutoPickingRemarksCardsOnlyWhenShown) {
    ScanSetupDialog& d = open();
    press_space(d.row_auto);
    EXPECT_TRUE(win.w.auto_btn->isChecked());
    EXPECT_EQ(win.remarks, 0);
    EXPECT_EQ(win.saves, 1);
    win.cards_shown = true;
    press_space(d.row_auto);
    EXPECT_FALSE(win.w.auto_btn->isChecked());
    EXPECT_EQ(win.remarks, 1);
    EXPECT_EQ(win.saves, 2);
}

TEST(DestSummary, EveryStoredActionHasAName) {
    using plx_json::Value;
    // The whole numbers 1 and 2 name the folder and the link. Other stored values fall back to the
    // trash flag, which picks between the bin and quarantine. Type matters as well as value: the
    // text "2", the fraction 1.0 and true are not read as numbers here, so each of them lands on
    // the bin with the flag set.
    const struct {
        Value target;
        bool trash;
        const char* key;
    } cases[] = {
        {Value(1), true, "ss_sum_dest_folder"},   {Value(2), false, "ss_sum_dest_link"},
        {Value(0), true, "ss_sum_dest_bin"},      {Value(0), false, "dest_quarantine"},
        {Value(3), true, "ss_sum_dest_bin"},      {Value(-1), false, "dest_quarantine"},
        {Value("2"), true, "ss_sum_dest_bin"},    {Value("bin"), true, "ss_sum_dest_bin"},
        {Value(), false, "dest_quarantine"},      {Value(1.0), true, "ss_sum_dest_bin"},
        {Value(true), true, "ss_sum_dest_bin"},   {Value(plx_json::Object()), false, "dest_quarantine"},
    };
    // The failure message prints the stored value as JSON, since the key alone would not tell
    // which row of the table failed.
    for (const auto& c : cases)
        EXPECT_STREQ(plx_ui::_dest_summary_key(c.target, c.trash), c.key) << plx_json::dump(c.target).toStdString();
}

// ---- Every control writes once; a refresh writes nothing ------------------------------------------

struct EditCase {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::function<void(ScanSetupDialog&)> edit;
    // Looks at the window and not at the dialog, so it passes once the edit has really arrived
    // there.
    std::function<bool(const FakeSetupWindow&)> written;
};

class LaterEdits : public SetupMore, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LaterEdits, WriteTheWindowAndSaveOnce) {
    ScanSetupDialog& d = open();
    // Taken after opening, so whatever opening does is not mistaken for the effect of the edit.
    const QString before = win.state();
    GetParam().edit(d);
    // Exactly one save per edit. For typed fields this also covers the finish signal and the
    // focus-out that follows it, which must not save twice between them.
    EXPECT_EQ(win.saves, 1);
    EXPECT_TRUE(GetParam().written(win));
    // Also proves that the snapshot text covers the edited value. The refresh test below compares
    // the same snapshot and would miss a change in anything left out of it.
    EXPECT_NE(win.state(), before);
}

// Each row starts from the fake window's initial values, so a press that turns something off
// expects a negated flag. Switching the schedule on or picking a day also sets its last run to the
// dialog's clock, noon on the 16th. Row 21 of the time list is 21 × 30 = 630 minutes, or 10:30.
const EditCase EDIT_CASES[] = {
    {"deep", [](ScanSetupDialog& d) { press_space(d.extra_rows[0].second); },
     [](const FakeSetupWindow& w) { return !w.deep_refine; }},
    {"fname", [](ScanSetupDialog& d) { press_space(d.extra_rows[2].second); },
     [](const FakeSetupWindow& w) { return !w.w.fname_cb->isChecked(); }},
    {"partial", [](ScanSetupDialog& d) { press_space(d.junk_rows[3].second); },
     [](const FakeSetupWindow& w) { return w.find_partial; }},
    {"big", [](ScanSetupDialog& d) { type_and_leave(d.big_edit, QStringLiteral("10")); },
     [](const FakeSetupWindow& w) { return w.big_file_bytes == 10 * ScanSetupDialog::MB; }},
    {"zip", [](ScanSetupDialog& d) { press_space(d.row_zip); }, [](const FakeSetupWindow& w) { return w.backup_zip; }},
    {"ask", [](ScanSetupDialog& d) { press_space(d.row_ask); }, [](const FakeSetupWindow& w) { return !w.confirm_delete; }},
    {"learn", [](ScanSetupDialog& d) { press_space(d.row_learn); },
     [](const FakeSetupWindow& w) { return !w.learn_keep && w.learn_calls == 1; }},
    {"tree", [](ScanSetupDialog& d) { press_space(d.row_tree); }, [](const FakeSetupWindow& w) { return w.keep_tree; }},
    {"clash", [](ScanSetupDialog& d) { press_space(d.row_clash); }, [](const FakeSetupWindow& w) { return w.clash_skip; }},
    {"autosave", [](ScanSetupDialog& d) { press_space(d.finish_rows[1].second); },
     [](const FakeSetupWindow& w) { return w.auto_save_scan; }},
    {"sched", [](ScanSetupDialog& d) { press_space(d.row_sched); },
     [](const FakeSetupWindow& w) { return w.sched.enabled && w.sched.last == at(16, 12); }},
    {"mode", [](ScanSetupDialog& d) { d.sched_seg->set_index(1); },
     [](const FakeSetupWindow& w) { return w.sched.mode == QLatin1String("weekly"); }},
    {"day", [](ScanSetupDialog& d) { d.day_combo->setCurrentIndex(3); },
     [](const FakeSetupWindow& w) { return w.sched.day == 3 && w.sched.last == at(16, 12); }},
    {"time", [](ScanSetupDialog& d) { d.at_combo->setCurrentIndex(21); },
     [](const FakeSetupWindow& w) { return w.sched.at == 630; }},
    {"hours", [](ScanSetupDialog& d) { type_and_leave(d.hours_edit, QStringLiteral("720")); },
     [](const FakeSetupWindow& w) { return w.sched.hours == 720; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, LaterEdits, ::testing::ValuesIn(EDIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses stored values the controls cannot show exactly. If a refresh wrote back what it displays,
// 545 minutes would turn into 540 and the 7 odd bytes over 3 MB would be lost, and the snapshot
// would differ.
TEST_F(SetupMore, RefreshWritesNothing) {
    win.folder_list = {QStringLiteral("/p")};
    // The fields in order are enabled, mode, gap in hours, day counted from Monday as 0, time in
    // minutes after midnight, and last run in seconds.
    win.sched = {true, QStringLiteral("weekly"), 24, 2, 545, at(1, 9)};
    win.secure_delete = true;
    win.big_file_bytes = 3 * ScanSetupDialog::MB + 7;
    win.scan_defaults.insert(QStringLiteral("photos"), false);
    ScanSetupDialog& d = open();
    const QString before = win.state();
    // Several rounds, so a value that creeps a little with each refresh would show as well. The
    // folder notice below updates the dialog too and is held to the same rule.
    for (int i = 0; i < 3; ++i) d._refresh();
    d.on_folders_changed(1);
    EXPECT_EQ(win.state(), before);
    EXPECT_EQ(win.saves, 0);
    EXPECT_EQ(win.learn_calls, 0);
}

// ---- Repeat ------------------------------------------------------------------------------------

TEST_F(SetupMore, WatchWithoutFoldersFallsBackOff) {
    // With no folders there is nothing to watch, so both the window's box and the dialog's row
    // must end up off. A row left on would disagree with the window.
    ScanSetupDialog& d = open();
    press_space(d.row_watch);
    EXPECT_FALSE(win.w.watch_cb->isChecked());
    EXPECT_FALSE(d.row_watch->isChecked());
    EXPECT_EQ(summary(8), en("ss_sum_when_off"));

    // No refresh is needed between adding the folder and the press, since the folder list is
    // looked at when the row is pressed.
    win.folder_list = {QStringLiteral("/p")};
    press_space(d.row_watch);
    EXPECT_TRUE(win.w.watch_cb->isChecked());
    EXPECT_EQ(summary(8), en("ss_sum_when_watch"));
}

TEST_F(SetupMore, ScheduleOnAtTenWithADayGapIsDueTomorrowAtTen) {
    plx_ui::SetupSeams seams = plx_test::setup_seams();
    // A clock of its own, at 10:00, so the stamp can be told from the rig's usual noon.
    seams.now = [] { return at(16, 10); };
    ScanSetupDialog& d = open(seams);
    EXPECT_EQ(d.next_edit->text(), en("ss_next_off"));
    win.sched.last = 1;   // kept until the schedule is switched on
    press_space(d.row_sched);
    // Switching on counts as a run. With a gap of 24 hours the next scan is then due at 10:00 on
    // the 17th, instead of at once, as the old stamp of 1 would have made it.
    EXPECT_EQ(win.sched.last, at(16, 10));
    win.sched.last = at(16, 10);
    EXPECT_EQ(plx_ui::next_scan_words(win.sched, QDateTime::fromSecsSinceEpoch(qint64(at(16, 10))), win.locale),
              QStringLiteral("Tomorrow 10:00"));
    EXPECT_EQ(d.sched_words->text(), QStringLiteral("every 24 hours"));
    EXPECT_EQ(summary(8), en("ss_sum_when_sched"));
}

TEST(ScheduleWords, NextScanWording) {
    // The language is shared by the whole process and this test has no fixture to set it, so it is
    // fixed here before wording is compared. The British locale fixes the order of day and month.
    plx_i18n::set_language("en");
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(12, 0));   // a Wednesday
    const auto words = [&](plx_ui::ScheduleView s) { return plx_ui::next_scan_words(s, now, uk); };
    // Last run plus gap decides. 11:00 plus 2 hours is 13:00 today. 10:00 plus 1 hour has passed
    // by noon, so it reads as soon. Noon plus 72 hours falls on the 19th, past tomorrow, so a date
    // is shown.
    EXPECT_EQ(words({true, QStringLiteral("every"), 2, 0, 0, at(16, 11)}), QStringLiteral("Today 13:00"));
    EXPECT_EQ(words({true, QStringLiteral("every"), 1, 0, 0, at(16, 10)}), QStringLiteral("Soon"));
    EXPECT_EQ(words({true, QStringLiteral("every"), 72, 0, 0, at(16, 12)}), QStringLiteral("19/12/2026 12:00"));
    // Weekly, Wednesday 09:00: the morning slot ran already, so next week.
    EXPECT_EQ(words({true, QStringLiteral("weekly"), 24, 2, 540, at(16, 9, 30)}), QStringLiteral("23/12/2026 09:00"));
    // Not run since this morning's slot: due now.
    EXPECT_EQ(words({true, QStringLiteral("weekly"), 24, 2, 540, at(9, 9)}), QStringLiteral("Soon"));
    // Thursday's slot, not yet reached.
    EXPECT_EQ(words({true, QStringLiteral("weekly"), 24, 3, 600, at(16, 11)}), QStringLiteral("Tomorrow 10:00"));
    EXPECT_EQ(words({false, QStringLiteral("every"), 24, 0, 0, 0}), QStringLiteral("Not scheduled"));
    // Day 6 is Sunday and 1439 minutes are 23 × 60 + 59. These words keep the exact minute and do
    // not move it to a half-hour slot.
    EXPECT_EQ(plx_ui::schedule_words({true, QStringLiteral("weekly"), 24, 6, 1439, 0}, uk),
              QStringLiteral("every Sunday at 23:59"));
    EXPECT_EQ(plx_ui::schedule_words({true, QStringLiteral("every"), 1, 0, 0, 0}, uk), QStringLiteral("every hour"));
}

TEST_F(SetupMore, AStoredTimeOffTheSlotsShowsItsSlotAndStaysUntilPicked) {
    // Both values are off the lists: 545 minutes is 09:05, shown as the 09:00 slot, and day 9
    // wraps to 9 - 7 = 2.
    win.sched = {true, QStringLiteral("weekly"), 24, 9, 545, 0};
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.at_combo->currentText(), QStringLiteral("09:00"));
    EXPECT_EQ(d.day_combo->currentIndex(), 2) << "day 9 is Wednesday";
    EXPECT_EQ(d.sched_stack->currentIndex(), 1);
    d._refresh();
    EXPECT_EQ(win.sched.at, 545);
    // Picking a day writes the time shown beside it as well, so this is the moment 545 becomes
    // 540. Until then the stored minute has to survive opening and refreshing.
    d.day_combo->setCurrentIndex(4);
    EXPECT_EQ(win.sched.at, 540);
    EXPECT_EQ(win.sched.day, 4);
}

TEST_F(SetupMore, DayNamesFollowTheInterfaceLanguage) {
    plx_i18n::set_language("de");
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.day_combo->itemText(0), QStringLiteral("Montag"));
    EXPECT_EQ(d.day_combo->count(), 7);
    // Forty-eight half-hour slots make a day, and the last one starts at 47 × 30 = 1410 minutes,
    // or 23:30.
    EXPECT_EQ(d.at_combo->count(), 48);
    EXPECT_EQ(d.at_combo->itemText(47), QStringLiteral("23:30"));
    // Put back because the language outlives the test; later ones that compare English wording
    // would otherwise read German.
    plx_i18n::set_language("en");
}

TEST_F(SetupMore, ClickingTheSelectedSegmentRestartsTheClock) {
    ScanSetupDialog& d = open();
    // This segment is selected already, yet choosing it still has to count as an edit: the mode
    // stays, the last run moves to now, and one save follows.
    d.sched_seg->set_index(0);
    EXPECT_EQ(win.sched.last, at(16, 12));
    EXPECT_EQ(win.sched.mode, QStringLiteral("every"));
    EXPECT_EQ(win.saves, 1);
}

TEST_F(SetupMore, HoursKeepTheirLimits) {
    // The gap may be 1 to 720 hours. 48 is what has to come back after each refusal, and a refusal
    // saves nothing. The upper limit is accepted in the edit table above.
    win.sched.hours = 48;
    ScanSetupDialog& d = open();
    for (const char* bad : {"0", "721", "x"}) {
        type_and_leave(d.hours_edit, QString::fromLatin1(bad));
        EXPECT_EQ(d.hours_edit->text(), QStringLiteral("48")) << bad;
    }
    EXPECT_EQ(win.saves, 0);
    type_and_leave(d.hours_edit, QStringLiteral("1"));
    EXPECT_EQ(win.sched.hours, 1);
}

// Rounds down to a multiple of 30 and keeps the result within the day: 545 / 30 is 18 whole slots,
// so 540, while 99999 ends at the last slot, 1410. Rounding is never upwards, so 629.9 gives 600
// and not 630. A missing value or a word gives 540, which is 09:00.
TEST(SnapAt, SlotsOfHalfAnHour) {
    EXPECT_EQ(ScanSetupDialog::_snap_at(545), 540);
    EXPECT_EQ(ScanSetupDialog::_snap_at(1439), 1410);
    EXPECT_EQ(ScanSetupDialog::_snap_at(-5), 0);
    EXPECT_EQ(ScanSetupDialog::_snap_at(99999), 1410);
    EXPECT_EQ(ScanSetupDialog::_snap_at(QVariant()), 540);
    EXPECT_EQ(ScanSetupDialog::_snap_at(QStringLiteral("nine")), 540);
    EXPECT_EQ(ScanSetupDialog::_snap_at(629.9), 600);
}

// ---- Saved setups ------------------------------------------------------------------------------

TEST_F(SetupMore, SetupsAreListedNewestFirstWithTheirFolderCount) {
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.setup_combo->currentText(), en("ss_setup_none"));
    EXPECT_FALSE(d.setup_load_btn->isEnabled());
    // Loading and deleting act on the selected entry, so both stay disabled while the list holds
    // just its placeholder.
    EXPECT_FALSE(d.setup_del_btn->isEnabled());

    win.folder_list = {QStringLiteral("/p")};
    d.setup_name->setText(QStringLiteral("  Holiday  "));
    d.setup_save_btn->click();
    // The name is stored without the blanks around it, and the field is emptied on success so the
    // next name starts fresh.
    EXPECT_TRUE(toasted("success", QStringLiteral("Saved as “Holiday”.")));
    EXPECT_TRUE(d.setup_name->text().isEmpty());
    d.setup_name->setText(QStringLiteral("Work"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(d.setup_name, &enter);   // the same second
    EXPECT_EQ(win.starts, 0) << "Return saves the setup and starts no scan";
    ASSERT_EQ(d.setup_combo->count(), 2);
    EXPECT_EQ(d.setup_combo->itemText(0), QStringLiteral("Holiday · 1 folder")) << "equal times keep their order";
    EXPECT_EQ(d.setup_combo->itemText(1), QStringLiteral("Work · 1 folder"));
    EXPECT_TRUE(d.setup_load_btn->isEnabled());
    const plx_json::Object& entry = win.scan_setups.find(u"Holiday")->as_object();
    // The same number of settings as a saved default holds. The strength goes in under the
    // default's key, here as the untouched 90.
    EXPECT_EQ(entry.find(u"settings")->as_object().size(), 27);
    EXPECT_EQ(entry.find(u"settings")->as_object().find(u"default_similarity")->to_int64(), 90);
    EXPECT_EQ(entry.find(u"at")->to_int64(), qint64(at(16, 12)));

    // Not a map, or an older one: listed after, or not at all.
    win.scan_setups.insert(QStringLiteral("Broken"), 5);
    plx_json::Object old;
    // Ten seconds after the epoch is older than both real entries, so this one sorts last, and
    // having no folder list it counts as 0 folders. The plain number 5 stored as "Broken" gets no
    // row, which leaves three.
    old.insert(QStringLiteral("at"), 10);
    win.scan_setups.insert(QStringLiteral("Old"), old);
    d._refresh();
    ASSERT_EQ(d.setup_combo->count(), 3);
    EXPECT_EQ(d.setup_combo->itemText(2), QStringLiteral("Old · 0 folders"));
}

TEST_F(SetupMore, NamesAreNeededCappedAndAtMostTwelveKept) {
    ScanSetupDialog& d = open();
    // Blanks alone are trimmed to nothing, so this counts as no name: a warning, and no save.
    d.setup_name->setText(QStringLiteral("   "));
    d.setup_save_btn->click();
    EXPECT_TRUE(toasted("warning", en("ss_setup_needs_name")));
    EXPECT_EQ(win.saves, 0);

    // Steps around the cap of 60. A text of 59 gives no message, 80 is cut and announced, and
    // another full-length text stays silent because the field never left the cap. Going short
    // clears the tooltip and arms the message again, so the next full-length text makes it two.
    d.setup_name->setText(QString(59, u'a'));
    d.setup_name->setText(QString(80, u'b'));   // a paste is cut at the cap
    EXPECT_EQ(d.setup_name->text().size(), 60);
    d.setup_name->setText(QString(60, u'c'));
    EXPECT_EQ(std::count_if(win.toasts.begin(), win.toasts.end(), [](const auto& t) { return t.first == "info"; }), 1)
        << "once while it stays at the cap";
    EXPECT_EQ(d.setup_name->toolTip(), QStringLiteral("Names are cut at 60 characters."));
    d.setup_name->setText(QStringLiteral("short"));
    EXPECT_TRUE(d.setup_name->toolTip().isEmpty());
    d.setup_name->setText(QString(60, u'd'));
    EXPECT_EQ(std::count_if(win.toasts.begin(), win.toasts.end(), [](const auto& t) { return t.first == "info"; }), 2);

    for (int i = 0; i < 12; ++i) {
        d.setup_name->setText(QStringLiteral("s%1").arg(i));
        d.setup_save_btn->click();
    }
    // Remembered so the refused thirteenth can be shown to save nothing.
    const int saves = win.saves;
    d.setup_name->setText(QStringLiteral("thirteenth"));
    d.setup_save_btn->click();
    EXPECT_TRUE(toasted("warning", QStringLiteral("You can keep 12 setups — delete one first.")));
    EXPECT_EQ(win.saves, saves);
    EXPECT_EQ(win.scan_setups.size(), 12);
    // Using a name that exists is allowed with the list full, since the count does not grow. The
    // entry also keeps its place: fourth in, so still at position 3.
    d.setup_name->setText(QStringLiteral("s3"));
    d.setup_save_btn->click();
    EXPECT_TRUE(toasted("success", QStringLiteral("Replaced the setup named “s3”")));
    EXPECT_EQ(win.scan_setups.size(), 12);
    EXPECT_EQ(win.scan_setups.at(3).key(), QStringLiteral("s3")) << "replaced in place";
}

TEST_F(SetupMore, AFailedSaveNamesTheSetupAndStops) {
    ScanSetupDialog& d = open();
    win.save_refused = true;
    // Has to exist before the click, since the warning is logged while the click is being handled.
    plx_test::LogCapture log;
    d.setup_name->setText(QStringLiteral("Trip"));
    d.setup_save_btn->click();
    EXPECT_TRUE(toasted("warning", en("ss_setup_failed")));
    // A failed default has a message of its own. Showing that one here would tell the user the
    // wrong thing was not saved.
    EXPECT_FALSE(toasted("warning", en("ss_default_failed")));
    EXPECT_EQ(d.setup_name->text(), QStringLiteral("Trip")) << "no success, the name stays";
    EXPECT_TRUE(log->at(plx_log::Level::Warning).join(u'\n').contains(QStringLiteral("could not save the named setup")));
    EXPECT_TRUE(win.scan_setups.contains(u"Trip")) << "the entry is on the window already";

    // The entry reached the window although saving failed, so a refresh lists it and gives the
    // delete button something to act on. That second save is refused too, and neither attempt may
    // report success.
    d._refresh();
    d.setup_del_btn->click();
    EXPECT_TRUE(log->at(plx_log::Level::Warning).join(u'\n').contains(QStringLiteral("could not delete the named setup")));
    EXPECT_EQ(std::count_if(win.toasts.begin(), win.toasts.end(), [](const auto& t) { return t.first == "success"; }), 0);
}

TEST_F(SetupMore, LoadingReplacesTheFoldersAndReopensAtTheSameSection) {
    win.folder_list = {QStringLiteral("/a"), QStringLiteral("/b")};
    win.w.videos_cb->setChecked(true);
    ScanSetupDialog& d = open();
    d.sim_slider->setValue(82);
    d.setup_name->setText(QStringLiteral("Both"));
    d.setup_save_btn->click();
    // The folders are emptied on the window and the dialog is then told, so the second setup is
    // saved with an empty list.
    win.folder_list = {};
    d.on_folders_changed(0);
    d.setup_name->setText(QStringLiteral("None"));
    d.setup_save_btn->click();

    // What a setup does not hold stays as it is.
    win.folder_list = {QStringLiteral("/c")};
    win.w.videos_cb->setChecked(false);
    win.w.pattern_edit->setText(QStringLiteral("*.tmp"));
    win.w.rule_combo->setCurrentIndex(5);
    win.secure_delete = true;
    win.auto_save_scan = true;   // defaultable: the setup's value comes back
    win.notif_scan_done = false;
    win.sched = {true, QStringLiteral("weekly"), 12, 4, 600, 77};
    d.rail->set_index(6);
    d._refresh();
    d.setup_combo->setCurrentIndex(d.setup_combo->findData(QStringLiteral("Both")));
    d.setup_load_btn->click();
    EXPECT_EQ(win.folder_list, (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_TRUE(win.w.videos_cb->isChecked());
    EXPECT_FALSE(win.auto_save_scan);
    EXPECT_EQ(win.sim_override, 82);
    EXPECT_EQ(win.w.pattern_edit->text(), QStringLiteral("*.tmp"));
    EXPECT_EQ(win.w.rule_combo->currentIndex(), 5);
    EXPECT_TRUE(win.secure_delete);
    EXPECT_FALSE(win.notif_scan_done);
    EXPECT_EQ(win.sched.hours, 12);
    EXPECT_EQ(win.sched.last, 77);
    // Loading closes the dialog as accepted and leaves the current section's number with the
    // window, so it can be opened again there with the loaded values.
    EXPECT_EQ(win.reopen, 6);
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_TRUE(toasted("success", QStringLiteral("Loaded “Both”.")));

    // A fresh dialog at that section; the empty setup empties the folders.
    win.reopen.reset();
    ScanSetupDialog& again = open();
    again.setup_combo->setCurrentIndex(again.setup_combo->findData(QStringLiteral("None")));
    again.setup_load_btn->click();
    // An empty folder list in a setup is a value like any other. It replaces the two folders
    // loaded before and is not taken as "leave the folders alone".
    EXPECT_TRUE(win.folder_list.isEmpty());
}

TEST_F(SetupMore, DeletingNeedsNoConfirmation) {
    ScanSetupDialog& d = open();
    d.setup_name->setText(QStringLiteral("Gone"));
    d.setup_save_btn->click();
    // The setup just saved is the sole entry and so the selected one, which is what the button
    // deletes. The window records each question it is asked, so an empty list shows that none came
    // up.
    d.setup_del_btn->click();
    EXPECT_FALSE(win.scan_setups.contains(u"Gone"));
    EXPECT_TRUE(toasted("success", QStringLiteral("Deleted “Gone”.")));
    EXPECT_TRUE(win.asked.empty());
    EXPECT_EQ(d.setup_combo->currentText(), en("ss_setup_none"));
}

// ---- Saved default -----------------------------------------------------------------------------

TEST_F(SetupMore, WithoutADefaultTheNoticeShowsTheLastScanAndNoActions) {
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.head_note->text_label()->text(), en("ss_never_scanned"));
    EXPECT_EQ(d.head_note->tone(), QStringLiteral("info"));
    EXPECT_TRUE(d.head_note->actions_host()->isHidden());
    EXPECT_TRUE(d.head_note->toolTip().isEmpty());
    // click() works on a hidden button as long as it is enabled, so the handler itself has to cope
    // with there being no default.
    d.default_forget_btn->click();
    EXPECT_EQ(win.saves, 0) << "forgetting nothing does nothing";
}

TEST_F(SetupMore, MakeDefaultThenDriftByKey) {
    ScanSetupDialog& d = open();
    d.default_btn->click();
    EXPECT_EQ(win.scan_defaults.size(), 27);
    EXPECT_EQ(win.scan_defaults_at, at(16, 12));
    EXPECT_TRUE(toasted("success", en("ss_default_saved")));
    EXPECT_FALSE(d.head_note->actions_host()->isHidden());
    EXPECT_TRUE(d.default_restore_btn->isHidden());
    EXPECT_FALSE(d.default_forget_btn->isHidden());
    EXPECT_FALSE(d.reset_btn->isHidden());
    EXPECT_EQ(d.head_note->tone(), QStringLiteral("info"));
    // Built with the dialog's own age wording for a stamp of zero age, so the test does not fix
    // that phrase.
    const QString when = plx_ui::_age_phrase(at(16, 12), at(16, 12));
    EXPECT_EQ(d.head_note->text_label()->text(), QStringLiteral("Your default is in use — 27 settings, saved %1.").arg(when));
    EXPECT_EQ(d.head_note->toolTip(), QStringLiteral("27 settings kept · saved %1").arg(when));
    EXPECT_FALSE(win.default_sim) << "the window's own default strength stays";

    // The strength alone drifts one key, and moving back hides the action.
    d.sim_slider->setValue(85);
    // The default was saved at strength 90, so 85 differs in exactly one key. Going back to 90
    // makes it equal again: the comparison is with the saved values and does not remember that an
    // edit took place.
    EXPECT_EQ(d._differs_from_default(), QStringList{QStringLiteral("default_similarity")});
    EXPECT_EQ(d.head_note->tone(), QStringLiteral("warn"));
    EXPECT_EQ(d.head_note->text_label()->text(), QStringLiteral("1 setting differs from your default."));
    EXPECT_FALSE(d.default_restore_btn->isHidden());
    d.sim_slider->setValue(90);
    EXPECT_TRUE(d.default_restore_btn->isHidden());

    // Keys outside the default never drift.
    press_space(d.row_erase);
    EXPECT_TRUE(d._differs_from_default().isEmpty());
    press_space(d.junk_rows[0].second);
    press_space(d.extra_rows[0].second);
    // The clean-up row was pressed first, yet the extras key comes first, so the list does not
    // follow the order of the edits.
    EXPECT_EQ(d._differs_from_default(), (QStringList{QStringLiteral("deep_refine"), QStringLiteral("find_empty_dirs")}));
    EXPECT_EQ(d.head_note->text_label()->text(), QStringLiteral("2 settings differ from your default."));

    // A second Make default stamps the second time.
    plx_ui::SetupSeams later = plx_test::setup_seams();
    later.now = [] { return at(16, 13); };
    ScanSetupDialog& again = open(later);
    again.default_btn->click();
    EXPECT_EQ(win.scan_defaults_at, at(16, 13));
    // The two switches that had drifted are now part of the new default, so nothing differs any
    // more.
    EXPECT_TRUE(again._differs_from_default().isEmpty());
}

TEST_F(SetupMore, UseMyDefaultRestoresThroughTheSanitiserAndReopens) {
    // A default as an older or edited file may hold it: a strength out of
    // range, a size as text, a key that is no defaultable one.
    win.scan_defaults.insert(QStringLiteral("default_similarity"), 140);
    win.scan_defaults.insert(QStringLiteral("videos"), true);
    win.scan_defaults.insert(QStringLiteral("confirm_over"), QStringLiteral("75"));
    win.scan_defaults.insert(QStringLiteral("secure_delete"), true);
    win.scan_defaults_at = at(14, 12);
    ScanSetupDialog& d = open();
    // The stored values differ from the window's, which is the state in which restoring is
    // offered.
    EXPECT_EQ(d.head_note->tone(), QStringLiteral("warn"));
    d.rail->set_index(4);
    d.default_restore_btn->click();
    EXPECT_TRUE(win.w.videos_cb->isChecked());
    EXPECT_EQ(win.confirm_over, 75);
    EXPECT_FALSE(win.secure_delete) << "only defaultable keys come back";
    EXPECT_EQ(win.sim_override, 100) << "the sanitiser holds the strength in range";
    EXPECT_EQ(win.reopen, 4);
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_TRUE(toasted("success", en("ss_default_restored")));
}

TEST_F(SetupMore, ForgetAndItsFailure) {
    win.scan_defaults.insert(QStringLiteral("photos"), true);
    win.scan_defaults_at = at(14, 12);
    ScanSetupDialog& d = open();
    win.save_refused = true;
    plx_test::LogCapture log;
    d.default_forget_btn->click();
    EXPECT_TRUE(toasted("warning", en("ss_default_failed")));
    EXPECT_TRUE(log->at(plx_log::Level::Warning).join(u'\n').contains(QStringLiteral("could not forget the scan default")));
    // A refused save has to end in the warning alone; a success message as well would contradict
    // it.
    EXPECT_FALSE(toasted("success", en("ss_default_forgotten")));
    win.save_refused = false;
    // Put in again so the second attempt has something to forget, whatever the refused one left
    // behind.
    win.scan_defaults.insert(QStringLiteral("photos"), true);
    d.default_forget_btn->click();
    EXPECT_TRUE(win.scan_defaults.empty());
    EXPECT_EQ(win.scan_defaults_at, 0);
    EXPECT_TRUE(d.head_note->actions_host()->isHidden());
}

TEST_F(SetupMore, ResetAsksFirstAndKeepsWhatIsNotDefaultable) {
    // Two groups are set to unusual values: those a reset puts back, such as the size, the
    // subfolder switch, the skip list and the confirm limit, and those it must leave alone, such
    // as the pattern, the keep rule, erasing, the schedule, the big-file size and the folders.
    win.scan_defaults.insert(QStringLiteral("photos"), true);
    win.w.videos_cb->setChecked(true);
    win.w.minsize_edit->setText(QStringLiteral("3"));
    win.w.minsize_unit->setCurrentText(QStringLiteral("MB"));
    win.recursive = false;
    win.skip_globs = {QStringLiteral("*/x/*")};
    win.confirm_over = 999;
    win.w.pattern_edit->setText(QStringLiteral("*.bak"));
    win.w.rule_combo->setCurrentIndex(4);
    win.secure_delete = true;
    win.sched = {true, QStringLiteral("every"), 6, 0, 540, 5};
    win.big_file_bytes = ScanSetupDialog::MB;
    win.folder_list = {QStringLiteral("/p")};
    // The window's own strength, unlike both the usual 90 and the 75 set on the slider below, so
    // it is clear which of the three a reset returns to.
    win.strength = 88;
    ScanSetupDialog& d = open();
    d.sim_slider->setValue(75);

    d.reset_btn->click();   // the box answers Ok: not a Yes
    EXPECT_EQ(win.restores, 0);
    // Stops the test if no question was recorded, since the lines below read the first entry.
    ASSERT_EQ(win.asked.size(), 1u);
    EXPECT_EQ(win.asked[0].text, en("ss_reset_body"));
    EXPECT_EQ(win.asked[0].title, en("reset_title"));

    win.answer = QMessageBox::Yes;
    d.reset_btn->click();
    EXPECT_EQ(win.restores, 1);
    EXPECT_TRUE(win.w.photos_cb->isChecked());
    EXPECT_TRUE(win.w.videos_cb->isChecked());
    EXPECT_EQ(plx_ui::_size_edit_bytes(win.w.minsize_edit, win.w.minsize_unit), 0) << "3 MB is no preset";
    EXPECT_TRUE(win.recursive);
    EXPECT_TRUE(win.skip_globs.isEmpty());
    EXPECT_EQ(win.confirm_over, 200);
    EXPECT_EQ(win.w.pattern_edit->text(), QStringLiteral("*.bak"));
    EXPECT_EQ(win.w.rule_combo->currentIndex(), 4);
    EXPECT_TRUE(win.secure_delete);
    EXPECT_EQ(win.sched.hours, 6);
    EXPECT_EQ(win.big_file_bytes, ScanSetupDialog::MB);
    EXPECT_EQ(win.folder_list, QStringList{QStringLiteral("/p")});
    EXPECT_EQ(win.scan_defaults.size(), 1) << "the saved default stays";
    EXPECT_EQ(d.sim_slider->value(), 88);
    // No override is left, so the slider's 88 comes from the window's strength and not from a
    // value kept for this scan.
    EXPECT_EQ(win.sim_override, -1);
    EXPECT_TRUE(toasted("success", en("ss_reset_done")));
}

// The counterpart to the 3 MB above: 1 MB is one of the preset sizes, so a reset keeps its
// 1,048,576 bytes where an odd size goes to 0. The answer is set to Yes before the call because
// the question is put during it.
TEST_F(SetupMore, APresetMinimumSurvivesReset) {
    win.w.minsize_edit->setText(QStringLiteral("1"));
    win.w.minsize_unit->setCurrentText(QStringLiteral("MB"));
    win.answer = QMessageBox::Yes;
    ScanSetupDialog& d = open();
    d._confirm_reset();
    EXPECT_EQ(plx_ui::_size_edit_bytes(win.w.minsize_edit, win.w.minsize_unit), 1'048'576);
}

}  // namespace
