// The file card: both forms, its verdict, protection and mark, the facts by
// thumbnail size, the capture time, the keys, opening and the hover card.

#include "cards_support.h"
#include "support/temp_tree.h"
#include "ui/kit/labels.h"
#include "ui/results/keeper.h"
#include "ui/services/desktop_open.h"
#include "ui/services/ui_state.h"

#include <QCheckBox>
#include <QDateTime>
#include <QTimeZone>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace plx_ui;
using plx_test::CardsTest;
using plx_test::FakeCardsWindow;
using plx_test::FakeSet;
using plx_test::photo;

namespace {

// Checks ThumbnailCard in its tile and row forms by reading its labels, visibility, properties and
// callbacks. Simple cases build a lone card that is never put on screen; those about neighbours,
// opening and hovering add cards to a FakeSet in a FakeCardsWindow, which records what the cards
// ask of it. Key events are sent straight to a widget, so the card under test needs no focus to
// receive them. The thumbnail step is shared state, set with use_step() before a card is built,
// and now_ms is the clock that the hover test moves by hand.
void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &e);
}

// Takes the place of the desktop's opener: it notes the local path of a URL and reports success,
// so nothing is launched. The paths stay in call order, which lets a test compare the whole list.
class RecordingOpener final : public DesktopOpener {
public:
    bool open_url(const QUrl& url) override {
        urls << url.toLocalFile();
        return true;
    }
    QStringList urls;
};

// What a card shows, as words a test can compare.
bool shown(const QWidget* w) { return w && !w->isHidden(); }

}  // namespace

// The shortened form is 20 characters again, 9 + 1 + 10, and cutting in the middle keeps both the
// counter and the extension readable.
TEST_F(CardsTest, TileNamesAreCutInTheMiddleFromTwentyOneCharacters) {
    struct Case { const char* name; const char* shown; };
    const Case cases[] = {
        {"abcdefghijklmn_0.jpg", "abcdefghijklmn_0.jpg"},      // 20: whole
        {"abcdefghijklmn_01.jpg", "abcdefghi\u2026lmn_01.jpg"},  // 21: 9, "…", the last 10
    };
    for (const Case& c : cases) {
        const QString path = QStringLiteral("/pics/") + QString::fromUtf8(c.name);
        ThumbnailCard card(photo(path), {});
        EXPECT_EQ(card.name_label->text(), QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(card.name_label->toolTip(), path) << "the tooltip holds the whole path";
    }
}

// File names may look like markup. The labels are set to plain text, but a Qt tooltip has no such
// setting and guesses the format from its content, so there the path has to be escaped instead.
TEST_F(CardsTest, NamesAndPathsStayPlainText) {
    const QString path = QStringLiteral("/pics/<b>bold & co/<i>x.jpg");
    ThumbnailCard tile(photo(path), {});
    EXPECT_EQ(tile.name_label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(tile.name_label->toolTip().contains(QStringLiteral("&lt;b&gt;")));   // _as_plain escapes it
    ASSERT_NE(tile.folder_label, nullptr);
    EXPECT_EQ(tile.folder_label->text(), QStringLiteral("/pics/<b>bold & co"));
    EXPECT_EQ(tile.folder_label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(tile.checkbox->accessibleName().endsWith(QStringLiteral("<i>x.jpg")));
}

// The two forms differ when similarity is missing: a tile has no badge at all, so the pointer is
// null, while a row still has its match cell. The cell's object name is what a style sheet selects
// by, so it is set only along with a value.
TEST_F(CardsTest, WithoutSimilarityThereIsNoBadgeAndTheMatchCellIsEmptyAndUnstyled) {
    ThumbnailCard tile(photo("/p/a.jpg"), {});
    EXPECT_EQ(tile.sim_badge, nullptr);
    ThumbnailCard row(photo("/p/a.jpg"), {}, {.list_mode = true});
    ASSERT_NE(row.match_label, nullptr);
    EXPECT_TRUE(row.match_label->text().isEmpty());
    EXPECT_TRUE(row.match_label->objectName().isEmpty());

    ThumbnailCard with_sim(photo("/p/a.jpg"), {}, {.sim = 93, .list_mode = true});
    EXPECT_EQ(with_sim.match_label->text(), QStringLiteral("93%"));
    EXPECT_EQ(with_sim.match_label->objectName(), QStringLiteral("SimBadge"));
}

TEST_F(CardsTest, FactsFollowTheThumbnailSize) {
    struct Case { int step; bool name, size_in_meta, folder, oldest, quality; };
    const Case cases[] = {
        {0, false, false, false, false, false},
        {1, true, true, true, true, false},
        {2, true, true, true, true, true},
        {3, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        use_step(c.step);
        plx_models::PhotoFields f;
        f.width = 4000;
        f.height = 3000;
        f.sharpness = 800.0;
        f.dpi = std::pair{300, 300};
        ThumbnailCard card(photo("/pics/trip/IMG_1.jpg", f), {});
        // Both facts are switched on at every step, so a chip that stays hidden is hidden by the
        // thumbnail size alone.
        card.set_oldest(true);
        card.set_quality(QStringLiteral("sharpest"));
        SCOPED_TRACE(c.step);
        EXPECT_EQ(shown(card.name_label), c.name);
        EXPECT_EQ(card.meta_label->text().contains(QStringLiteral("MB")), c.size_in_meta);
        // Tested for null, not for visibility: at step 0 the folder label is not created, so code
        // that uses it must check the pointer.
        EXPECT_EQ(card.folder_label != nullptr, c.folder);
        EXPECT_EQ(shown(card.oldest_chip), c.oldest);
        EXPECT_EQ(shown(card.quality_tag), c.quality);
        EXPECT_EQ(card.meta_label->text().contains(QStringLiteral("MP")), c.step >= 2);
        // The overlay's bits do not depend on the fact set.
        const auto bits = card.tile_fact_keys();
        EXPECT_NE(std::find(bits.begin(), bits.end(), u"age"), bits.end());
        EXPECT_EQ(card.width(), plx_ui::THUMB_SIZES[std::size_t(c.step)].width + 20);
    }
}

// Both setters have to respect the keeper state. For dup then best, set_best() must take down a
// badge that already shows; for best then dup, set_duplicate_badge() must decline to show one.
// Once the card is no longer best, a new duplicate call works again.
TEST_F(CardsTest, TheKeeperNeverShowsDuplicateInAnyCallOrder) {
    enum Op { Best, NotBest, Dup, NotDup };
    struct Case { const char* name; std::vector<Op> ops; bool keep, dup; };
    const Case cases[] = {
        {"best then dup", {Best, Dup}, true, false},
        {"dup then best", {Dup, Best}, true, false},
        {"best, dup, dup", {Best, Dup, Dup}, true, false},
        {"dup alone", {Dup}, false, true},
        {"best then unbest then dup", {Best, NotBest, Dup}, false, true},
        {"dup then undup", {Dup, NotDup}, false, false},
    };
    for (const bool list : {false, true}) {
        for (const Case& c : cases) {
            ThumbnailCard card(photo("/p/a.jpg"), {}, {.list_mode = list});
            for (Op op : c.ops) {
                if (op == Best || op == NotBest) card.set_best(op == Best);
                else card.set_duplicate_badge(op == Dup);
            }
            SCOPED_TRACE(std::string(c.name) + (list ? " (row)" : " (tile)"));
            // A row shows its state in the chips and a tile in the badges, so the pair to look at
            // depends on the form.
            QLabel* keep = list ? card.keep_chip : card.keep_badge;
            QLabel* dup = list ? card.dup_chip : card.dup_badge;
            EXPECT_EQ(shown(keep), c.keep);
            EXPECT_EQ(shown(dup), c.dup);
            // The property follows the keeper state, not the latest call: a duplicate badge alone
            // leaves it at false.
            EXPECT_EQ(card.property("best").toString(), c.keep ? QStringLiteral("true") : QStringLiteral("false"));
        }
    }
}

// set_best() drops the reason even when the card was best already, so set_keep_reason() has to be
// called after it. The text goes to both keep labels, whichever of them the form displays.
TEST_F(CardsTest, KeepReasonIsTheKeepBadgesTooltipAndSetBestClearsIt) {
    ThumbnailCard card(photo("/p/a.jpg"), {}, {.list_mode = true});
    card.set_best(true);
    card.set_keep_reason(QStringLiteral("Sharpest"));
    EXPECT_EQ(card.keep_chip->toolTip(), QStringLiteral("Kept because: Sharpest"));
    EXPECT_EQ(card.keep_badge->toolTip(), QStringLiteral("Kept because: Sharpest"));
    card.set_best(true);
    EXPECT_TRUE(card.keep_chip->toolTip().isEmpty());
}

TEST_F(CardsTest, AProtectedCardCannotBeMarked) {
    int toggles = 0;
    ThumbnailCard card(photo("/p/a.jpg"), {.on_toggle = [&] { ++toggles; }});
    card.set_selected(true);
    ASSERT_EQ(toggles, 1);
    ASSERT_EQ(card.property("selected").toString(), QStringLiteral("true"));

    card.set_protected(true);   // unmarks it, and the Mark box handler reports that
    EXPECT_EQ(toggles, 2);
    EXPECT_FALSE(card.checkbox->isChecked());
    EXPECT_FALSE(card.checkbox->isEnabled());
    EXPECT_FALSE(card.can_mark());
    EXPECT_EQ(card.property("selected").toString(), QStringLiteral("false"));
    EXPECT_EQ(card.property("protected").toString(), QStringLiteral("true"));
    EXPECT_TRUE(shown(card.lock_chip));

    // Neither the setter nor the Space key gets past protection, and the callback stays silent
    // too: the count remains at the 2 reached by marking and then protecting.
    card.set_selected(true);
    press(&card, Qt::Key_Space);
    EXPECT_FALSE(card.checkbox->isChecked());
    EXPECT_EQ(toggles, 2);
    {
        // With its signals blocked, the box changes without the card's handler running.
        // is_selected() must still answer false, so it cannot simply repeat the state of the box.
        const QSignalBlocker quiet(card.checkbox);
        card.checkbox->setChecked(true);   // ticked behind its back
    }
    EXPECT_FALSE(card.is_selected());

    ThumbnailCard row(photo("/p/b.jpg"), {}, {.list_mode = true});
    row.set_protected(true);
    EXPECT_TRUE(shown(row.lock_badge));
}

// A member's path is the archive's path, then ">", then the path inside. Such a card can't be
// marked in either form, and it names the archive in its meta line in place of a folder label and
// an age.
TEST_F(CardsTest, AnArchiveMemberIsReadOnly) {
    plx_test::TempTree tree;
    const QString zip = tree.write("album.zip", QByteArray("PK"));
    const QString key = zip + QStringLiteral(">trip/IMG_7.jpg");
    // Counts across both forms and is checked after the loop, so a single toggle from either one
    // fails the test.
    int toggles = 0;
    for (const bool list : {false, true}) {
        ThumbnailCard card(photo(key), {.on_toggle = [&] { ++toggles; }}, {.list_mode = list});
        SCOPED_TRACE(list ? "row" : "tile");
        EXPECT_FALSE(card.checkbox->isEnabled());
        EXPECT_FALSE(card.can_mark());
        card.set_selected(true);
        EXPECT_FALSE(card.checkbox->isChecked());
        EXPECT_EQ(card.folder_label, nullptr);
        EXPECT_EQ(card.age_label, nullptr);
        EXPECT_TRUE(card.meta_label->text().contains(QStringLiteral("in album.zip")));
        const QString meta = card.meta_label->text();
        // A capture time is ignored here: the meta line has to stay exactly as it was, with the
        // archive's name in it.
        card.set_capture_time(1'600'000'000.0);
        EXPECT_EQ(card.meta_label->text(), meta);
        const auto bits = card.tile_fact_keys();
        EXPECT_EQ(std::find(bits.begin(), bits.end(), u"age"), bits.end());
    }
    EXPECT_EQ(toggles, 0);
}

TEST_F(CardsTest, ACaptureTimeLeadsTheMetaLineAndReplacesTheAge) {
    use_step(2);
    // Built in UTC and expected back as 5:05 PM, so the time on the card has to be the UTC one.
    const double taken = double(QDateTime(QDate(2020, 9, 13), QTime(17, 5), QTimeZone::utc()).toSecsSinceEpoch());
    for (const bool list : {false, true}) {
        ThumbnailCard card(photo("/p/burst_1.jpg"), {}, {.list_mode = list});
        card.set_capture_time(taken);
        // Called after the capture time on purpose: marking the card as oldest must not bring the
        // chip back.
        card.set_oldest(true);
        SCOPED_TRACE(list ? "row" : "tile");
        EXPECT_TRUE(card.meta_label->text().startsWith(QStringLiteral("5:05 PM"))) << card.meta_label->text().toStdString();
        EXPECT_FALSE(shown(card.oldest_chip));
        // The forms drop the age differently. A row keeps its label and empties it, while a tile
        // leaves the key out of its overlay.
        if (list) {
            ASSERT_NE(card.age_label, nullptr);
            EXPECT_TRUE(card.age_label->text().isEmpty());
        } else {
            const auto bits = card.tile_fact_keys();
            EXPECT_EQ(std::find(bits.begin(), bits.end(), u"age"), bits.end());
        }
    }
}

// The overlay keeps the facts that fit, so the outcome depends on the thumbnail step and on the
// length of the DPI text. Two unequal five-digit values at step 0 push out everything but the age;
// 72 by 72 at step 3 leaves room for all three.
TEST_F(CardsTest, TileFactsDropTheQualityScoreFirstThenTheDpiButNeverTheAge) {
    struct Case { int step; int dpi_x, dpi_y; std::vector<QStringView> kept; };
    const Case cases[] = {
        {3, 72, 72, {u"age", u"quality", u"dpi"}},              // room for all
        {0, 19999, 19998, {u"age"}},                            // both go, the age stays
    };
    for (const Case& c : cases) {
        use_step(c.step);
        plx_models::PhotoFields f;
        f.width = 4000;
        f.height = 3000;
        f.sharpness = 800.0;
        f.dpi = std::pair{c.dpi_x, c.dpi_y};
        ThumbnailCard card(photo("/p/a.jpg", f), {});
        EXPECT_EQ(card.tile_fact_keys(), c.kept) << c.step;
        // The score says what it is while it shows.
        const QString tip = card.tile_facts->toolTip();
        // Three kept facts mean that the score is among them. Once it is dropped the tooltip must
        // be empty too, or it would explain a number that isn't there.
        if (c.kept.size() == 3)
            EXPECT_EQ(tip, QStringLiteral("Quality score: %1/100 (sharpness + resolution)").arg(_quality_score(*card.info)));
        else
            EXPECT_TRUE(tip.isEmpty()) << tip.toStdString();
    }
    // Quality goes before DPI: with a medium DPI text only the score leaves.
    use_step(1);
    plx_models::PhotoFields f;
    f.width = 4000;
    f.height = 3000;
    f.sharpness = 800.0;
    f.dpi = std::pair{3000, 2400};
    ThumbnailCard card(photo("/p/a.jpg", f), {});
    const auto kept = card.tile_fact_keys();
    EXPECT_EQ(std::find(kept.begin(), kept.end(), u"quality"), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), u"age"), kept.end());
}

// In a right-to-left language the DPI and the pixel size read as written
// ("72 DPI", not "DPI 72").
TEST_F(CardsTest, NumbersWithLatinUnitsKeepTheirOrderInARightToLeftLanguage) {
    plx_i18n::set_language(QStringLiteral("ar"));
    use_step(3);
    plx_models::PhotoFields f;
    f.width = 4000;
    f.height = 3000;
    f.dpi = std::pair{72, 72};
    ThumbnailCard card(photo("/p/a.jpg", f), {});
    // U+200E is the invisible left-to-right mark. One on either side holds the number and its unit
    // together as a left-to-right run inside Arabic text.
    EXPECT_TRUE(card.tile_facts->text().contains(QStringLiteral("\u200E72 DPI\u200E"))) << card.tile_facts->text().toStdString();
    // The language outlives the test, and other tests compare English text. The check above is an
    // EXPECT, which carries on after a failure, so this line is still reached.
    plx_i18n::set_language(QStringLiteral("en"));
}

// 65 seconds read as 1:05. A video without a known length still gets the badge, with a word in
// place of the time, while a still picture has none and its pointer is null.
TEST_F(CardsTest, TheVideoBadgeShowsTheRunningTime) {
    plx_models::PhotoFields f;
    f.video_secs = 65.0;
    ThumbnailCard clip(photo("/v/a.mp4", f), {});
    ASSERT_NE(clip.video_badge, nullptr);
    EXPECT_EQ(clip.video_badge->text(), QStringLiteral("\u25B6 1:05"));
    ThumbnailCard bare(photo("/v/b.mp4"), {});
    EXPECT_EQ(bare.video_badge->text(), QStringLiteral("\u25B6 VIDEO"));
    ThumbnailCard still(photo("/v/c.jpg"), {});
    EXPECT_EQ(still.video_badge, nullptr);
}

TEST_F(CardsTest, KeysMarkPreviewAndMoveBetweenCards) {
    FakeCardsWindow window;
    auto* set = new FakeSet(&window);
    QStringList previews;
    ThumbnailCard* a = set->add(photo("/p/a.jpg"), {.on_preview = [&](const QString& p) { previews << p; }});
    ThumbnailCard* b = set->add(photo("/p/b.jpg"));
    ThumbnailCard* c = set->add(photo("/p/c.jpg"));
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below would fail without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    press(a, Qt::Key_Space);
    EXPECT_TRUE(a->is_selected());
    press(a, Qt::Key_Space);
    EXPECT_FALSE(a->is_selected());
    press(a, Qt::Key_Return);
    EXPECT_EQ(previews, QStringList{QStringLiteral("/p/a.jpg")});
    // Plain Return went to the card's own callback; with Alt the request goes to the window, and
    // the card's list is left alone.
    press(a, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(window.previews, QStringList{QStringLiteral("/p/a.jpg@3")});

    b->setFocus();
    press(b, Qt::Key_Right);
    EXPECT_TRUE(c->hasFocus());
    press(c, Qt::Key_Right);   // clamped at the end
    EXPECT_TRUE(c->hasFocus());
    press(c, Qt::Key_Left);
    EXPECT_TRUE(b->hasFocus());

    // Up and Down go through the window to the next set card's first file.
    auto* next = new FakeSet(&window);
    ThumbnailCard* d = next->add(photo("/q/d.jpg"));
    window.focus_set = next;
    press(b, Qt::Key_Down);
    EXPECT_EQ(window.nav_steps, (std::vector<int>{1}));
    EXPECT_TRUE(d->hasFocus());
    // The window still records the step but now moves nowhere, and the card must keep the focus.
    window.offers_nav = false;
    press(d, Qt::Key_Up);
    EXPECT_EQ(window.nav_steps, (std::vector<int>{1, -1}));
    EXPECT_TRUE(d->hasFocus());
    // The keeper sibling comes from the owner.
    c->set_best(true);
    // Another card of the set is given the keeper, but the keeper itself gets null, so callers
    // have to allow for that.
    EXPECT_EQ(a->_keeper_sibling(), c);
    EXPECT_EQ(c->_keeper_sibling(), nullptr);
}

TEST_F(CardsTest, OpeningGoesThroughTheOpenerAndAFailureIsToasted) {
    plx_test::TempTree tree;
    const QString real = tree.write("pics/a.jpg", QByteArray("x"));
    RecordingOpener opener;
    // Declared after the opener it points to, so it is destroyed first and the opener outlives its
    // use.
    ScopedDesktopOpener scope(&opener);
    FakeCardsWindow window;
    auto* set = new FakeSet(&window);
    ThumbnailCard* present = set->add(photo(real));
    ThumbnailCard* gone = set->add(photo(tree.path("pics/gone.jpg")));
    // A double click opens the file itself, the button the folder that holds it.
    emit present->img->doubleClicked();
    present->open_btn->click();
    EXPECT_EQ(opener.urls, (QStringList{real, tree.path("pics")}));
    EXPECT_TRUE(window.toasts.isEmpty());
    // The recorder reports success for any URL, so this failure can only come from the file being
    // absent.
    emit gone->img->doubleClicked();
    ASSERT_EQ(window.toasts.size(), 1);
    EXPECT_TRUE(window.toasts[0].startsWith(QStringLiteral("error:Couldn't open")));
}

// The decision rests on two times in the shared UI state, the last wheel turn and the last pointer
// move, measured against now_ms. The test sets these and calls _hover_fire() directly, which
// returns the card's HTML or an empty string, so it never waits for the real timer.
TEST_F(CardsTest, TheHoverCardWaitsForAQuietPointer) {
    FakeCardsWindow window;
    window.resize(400, 400);
    auto* set = new FakeSet(&window);
    ThumbnailCard* card = set->add(photo("/p/<b>x&y.jpg"));
    window.show();
    QCoreApplication::processEvents();
    const auto enter = [&] {
        QEnterEvent e(QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)), card->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(card, &e);
    };
    const auto point_at_card = [&] {
        // Moves the real cursor and also sets Qt's under-mouse flag, so both ways of asking
        // whether the pointer is over the card agree.
        QCursor::setPos(card->mapToGlobal(card->rect().center()));
        card->setAttribute(Qt::WA_UnderMouse, true);
    };
    auto& st = ui_state();

    // Scrolled 500 ms before entering: no timer.
    st.last_scroll_ms = now_ms - 500;
    enter();
    EXPECT_FALSE(card->hover_timer()->isActive());

    // Quiet wheel, fresh pointer: the card shows, every value escaped.
    st.last_scroll_ms = now_ms - 5000;
    st.last_mousemove_ms = now_ms;
    enter();
    EXPECT_TRUE(card->hover_timer()->isActive());
    EXPECT_EQ(card->hover_timer()->interval(), 650);
    point_at_card();
    // Moves the clock on by the timer's interval. The last pointer move is then 650 ms old, within
    // the 1200 ms limit, and the last wheel turn 5650 ms.
    now_ms += 650;
    const QString html = card->_hover_fire();
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&amp;y.jpg"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>x")));

    // The pointer rested still for over 1200 ms: nothing.
    now_ms = st.last_mousemove_ms + 1201;
    EXPECT_TRUE(card->_hover_fire().isEmpty());
    // A wheel turn during the wait: nothing.
    st.last_mousemove_ms = now_ms;
    // The pointer has just moved, so only the wheel turn 100 ms ago can hold the card back.
    st.last_scroll_ms = now_ms - 100;
    EXPECT_TRUE(card->_hover_fire().isEmpty());
    // Leaving stops the timer.
    st.last_scroll_ms = 0;
    enter();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->hover_timer()->isActive());
}
