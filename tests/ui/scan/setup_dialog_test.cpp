// The scan setup dialog over a fake window: the header, the estimate and
// Start, the borrowed widgets, the refresh that writes nothing, one save per
// edit, and the match, files and skip panes' rules.

#include "core/data_home.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/picks.h"
#include "ui/kit/range_slider.h"
#include "ui/kit/setup_controls.h"
#include "ui/log_capture.h"
#include "ui/scan/setup_rig.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>

#include <gtest/gtest.h>

using plx_test::FakeSetupWindow;
using plx_ui::ScanSetupDialog;

namespace {

// Looks a text up by its key, so such an expectation follows the wording of the catalogue. Literal
// expectations such as "3 folders" need English as the active language.
QString en(const char* key) { return plx_i18n::tr(key); }

// sendEvent delivers the key at once and to this very widget, so neither focus nor a running event
// loop is needed. No release follows: it suits widgets that act on the press, while a plain Qt
// button acts when Space is released.
void press_space(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(widget, &press);
}

// Brings in the fake window `win`, the owned `dialog`, open() and summary(). The parameterised
// suites below derive from it to get the same rig.
class SetupDialog : public plx_test::SetupDialogTest {};

// ---- Header, estimate, Start ------------------------------------------------------------------

TEST_F(SetupDialog, WithoutFoldersTheHeaderIsEmptyAndStartWaitsOnTypesOnly) {
    ScanSetupDialog& d = open();
    EXPECT_TRUE(d.path_chip->isHidden());
    EXPECT_TRUE(d.path_meta->isHidden());
    EXPECT_FALSE(d.folders_empty->isHidden());
    EXPECT_EQ(summary(0), QStringLiteral("nothing yet"));
    EXPECT_EQ(d.head_note->text_label()->text(), en("ss_never_scanned"));
    // Missing folders do not block Start; having no file type ticked does, as a later test shows.
    EXPECT_TRUE(d.start_btn->isEnabled());
    EXPECT_EQ(win.saves, 0) << "opening saves nothing";
}

TEST_F(SetupDialog, SeveralFoldersShowACountWithEveryPathInTheTooltip) {
    win.folder_list = {QStringLiteral("/p/a"), QStringLiteral("/p/b & c"), QStringLiteral("/p/d")};
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.path_chip->text(), QStringLiteral("3 folders"));
    // Tooltips may be rendered as rich text, so "&" has to arrive as "&amp;".
    EXPECT_TRUE(d.path_chip->toolTip().contains(QStringLiteral("/p/b &amp; c"))) << "a path is never markup";
    // Three paths, one to a line, make two line breaks.
    EXPECT_EQ(d.path_chip->toolTip().count(u'\n'), 2);
    EXPECT_EQ(d.path_meta->text(), QStringLiteral("250.0 GB free"));
    EXPECT_TRUE(d.folders_empty->isHidden());
    EXPECT_EQ(summary(0), QStringLiteral("3 folders"));

    win.folder_list = {QStringLiteral("/p/a")};
    // The test changes the fake window's list directly, so the dialog has to be told, with the new
    // count, before its header is looked at.
    d.on_folders_changed(1);
    EXPECT_EQ(d.path_chip->text(), QStringLiteral("/p/a"));
    EXPECT_EQ(summary(0), QStringLiteral("1 folder"));
}

TEST_F(SetupDialog, FreeSpaceIsHiddenWhenUnreadable) {
    win.folder_list = {QStringLiteral("/p/a")};
    // The seams are handed over when the dialog opens, so a replacement has to be made on this
    // copy beforehand.
    plx_ui::SetupSeams seams = plx_test::setup_seams();
    seams.free_bytes = [](const QString&) { return std::optional<std::int64_t>(); };
    EXPECT_TRUE(open(seams).path_meta->isHidden());
}

TEST_F(SetupDialog, AnOfflineFirstFolderIsNeverAskedForItsFreeSpace) {
    // The offline folder comes first and a reachable one second, so the test also shows that the
    // free space of the second is not shown in its place.
    win.folder_list = {QStringLiteral("/mnt/gone"), QStringLiteral("/p/a")};
    win.offline = {QStringLiteral("/mnt/gone")};
    // Counts the calls, because a hidden label alone would not prove that the offline drive was
    // left in peace.
    int asked = 0;
    plx_ui::SetupSeams seams = plx_test::setup_seams();
    seams.free_bytes = [&asked](const QString&) {
        ++asked;
        // A readable size: had the seam been asked, there would have been something to show.
        return std::optional<std::int64_t>(1024);
    };
    ScanSetupDialog& d = open(seams);
    EXPECT_TRUE(d.path_meta->isHidden());
    EXPECT_EQ(asked, 0);
}

TEST_F(SetupDialog, HistoryMatchesAcrossRootsUnderTheWindowsRule) {
    // Differs from the recorded "D:\Photos ; E:\Pics" in case and in the number of roots. One root
    // in common is enough, and under the Windows rule case does not count.
    win.folder_list = {QStringLiteral("d:\\photos")};
    win.history.emplace_back(plx_test::history_record(QStringLiteral("D:\\Photos ; E:\\Pics"), 20000, 0, true,
                                                      QStringLiteral("2026-12-14 09:00")));
    plx_ui::SetupSeams seams = plx_test::setup_seams();
    // Set explicitly, so that the outcome does not depend on the platform running the test.
    seams.path_rule = plx_ui::PathRule::Windows;
    ScanSetupDialog& d = open(seams);
    EXPECT_TRUE(d.head_note->text_label()->text().startsWith(QStringLiteral("Last scanned 2 days ago")))
        << d.head_note->text_label()->text().toStdString();
    // Only quick scans: the rough rate, and the worked example's figures.
    EXPECT_EQ(d.est_big->text(), QStringLiteral("\u2248 20,000 files \u00B7 about 5 min \u00B7 ~0.5 GB RAM"));
    // With no full scan to time, the basis says that the rate is rough: 20,000 files in about 5
    // minutes is some 4,000 a minute.
    EXPECT_EQ(d.est_basis->text(), en("ss_est_rough"));
    EXPECT_EQ(summary(2), QStringLiteral("20,000 files \u00B7 1 type"));

    // Shares no root with the recorded scan, so the header's last scan and the estimate both have
    // to go.
    win.folder_list = {QStringLiteral("f:\\new")};
    d.on_folders_changed(1);
    EXPECT_EQ(d.head_note->text_label()->text(), en("ss_never_scanned"));
    EXPECT_TRUE(d.est_big->isHidden()) << "no estimate without a matching scan";
}

TEST_F(SetupDialog, RateComesFromTheNewestFiveFullScans) {
    win.folder_list = {QStringLiteral("/p")};
    // Six equal full scans, one more than are used. Each has 1,000 files in 30 seconds, which is
    // 2,000 a minute.
    for (int i = 0; i < 6; ++i) win.history.emplace_back(plx_test::history_record(QStringLiteral("/p"), 1000, 30, false));
    ScanSetupDialog& d = open();
    EXPECT_EQ(d._scan_rate().samples, 5);
    EXPECT_DOUBLE_EQ(d._scan_rate().per_minute, 2000.0);
    EXPECT_EQ(d.est_basis->text(), QStringLiteral("Timed from your last 5 scans"));
    // 1,000 files at 2,000 a minute take half a minute, which is shown as 1.
    EXPECT_EQ(d.est_big->text(), QStringLiteral("\u2248 1,000 files \u00B7 about 1 min \u00B7 ~0.3 GB RAM"));
}

TEST_F(SetupDialog, ArchivesAloneCountAsATypeAndNoTypeStopsStart) {
    win.folder_list = {QStringLiteral("/p")};
    // A matching scan is needed here: without one the estimate is hidden, and its text would prove
    // nothing about the types.
    win.history.emplace_back(plx_test::history_record(QStringLiteral("/p"), 500, 10, false));
    // Photos start out ticked in the fake window, so they have to go for archives to stand alone.
    win.w.photos_cb->setChecked(false);
    win.w.archives_cb->setChecked(true);
    ScanSetupDialog& d = open();
    EXPECT_TRUE(d.start_btn->isEnabled());
    EXPECT_NE(d.est_big->text(), en("ss_est_none"));
    EXPECT_EQ(summary(2), QStringLiteral("500 files \u00B7 1 type"));

    win.w.archives_cb->setChecked(false);
    // Called by hand, so that the checks below do not rest on the dialog noticing a change of the
    // window's box.
    d._refresh();
    EXPECT_FALSE(d.start_btn->isEnabled());
    // With no type the estimate line stays and gives the reason, while the basis line below it is
    // hidden.
    EXPECT_EQ(d.est_big->text(), en("ss_est_none"));
    EXPECT_TRUE(d.est_basis->isHidden());
    EXPECT_EQ(summary(2), en("ss_sum_none"));
}

TEST_F(SetupDialog, TheSliderWithoutStartChangesNothing) {
    ScanSetupDialog& d = open();
    // Taken before the slider moves, so the comparison after closing covers everything state()
    // reports, not just the strength.
    const QString before = win.state();
    // The slider belongs to the dialog: its summary follows at once, but the window learns the
    // value on Start, so closing the dialog drops it.
    d.sim_slider->setValue(75);
    EXPECT_EQ(summary(1), QStringLiteral("Deeper \u00B7 75%"));
    d.reject();
    EXPECT_EQ(win.state(), before);
    EXPECT_EQ(win.saves, 0);
    EXPECT_EQ(win.starts, 0);
}

TEST_F(SetupDialog, StartHandsTheStrengthOverAndStartsTheScan) {
    ScanSetupDialog& d = open();
    d.sim_slider->setValue(96);
    d.start_btn->click();
    // The strength reaches the window as an override for the scan that is being started.
    EXPECT_EQ(win.sim_override, 96);
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(win.starts, 1);
    // Accepting also has to hand the borrowed folder list back to its host, or it would be deleted
    // together with the dialog.
    EXPECT_EQ(win.w.folders_list->parentWidget(), win.w.host.data());
    EXPECT_TRUE(win.dlg.isNull()) << "the window forgets a closed dialog";
}

TEST_F(SetupDialog, RefreshWritesNothingAndSavesNothing) {
    win.folder_list = {QStringLiteral("/p/a"), QStringLiteral("/p/b")};
    win.folder_skips = {{QStringLiteral("/p/b"), {QStringLiteral("*tmp*")}}};
    win.min_pixels = 12345;   // none of the choices: shown as the first, kept
    win.w.minsize_edit->setText(QStringLiteral("5"));
    ScanSetupDialog& d = open();
    int toggles = 0;
    // Counts signals as well as comparing the state, since a box switched off and on again would
    // end up unchanged. Connecting after open() leaves out whatever opening itself does.
    for (QCheckBox* box : {win.w.photos_cb.data(), win.w.videos_cb.data(), win.w.archives_cb.data()})
        QObject::connect(box, &QCheckBox::toggled, [&toggles] { ++toggles; });
    const QString before = win.state();
    // Repeated, so that a change which builds up from one refresh to the next would show too.
    for (int i = 0; i < 3; ++i) d._refresh();
    d.on_folders_changed(2);
    EXPECT_EQ(win.state(), before);
    EXPECT_EQ(win.saves, 0);
    EXPECT_EQ(toggles, 0);
    // The combo has no entry for 12345 and shows its first one. A refresh must not write that
    // shown choice back, or merely opening the dialog would lose the user's value.
    EXPECT_EQ(d.px_combo->currentIndex(), 0);
    EXPECT_EQ(win.min_pixels, 12345);
}

// ---- Borrowing -------------------------------------------------------------------------------

enum class Close { accept, reject, destroy };

// SetupDialog is already a googletest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class Borrowing : public SetupDialog, public ::testing::WithParamInterface<Close> {};

TEST_P(Borrowing, WidgetsGoBackToTheScanModel) {
    ScanSetupDialog& d = open();
    QWidget* host = win.w.host;
    // A widget's window() follows its parent, so this proves that the real controls were moved
    // into the dialog and not copied.
    EXPECT_EQ(win.w.folders_list->window(), &d);
    EXPECT_EQ(win.w.choose_btn->window(), &d);
    switch (GetParam()) {
    case Close::accept: d.accept(); break;
    case Close::reject: d.reject(); break;
    // Deletes the dialog without accept or reject. Qt deletes the children of a widget along with
    // it, so the borrowed ones have to be handed back during destruction. `d` must not be used
    // after this line.
    case Close::destroy: dialog.reset(); break;
    }
    for (QWidget* widget : {static_cast<QWidget*>(win.w.choose_btn), static_cast<QWidget*>(win.w.add_drive_btn),
                            static_cast<QWidget*>(win.w.add_archive_btn), static_cast<QWidget*>(win.w.recent_btn),
                            static_cast<QWidget*>(win.w.clear_folders_btn), static_cast<QWidget*>(win.w.subfolders_btn),
                            static_cast<QWidget*>(win.w.folders_list)}) {
        // Asserted because the parent is read next, which would crash on a deleted widget.
        ASSERT_NE(widget, nullptr) << "not deleted with the dialog";
        EXPECT_EQ(widget->parentWidget(), host);
    }
    const int placed = host->layout()->count();
    // Closing has already handed the widgets back. Calling this again must not add them to the
    // host's layout a second time, so the item count has to stay the same.
    plx_ui::reclaim_scan_widgets(win.w);
    EXPECT_EQ(host->layout()->count(), placed) << "a second reclaim does nothing";
    EXPECT_TRUE(win.dlg.isNull());
}

INSTANTIATE_TEST_SUITE_P(Closes, Borrowing, ::testing::Values(Close::accept, Close::reject, Close::destroy));

// ---- One save per edit -----------------------------------------------------------------------

struct EditCase {
    const char* name;
    // One action by the user. It has to cause exactly one save, so a case must not combine two
    // edits.
    std::function<void(ScanSetupDialog&)> edit;
    // Looks at the fake window and not at the dialog, which proves that the edit got through.
    std::function<bool(const FakeSetupWindow&)> written;
};

class Edits : public SetupDialog, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edits, SaveOnceAndFailuresAreOnlyLogged) {
    const EditCase& c = GetParam();
    ScanSetupDialog& d = open();
    c.edit(d);
    EXPECT_EQ(win.saves, 1);
    EXPECT_TRUE(c.written(win));

    // A save that throws is logged; the dialog goes on and refreshes.
    win.save_throws = true;
    // Has to exist before the failing save, or the warning would not be captured.
    plx_test::LogCapture log;
    // Moving the slider does not save, so this only gives the refresh something new to show: 99%
    // in the summary proves that the dialog went on after the exception.
    d.sim_slider->setValue(99);
    d._save();
    EXPECT_TRUE(log->at(plx_log::Level::Warning).join(u'\n').contains(QStringLiteral("could not persist")));
    EXPECT_EQ(summary(1), QStringLiteral("Deeper \u00B7 99%"));
}

// The combo cases emit `activated` by hand, because Qt sends it for a choice by the user and not
// for setCurrentIndex. The emitted index does not move the combo itself; entry 2 stands for 307200
// pixels and entry 1 for 365 days. Each edit has to differ from the fake window's starting state,
// or its check would hold without any write.
const EditCase EDIT_CASES[] = {
    {"recurse", [](ScanSetupDialog& d) { press_space(d.row_recurse); }, [](const FakeSetupWindow& w) { return !w.recursive; }},
    {"links", [](ScanSetupDialog& d) { press_space(d.row_links); }, [](const FakeSetupWindow& w) { return w.follow_links; }},
    {"cloud", [](ScanSetupDialog& d) { press_space(d.row_cloud); }, [](const FakeSetupWindow& w) { return !w.skip_cloud; }},
    {"type_chip", [](ScanSetupDialog& d) { press_space(d.type_chips[1].second); },
     [](const FakeSetupWindow& w) { return w.w.videos_cb->isChecked(); }},
    {"pixels", [](ScanSetupDialog& d) { emit d.px_combo->activated(2); },
     [](const FakeSetupWindow& w) { return w.min_pixels == 307200; }},
    {"age", [](ScanSetupDialog& d) { emit d.when_combo->activated(1); },
     [](const FakeSetupWindow& w) { return w.changed_days == 365; }},
    {"folder_pattern", [](ScanSetupDialog& d) { d.globs->add(QStringLiteral("*/cache/*")); },
     [](const FakeSetupWindow& w) { return w.skip_globs == QStringList{QStringLiteral("*/cache/*")}; }},
    {"name_pattern", [](ScanSetupDialog& d) { d.name_excl->add(QStringLiteral("thumbs.db")); },
     [](const FakeSetupWindow& w) { return w.w.pattern_edit->text() == QStringLiteral("thumbs.db"); }},
    {"size", [](ScanSetupDialog& d) { d.min_edit->setText(QStringLiteral("2")); },
     [](const FakeSetupWindow& w) { return w.w.minsize_edit->text() == QStringLiteral("2"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Edits, ::testing::ValuesIn(EDIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Match -----------------------------------------------------------------------------------

struct StrengthCase {
    int strength;
    const char* note;
    // The expected state of the variant, "on" or "dim"; the same word is read from the chip's
    // `state` property.
    const char* crop;
    const char* rotate;
    // Goes with the two states: the tight note where crop is dim, the loose one where rotate is
    // dim, the plain one where both are on.
    const char* vnote;
};

class Strengths : public SetupDialog, public ::testing::WithParamInterface<StrengthCase> {};

TEST_P(Strengths, NotesAndVariantsFollowTheSlider) {
    const StrengthCase& c = GetParam();
    ScanSetupDialog& d = open();
    d.sim_slider->setValue(c.strength);
    EXPECT_EQ(d.sim_note->text(), en(c.note));
    EXPECT_EQ(d.vnote->text(), en(c.vnote));
    EXPECT_EQ(d.sim_pill->text(), QStringLiteral("%1%").arg(c.strength));
    EXPECT_EQ(summary(1), QStringLiteral("Deeper \u00B7 %1%").arg(c.strength));
    // The rule is asked directly here and through the chips below, so a failure shows whether the
    // rule or its display is off.
    EXPECT_EQ(d._variant_state(plx_ui::VariantSource::crop, c.strength), QString::fromLatin1(c.crop));
    EXPECT_EQ(d._variant_state(plx_ui::VariantSource::rotate, c.strength), QString::fromLatin1(c.rotate));
    // The photo group comes first. Its chips are picked by position, so adding or moving one
    // shifts the indexes 4 and 2.
    const auto& photos = d.variant_groups.front().chips;
    EXPECT_EQ(photos[4].first->property("state").toString(), QString::fromLatin1(c.crop));   // "Cropped"
    EXPECT_EQ(photos[2].first->property("state").toString(), QString::fromLatin1(c.rotate));   // "Rotated"
}

// The strengths sit on both sides of each limit. Crop is on at 94 and dim from 95; rotate is dim
// at 84 and on from 85. The note under the slider changes on its own steps: 87 still has the 80
// note, while 88 has the next.
INSTANTIATE_TEST_SUITE_P(Cases, Strengths,
                         ::testing::Values(StrengthCase{94, "ss_note_88", "on", "on", "ss_v_note"},
                                           StrengthCase{95, "ss_note_95", "dim", "on", "ss_v_note_tight"},
                                           StrengthCase{84, "ss_note_80", "on", "dim", "ss_v_note_loose"},
                                           StrengthCase{85, "ss_note_80", "on", "on", "ss_v_note"},
                                           StrengthCase{87, "ss_note_80", "on", "on", "ss_v_note"},
                                           StrengthCase{88, "ss_note_88", "on", "on", "ss_v_note"},
                                           StrengthCase{98, "ss_note_95", "dim", "on", "ss_v_note_tight"},
                                           StrengthCase{99, "ss_note_99", "dim", "on", "ss_v_note_tight"},
                                           StrengthCase{100, "ss_note_100", "dim", "on", "ss_v_note_tight"},
                                           StrengthCase{70, "ss_note_70", "on", "dim", "ss_v_note_loose"}));

TEST_F(SetupDialog, MissingDecodersDimOrSwitchOffTheirChips) {
    // Ticked before opening, because the variants of an unticked type are hidden, as audio is at
    // the end.
    win.w.videos_cb->setChecked(true);
    win.w.documents_cb->setChecked(true);
    plx_ui::SetupSeams seams = plx_test::setup_seams();
    seams.video_decoder = false;
    seams.pdf_reader = false;
    ScanSetupDialog& d = open(seams);
    const auto& videos = d.variant_groups[1].chips;
    EXPECT_EQ(videos[0].first->property("state").toString(), QStringLiteral("on")) << "exact";
    // Starts at 1 to pass over the exact chip, which stays on without a decoder.
    for (std::size_t i = 1; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].first->property("state").toString(), QStringLiteral("off"));
        EXPECT_TRUE(videos[i].first->toolTip().contains(QStringLiteral("Without a video decoder")));
    }
    const auto& docs = d.variant_groups[3].chips;
    for (std::size_t i = 1; i < docs.size(); ++i) {
        // "dim" and not "off": without a PDF reader the document variants are weakened, whereas
        // the video variants without a decoder are switched off.
        EXPECT_EQ(docs[i].first->property("state").toString(), QStringLiteral("dim"));
        EXPECT_TRUE(docs[i].first->toolTip().contains(QStringLiteral("No PDF reader")));
    }
    EXPECT_TRUE(d.variant_groups[2].group->isHidden()) << "audio is not ticked";
    // The warnings stay with the types they concern; a photo chip gets none.
    EXPECT_TRUE(d.variant_groups[0].chips[0].first->toolTip().isEmpty());
}

TEST_F(SetupDialog, UntickingATypeHidesItsVariantsAndCountsOneTypeFewer) {
    win.w.videos_cb->setChecked(true);
    ScanSetupDialog& d = open();
    EXPECT_FALSE(d.variant_groups[1].group->isHidden());
    EXPECT_TRUE(summary(2).endsWith(QStringLiteral("2 types")));
    // Entry 1 is videos. The chip writes through to the window's box, and from there the group and
    // the type count follow.
    press_space(d.type_chips[1].second);
    EXPECT_FALSE(win.w.videos_cb->isChecked());
    EXPECT_TRUE(d.variant_groups[1].group->isHidden());
    EXPECT_TRUE(summary(2).endsWith(QStringLiteral("1 type")));
}

// ---- Files: the hash cache -------------------------------------------------------------------

TEST_F(SetupDialog, CacheButtonShowsItsSizeAndRefusesDuringAScan) {
    const QString db = plx_const::CACHE_DB_PATH();
    QFile::remove(db);
    // Both cache files have to be gone, or the button could find something to clear in the first
    // check.
    QFile::remove(plx_const::CACHE_PATH());
    {
        ScanSetupDialog& d = open();
        EXPECT_EQ(d.cache_btn->text(), en("st_clear_hash"));
        EXPECT_FALSE(d.cache_btn->isEnabled());
    }
    {
        // In its own block, so that the file is closed and its 2,048 bytes are on disk before the
        // next dialog reads the size and shows 2.0 KB.
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
    }
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.cache_btn->text(), en("st_clear_hash") + QStringLiteral("  \u00B7  2.0 KB"));
    EXPECT_TRUE(d.cache_btn->isEnabled());

    // Declared before `scoped`, because the prompts keep a reference to it and locals are
    // destroyed in reverse order.
    QStringList said;
    plx_ui::ClearPrompts prompts;
    prompts.info = [&](QWidget*, const QString& title, const QString&) { said << title; };
    // Answers yes at once. A real question box would wait for a user and hang the test.
    prompts.ask = [&](QWidget*, const QString& title, const QString&) {
        said << title;
        return true;
    };
    prompts.warn = prompts.info;
    const plx_ui::ScopedClearPrompts scoped(prompts);
    // Set after opening: the button is still enabled, so the refusal has to happen on the click
    // itself.
    win.scanning = true;
    d.cache_btn->click();
    EXPECT_TRUE(QFile::exists(db)) << "refused while a scan runs";
    EXPECT_TRUE(win.asked.empty());

    win.scanning = false;
    d.cache_btn->click();
    EXPECT_FALSE(QFile::exists(db));
    // Exactly one message, from the second click; the refused one left nothing in this list.
    ASSERT_EQ(win.asked.size(), 1u);
    EXPECT_EQ(win.asked.front().title, en("cache_cleared_title"));
    EXPECT_FALSE(d.cache_btn->isEnabled());
    EXPECT_EQ(win.saves, 0) << "no setting is written";
}

// ---- Skip: sizes -----------------------------------------------------------------------------

TEST_F(SetupDialog, InvertedSizesStopStartAndTheSliderWhileTheWindowKeepsItsGoodSizes) {
    ScanSetupDialog& d = open();
    // Good on its own, so it is saved at once. The bad pair arises with the next edit.
    d.min_edit->setText(QStringLiteral("5"));
    EXPECT_EQ(win.saves, 1);
    d.max_edit->setText(QStringLiteral("1"));
    EXPECT_EQ(win.saves, 1) << "bad sizes are not saved";
    EXPECT_FALSE(d.size_err->isHidden());
    EXPECT_EQ(d.size_err->text(), QStringLiteral("The smallest (5.0 MB) is above the largest (1.0 MB) \u2014 no file can "
                                                 "be both. Swap them, or clear one."));
    EXPECT_EQ(d.min_edit->property("state").toString(), QStringLiteral("error"));
    EXPECT_EQ(d.max_edit->property("state").toString(), QStringLiteral("error"));
    EXPECT_FALSE(d.size_range->isEnabled());
    EXPECT_FALSE(d.start_btn->isEnabled());
    EXPECT_EQ(summary(3), QStringLiteral("sizes do not overlap"));
    // The window still holds the last good pair, 5 and no maximum, although the dialog shows 5 and
    // 1.
    EXPECT_EQ(win.w.minsize_edit->text(), QStringLiteral("5"));
    EXPECT_TRUE(win.w.maxsize_edit->text().isEmpty());

    d.max_edit->setText(QStringLiteral("10"));
    EXPECT_EQ(win.saves, 2);
    EXPECT_TRUE(d.size_err->isHidden());
    EXPECT_TRUE(d.size_range->isEnabled());
    EXPECT_TRUE(d.start_btn->isEnabled());
    EXPECT_EQ(win.w.maxsize_edit->text(), QStringLiteral("10"));
    EXPECT_EQ(summary(3), QStringLiteral("5.0 MB \u00B7 no rules"));
    // The slider works in bytes while the fields work in their units: 5 MB is 5 × 1,048,576 =
    // 5,242,880.
    const auto [lo, hi] = d.size_range->values();
    EXPECT_EQ(lo, 5LL * 1024 * 1024);
    EXPECT_EQ(hi, 10LL * 1024 * 1024);
}

TEST_F(SetupDialog, UnreadableTextMarksOnlyItsField) {
    ScanSetupDialog& d = open();
    d.max_edit->setText(QStringLiteral("lots"));
    EXPECT_EQ(d.size_err->text(), en("ss_size_unreadable"));
    EXPECT_EQ(d.max_edit->property("state").toString(), QStringLiteral("error"));
    // An empty state is the normal look. Inverted sizes mark both fields, since either could be
    // the wrong one; unreadable text has one culprit.
    EXPECT_TRUE(d.min_edit->property("state").toString().isEmpty());
    EXPECT_FALSE(d.start_btn->isEnabled());
    EXPECT_FALSE(d.size_range->isEnabled());
    EXPECT_EQ(summary(3), QStringLiteral("sizes do not overlap"));
    EXPECT_EQ(win.saves, 0);
}

TEST_F(SetupDialog, SliderDragMovesTheFieldsAndItsCommitPushes) {
    ScanSetupDialog& d = open();
    // Stands for a step of a drag: the fields follow, with 1,048,576 bytes shown as 1 MB, but
    // nothing reaches the window yet.
    emit d.size_range->rangeChanged(1024 * 1024, 0);
    EXPECT_EQ(d.min_edit->text(), QStringLiteral("1"));
    EXPECT_EQ(d.min_unit->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(win.saves, 0);
    EXPECT_TRUE(win.w.minsize_edit->text().isEmpty());
    // The end of the drag, where the save happens. Saving on rangeChanged instead would write the
    // settings at every step of the mouse.
    emit d.size_range->rangeCommitted();
    EXPECT_EQ(win.saves, 1);
    EXPECT_EQ(win.w.minsize_edit->text(), QStringLiteral("1"));
}

// ---- Skip: patterns --------------------------------------------------------------------------

TEST_F(SetupDialog, FolderPatternsPerFolderOrForAll) {
    // The trailing slash is part of the case: the folder still has to be listed as "a" and not
    // with an empty name.
    win.folder_list = {QStringLiteral("/p/a/")};
    win.skip_globs = {QStringLiteral("*/all/*")};
    ScanSetupDialog& d = open();
    // With one folder there is nothing to choose between, so the choice of scope stays hidden.
    EXPECT_TRUE(d.glob_scope_host->isHidden());
    EXPECT_EQ(d.globs->values(), win.skip_globs);

    win.folder_list << QStringLiteral("/p/b");
    d.on_folders_changed(2);
    EXPECT_FALSE(d.glob_scope_host->isHidden());
    ASSERT_EQ(d.glob_folder->count(), 2);
    EXPECT_EQ(d.glob_folder->itemText(0), QStringLiteral("a"));
    // Scope 1 is per folder; the next line picks /p/b, which has no patterns yet, so the list
    // turns empty.
    d.glob_scope->set_index(1);
    d.glob_folder->setCurrentIndex(1);
    EXPECT_TRUE(d.globs->values().isEmpty());
    d.globs->add(QStringLiteral("*/tmp/*"));
    ASSERT_EQ(win.folder_skips.size(), 1u);
    EXPECT_EQ(win.folder_skips[0].first, QStringLiteral("/p/b"));
    EXPECT_EQ(win.skip_globs, QStringList{QStringLiteral("*/all/*")}) << "the every-folder list stays";
    EXPECT_EQ(summary(3), QStringLiteral("no limit \u00B7 1 rule"));
    d.globs->remove(QStringLiteral("*/tmp/*"));
    EXPECT_TRUE(win.folder_skips.empty()) << "an emptied folder loses its entry";

    // Back to one folder: every folder again, with its list.
    win.folder_list.removeLast();
    // The scope was still per folder, in a control that is now hidden. It has to fall back to 0,
    // or new patterns would go to a folder that is no longer listed.
    d.on_folders_changed(1);
    EXPECT_EQ(d.glob_scope->index(), 0);
    EXPECT_EQ(d.globs->values(), win.skip_globs);
}

TEST_F(SetupDialog, NamePatternsSplitAndJoin) {
    // The comma inside the braces belongs to the pattern and must not split it, and the blank part
    // between two commas is dropped, which leaves three patterns.
    win.w.include_edit->setText(QStringLiteral("*.cr2, IMG_{1,2}*, ,*.nef"));
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.name_incl->values(),
              (QStringList{QStringLiteral("*.cr2"), QStringLiteral("IMG_{1,2}*"), QStringLiteral("*.nef")}));
    d.name_incl->add(QStringLiteral("*.dng"));
    // An edit writes the whole list back, joined by a comma and a space, so the blank part
    // disappears from the window's text too.
    EXPECT_EQ(win.w.include_edit->text(), QStringLiteral("*.cr2, IMG_{1,2}*, *.nef, *.dng"));
    EXPECT_EQ(summary(3), QStringLiteral("no limit \u00B7 4 rules"));
}

TEST_F(SetupDialog, ImpactCountsPerFolderPatternsOverEveryFileAndIsCached) {
    win.folder_list = {QStringLiteral("/p/a"), QStringLiteral("/p/b")};
    win.folder_skips = {{QStringLiteral("/p/a"), {QStringLiteral("*/cache/*")}}};
    ScanSetupDialog& none = open();
    EXPECT_EQ(none.skip_impact->text_label()->text(), en("ss_skip_impact_noscan"));
    // Destroys the first dialog, after which `none` must not be used; the records below are then
    // met by a newly opened one.
    dialog.reset();

    // The pattern belongs to /p/a but is tried on every record, so the cache file under /p/b
    // counts as well: 2 of 3, not 1.
    win.records = {plx_test::photo(QStringLiteral("/p/a/cache/1.jpg"), 10),
                   plx_test::photo(QStringLiteral("/p/b/cache/2.jpg"), 10),
                   plx_test::photo(QStringLiteral("/p/b/keep.jpg"), 10)};
    ScanSetupDialog& d = open();
    EXPECT_EQ(d.skip_impact->text_label()->text(),
              QStringLiteral("These rules would have left out 2 of the 3 files the last scan saw."));
    // The signature stands for the inputs of the count. As long as it is unchanged, a refresh need
    // not go through all records again.
    const QString sig = d._impact_sig;
    d.sim_slider->setValue(80);
    EXPECT_EQ(d._impact_sig, sig) << "other edits reuse the count";
    win.folder_skips.clear();
    // With the folder's patterns gone the signature no longer fits, and the new count is 0 of 3.
    d._refresh();
    EXPECT_EQ(d.skip_impact->text_label()->text(),
              QStringLiteral("None of the 3 files the last scan saw would be left out."));
}

TEST_F(SetupDialog, ForwardSlashPatternsMatchWindowsPaths) {
    // Differs from the recorded path in its slashes and in case, and under the Windows rule
    // neither may prevent the match.
    win.skip_globs = {QStringLiteral("*/Lightroom Previews/*")};
    win.records = {plx_test::photo(QStringLiteral("D:\\Pics\\lightroom previews\\a.jpg"), 10)};
    plx_ui::SetupSeams seams = plx_test::setup_seams();
    seams.path_rule = plx_ui::PathRule::Windows;
    ScanSetupDialog& d = open(seams);
    EXPECT_EQ(d.skip_impact->text_label()->text(),
              QStringLiteral("These rules would have left out 1 of the 1 files the last scan saw."));
}

TEST_F(SetupDialog, SectionsAreFoundByKey) {
    EXPECT_EQ(ScanSetupDialog::section_index(u"skip"), 3);
    EXPECT_EQ(ScanSetupDialog::section_index(u"when"), 8);
    // The result is optional: an unknown key gives none, which differs from section 0, a valid
    // index.
    EXPECT_FALSE(ScanSetupDialog::section_index(u"nope"));
    ScanSetupDialog& d = open();
    // Rail and panes share one order, so an index from section_index fits both; a section added to
    // one has to be added to the other at the same place.
    d.rail->set_index(3);
    EXPECT_EQ(d.panes->currentIndex(), 3);
}

}  // namespace
