// The scan model: a fresh build against the table of its widgets, the order
// they are placed in, the exclusive keeper pair, which boxes restate the Scan
// button, a rebuild, giving borrowed widgets back, and the strength rules.

#include "support/widget_application.h"
#include "ui/kit/host/results_host.h"
#include "ui/scan/scan_model.h"
#include "ui/scan/scan_model_host.h"
#include "ui/support/host_fakes.h"
#include "ui/support/recording_hosts.h"

#include <QLayout>

#include <cmath>

#include <gtest/gtest.h>

using plx_ui::ScanModelWidgets;

namespace {

// Records the model's calls, in order, by name.
class RecordingScanHost final : public plx_test::UnofferedScanModelHost {
public:
    bool choose_folder() override { return note("choose_folder"); }
    bool _update_scan_enabled() override { return note("_update_scan_enabled"); }
    bool _update_detection_enabled() override { return note("_update_detection_enabled"); }
    bool _on_watch_clicked() override { return note("_on_watch_clicked"); }
    bool _show_clear_dialog() override { return note("_show_clear_dialog"); }
    // Unlike the handlers around it this is a query, and it leaves no entry in calls, so the model
    // may ask it as often as it likes without upsetting an expected call list.
    bool _scan_in_progress() const override { return scanning; }
    QStringList calls;
    // A plain flag with no signal behind it: changing it does nothing until something makes the
    // model ask _scan_in_progress() again.
    bool scanning = false;

private:
    // Appends the name and answers true. The literal passed in is what the tests compare against,
    // so renaming a handler means changing its literal and the expected lists together.
    bool note(const char* call) {
        calls << QString::fromLatin1(call);
        return true;
    }
};

// SetUp() has already built once before a test body starts, so host.calls holds what that build
// recorded. Tests that list calls exactly clear it first, or expect that entry.
class ScanModel : public ::testing::Test {
protected:
    void SetUp() override { build(); }
    // Calling this again inside a test rebuilds over the same window, hosts and w, which is how
    // the rebuild is tested. Pointers copied out of w before the second call belong to the old
    // widgets; host_widget is refreshed here.
    void build(plx_ui::ScanModelSetup setup = {}) {
        host_widget = plx_ui::build_scan_model(&window, w, host, results, setup);
    }

    QWidget window;
    RecordingScanHost host;
    plx_test::RecordingResultsHost results;
    ScanModelWidgets w;
    QWidget* host_widget = nullptr;
};

// ---- A fresh build ------------------------------------------------------------------------

enum class Placed { yes, no };

// One row of expectations. nullptr in object_name or text skips that check, while "" demands that
// the value be empty, so the two must not be swapped.
struct WidgetCase {
    const char* name;
    const char* object_name;
    const char* text;       // nullptr: not checked
    // yes means a direct item of the host's own layout. no still requires the widget to sit
    // somewhere below the host, just not in that layout.
    Placed placed;
    // hidden means hidden by an explicit call. The window is not shown in these tests, so plain
    // invisibility would say nothing.
    bool hidden, enabled;
    int checked;            // -1: not checkable
};

// Turns a row's name into the widget that w holds now. The table is built afresh on each call, so
// after a rebuild it gives the new widgets rather than stale pointers.
QWidget* widget_named(const ScanModelWidgets& w, const std::string& name) {
    const std::pair<const char*, QWidget*> all[] = {
        {"choose_btn", w.choose_btn},           {"recent_btn", w.recent_btn},
        {"protect_btn", w.protect_btn},         {"folders_list", w.folders_list},
        {"clear_folders_btn", w.clear_folders_btn}, {"subfolders_btn", w.subfolders_btn},
        {"add_drive_btn", w.add_drive_btn},     {"add_archive_btn", w.add_archive_btn},
        {"watch_cb", w.watch_cb},               {"watch_label", w.watch_label},
        {"watch_hint", w.watch_hint},           {"watch_now_btn", w.watch_now_btn},
        {"photos_cb", w.photos_cb},             {"videos_cb", w.videos_cb},
        {"audio_cb", w.audio_cb},               {"documents_cb", w.documents_cb},
        {"allfiles_cb", w.allfiles_cb},         {"archives_cb", w.archives_cb},
        {"_strength_box", w._strength_box},     {"sim_value", w.sim_value},
        {"slider", w.slider},                   {"_slow_hint", w._slow_hint},
        {"_regroup_row", w._regroup_row},       {"apply_strength_btn", w.apply_strength_btn},
        {"force_rescan_cb", w.force_rescan_cb}, {"raw_jpeg_cb", w.raw_jpeg_cb},
        {"fname_cb", w.fname_cb},               {"minsize_edit", w.minsize_edit},
        {"minsize_unit", w.minsize_unit},       {"maxsize_edit", w.maxsize_edit},
        {"maxsize_unit", w.maxsize_unit},       {"include_edit", w.include_edit},
        {"pattern_edit", w.pattern_edit},       {"auto_btn", w.auto_btn},
        {"manual_btn", w.manual_btn},           {"rule_combo", w.rule_combo},
        {"clear_cache_btn", w.clear_cache_btn},
    };
    // name is a std::string, so this compares characters and not the addresses of two literals.
    for (const auto& [n, widget] : all)
        if (name == n) return widget;
    // A name missing from the table ends here, and the caller's ASSERT_NE reports it just as it
    // would a member that is null.
    return nullptr;
}

// Reading a row: subfolders_btn must be named LinkBtn, show "Choose folders to scan", be a direct
// item of the layout, not be hidden, be disabled, and have no check state tested. The 22 rows
// marked Placed::yes are the same widgets as in the order test below, so moving one in or out of
// the layout means changing both lists.
const WidgetCase WIDGETS[] = {
    {"choose_btn", "AddBtn", "Add folder / drive", Placed::yes, false, true, -1},
    {"recent_btn", "Ghost", "  Recent", Placed::yes, false, true, -1},
    {"protect_btn", "Ghost", "  Protected: none", Placed::yes, false, true, -1},
    {"folders_list", "FolderList", nullptr, Placed::yes, false, true, -1},
    {"clear_folders_btn", "LinkBtn", "Remove all", Placed::yes, true, true, -1},
    {"subfolders_btn", "LinkBtn", "Choose folders to scan", Placed::yes, false, false, -1},
    {"add_drive_btn", "LinkBtn", "Add drive", Placed::yes, false, true, -1},
    {"add_archive_btn", "LinkBtn", "Add archive files\u2026", Placed::yes, false, true, -1},
    {"watch_cb", "WatchCb", nullptr, Placed::yes, false, true, 0},
    {"watch_label", "WatchCbLabel", "Watch folders", Placed::yes, false, true, -1},
    {"watch_hint", "MiniLabel", "", Placed::yes, true, true, -1},
    {"watch_now_btn", "IconBtn", nullptr, Placed::yes, true, true, -1},
    {"photos_cb", "", "Photos", Placed::no, false, true, 0},
    {"videos_cb", "", "Videos", Placed::no, false, true, 0},
    {"audio_cb", "", "Audio", Placed::no, false, true, 0},
    {"documents_cb", "", "Documents", Placed::no, false, true, 0},
    {"allfiles_cb", "", "Other Files", Placed::no, false, true, 0},
    {"archives_cb", "", "Inside ZIP / TAR / 7z", Placed::no, false, true, 0},
    {"_strength_box", "StrengthBox", nullptr, Placed::no, false, true, -1},
    {"sim_value", "StrengthValue", "Balanced \u00B7 90%", Placed::no, false, true, -1},
    {"slider", "StrengthSlider", nullptr, Placed::no, false, true, -1},
    {"_slow_hint", "MiniLabel", "", Placed::no, true, true, -1},
    {"_regroup_row", "", nullptr, Placed::no, true, true, -1},
    {"apply_strength_btn", "Ghost", "Apply", Placed::no, true, true, -1},
    {"force_rescan_cb", "", "Force rescan", Placed::yes, false, true, 0},
    {"raw_jpeg_cb", "", "RAW+JPEG pairs", Placed::yes, false, true, 1},
    {"fname_cb", "", "Filename copies", Placed::yes, false, true, 1},
    {"minsize_edit", nullptr, "", Placed::yes, false, true, -1},
    {"minsize_unit", nullptr, nullptr, Placed::yes, false, true, -1},
    {"maxsize_edit", nullptr, "", Placed::yes, false, true, -1},
    {"maxsize_unit", nullptr, nullptr, Placed::yes, false, true, -1},
    {"include_edit", "", "", Placed::yes, false, true, -1},
    {"pattern_edit", "", "", Placed::yes, false, true, -1},
    {"auto_btn", "", "Pick for me", Placed::no, true, true, 0},
    {"manual_btn", "", "", Placed::no, true, true, 1},
    {"rule_combo", "", "Best overall", Placed::no, false, true, -1},
    {"clear_cache_btn", "Ghost", "Clear cached data", Placed::yes, false, true, -1},
};

// Reads the visible text whichever of the four kinds the widget is. A line edit gives its content
// and not its placeholder, which is why the size and pattern edits expect "" here. Any other kind
// gives an empty string, so the slider and the folder list carry nullptr in their rows.
QString text_of(QWidget* widget) {
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(widget)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(widget)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(widget)) return c->currentText();
    return {};
}

TEST_F(ScanModel, AFreshBuildMatchesTheTableOfItsWidgets) {
    EXPECT_EQ(host_widget, w.host.data());
    EXPECT_EQ(host_widget->objectName(), QStringLiteral("ScanModel"));
    EXPECT_EQ(host_widget->parentWidget(), &window);
    EXPECT_TRUE(host_widget->isHidden());
    QLayout* layout = host_widget->layout();
    // The loop calls layout->indexOf() for each row, so a missing layout has to end the test here.
    ASSERT_NE(layout, nullptr);
    for (const WidgetCase& c : WIDGETS) {
        // Adds the row's name to any failure inside the loop; the expectations alone would not
        // tell which widget they were about.
        SCOPED_TRACE(c.name);
        QWidget* widget = widget_named(w, c.name);
        // A null widget ends the whole test and not just this row, because the lines below
        // dereference it.
        ASSERT_NE(widget, nullptr);
        // Holds at any depth, so it covers both the placed widgets and those nested in a box of
        // their own.
        EXPECT_TRUE(host_widget->isAncestorOf(widget));
        if (c.object_name) EXPECT_EQ(widget->objectName(), QString::fromLatin1(c.object_name));
        if (c.text) EXPECT_EQ(text_of(widget), QString::fromUtf8(c.text));
        // indexOf() gives -1 for a widget that is not a direct item of this layout, including one
        // that is only nested deeper.
        EXPECT_EQ(layout->indexOf(widget) >= 0, c.placed == Placed::yes);
        // isHidden() is also true for a child that has not been shown yet. The explicit attribute
        // separates a deliberate hide() from that state; it is set by show() too, so both halves
        // are needed.
        EXPECT_EQ(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide), c.hidden);
        EXPECT_EQ(widget->isEnabled(), c.enabled);
        // With -1 this block is skipped and nothing is said about checking. 0 and 1 both require a
        // checkable button, then compare its state.
        if (c.checked >= 0) {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isCheckable());
            EXPECT_EQ(button->isChecked(), c.checked == 1);
        }
    }
}

TEST_F(ScanModel, TheFreshOptionsAreTheDocumentedStartingPoint) {
    EXPECT_EQ(w.slider->minimum(), 70);
    EXPECT_EQ(w.slider->maximum(), 100);
    EXPECT_EQ(w.slider->value(), 90);
    EXPECT_EQ(w.minsize_unit->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(w.maxsize_unit->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(w.minsize_edit->placeholderText(), QStringLiteral("No min"));
    EXPECT_EQ(w.maxsize_edit->placeholderText(), QStringLiteral("No max"));
    EXPECT_EQ(w.include_edit->placeholderText(), QStringLiteral("*.cr2, *.nef, IMG_*"));
    EXPECT_EQ(w.pattern_edit->placeholderText(), QStringLiteral("*.mp4, thumbs.db, IMG_*, *cache*"));
    // Collects the data behind the entries, not their labels. The order matters as well: index 0
    // is "smart" and index 3, which a later test selects, is "res".
    QStringList rules;
    for (int i = 0; i < w.rule_combo->count(); ++i) rules << w.rule_combo->itemData(i).toString();
    EXPECT_EQ(rules, QStringList({"smart", "quality", "sharp", "res", "largest", "newest", "oldest"}));
    EXPECT_EQ(w.rule_combo->currentIndex(), 0);
    // Only the shortcut at the end is fixed, so the wording before it can change freely.
    EXPECT_TRUE(w.choose_btn->toolTip().endsWith(QStringLiteral(" (Ctrl + O)")));
    EXPECT_EQ(w.folders_list->contextMenuPolicy(), Qt::CustomContextMenu);
    // The table says the list is not hidden; with no folders it is the zero maximum height that
    // keeps it from taking room.
    EXPECT_EQ(w.folders_list->maximumHeight(), 0);
    // Compared as text, so a property stored as the string "true" and one stored as a bool both
    // pass.
    EXPECT_EQ(w.clear_cache_btn->property("center").toString(), QStringLiteral("true"));
    // The strength box and the detection boxes are restated once, mid-build.
    EXPECT_EQ(host.calls, QStringList({"_update_detection_enabled"}));
    // Setting the starting values, such as 90 on the slider or the checked manual button, must not
    // reach the results as if the user had changed something.
    EXPECT_TRUE(results.calls.isEmpty());
}

TEST_F(ScanModel, PlacedWidgetsFollowTheirOrder) {
    const std::vector<QWidget*> expected = {
        w.choose_btn,   w.recent_btn,    w.protect_btn,     w.folders_list,  w.add_drive_btn,
        w.add_archive_btn, w.subfolders_btn, w.clear_folders_btn, w.watch_cb, w.watch_label,
        w.watch_hint,   w.watch_now_btn, w.force_rescan_cb, w.raw_jpeg_cb,   w.fname_cb,
        w.minsize_edit, w.minsize_unit,  w.maxsize_edit,    w.maxsize_unit,  w.include_edit,
        w.pattern_edit, w.clear_cache_btn};
    QLayout* layout = host_widget->layout();
    std::vector<QWidget*> placed;
    // Spacers and nested layouts have no widget and are skipped, so this fixes the order of the
    // widgets but not the gaps between them.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) placed.push_back(widget);
    // Whole lists are compared, so a missing, extra or swapped widget fails.
    EXPECT_EQ(placed, expected);
    EXPECT_NE(layout->itemAt(layout->count() - 1)->spacerItem(), nullptr);   // the closing stretch
}

TEST_F(ScanModel, WithoutAVideoDecoderTheVideosBoxWarns) {
    EXPECT_FALSE(w.videos_cb->toolTip().contains(QStringLiteral("\u26A0")));
    // The first flag is the one that brings the warning. The rebuild replaces w.videos_cb, so the
    // next line reads a new box and not the one checked above.
    build({false, true});
    EXPECT_TRUE(w.videos_cb->toolTip().contains(QStringLiteral("\u26A0")));
}

// ---- The keeper pair -----------------------------------------------------------------------

enum class Act { click_auto, click_manual, set_auto_on, set_auto_off, set_manual_on, set_manual_off };

// acts run in order on a fresh build, where manual is on and auto is off. auto_on is the state
// after the last act, and results_calls is the complete list of calls over all of them.
struct PairCase {
    const char* name;
    std::vector<Act> acts;
    bool auto_on;
    QStringList results_calls;
};

// A click on the checked button hands the check to its partner: clicking auto twice ends on manual
// and reports _on_manual_clicked second, while clicking manual when it is already on ends on auto
// yet reports _on_manual_clicked. The code_sets rows expect no calls at all, since a change made
// by code must not look like the user's choice.
const PairCase PAIR_CASES[] = {
    {"click_auto", {Act::click_auto}, true, {"_on_auto_clicked"}},
    {"click_auto_twice", {Act::click_auto, Act::click_auto}, false, {"_on_auto_clicked", "_on_manual_clicked"}},
    {"click_auto_then_manual", {Act::click_auto, Act::click_manual}, false,
     {"_on_auto_clicked", "_on_manual_clicked"}},
    {"manual_clicked_while_on", {Act::click_manual}, true, {"_on_manual_clicked"}},
    {"code_sets_auto_on", {Act::set_auto_on}, true, {}},
    {"code_sets_manual_off", {Act::set_manual_off}, true, {}},
    {"code_sets_auto_off_again", {Act::set_auto_on, Act::set_auto_off}, false, {}},
    {"code_sets_manual_on_after_auto", {Act::set_auto_on, Act::set_manual_on}, false, {}},
};

// googletest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

// Takes the build from ScanModel and the parameter from WithParamInterface, so each case starts
// with its own window and recorders.
class KeeperPair : public ScanModel, public ::testing::WithParamInterface<PairCase> {};

TEST_P(KeeperPair, ExactlyOneOfThePairIsEverChecked) {
    for (const Act act : GetParam().acts) {
        switch (act) {
        // click() emits clicked() as well as toggled(), while setChecked() emits only toggled().
        // That difference is what the empty call lists of the code_sets rows depend on.
        case Act::click_auto: w.auto_btn->click(); break;
        case Act::click_manual: w.manual_btn->click(); break;
        case Act::set_auto_on: w.auto_btn->setChecked(true); break;
        case Act::set_auto_off: w.auto_btn->setChecked(false); break;
        case Act::set_manual_on: w.manual_btn->setChecked(true); break;
        case Act::set_manual_off: w.manual_btn->setChecked(false); break;
        }
        // Checked after every act and not just at the end, so a passing moment with both or
        // neither checked between two acts is caught too.
        EXPECT_NE(w.auto_btn->isChecked(), w.manual_btn->isChecked());
        // The flag must be down again once an act is over, whichever button started the change.
        EXPECT_FALSE(w._seg_sync);
    }
    EXPECT_EQ(w.auto_btn->isChecked(), GetParam().auto_on);
    EXPECT_EQ(results.calls, GetParam().results_calls);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KeeperPair, ::testing::ValuesIn(PAIR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanModel, TheRuleComboReappliesTheMarksAndIsLockedWhileScanning) {
    // The combo starts at index 0. Picking another index is what makes it emit a change; setting 0
    // again would record nothing.
    w.rule_combo->setCurrentIndex(3);
    EXPECT_EQ(results.calls, QStringList({"apply_current_mode", "_sync_batch_rule_label"}));
    EXPECT_TRUE(w.rule_combo->isEnabled());
    host.scanning = true;
    w.auto_btn->setChecked(true);   // every toggle of the automatic button restates the combo
    EXPECT_FALSE(w.rule_combo->isEnabled());
    host.scanning = false;
    w.auto_btn->setChecked(false);
    EXPECT_TRUE(w.rule_combo->isEnabled());
}

// ---- Signals to the hosts ---------------------------------------------------------------------

TEST_F(ScanModel, OnlyTheFiveFileTypeBoxesRestateTheScanButton) {
    // Drops the _update_detection_enabled left by the build in SetUp(), which would otherwise make
    // the emptiness check below fail.
    host.calls.clear();
    w.archives_cb->toggle();
    EXPECT_TRUE(host.calls.isEmpty());
    // data() gives plain pointers, so that the list has one element type for the loop.
    for (QCheckBox* box : {w.photos_cb.data(), w.videos_cb.data(), w.audio_cb.data(), w.documents_cb.data(),
                           w.allfiles_cb.data()})
        box->toggle();
    // Exactly five entries for five toggles: a box connected twice, or one that also called
    // another handler, would fail.
    EXPECT_EQ(host.calls, QStringList(5, QStringLiteral("_update_scan_enabled")));
}

TEST_F(ScanModel, ButtonsReachTheirHandlers) {
    host.calls.clear();
    w.choose_btn->click();
    // Emits the label's signal directly, with no mouse event needed.
    w.watch_label->clicked();   // the label clicks the switch
    w.clear_cache_btn->click();
    // The button is hidden on a fresh build, but click() is held back only by a disabled button.
    // Its call goes to the results, so it is absent from the host's list below.
    w.apply_strength_btn->click();
    EXPECT_EQ(host.calls, QStringList({"choose_folder", "_on_watch_clicked", "_show_clear_dialog"}));
    // The switch starts unchecked, so being on now means the label passed on one click; two would
    // have turned it off again.
    EXPECT_TRUE(w.watch_cb->isChecked());
    EXPECT_EQ(results.calls, QStringList({"_apply_strength"}));
}

TEST_F(ScanModel, TheStrengthLabelFollowsTheSliderUntilTheResultsTakeItOver) {
    w.slider->setValue(80);
    EXPECT_EQ(results.calls, QStringList({"_on_strength_changed(80)"}));
    // The recorder took the call and wrote no label, so the text from the build stays. Had the
    // model relabelled it, 80 would read Loose.
    EXPECT_EQ(w.sim_value->text(), QStringLiteral("Balanced \u00B7 90%"));   // the results' handler relabels
    // From here the recorder no longer takes the call, and the model has to write the label
    // itself: 95 is at or above 93, so Strict.
    results.offered = false;
    w.slider->setValue(95);
    EXPECT_EQ(w.sim_value->text(), QStringLiteral("Strict \u00B7 95%"));
}

// ---- Rebuild and reclaim ------------------------------------------------------------------------

TEST_F(ScanModel, ARebuildReplacesTheHostAndEveryWidget) {
    // A QPointer becomes null when its object is destroyed, so these two can show later that the
    // old widgets are really gone.
    QPointer<QWidget> old_host = w.host.data();
    QPointer<QPushButton> old_choose = w.choose_btn.data();
    // Moves away from the starting 90, so that finding 90 after the rebuild proves the slider is
    // new.
    w.slider->setValue(75);
    build();
    EXPECT_EQ(old_host->parentWidget(), nullptr);   // detached at once
    // Objects given to deleteLater() wait for an event loop, and none is running here. This
    // delivers the pending deletions at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old_host.isNull());
    EXPECT_TRUE(old_choose.isNull());
    ASSERT_FALSE(w.host.isNull());
    EXPECT_EQ(w.host->parentWidget(), &window);
    EXPECT_TRUE(w.host->isAncestorOf(w.choose_btn));
    EXPECT_EQ(w.slider->value(), 90);
    // Counts direct children only. Exactly one host must be left, even though both builds used the
    // same object name.
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("ScanModel"), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(ScanModel, ReclaimingPutsBorrowedFolderWidgetsBackAtTheEnd) {
    QWidget borrower;
    // Borrowed in the opposite order to the one expected below: the final order comes from
    // reclaim_scan_widgets() and not from who was taken first.
    w.folders_list->setParent(&borrower);
    w.choose_btn->setParent(&borrower);
    plx_ui::reclaim_scan_widgets(w);
    QLayout* layout = host_widget->layout();
    EXPECT_EQ(w.choose_btn->parentWidget(), host_widget);
    EXPECT_EQ(w.folders_list->parentWidget(), host_widget);
    const int n = layout->count();
    // The reclaimed pair is added after everything else, behind the closing stretch too, so the
    // last item is no longer the spacer a fresh build ends with.
    EXPECT_EQ(layout->itemAt(n - 2)->widget(), w.choose_btn.data());
    EXPECT_EQ(layout->itemAt(n - 1)->widget(), w.folders_list.data());
    EXPECT_TRUE(borrower.findChildren<QWidget*>().isEmpty());
}

// ---- Strength rules -------------------------------------------------------------------------------

struct ClampCase {
    const char* name;
    QVariant raw;
    // Chooses whether the clamp gets the bounds 70 to 100 or none at all.
    bool slider_exists;
    int expected;
};

// Numbers are cut to whole ones and then held within the bounds if there are any: 88.9 gives 88,
// 65 gives 70, and -0.5 gives 0 where rounding down would give -1. Whatever cannot be read as a
// strength falls back to 90, including a bool, which as the number 1 would have become 70. 1e300
// does not fit an int, so it falls back without bounds but becomes 100 with them.
const ClampCase CLAMP_CASES[] = {
    {"below_the_slider", 65, true, 70},
    {"above_the_slider", 105, true, 100},
    {"a_fraction_is_cut", 88.9, true, 88},
    {"a_negative_fraction_is_cut_toward_zero", -0.5, false, 0},
    {"none", QVariant(), true, 90},
    {"text_of_digits", QStringLiteral(" 85 "), true, 85},
    {"text_not_a_whole_number", QStringLiteral("88.5"), true, 90},
    {"words", QStringLiteral("strict"), false, 90},
    {"not_a_number", std::nan(""), true, 90},
    {"a_flag_is_no_strength", true, true, 90},
    {"unbounded_before_the_slider", 120, false, 120},
    {"huge_before_the_slider", 1e300, false, 90},
    {"huge_with_the_slider", 1e300, true, 100},
};

void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

// The rule is a free function, so these cases need no window or model.
class Clamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(Clamp, StrengthsAreWholeNumbersWithinTheSlider) {
    const ClampCase& c = GetParam();
    // An empty optional stands for the time before the slider exists, when there is no range to
    // hold a value to.
    const auto bounds = c.slider_exists ? std::optional(std::pair(70, 100)) : std::nullopt;
    EXPECT_EQ(plx_ui::_clamp_strength(c.raw, bounds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Clamp, ::testing::ValuesIn(CLAMP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Both sides of each edge are checked: 82 is the last Loose and 83 the first Balanced, 92 is the
// last Balanced and 93 the first Strict.
TEST(StrengthLabel, TheWordChangesAt82And93) {
    EXPECT_EQ(plx_ui::strength_value_text(70), QStringLiteral("Loose \u00B7 70%"));
    EXPECT_EQ(plx_ui::strength_value_text(82), QStringLiteral("Loose \u00B7 82%"));
    EXPECT_EQ(plx_ui::strength_value_text(83), QStringLiteral("Balanced \u00B7 83%"));
    EXPECT_EQ(plx_ui::strength_value_text(92), QStringLiteral("Balanced \u00B7 92%"));
    EXPECT_EQ(plx_ui::strength_value_text(93), QStringLiteral("Strict \u00B7 93%"));
}

}  // namespace
