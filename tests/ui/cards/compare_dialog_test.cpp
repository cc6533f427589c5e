// The compare window: sets of one, two and many copies, the strip and its
// frames by keyed pane, wrapping keys, the outcomes and the next-set tick,
// zoom steps across a copy change, circumstance groups, the title badges,
// the scroll mirror, undecodable copies, decoding off the GUI thread, and
// the "What differs" table with its verdict, chip marks and match wording.

#include "cards_support.h"
#include "core/data_home.h"
#include "support/temp_tree.h"
#include "ui/cards/compare_dialog.h"
#include "ui/cards/preview_dialog.h"
#include "ui/kit/fades.h"
#include "ui/kit/labels.h"
#include "ui/results/pixel_diff.h"
#include "ui/services/settings_file.h"
#include "ui/theme/colours.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace plx_ui;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::CardsTest;

namespace {

// Base of the compare tests. It replaces static hooks of the dialog and its panes for one test and
// puts them back afterwards, so a test may overwrite a hook, as the threading test does, without
// affecting the next one.
class CompareTest : public CardsTest {
protected:
    // The base set-up runs first, since language, theme and thumbnail state must stand before a
    // dialog is built. The old hooks are saved before they are replaced.
    void SetUp() override {
        CardsTest::SetUp();
        area_was_ = CompareDialog::screen_area;
        // A fixed screen of 1600 by 1000 keeps window sizes, and the fit zooms that follow from
        // them, independent of the machine running the tests.
        CompareDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
        background_was_ = ComparePane::background;
        // Jobs run at once on the calling thread, so no test has to wait for a worker; their
        // answers still need settle() to reach the dialog.
        ComparePane::background = [](std::function<void()> job) { job(); };
        // The decoder is saved but not replaced: pictures go through the real one unless a test
        // sets its own.
        decoder_was_ = ComparePane::decoder;
        detail::reset_config_flags();
        // The next-set tick is remembered between dialogs, so a config left by an earlier test
        // would break those that expect it to start off.
        QFile::remove(plx_const::CONFIG_PATH());
    }
    // Undoes SetUp in reverse, with the base last. The config goes here too, so a tick stored by
    // the last test does not outlive it.
    void TearDown() override {
        CompareDialog::screen_area = area_was_;
        ComparePane::background = background_was_;
        ComparePane::decoder = decoder_was_;
        QFile::remove(plx_const::CONFIG_PATH());
        CardsTest::TearDown();
    }
    // A picture file with its record.
    PhotoPtr image(const QString& name, QSize size = {300, 200}, std::optional<double> sharp = 10.0, int hue = 200) {
        // The picture is really written to disk, because the panes decode it from its path. With
        // the default arguments two copies have the same pixels and differ in name alone.
        const QString path = tree.path(name);
        plx_test::landscape(size, hue).save(path);
        plx_models::PhotoFields f;
        f.path = path;
        // A stated size, not that of the written file. Size, time and hash are equal for all
        // records made here, so a row of the table differs only through what the test passes in.
        f.size = 2'000'000;
        f.width = size.width();
        f.height = size.height();
        f.mtime = 1'600'000'000.0;
        f.sharpness = sharp;
        f.phash_ints = plx_models::HashList{0xF0F0F0F0F0F0F0F0ull};
        return plx_models::make_photo(std::move(f));
    }
    // A set of n copies with equal facts, named c00.png, c01.png and so on; the two-digit padding
    // keeps names in index order up to 100 copies.
    PhotoSet set_of(int n) {
        plx_models::PhotoList members;
        for (int i = 0; i < n; ++i) members.push_back(image(QStringLiteral("c%1.png").arg(i, 2, 10, QLatin1Char('0'))));
        return PhotoSet::plain(members);
    }
    // Hands the answers of the jobs run so far to the dialog.
    static void settle() {
        // Several rounds, because handling one event may post another that a single pass could
        // leave in the queue.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    // A pane without a record gives an empty string instead of a null dereference.
    static QString pane_path(const ComparePane* pane) { return pane->current_info() ? pane->current_info()->path : QString(); }
    // Keys of the chips marked as winning, read from the dynamic property "win", which holds the
    // text "true" for a winner. The order is that of chips(), and the tests compare whole lists,
    // so it matters.
    static QStringList winners(const ComparePane* pane) {
        QStringList out;
        for (const auto& [key, chip] : pane->chips())
            if (chip->property("win").toString() == u"true") out << key;
        return out;
    }

    // Holds the pictures of one test. As a fixture member it outlives the dialogs, which are
    // locals of the test bodies.
    plx_test::TempTree tree;

private:
    std::function<QRect()> area_was_;
    std::function<void(std::function<void()>)> background_was_;
    ComparePane::ImageDecoder decoder_was_;
};

// ---- Sets of one, two and many copies ---------------------------------------------------------

struct SizeCase {
    // One set size and what the dialog should show for it. An empty `more` means that there is no
    // overflow label.
    const char* name;
    int copies;
    int right_index;
    bool strip;
    int frames;
    const char* more;
    const char* keep_both;
    bool swap_shown;
};
// The strip appears from three copies on and stops at 24 frames. For 30 copies the label counts
// the remainder, 30 - 24 = 6, and the button counts what would be marked, 30 - 2 = 28. With one or
// two copies nothing is left to mark, so the wording stays short.
const SizeCase SIZE_CASES[] = {
    {"one_copy", 1, 0, false, 0, "", "Keep both", false},
    {"two_copies", 2, 1, false, 0, "", "Keep both", true},
    {"three_copies", 3, 1, true, 3, "", "Keep these two, mark 1", true},
    {"thirty_copies", 30, 1, true, 24, "+6", "Keep these two, mark 28", true},
};

class CompareSizes : public CompareTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CompareSizes, PanesStripAndKeepBothFollowTheSetSize) {
    const SizeCase& c = GetParam();
    CompareDialog dlg(set_of(c.copies));
    settle();
    EXPECT_EQ(dlg.left()->picker->currentIndex(), 0);
    EXPECT_EQ(dlg.right()->picker->currentIndex(), c.right_index);
    // Small sets have no strip object at all, so the accessor returns null rather than a hidden
    // widget.
    EXPECT_EQ(dlg.strip() != nullptr, c.strip);
    EXPECT_EQ(int(dlg.strip_frames().size()), c.frames);
    EXPECT_EQ(dlg.strip_more() ? dlg.strip_more()->text() : QString(), QString::fromUtf8(c.more));
    EXPECT_EQ(dlg.keep_both_button()->text(), QString::fromUtf8(c.keep_both));
    // The dialog is not shown here, so isVisible() would be false for any child; isHidden() tells
    // whether the button itself was hidden.
    EXPECT_EQ(!dlg.swap_button()->isHidden(), c.swap_shown);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sets, CompareSizes, ::testing::ValuesIn(SIZE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompareTest, ASetOfOneShowsTheOnlyCopyTwiceAndNothingMovesIt) {
    CompareDialog dlg(set_of(1));
    settle();
    EXPECT_TRUE(dlg.left()->picker->itemText(0).endsWith(QStringLiteral("   \u00B7   the only copy")));
    // With a single copy, wrapping in either direction lands on index 0 again.
    QTest::keyClick(&dlg, Qt::Key_Right);
    QTest::keyClick(&dlg, Qt::Key_Left);
    EXPECT_EQ(dlg.right()->picker->currentIndex(), 0);
    dlg.keep_both_button()->click();
    // A dialog that was never accepted also reads Rejected, so the empty keep_both is checked as
    // well: a pair of one copy with itself must not be handed on.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.keep_both);
    // Comparing a file with itself gives a sentence in place of a difference picture.
    dlg.set_mode(QStringLiteral("diff"));
    settle();
    EXPECT_EQ(dlg.one_view()->label()->text(), plx_i18n::tr("cmp_diff_same_file"));
}

TEST_F(CompareTest, PickerItemsNameTheCopyAndItsPlace) {
    CompareDialog dlg(set_of(3));
    // The index counts from 0 and the place from 1, so item 1 is "copy 2 of 3".
    EXPECT_EQ(dlg.left()->picker->itemText(1), QStringLiteral("c01.png   \u00B7   copy 2 of 3"));
    // Each side carries its name.
    EXPECT_EQ(dlg.left()->accessibleName(), "Left");
    EXPECT_EQ(dlg.right()->accessibleName(), "Right");
    EXPECT_EQ(dlg.right()->picker->accessibleName(), "Right");
}

// ---- Both panes on one copy, swap ------------------------------------------------------------

TEST_F(CompareTest, BothPanesOnOneCopyReadLeftAndNeitherKeepBothNorSwapActs) {
    // Starts with copy 0 on the left and copy 1 on the right; the next line brings both panes to
    // copy 0.
    CompareDialog dlg(set_of(3));
    dlg.right()->picker->setCurrentIndex(0);
    settle();
    EXPECT_EQ(dlg.strip_frames()[0]->property("side").toString(), QStringLiteral("left"));
    // Frame 1 was the right pane's until the change. Its property must be removed, which makes the
    // variant invalid, not merely set to an empty text.
    EXPECT_FALSE(dlg.strip_frames()[1]->property("side").isValid());
    dlg.swap_sides();
    EXPECT_EQ(dlg.left()->picker->currentIndex(), 0);
    dlg.keep_both_button()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(CompareTest, SwapExchangesTheCopiesAndRefreshesTableAndStrip) {
    // Sharpness is equal, so pixel count alone decides the verdict: 600 x 400 beats 300 x 200. The
    // third picture is there to make the strip appear, as two copies have none.
    const PhotoSet set = PhotoSet::plain({image("big.png", {600, 400}, 10.0), image("small.png", {300, 200}, 10.0),
                                          image("other.png")});
    CompareDialog dlg(set);
    settle();
    EXPECT_EQ(dlg.verdict_badge()->text(), QStringLiteral("LEFT LEADS"));
    dlg.swap_sides();
    settle();
    EXPECT_EQ(pane_path(dlg.left()), set.members[1]->path);
    EXPECT_EQ(pane_path(dlg.right()), set.members[0]->path);
    // The larger copy is now on the right, so an unchanged badge would mean that the table was not
    // refilled after the swap.
    EXPECT_EQ(dlg.verdict_badge()->text(), QStringLiteral("RIGHT LEADS"));
    EXPECT_EQ(dlg.strip_frames()[1]->property("side").toString(), QStringLiteral("left"));
    EXPECT_EQ(dlg.strip_frames()[0]->property("side").toString(), QStringLiteral("right"));
}

// ---- Keyed pane: frames and keys ------------------------------------------------------------

TEST_F(CompareTest, AFrameGoesIntoTheFocusedPaneElseIntoTheRight) {
    CompareDialog dlg(set_of(4));
    dlg.show();
    // QApplication::focusWidget() reports a widget only in the active window, so without this the
    // focus checks below could not hold.
    QApplication::setActiveWindow(&dlg);
    dlg.left()->picker->setFocus();
    QCoreApplication::processEvents();
    // Stops here if the platform gave no focus, since the next click would then go to the other
    // pane and fail for a misleading reason.
    ASSERT_EQ(QApplication::focusWidget(), dlg.left()->picker);
    dlg.strip_frames()[3]->click();
    EXPECT_EQ(dlg.left()->picker->currentIndex(), 3);
    EXPECT_EQ(QApplication::focusWidget(), dlg.left()->picker);   // the frame took no focus

    // The close button belongs to neither pane, so the next frame falls back to the right one
    // while the left keeps copy 3.
    dlg.close_button()->setFocus();
    QCoreApplication::processEvents();
    dlg.strip_frames()[2]->click();
    EXPECT_EQ(dlg.right()->picker->currentIndex(), 2);
    EXPECT_EQ(dlg.left()->picker->currentIndex(), 3);
}

TEST_F(CompareTest, ArrowKeysWrapInTheKeyedPane) {
    CompareDialog dlg(set_of(3));
    // The last of three copies: one step right goes from 2 to 0, and one step left goes from 0
    // back to 2. No pane has the focus, so the keys act on the right one.
    dlg.right()->picker->setCurrentIndex(2);
    QTest::keyClick(&dlg, Qt::Key_Right);
    EXPECT_EQ(dlg.right()->picker->currentIndex(), 0);
    QTest::keyClick(&dlg, Qt::Key_Left);
    EXPECT_EQ(dlg.right()->picker->currentIndex(), 2);
    EXPECT_EQ(dlg.left()->picker->currentIndex(), 0);
}

// ---- Outcomes and the next-set tick ------------------------------------------------------------

TEST_F(CompareTest, NextSetWantsTheNextEvenWithTheTickOff) {
    CompareDialog dlg(set_of(2));
    // Relies on SetUp having cleared the config; with the tick already on, want_next would prove
    // nothing about the button.
    ASSERT_FALSE(dlg.go_next_box()->isChecked());
    dlg.next_button()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.want_next);
    EXPECT_FALSE(dlg.chosen);
    EXPECT_FALSE(dlg.keep_both);
}

// Two dialogs in turn share nothing but the stored setting, so the second one's tick can only come
// from the first.
TEST_F(CompareTest, KeepingFollowsTheTickWhichIsRemembered) {
    const PhotoSet set = set_of(3);
    {
        // The scope destroys the first dialog before the second is built.
        CompareDialog dlg(set);
        dlg.keep_right_button()->click();
        EXPECT_EQ(dlg.chosen, set.members[1]);
        EXPECT_FALSE(dlg.want_next);
        // Ticked after the keep, so it cannot affect the want_next checked above; it is set for
        // the next dialog to find.
        dlg.go_next_box()->setChecked(true);
    }
    CompareDialog again(set);
    EXPECT_TRUE(again.go_next_box()->isChecked());
    again.keep_both_button()->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    ASSERT_TRUE(again.keep_both);
    // The pair is ordered by pane: first is the left copy, second the right one.
    EXPECT_EQ(again.keep_both->first, set.members[0]);
    EXPECT_EQ(again.keep_both->second, set.members[1]);
    EXPECT_FALSE(again.chosen);
    EXPECT_TRUE(again.want_next);
}

TEST_F(CompareTest, SpaceKeepsTheOtherPanesCopy) {
    const PhotoSet set = set_of(2);
    CompareDialog dlg(set);
    QTest::keyClick(&dlg, Qt::Key_Space);   // the right pane is keyed
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Space marks the copy of the keyed pane as the one to lose, so the copy chosen to stay is the
    // left pane's.
    EXPECT_EQ(dlg.chosen, set.members[0]);
}

TEST_F(CompareTest, EnterPressesNoButton) {
    CompareDialog dlg(set_of(2));
    dlg.show();
    // In a QDialog, Enter normally presses a default or auto-default button, which here could
    // close the window with a decision nobody made.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.chosen);
    EXPECT_FALSE(dlg.want_next);
}

// ---- Circumstance groups and the title badges ------------------------------------------------------

TEST_F(CompareTest, ACircumstanceGroupHidesTheKeepButtonsButSpaceStillChooses) {
    PhotoSet set = set_of(4);
    // Keeps the same members but gives the set a relation, "burst". That changes the title from
    // "Set" and "copies" to "Group" and "photos".
    set = PhotoSet::related(set.members, QStringLiteral("burst"));
    CompareDialog dlg(set, nullptr, {}, 3);
    EXPECT_EQ(dlg.set_label()->text(), QStringLiteral("Group #3 \u00B7 4 photos"));
    EXPECT_TRUE(dlg.keep_left_button()->isHidden());
    EXPECT_TRUE(dlg.keep_right_button()->isHidden());
    EXPECT_TRUE(dlg.keep_both_button()->isHidden());
    // Hiding the buttons does not switch off the key: with the right pane keyed, the left copy is
    // chosen.
    QTest::keyClick(&dlg, Qt::Key_Space);
    EXPECT_EQ(dlg.chosen, set.members[0]);
}

// Title numbers and the texts they give. A number that is not known is nullopt, which is different
// from 0.
struct TitleCase {
    const char* name;
    std::optional<int> set_no, unresolved, total;
    const char* set_text;
    const char* badge;
};
// A count of 0 unresolved is still worth a badge, while a total of 0 removes it. A missing set
// number empties the label alone and leaves the badge. The thousands separators come from the US
// English locale that the base fixture sets.
const TitleCase TITLE_CASES[] = {
    {"all_given", 7, 4, 12, "Set #7 \u00B7 2 copies", "4 of 12 unresolved"},
    {"none_unresolved", 7, 0, 12, "Set #7 \u00B7 2 copies", "0 of 12 unresolved"},
    {"no_set_number", std::nullopt, 4, 12, "", "4 of 12 unresolved"},
    {"no_total", 7, 4, 0, "Set #7 \u00B7 2 copies", ""},
    {"large_numbers", 1234, 1000, 5000, "Set #1,234 \u00B7 2 copies", "1,000 of 5,000 unresolved"},
};
class CompareTitles : public CompareTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(CompareTitles, SetLabelAndUnresolvedBadge) {
    const TitleCase& c = GetParam();
    CompareDialog dlg(set_of(2), nullptr, {}, c.set_no, c.unresolved, c.total);
    EXPECT_EQ(dlg.set_label()->text(), QString::fromUtf8(c.set_text));
    // An empty text must also hide its label, not just leave it blank.
    EXPECT_EQ(dlg.set_label()->isHidden(), QString::fromUtf8(c.set_text).isEmpty());
    EXPECT_EQ(dlg.unresolved_badge()->text(), QString::fromUtf8(c.badge));
    EXPECT_EQ(dlg.unresolved_badge()->isHidden(), QString::fromUtf8(c.badge).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Titles, CompareTitles, ::testing::ValuesIn(TITLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Zoom ------------------------------------------------------------------------------------------

TEST_F(CompareTest, AZoomStepThenACopyChangeReturnsBothPanesToTheCommonFit) {
    // The first two copies differ in size by a factor of two, so their own fits can differ and a
    // shared zoom has to be chosen.
    const PhotoSet set = PhotoSet::plain({image("a.png", {1800, 1200}), image("b.png", {900, 600}),
                                          image("c.png", {1800, 1200})});
    CompareDialog dlg(set);
    dlg.show();
    settle();
    // Both panes take the smaller of the two fits, so that neither picture overflows its pane.
    const double fit = std::min(dlg.left()->_fit_zoom(), dlg.right()->_fit_zoom());
    EXPECT_DOUBLE_EQ(dlg.left()->zoom()._zoom, fit);
    EXPECT_DOUBLE_EQ(dlg.right()->zoom()._zoom, fit);

    dlg.set_zoom_step(QStringLiteral("200%"));
    settle();   // the one-to-one pictures arrive
    EXPECT_EQ(dlg.zoom_step(), QStringLiteral("200%"));
    // One photo pixel per screen pixel on each side, though the copies differ.
    EXPECT_NEAR(dlg.left()->zoom()._zoom * dlg.left()->original_pixmap()->width(), 2 * 1800, 2);
    // The zoom is relative to the loaded pixmap, so zoom times pixmap width gives the width on
    // screen: 2 x 900 = 1800 here. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(dlg.right()->zoom()._zoom * dlg.right()->original_pixmap()->width(), 2 * 900, 2);
    // The picture takes its zoomed size; only the part in view is drawn.
    EXPECT_EQ(dlg.left()->picture_label()->size(), QSize(3600, 2400));
    // At 3600 pixels wide the picture exceeds the pane, so there must be something to scroll.
    EXPECT_GT(dlg.left()->scroll_area->horizontalScrollBar()->maximum(), 0);

    // A new copy may have another size, so the 200% step is dropped. The step, the slider and both
    // zooms must return to fit together.
    dlg.right()->picker->setCurrentIndex(2);
    settle();
    EXPECT_EQ(dlg.zoom_step(), QStringLiteral("fit"));
    EXPECT_EQ(dlg.zoom_slider()->key(), QStringLiteral("fit"));
    const double fit_after = std::min(dlg.left()->_fit_zoom(), dlg.right()->_fit_zoom());
    EXPECT_DOUBLE_EQ(dlg.left()->zoom()._zoom, fit_after);
    EXPECT_DOUBLE_EQ(dlg.right()->zoom()._zoom, fit_after);
}

TEST_F(CompareTest, AResizeRefitsOnlyWhileTheStepIsFit) {
    CompareDialog dlg(PhotoSet::plain({image("a.png", {1800, 1200}), image("b.png", {900, 600})}));
    dlg.show();
    settle();
    const double before = dlg.left()->zoom()._zoom;
    // A narrower window must give a smaller fit, and the two panes must still share the lesser
    // one.
    dlg.resize(dlg.width() - 300, dlg.height());
    settle();
    EXPECT_LT(dlg.left()->zoom()._zoom, before);
    EXPECT_DOUBLE_EQ(dlg.left()->zoom()._zoom, std::min(dlg.left()->_fit_zoom(), dlg.right()->_fit_zoom()));

    // From here on the zoom is a step the user picked, so widening the window must leave it
    // exactly as it was.
    dlg.set_zoom_step(QStringLiteral("50%"));
    settle();
    const double at_half = dlg.left()->zoom()._zoom;
    dlg.resize(dlg.width() + 200, dlg.height());
    settle();
    EXPECT_DOUBLE_EQ(dlg.left()->zoom()._zoom, at_half);
    EXPECT_EQ(dlg.zoom_step(), QStringLiteral("50%"));
}

TEST_F(CompareTest, TheViewersAnswerWhatTheUserChose) {
    const PhotoSet set = set_of(3);
    CompareRequest request;
    request.group = set;
    request.set_no = 2;
    // open_compare does not return until its modal dialog closes, so the click is queued
    // beforehand and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<CompareDialog*>(QApplication::activeModalWidget())) dlg->keep_right_button()->click();
    });
    const CompareOutcome kept = card_viewers().open_compare(nullptr, request);
    EXPECT_TRUE(kept.accepted);
    EXPECT_EQ(kept.chosen, set.members[1]);
    EXPECT_FALSE(kept.keep_both);
    EXPECT_FALSE(kept.want_next);

    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<CompareDialog*>(QApplication::activeModalWidget())) dlg->close_button()->click();
    });
    // Closing without a choice gives an outcome that is not accepted and has no chosen copy, which
    // a caller can tell from the kept one above.
    const CompareOutcome closed = card_viewers().open_compare(nullptr, request);
    EXPECT_FALSE(closed.accepted);
    EXPECT_FALSE(closed.chosen);
}

TEST_F(CompareTest, AnUnknownStepOrModeChangesNothing) {
    CompareDialog dlg(set_of(2));
    // Names that are not known must be ignored whole: step, mode and visible page stay at their
    // starting values.
    dlg.set_zoom_step(QStringLiteral("300%"));
    dlg.set_mode(QStringLiteral("blink"));
    EXPECT_EQ(dlg.zoom_step(), QStringLiteral("fit"));
    EXPECT_EQ(dlg.mode(), QStringLiteral("side"));
    EXPECT_EQ(dlg.stack()->currentIndex(), 0);
}

TEST_F(CompareTest, TheScrollMirrorMovesTheOtherPaneOnceAndNeverEchoes) {
    const PhotoSet set = PhotoSet::plain({image("a.png", {1800, 1200}), image("b.png", {900, 600})});
    CompareDialog dlg(set);
    dlg.show();
    settle();
    // Different ranges: the left picture shown twice as large as the right.
    dlg.left()->zoom().set_zoom(2.0, false);
    dlg.right()->zoom().set_zoom(1.0, false);
    QScrollBar* lh = dlg.left()->scroll_area->horizontalScrollBar();
    QScrollBar* rh = dlg.right()->scroll_area->horizontalScrollBar();
    QScrollBar* lv = dlg.left()->scroll_area->verticalScrollBar();
    QScrollBar* rv = dlg.right()->scroll_area->verticalScrollBar();
    ASSERT_GT(lh->maximum(), 0);
    ASSERT_GT(rh->maximum(), 0);
    // With equal ranges, a mirror that copied the raw value would pass as well; unequal ones show
    // that it scales.
    ASSERT_NE(lh->maximum(), rh->maximum());
    // Both bars start from 0 before the spies exist, so these moves are not counted.
    lh->setValue(0);
    rh->setValue(0);

    QSignalSpy left_moves(lh, &QScrollBar::valueChanged);
    QSignalSpy right_moves(rh, &QScrollBar::valueChanged);
    lh->setValue(lh->maximum() / 2);
    // An echo from the right bar would move the left one again if rounding shifted its value, and
    // show as a second signal.
    EXPECT_EQ(left_moves.count(), 1);
    EXPECT_EQ(right_moves.count(), 1);
    // The position is carried over as a share of the range. With maxima of 1000 and 400, for
    // example, a left value of 500 would put the right bar at 200.
    EXPECT_EQ(rh->value(), int(std::lround(double(lh->value()) / lh->maximum() * rh->maximum())));

    // The other way, and vertically.
    QSignalSpy left_v(lv, &QScrollBar::valueChanged);
    rv->setValue(rv->maximum());
    EXPECT_EQ(lv->value(), lv->maximum());
    EXPECT_EQ(left_v.count(), 1);
    // The vertical move must not touch the horizontal bars, so the earlier count stands.
    EXPECT_EQ(left_moves.count(), 1);
}

// ---- Pictures ---------------------------------------------------------------------------------------

TEST_F(CompareTest, ACopyThatCannotBeDecodedSaysSoAndFadeCannotLoad) {
    // A file that exists but holds plain text, so it is the decoding that fails and not the
    // opening.
    const PhotoPtr broken = plx_test::photo(tree.write(QStringLiteral("broken.jpg"), "not a picture"));
    const PhotoSet set = PhotoSet::plain({image("fine.png"), broken});
    CompareDialog dlg(set);
    settle();
    EXPECT_EQ(dlg.right()->picture_label()->text(), plx_i18n::tr("preview_unavailable"));
    EXPECT_FALSE(dlg.right()->original_pixmap());
    EXPECT_TRUE(dlg.left()->original_pixmap());
    dlg.set_mode(QStringLiteral("fade"));
    // A blend needs both pictures, so one that is missing replaces the whole view with a message.
    EXPECT_EQ(dlg.one_view()->label()->text(), plx_i18n::tr("cannot_load"));
    // A choice concerns records, not pixels, so it still works with one side undecodable.
    dlg.keep_left_button()->click();
    EXPECT_EQ(dlg.chosen, set.members[0]);
}

TEST_F(CompareTest, FadeBlendsTheLoadedPicturesAtTheSlidersValue) {
    CompareDialog dlg(set_of(2));
    settle();
    dlg.set_mode(QStringLiteral("fade"));
    EXPECT_FALSE(dlg.fade_slider()->isHidden());
    // Page 0 of the stack holds the two panes, page 1 the single view shared by fade and diff.
    EXPECT_EQ(dlg.stack()->currentIndex(), 1);
    EXPECT_EQ(dlg.note()->text(), QStringLiteral("50%"));
    dlg.fade_slider()->setValue(80);
    EXPECT_EQ(dlg.note()->text(), QStringLiteral("80%"));
    EXPECT_FALSE(dlg.one_view()->label()->pixmap().isNull());
    dlg.set_mode(QStringLiteral("side"));
    // The note belongs to the fade, so going back to side by side must clear it as well as hide
    // the slider.
    EXPECT_TRUE(dlg.note()->text().isEmpty());
    EXPECT_TRUE(dlg.fade_slider()->isHidden());
    EXPECT_TRUE(dlg.mode_tabs()[0]->isChecked());
    EXPECT_FALSE(dlg.mode_tabs()[1]->isChecked());
}

TEST_F(CompareTest, PixelDiffShowsTheDifferenceAndItsMean) {
    // Same size and sharpness but different hues, so the pictures differ in colour and the mean is
    // not trivial.
    const PhotoSet set = PhotoSet::plain({image("a.png", {300, 200}, 10.0, 200), image("b.png", {300, 200}, 10.0, 20)});
    CompareDialog dlg(set);
    settle();
    dlg.set_mode(QStringLiteral("diff"));
    // The difference reaches the view through the event loop, so it needs a further settle() after
    // the mode change.
    settle();
    // The number itself depends on the drawn pixels, so only the wording before it is fixed.
    EXPECT_TRUE(dlg.note()->text().startsWith(QStringLiteral("Mean pixel difference: ")));
    EXPECT_FALSE(dlg.one_view()->picture().isNull());
}

TEST_F(CompareTest, APixelDiffThatFailsShowsCannotLoad) {
    const PhotoPtr broken = plx_test::photo(tree.write(QStringLiteral("broken.jpg"), "not a picture"));
    CompareDialog dlg(PhotoSet::plain({image("fine.png"), broken}));
    settle();
    dlg.set_mode(QStringLiteral("diff"));
    settle();
    EXPECT_EQ(dlg.one_view()->label()->text(), plx_i18n::tr("cannot_load"));
    // Without a result there is no mean, so the note must stay empty beside the message.
    EXPECT_TRUE(dlg.note()->text().isEmpty());
}

TEST_F(CompareTest, PicturesAreDecodedOffTheGuiThread) {
    // Replaces the inline runner of SetUp with real threads, so jobs finish at any time and in any
    // order.
    ComparePane::background = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    // Worker threads raise these counters while the test thread reads them, hence atomics.
    std::atomic<int> on_gui{0}, decoded{0};
    QThread* gui = QThread::currentThread();
    ComparePane::decoder = [&, gui](const QString& path, int edge, bool use_cache) {
        if (QThread::currentThread() == gui) ++on_gui;
        ++decoded;
        // Passes on to the real decoder, so the pictures still arrive and the loop below can end.
        return decode_thumbnail_qimage(path, edge, use_cache);
    };
    CompareDialog dlg(set_of(3));
    // Waits for both panes and the last frame, at least 2 seconds (400 x 5 ms) before giving up.
    // Events must be processed here, since the answers are delivered on this thread.
    for (int i = 0; i < 400 && (dlg.left()->loading() || dlg.right()->loading() || dlg.strip_frames()[2]->icon().isNull());
         ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(dlg.left()->loading());
    EXPECT_TRUE(dlg.left()->original_pixmap());
    EXPECT_EQ(decoded.load(), 5);   // two panes and three strip frames
    EXPECT_EQ(on_gui.load(), 0);
    EXPECT_FALSE(dlg.strip_frames()[2]->icon().isNull());
}

TEST_F(CompareTest, NamesAndPathsStayPlainText) {
    // A file name that is valid markup and holds an ampersand. Three copies are used so that the
    // strip frames and their tooltips exist.
    const PhotoSet set = PhotoSet::plain({image("<b>bold</b> & co.png"), image("x.png"), image("y.png")});
    CompareDialog dlg(set);
    EXPECT_EQ(dlg.left()->path_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.left()->path_label()->text(), set.members[0]->path);
    // Qt draws a tooltip as rich text when it looks like markup. It may therefore be rich only if
    // the name's tags no longer appear in it literally.
    EXPECT_FALSE(Qt::mightBeRichText(dlg.left()->path_label()->toolTip()) &&
                 dlg.left()->path_label()->toolTip().contains(QStringLiteral("<b>")));
    EXPECT_FALSE(dlg.strip_frames()[0]->toolTip().contains(QStringLiteral("<b>")));
    for (const auto& [key, chip] : dlg.left()->chips()) EXPECT_EQ(chip->textFormat(), Qt::PlainText);
}

// ---- The difference table ----------------------------------------------------------------------------

TEST_F(CompareTest, ByteIdenticalCopiesWithDigestsMatchAsIdenticalBytes) {
    const PhotoSet set = set_of(2);
    // Digests are looked up by path; equal texts under two different paths are what makes the
    // copies byte-identical.
    const std::map<QString, QString> md5 = {{set.members[0]->path, QStringLiteral("abc")},
                                            {set.members[1]->path, QStringLiteral("abc")}};
    CompareDialog dlg(set, nullptr, [md5](const QString& p) -> std::optional<QString> {
        const auto it = md5.find(p);
        // A path without a digest answers nullopt, not an empty text that could equal another
        // empty one.
        return it == md5.end() ? std::nullopt : std::optional<QString>(it->second);
    });
    EXPECT_EQ(dlg.match_badge()->text(), QStringLiteral("identical bytes"));
    // The same folder and facts: nothing differs.
    EXPECT_EQ(dlg.count_label()->text(), QStringLiteral("0 of 11 rows differ \u2014 the rest are identical"));
    EXPECT_EQ(dlg.verdict_badge()->text(), QStringLiteral("NEITHER LEADS"));
    // Both facts were present on the two sides, so 2 could score, but they tie and none did.
    EXPECT_EQ(dlg.scored_label()->text(), QStringLiteral("0 of 2 scored facts"));
}

TEST_F(CompareTest, ScoredFactsSplitBetweenTheSidesLeadToNeither) {
    // Each side wins one fact: the left has more pixels, 240,000 against 60,000, and the right is
    // sharper, 90 against 50.
    const PhotoSet set = PhotoSet::plain({image("big.png", {600, 400}, 50.0), image("sharp.png", {300, 200}, 90.0)});
    CompareDialog dlg(set);
    EXPECT_EQ(dlg.verdict_badge()->text(), QStringLiteral("NEITHER LEADS"));
    EXPECT_EQ(dlg.scored_label()->text(), QStringLiteral("1 of 2 scored facts"));
    EXPECT_EQ(winners(dlg.left()), QStringList{QStringLiteral("mp")});
    EXPECT_EQ(winners(dlg.right()), QStringList{QStringLiteral("sharp")});
    const QString accent = _pal(plx_theme::Token::accent2);
    // Row 0 holds the dimensions and row 4 the sharpness. The winning cell takes the accent
    // colour, and the losing cell keeps no style of its own.
    EXPECT_TRUE(dlg.diff_cells(0).first->styleSheet().contains(accent));
    EXPECT_TRUE(dlg.diff_cells(0).second->styleSheet().isEmpty());
    EXPECT_TRUE(dlg.diff_cells(4).second->styleSheet().contains(accent));
    EXPECT_EQ(dlg.count_label()->text(), QStringLiteral("2 of 11 rows differ \u2014 the rest are identical"));
    // Equal texts are dimmed.
    EXPECT_TRUE(dlg.diff_cells(2).first->styleSheet().contains(_pal(plx_theme::Token::text_dim)));
}

TEST_F(CompareTest, AMissingSharpnessIsADashAndScoresNothing) {
    const PhotoSet set = PhotoSet::plain({image("a.png", {600, 400}, std::nullopt), image("b.png", {300, 200}, 90.0)});
    CompareDialog dlg(set);
    EXPECT_EQ(dlg.diff_cells(4).first->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(dlg.diff_cells(4).second->text(), QStringLiteral("90"));
    EXPECT_EQ(dlg.verdict_badge()->text(), QStringLiteral("LEFT LEADS"));
    // A fact known on one side only leaves the total, so this reads 1 of 1 and not 1 of 2, and the
    // 90 on the right earns no mark.
    EXPECT_EQ(dlg.scored_label()->text(), QStringLiteral("1 of 1 scored facts"));
    EXPECT_EQ(winners(dlg.left()), QStringList{QStringLiteral("mp")});
    EXPECT_TRUE(winners(dlg.right()).isEmpty());
}

TEST_F(CompareTest, BothScoredFactsMissingOnOneSideLeaveNoVerdict) {
    PhotoPtr bare = image("bare.png", {300, 200}, std::nullopt);
    // Zero dimensions count as unknown. The record is changed before the set and the dialog are
    // made, so they see it from the start.
    bare->width = 0;
    bare->height = 0;
    const PhotoSet set = PhotoSet::plain({bare, image("b.png", {300, 200}, 90.0)});
    CompareDialog dlg(set);
    // With nothing to score the verdict is empty, which is different from a tie, where it reads
    // "NEITHER LEADS".
    EXPECT_TRUE(dlg.verdict_badge()->text().isEmpty());
    EXPECT_TRUE(dlg.scored_label()->text().isEmpty());
    EXPECT_FALSE(dlg.count_label()->text().isEmpty());
    // The hashes are equal, yet two separate copies read 99%; the match cases below expect 100%
    // when both panes hold the same copy.
    EXPECT_EQ(dlg.match_badge()->text(), QStringLiteral("matched at 99%"));
}

TEST_F(CompareTest, SwappedDimensionsDifferButTie) {
    // 400 x 300 and 300 x 400 are both 120,000 pixels, so the texts differ while the score ties.
    const PhotoSet set = PhotoSet::plain({image("land.png", {400, 300}, 10.0), image("port.png", {300, 400}, 10.2)});
    CompareDialog dlg(set);
    EXPECT_NE(dlg.diff_cells(0).first->text(), dlg.diff_cells(0).second->text());
    EXPECT_TRUE(dlg.diff_cells(0).first->styleSheet().isEmpty());
    EXPECT_TRUE(dlg.diff_cells(0).second->styleSheet().isEmpty());
    // 10 and 10.2 read the same and tie too.
    EXPECT_EQ(dlg.diff_cells(4).first->text(), dlg.diff_cells(4).second->text());
    EXPECT_EQ(dlg.verdict_badge()->text(), QStringLiteral("NEITHER LEADS"));
    EXPECT_EQ(dlg.scored_label()->text(), QStringLiteral("0 of 2 scored facts"));
}

// Which evidence of a match is available and the wording it should give; an empty wording means a
// hidden badge.
struct MatchCase {
    const char* name;
    bool hashes;
    bool digest;
    const char* wording;
};
// A digest takes precedence over the hashes and is enough without them. Hashes alone give a
// percentage, and with neither there is no claim at all.
const MatchCase MATCH_CASES[] = {
    {"hashes_no_digest", true, false, "matched at 100%"},
    {"hashes_and_digest", true, true, "identical bytes"},
    {"digest_only", false, true, "identical bytes"},
    {"neither", false, false, ""},
};
class CompareMatch : public CompareTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(CompareMatch, BothPanesOnOneCopy) {
    const MatchCase& c = GetParam();
    PhotoPtr one = image("one.png");
    if (!c.hashes) one->phash_ints = plx_models::HashList::empty_list();
    const QString path = one->path;
    // Stays an empty function when the case has no digest, so the dialog also has to cope with
    // having no lookup.
    Md5Lookup md5;
    if (c.digest) md5 = [path](const QString& p) -> std::optional<QString> {
            return p == path ? std::optional<QString>(QStringLiteral("d41d8")) : std::nullopt;
        };
    CompareDialog dlg(PhotoSet::plain({one}), nullptr, md5);
    EXPECT_EQ(dlg.match_badge()->text(), QString::fromUtf8(c.wording));
    EXPECT_EQ(dlg.match_badge()->isHidden(), QString::fromUtf8(c.wording).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Wordings, CompareMatch, ::testing::ValuesIn(MATCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompareTest, ACopyChangeClearsTheMarksAndHighlightsOfThePreviousPair) {
    // The third copy has the facts of the first, so changing the right pane from small to twin
    // turns two wins into ties.
    const PhotoSet set = PhotoSet::plain({image("big.png", {600, 400}, 90.0), image("small.png", {300, 200}, 50.0),
                                          image("twin.png", {600, 400}, 90.0)});
    CompareDialog dlg(set);
    ASSERT_EQ(winners(dlg.left()), (QStringList{QStringLiteral("mp"), QStringLiteral("sharp")}));
    dlg.right()->picker->setCurrentIndex(2);
    // Checked without settle(): the marks must be gone as soon as the picker changes, not when the
    // picture arrives.
    EXPECT_TRUE(winners(dlg.left()).isEmpty());
    EXPECT_TRUE(winners(dlg.right()).isEmpty());
    EXPECT_FALSE(dlg.diff_cells(0).first->styleSheet().contains(_pal(plx_theme::Token::accent2)));
    EXPECT_EQ(dlg.verdict_badge()->text(), QStringLiteral("NEITHER LEADS"));
}

TEST_F(CompareTest, TheTableStartsFoldedAndAFoldNeverShrinksTheDialog) {
    CompareDialog dlg(set_of(2));
    // A low window, so that opening the table puts pressure on the height.
    dlg.resize(1000, 500);
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.table_open());
    // isVisible() is meaningful here because the dialog is shown; a cell inside a folded table
    // reports false.
    EXPECT_FALSE(dlg.diff_cells(0).first->isVisible());
    EXPECT_EQ(dlg.fold_button()->text(), QStringLiteral("\u25B8"));
    const int closed_h = dlg.height();
    dlg.fold_button()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.table_open());
    EXPECT_TRUE(dlg.diff_cells(0).first->isVisible());
    EXPECT_EQ(dlg.fold_button()->text(), QStringLiteral("\u25BE"));
    // While the table is open the panes keep a minimum height, so that the rows cannot squeeze the
    // pictures away.
    EXPECT_GE(dlg.stack()->minimumHeight(), CompareDialog::PANE_MIN_OPEN);
    const int open_h = dlg.height();
    EXPECT_GE(open_h, closed_h);
    dlg.fold_button()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.diff_cells(0).first->isVisible());
    // Folding gives the space to the panes and leaves the window height alone, so repeated folding
    // does not make the window jump.
    EXPECT_EQ(dlg.height(), open_h);
    // The minimum is lifted again, or the user could not make the folded window small.
    EXPECT_EQ(dlg.stack()->minimumHeight(), 0);
}

}  // namespace
