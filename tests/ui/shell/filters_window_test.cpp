// The result filters, virtual slots and thumbnail queue in the real window:
// typing a search narrows the cards and shows its chip, a filter that
// leaves nothing shows the no-match message, Clear all brings every set
// back; thumbnails are queued on the window's pool and all come back; and
// the chip row with the message, and a spacer among cards, as pictures.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/filters.h"
#include "ui/review/render.h"
#include "ui/review/thumb_queue.h"
#include "ui/review/virtualize.h"
#include "ui/scan/scan_controller.h"
#include "ui/theme/colours.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// n sets of two records each, handed to the window's worker as its records.
plx_models::ScanResult result_of(plx_ui::MainWindow& w, int n) {
    plx_models::ScanResult sets;
    // The worker is only a carrier for the records here: it is given no folders and this helper
    // does not start it. The window is its QObject parent and so deletes it.
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int i = 1; i <= n; ++i) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            // Both files of a set share a size, and each set has its own: set 1 gets 2048 bytes
            // per file, set 30 gets 61440. The set number in the path is what the search test
            // matches on.
            m.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/set%1/%2").arg(i).arg(QLatin1String(name)),
                                                .size = 2048 * i, .width = 400, .height = 300, .mtime = 1.0}));
            worker->scan_infos.push_back(m.back());
        }
        // The move empties m, so the records have to reach scan_infos in the loop above, before
        // this line.
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    w.scan.worker = worker;
    // Two files were walked for each set, so 30 sets count as 60 files.
    w.scan_control().live._scan_walked = 2 * n;
    return sets;
}

// Runs the event loop until done() holds or ms has passed. A timeout is not reported: the function
// just returns, so callers check the state again with an EXPECT or ASSERT afterwards.
void wait_until(const std::function<bool()>& done, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // One more pass after the condition holds, so that events posted by the step that made it true
    // are handled before the caller looks.
    QCoreApplication::processEvents();
}

void finish_page(plx_ui::RenderController& r) {
    wait_until([&] { return !r._page_building(); });
}

// Visibility is asked relative to the chip row, so the answer does not depend on whether the row
// or the window is on show. Hidden chips that are still children of the row are left out.
QStringList chip_texts(plx_ui::MainWindow& w) {
    QStringList out;
    for (QPushButton* b : w.top.filter_chips->findChildren<QPushButton*>(QStringLiteral("FilterChip")))
        if (b->isVisibleTo(w.top.filter_chips)) out << b->text();
    return out;
}

// Gives the first link in the chip row that is not explicitly hidden, or null when there is none.
// The tests read null as "Clear all is not offered".
QPushButton* clear_all_link(plx_ui::MainWindow& w) {
    for (QPushButton* b : w.top.filter_chips->findChildren<QPushButton*>(QStringLiteral("LinkBtn")))
        if (!b->isHidden()) return b;
    return nullptr;
}

}  // namespace

TEST_F(ShellTest, ASearchAndAFilterNarrowTheCardsAndClearAllBringsThemBack) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    w->_apply_scan_result(result_of(*w, 30));
    // Only 12 of the 30 sets have live cards once the first page is built. The later checks
    // therefore count _sorted_all, which holds the sets left by the filters, whether or not they
    // have cards.
    wait_until([&] { return !r._page_building() && r.live_cards().size() == 12u; });
    ASSERT_EQ(r.live_cards().size(), 12u);

    // The paths spell "set" in lower case, so a match on "SET2" also shows that the search ignores
    // case.
    w->top.search_box->setText(QStringLiteral("SET2"));
    EXPECT_TRUE(w->top._search_timer->isActive()) << "typing is debounced";
    // The search is applied only when this timer has run out, so the wait for the rebuilt page
    // comes second. The chip is part of that second condition because the old page also counts as
    // "not building".
    wait_until([&] { return !w->top._search_timer->isActive(); });
    wait_until([&] { return !r._page_building() && chip_texts(*w).size() == 1; });
    EXPECT_EQ(r._sorted_all->size(), 11u) << "set2 and set20 to set29";
    // The chip repeats the text as it was typed, capitals included, inside curly quotes.
    EXPECT_EQ(chip_texts(*w), QStringList{QStringLiteral("“SET2”")});
    EXPECT_TRUE(w->top.filter_chips->isVisible());
    // A single filter offers no Clear all link; it appears below, once the type filter gives a
    // second chip.
    EXPECT_EQ(clear_all_link(*w), nullptr);

    w->top.type_combo->setCurrentIndex(2);   // videos only: nothing is left
    wait_until([&] { return !r._page_building() && chip_texts(*w).size() == 2; });
    EXPECT_TRUE(r._sorted_all->empty());
    EXPECT_EQ(chip_texts(*w).size(), 2);
    QLabel* message = w->filters().no_match_label();
    // The pointer is used again after Clear all to see that the message is gone, so the label has
    // to be hidden by then and not deleted.
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("No sets match your filters"));   // under a drawn magnifier

    QPushButton* all = clear_all_link(*w);
    ASSERT_TRUE(all);
    all->click();
    // Clear all must undo the filters and also the controls behind them: the combo goes back to
    // index 0 and the search box is emptied, as checked below.
    wait_until([&] { return !r._page_building() && r._sorted_all->size() == 30u && chip_texts(*w).isEmpty(); });
    EXPECT_EQ(r._sorted_all->size(), 30u);
    EXPECT_EQ(w->top.type_combo->currentIndex(), 0);
    EXPECT_TRUE(w->top.search_box->text().isEmpty());
    EXPECT_FALSE(message->isVisible());
    EXPECT_FALSE(w->top.filter_chips->isVisible());
    w->close();
}

TEST_F(ShellTest, ThumbnailsAreQueuedOnTheWindowsPoolAndAllComeBack) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    w->_apply_scan_result(result_of(*w, 12));
    wait_until([&] { return !r._page_building() && r.live_cards().size() == 12u; });
    wait_until([&] { return w->thumbs().sent() > 0; });
    EXPECT_GT(w->thumbs().sent(), 0) << "the lazy pass asked for the cards in view";
    // This wait only means something after the one for sent() > 0: before the first request
    // nothing is in flight either, and the condition would hold at once.
    wait_until([&] { return w->thumbs().inflight().isEmpty(); });
    EXPECT_EQ(w->thumb_queue_state(), (std::pair<int, int>{0, 0}));
    // Equal counts show that each request sent was also finished, and none was dropped on the way.
    EXPECT_EQ(w->thumbs().done(), w->thumbs().sent());

    r._render_all();   // a full render cancels: the counts start over
    // Read before any further events are processed, because finish_page below lets the new page
    // ask for thumbnails again.
    EXPECT_EQ(w->thumbs().sent(), 0);
    EXPECT_EQ(w->thumb_queue_state(), (std::pair<int, int>{0, 0}));
    finish_page(r);
    EXPECT_TRUE(w->_quiesce_thumbnails());
    w->close();
}

TEST_F(ShellTest, TheChipRowWithItsMessageAndASpacerAmongCardsInEachTheme) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        // The settings are written before window() is called, so that they are in place when the
        // window is built.
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_ui::RenderController& r = w->render_controller();
        const plx_models::ScanResult sets = result_of(*w, 30);
        const QImage none = plx_test::render_screen(*w, QStringLiteral("results_no_match"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
                                                        w->_apply_scan_result(sets);
                                                        wait_until([&] {
                                                            return !r._page_building() && r.live_cards().size() == 12u;
                                                        });
                                                        // No path under /lib contains this text, so the
                                                        // no-match message appears. The ampersand is there
                                                        // for the chip: a button takes a single & as a
                                                        // shortcut mark, so the chip's text must hold && to
                                                        // show one.
                                                        w->top.search_box->setText(QStringLiteral("Tom & Jerry"));
                                                        // The combo's change applies the search too.
                                                        w->top._search_timer->stop();
                                                        // The sets have two files each, so "3 or more" would
                                                        // leave nothing even without the search. It gives
                                                        // the second chip, which brings up the Clear all
                                                        // link.
                                                        w->top.copies_combo->setCurrentIndex(1);
                                                        wait_until([&] {
                                                            return !r._page_building() && chip_texts(*w).size() == 2;
                                                        });
                                                    });
        ASSERT_FALSE(none.isNull());
        EXPECT_EQ(chip_texts(*w), (QStringList{QStringLiteral("“Tom && Jerry”"), QStringLiteral("3 or more")}));
        EXPECT_TRUE(clear_all_link(*w));
        ASSERT_TRUE(w->filters().no_match_label());
        EXPECT_TRUE(w->filters().no_match_label()->isVisible());

        const QImage spacer = plx_test::render_screen(*w, QStringLiteral("results_spacer"), theme,
                                                      plx_test::SNAPSHOT_SIZE, [&] {
                                                          w->filters()._clear_all_filters();
                                                          finish_page(r);
                                                          for (plx_ui::SetCardView* c : r.live_cards())
                                                              if (c->_slot_idx() == 2) w->virtualizer()._destroy_card(c);
                                                          QCoreApplication::processEvents();
                                                      });
        ASSERT_FALSE(spacer.isNull());
        // The callback destroyed the card of slot 2, and a spacer should now hold its place. The
        // count is asserted first because at(2) throws when the slot is not there.
        ASSERT_EQ(r._virt_slots.count(2), 1u);
        EXPECT_TRUE(r._virt_slots.at(2).spacer->isVisible());
        // A spacer takes its style sheet look by its first paint, not when shown.
        const auto* painted = qobject_cast<const plx_ui::VirtSpacer*>(r._virt_slots.at(2).spacer.data());
        ASSERT_TRUE(painted);
        EXPECT_TRUE(painted->styled());
        EXPECT_EQ(painted->palette().color(QPalette::WindowText), QColor(plx_ui::_pal(plx_theme::Token::text_dim)));
        EXPECT_EQ(painted->font().pixelSize(), 10);
        // No events run between show() and the check, so this spacer has not been painted and must
        // still be unstyled. It lives on the stack and is destroyed before the window, so its
        // parent never tries to delete it.
        plx_ui::VirtSpacer unseen(99, 60, painted->parentWidget());
        unseen.show();
        EXPECT_FALSE(unseen.styled());
        EXPECT_EQ(warnings.caught(), QStringList());
        w->close();
        clean();
    }
}
