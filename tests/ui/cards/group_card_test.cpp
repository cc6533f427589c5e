// The set card: its header and body for sets of every shape, the large-set
// batches, collapse, sorting and the split verb; then the keep rule and the
// set-wide marking operations, with a fake window that re-applies the mode.

#include "cards_support.h"
#include "engine/media/media_sig_store.h"
#include "engine/related/related_facts.h"
#include "support/temp_tree.h"
#include "ui/cards/group_card.h"
#include "ui/cards/list_layout.h"
#include "ui/cards/set_card_factory.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"
#include "ui/services/safe_text.h"
#include "ui/support/host_fakes.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::photo;

namespace {

// The window: keep rule and mode, re-applies the mode to the cards it is
// asked about, answers message boxes and records what the card told it.
class FakeWindow final : public QWidget, public plx_test::UnofferedCardsHost, public KeepRuleHost, public Asker {
public:
    QString _keep_rule_key() const override { return rule; }
    bool _marking_is_automatic() const override { return automatic; }
    // Returning false before anything is recorded stands for a window that declines. The card then
    // has to settle its keeper itself, and reapplied stays empty. Otherwise each listed card gets
    // the window's present mode, rule and protection.
    bool apply_current_mode(bool materialize, const std::vector<SetCardView*>& cards) override {
        if (!reapplies) return false;
        reapplied.push_back({materialize, cards});
        for (SetCardView* card : cards) card->apply(automatic, rule, protect);
        return true;
    }
    // Answers at once from the answer field, so no dialog blocks the test. The default is Close,
    // so a test that wants the Compare path must set Yes before the card asks.
    QMessageBox::StandardButton ask(QWidget*, const AskRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    QString rule = QStringLiteral("sharp");
    bool automatic = true;
    bool reapplies = true;
    SetCardView::IsProtected protect = [](const QString&) { return false; };
    std::vector<std::pair<bool, std::vector<SetCardView*>>> reapplied;
    std::vector<AskRequest> asked;
    QMessageBox::StandardButton answer = QMessageBox::Close;
};

constexpr std::int64_t MiB = 1 << 20;

// Dimensions are the same for every shot and size has a default, so unless a test passes a size,
// sharpness is the only measured value that tells two members apart.
PhotoPtr shot(const QString& path, double sharp, std::int64_t size = 2 * MiB) {
    plx_models::PhotoFields f;
    f.width = 4000;
    f.height = 3000;
    f.size = size;
    f.sharpness = sharp;
    return photo(path, std::move(f));
}

// The number is padded to three digits, so index 7 gives /p/img_007.jpg. All members share the
// sharpness 100; a test that needs a clear keeper replaces one of them with a sharper shot.
PhotoList shots(int n) {
    PhotoList out;
    for (int i = 0; i < n; ++i) out.push_back(shot(QStringLiteral("/p/img_%1.jpg").arg(i, 3, 10, QLatin1Char('0')), 100.0));
    return out;
}

plx_models::SetPtr plain(PhotoList members) { return std::make_shared<const PhotoSet>(PhotoSet::plain(std::move(members))); }
plx_models::SetPtr labelled(PhotoList members, const QString& label, const QString& title = {}) {
    return std::make_shared<const PhotoSet>(PhotoSet::related(std::move(members), label, title));
}

// Marked, KEEP and DUPLICATE of every file card, as "m", "K" and "d".
QString states(const GroupCard& card) {
    // One token per card in card order, its letters in the fixed order m, K, d. A marked duplicate
    // next to the keeper therefore reads "md K".
    QStringList out;
    for (const auto& c : card.cards) {
        QString s;
        if (c->is_selected()) s += u'm';
        if (c->is_best_flag) s += u'K';
        // The badge pointer may be null, so it is tested first. isHidden() reports the badge's own
        // state; isVisible() would be false for every badge while the window has not been shown.
        if (c->dup_badge && !c->dup_badge->isHidden()) s += u'd';
        out << (s.isEmpty() ? QStringLiteral("-") : s);
    }
    return out.join(u' ');
}

// Capture times as the hash cache hands them over, so that the process
// cache knows them without reading a file.
class TimeStore final : public plx_media::MediaSigStore {
public:
    explicit TimeStore(double ts) : ts_(ts) {}
    // The path and the other key arguments are ignored: whatever is asked for, the answer is the
    // one time given to the constructor. A store therefore serves a single known_capture call.
    std::optional<QByteArray> get_media_sig(const QString&, std::int64_t, double, const QString&) override {
        return plx_related::exif_ts_payload(ts_);
    }
    void set_media_sig(const QString&, std::int64_t, double, const QString&, const QByteArray&) override {}

private:
    double ts_;
};

// Called for its effect on the cache; the returned time is dropped. The store lives only for this
// call, so the time has to be cached by the time it returns.
void known_capture(const QString& path, double ts) {
    TimeStore store(ts);
    plx_related::_photo_exif_ts(path, &store, 1, 1.0);
}

// Cards are built inside the fake window and share its layout. The quick list collects the actions
// they ask for during one test.
class GroupCardTest : public plx_test::CardsTest {
protected:
    // The capture times planted by known_capture sit in a cache of the process, not of the
    // fixture. They are cleared here so that a later test using the same paths does not see them.
    void TearDown() override {
        plx_related::clear_geo_caches();
        plx_test::CardsTest::TearDown();
    }
    // The recorder for quick actions is installed only if the test brought no on_quick of its own.
    // The window is the card's parent and deletes it with itself, unless the test deletes the card
    // first. Every card made here carries the set number 7.
    GroupCard* make(plx_models::SetPtr set, SetCardCallbacks cb = {}) {
        if (!cb.on_quick) cb.on_quick = [this](const QString& action, SetCardView*) { quick << action; };
        auto* card = new GroupCard(7, std::move(set), std::move(cb), &window);
        window_layout->addWidget(card);
        return card;
    }
    // Runs the event loop until the card has dropped its batch timer. The limit of 200 rounds
    // turns a batch run that never ends into a failed check instead of a hanging test.
    void drain(GroupCard* card) {
        for (int i = 0; i < 200 && card->show_all_timer; ++i) QCoreApplication::processEvents();
    }
    // The list is captured by value because the predicate is kept by the card and called long
    // after the argument is gone. An empty list protects nothing.
    static SetCardView::IsProtected protects(QStringList paths) {
        return [paths](const QString& p) { return paths.contains(p); };
    }

    FakeWindow window;
    // The layout is handed to the window, which owns and deletes it. It must stay declared after
    // window, since members are initialised in the order of declaration.
    QVBoxLayout* window_layout = new QVBoxLayout(&window);
    QStringList quick;
    plx_test::TempTree tree;
    // Needs tree to be built first, so the order of these two members matters. Tests name a member
    // of this archive by appending ">" and the inner file name to the path.
    QString archive = tree.write("album.zip", QByteArray("PK"));
};

// ---- Header ------------------------------------------------------------------------------

TEST_F(GroupCardTest, TitlesOfPlainAndLabelledSets) {
    struct Case {
        const char* name;
        plx_models::SetPtr set;
        QString text;
        bool shown;
    };
    // A known label without a title hides the title line. A label the card does not know, here
    // "similar", falls back to the wording of a plain set.
    const Case cases[] = {
        {"plain", plain(shots(2)), "Duplicate set", true},
        {"labelled, no title", labelled(shots(2), "gps"), "", false},
        {"labelled with title", labelled(shots(2), "exif-date", "<b>Trip</b> & more"), "<b>Trip</b> & more", true},
        {"unknown label", labelled(shots(2), "similar"), "Duplicate set", true},
    };
    for (const Case& c : cases) {
        GroupCard* card = make(c.set);
        EXPECT_EQ(card->title_label->text(), c.text) << c.name;
        EXPECT_EQ(card->title_label->isHidden(), !c.shown) << c.name;
        // A title from the set is shown as written, never as markup.
        EXPECT_EQ(card->title_label->textFormat(), Qt::PlainText) << c.name;
        if (!c.text.isEmpty()) {
            // A tooltip has no text format setting; Qt guesses from the string whether it is
            // markup. The title therefore has to pass through _as_plain here, while the label can
            // simply be set to plain text.
            EXPECT_EQ(card->title_label->toolTip(), _as_plain(c.text)) << c.name;
        }
        EXPECT_EQ(card->index_chip->text(), "7");
        delete card;
    }
}

TEST_F(GroupCardTest, MetaLine) {
    // Builds a set of one file of 3 * MiB / 2 = 1,572,864 bytes, which the line shows as 1.5 MB.
    // Both times are parameters because the year is shown only when a usable date exists; a
    // modification time of 0 does not count as one.
    const auto lone = [](double mtime, std::optional<double> created) {
        plx_models::PhotoFields f;
        f.path = QStringLiteral("/p/one.jpg");
        f.size = 3 * MiB / 2;
        f.mtime = mtime;
        f.created = created;
        return plain({plx_models::make_photo(std::move(f))});
    };
    PhotoList edited = shots(3);
    edited[2]->set_ai_attached();
    struct Case {
        const char* name;
        plx_models::SetPtr set;
        QString want;
    };
    // The saving is the total less the largest file: 3 + 2 + 1 MiB leaves 3.0 MB when the 3 MiB
    // copy stays, and three files of 2 MiB leave 4.0 MB. The related set gets its plain total, 3 +
    // 2 = 5.0 MB, and no advice to remove anything. The creation time 1,560,000,000 falls in June
    // 2019, far enough from New Year for the time zone not to change the year.
    const Case cases[] = {
        {"one file with a year", lone(0.0, 1'560'000'000.0), "1 file  ·  1.5 MB  ·  2019"},
        {"one file without a date", lone(0.0, std::nullopt), "1 file  ·  1.5 MB"},
        {"copies", plain({shot("/a.jpg", 1, 3 * MiB), shot("/b.jpg", 1, 2 * MiB), shot("/c.jpg", 1, MiB)}),
         "3 copies  ·  Remove 2, save up to 3.0 MB"},
        {"related", labelled({shot("/a.jpg", 1, 3 * MiB), shot("/b.jpg", 1, 2 * MiB)}, "gps"), "2 photos  ·  5.0 MB"},
        {"edited copies", plain(edited), "3 copies  ·  Remove 2, save up to 4.0 MB  ·  1 found by edited-copy search"},
    };
    for (const Case& c : cases) {
        GroupCard* card = make(c.set);
        EXPECT_EQ(card->meta_label->text(), c.want) << c.name;
        delete card;
    }
}

TEST_F(GroupCardTest, SetMenuEntriesFollowTheSet) {
    struct Case {
        const char* name;
        plx_models::SetPtr set;
        bool pair_entries;
        bool not_dupes;
    };
    // The label alone does not decide whether "ignore" is offered: a "filename" set still counts
    // as copies, a "gps" set does not. A single member loses both the pair entries and "ignore".
    const Case cases[] = {
        {"plain pair", plain(shots(2)), true, true},
        {"one member", plain(shots(1)), false, false},
        {"place", labelled(shots(3), "gps"), true, false},
        {"copies under another name", labelled(shots(2), "filename"), true, true},
    };
    for (const Case& c : cases) {
        GroupCard* card = make(c.set);
        const QList<QAction*> actions = card->set_menu()->actions();
        // The checks below address entries by position, so a new menu entry means revising the
        // indexes as well as this count. It is an ASSERT because the indexing would run past the
        // end of a shorter menu.
        ASSERT_EQ(actions.size(), 10) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(actions[i]->isEnabled(), c.pair_entries) << c.name << " entry " << i;
        EXPECT_TRUE(actions[4]->isEnabled());
        EXPECT_TRUE(actions[8]->isSeparator());
        QAction* ignore = actions[9];
        EXPECT_EQ(ignore->isEnabled(), c.not_dupes) << c.name;
        // The explanation has to appear exactly when the entry is disabled, so that a greyed entry
        // tells the user why.
        EXPECT_EQ(ignore->toolTip().startsWith(u"These are different photos"), !c.not_dupes) << c.name;
        // The text after the tab is what Qt menus draw in the shortcut column.
        EXPECT_EQ(actions[0]->text(), "Auto-select\tShift + K");
        ignore->trigger();
        delete card;
    }
    // Disabled entries run nothing.
    EXPECT_EQ(quick, QStringList({"ignore", "ignore"}));
}

TEST_F(GroupCardTest, HeaderClicksCollapseButNotItsControls) {
    int collapses = 0;
    SetCardCallbacks cb;
    cb.on_collapse = [&](SetCardView*) { ++collapses; };
    GroupCard* card = make(plain(shots(3)), cb);
    // The clicks below are real mouse events sent to child widgets, so the window must be laid out
    // and exposed before the first one.
    window.resize(1200, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(card->title_label, Qt::LeftButton);
    EXPECT_TRUE(card->collapsed);
    EXPECT_TRUE(card->body->isHidden());
    EXPECT_EQ(card->chevron->text(), "▸");
    // Only the left button toggles. The card is collapsed at this point, so a right click that
    // toggled would open it and fail the next check.
    QTest::mouseClick(card->meta_label, Qt::RightButton);
    EXPECT_TRUE(card->collapsed);
    QTest::mouseClick(card->title_label, Qt::LeftButton);
    EXPECT_FALSE(card->collapsed);
    // Two left clicks on the title make two reports; the right click made none.
    EXPECT_EQ(collapses, 2);

    // Each control does its own work, and the card, open at this point, must stay open after all
    // three.
    QTest::mouseClick(card->review_btn, Qt::LeftButton);
    QTest::mouseClick(card->select_cb, Qt::LeftButton);
    QTest::mouseClick(card->compare_btn, Qt::LeftButton);
    EXPECT_FALSE(card->collapsed);
    EXPECT_TRUE(card->is_reviewed());
    EXPECT_EQ(card->property("reviewed").toString(), "true");
    EXPECT_EQ(card->review_btn->text(), "★");
    EXPECT_TRUE(card->is_batch_ticked());
    EXPECT_EQ(quick, QStringList{"compare"});
}

TEST_F(GroupCardTest, SplitVerbCountsWhatCanLeave) {
    const QString member = archive + QStringLiteral(">IMG_1.jpg");
    struct Case {
        const char* name;
        PhotoList members;
        QStringList protect;
        QString label;
        bool enabled;
        bool compare_shown;
    };
    const Case cases[] = {
        // The protected copy stays, the archive member cannot leave: one can.
        {"protected and archive", {shot("/a.jpg", 1), shot("/b.jpg", 1), shot(member, 1)}, {"/a.jpg"}, "Clean 1", true, true},
        // One copy must stay, and the archive member is not counted.
        {"archive pair", {shot("/a.jpg", 1), shot(member, 1)}, {}, "Clean now", false, true},
        {"plain three", {shot("/a.jpg", 1), shot("/b.jpg", 1), shot("/c.jpg", 1)}, {}, "Clean now", true, true},
        {"lone file", {shot("/a.jpg", 1)}, {}, "Delete…", true, false},
    };
    for (const Case& c : cases) {
        SetCardCallbacks cb;
        // Protection reaches the card through its callbacks here. No rule is applied in this test,
        // so the split button has to be right as soon as the card is built.
        cb.is_protected = protects(c.protect);
        GroupCard* card = make(plain(c.members), cb);
        EXPECT_EQ(card->split_btn->main_button()->text(), c.label) << c.name;
        EXPECT_EQ(card->split_btn->main_button()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(!card->compare_btn->isHidden(), c.compare_shown) << c.name;
        // What the keyboard's X reads of the main button.
        const std::optional<MainAction> main = card->main_action();
        ASSERT_TRUE(main) << c.name;
        EXPECT_EQ(main->enabled, c.enabled) << c.name;
        EXPECT_EQ(main->action, card->split_btn->action()) << c.name;
        card->split_btn->main_button()->click();
        delete card;
    }
    // Four clicks leave three records, because a disabled button ignores click(): the archive pair
    // adds nothing, and the lone file asks for "delete" instead of "clean".
    EXPECT_EQ(quick, QStringList({"clean", "clean", "delete"}));
}

TEST_F(GroupCardTest, WhyTextAndDialog) {
    // The first name contains markup characters, to show that the explanation carries file names
    // through unchanged.
    PhotoList members{shot("/a/<i>x&y.jpg", 10), shot("/b/y.jpg", 20)};
    GroupCard* card = make(plain(members));
    const QStringList lines = card->_why_text.split(u'\n');
    // The heading gives file names without their folders, although the two files lie in different
    // ones.
    EXPECT_EQ(lines.front(), "<i>x&y.jpg  ↔  y.jpg");
    EXPECT_TRUE(lines.contains("Dimensions: 4000×3000"));
    EXPECT_TRUE(lines.contains("File sizes: 2.0 MB – 2.0 MB"));
    EXPECT_TRUE(lines.back().startsWith("Verdict: "));

    // Yes is the dialog's Compare button. Choosing it makes _show_why return true and sends
    // "compare" through the quick callback.
    window.answer = QMessageBox::Yes;
    EXPECT_TRUE(card->_show_why());
    ASSERT_EQ(window.asked.size(), 1u);
    EXPECT_EQ(window.asked[0].text, card->_why_text);
    EXPECT_TRUE(window.asked[0].buttons.testFlag(QMessageBox::Yes));
    EXPECT_EQ(window.asked[0].default_button, QMessageBox::Close);
    EXPECT_EQ(quick, QStringList{"compare"});

    // A lone file offers no Compare.
    GroupCard* lone = make(plain(shots(1)));
    // The window still answers Yes here. The result is false all the same, because a button that
    // was not offered must not start a comparison.
    EXPECT_FALSE(lone->_show_why());
    EXPECT_FALSE(window.asked.back().buttons.testFlag(QMessageBox::Yes));
}

TEST_F(GroupCardTest, NotesRow) {
    int notes = 0;
    SetCardCallbacks cb;
    // The call is counted before the throw, so the count proves the callback ran, while the rest
    // of the test proves that the exception did not leave the card.
    cb.on_note = [&](SetCardView*) {
        ++notes;
        throw std::runtime_error("store gone");   // logged, goes no further
    };
    GroupCard* card = make(plain(shots(2)), cb);
    EXPECT_TRUE(card->notes_row->isHidden());
    card->set_note(QString());
    EXPECT_TRUE(card->notes_row->isHidden());
    card->set_note(QStringLiteral("check the date"));
    EXPECT_FALSE(card->notes_row->isHidden());
    EXPECT_EQ(card->get_note(), "check the date");
    // The signal is emitted directly because the window is not shown and the field has no focus to
    // lose.
    emit card->note_edit->editingFinished();
    EXPECT_EQ(notes, 1);
    // The row can be closed while it holds a note; having text does not force it to stay open.
    card->_toggle_notes();
    EXPECT_TRUE(card->notes_row->isHidden());
}

// ---- Body --------------------------------------------------------------------------------

TEST_F(GroupCardTest, RowsForNonVisualSetsAndTilesForPhotos) {
    // These records have the same dimensions as the photos below, so the file extension is what
    // makes the card choose rows.
    GroupCard* songs = make(plain({shot("/m/a.mp3", 0), shot("/m/b.flac", 0), shot("/m/c.pdf", 0)}));
    EXPECT_TRUE(songs->_rows_mode);
    ASSERT_NE(songs->_list_head, nullptr);
    for (const auto& c : songs->cards) EXPECT_TRUE(c->is_list_row());
    GroupCard* photos = make(plain(shots(3)));
    EXPECT_FALSE(photos->_rows_mode);
    EXPECT_EQ(photos->_list_head, nullptr);
    EXPECT_FALSE(photos->apply_sort(QStringLiteral("size"), false));   // tiles do not sort
    // This setting is shared state, so it is switched on only after the tile card has been
    // checked. Photos then get rows too.
    ui_state().list_view = true;
    GroupCard* listed = make(plain(shots(3)));
    EXPECT_TRUE(listed->_rows_mode);
}

TEST_F(GroupCardTest, SortingRowsKeepsMissingCreationTimesLast) {
    const auto song = [](const char* name, std::optional<double> created, std::int64_t size) {
        plx_models::PhotoFields f;
        f.size = size;
        f.created = created;
        return photo(QStringLiteral("/m/") + QString::fromUtf8(name), std::move(f));
    };
    int sorts = 0;
    SetCardCallbacks cb;
    cb.on_sort = [&](SetCardView*) { ++sorts; };
    GroupCard* card = make(plain({song("none.mp3", std::nullopt, 3), song("old.mp3", 100.0, 1), song("new.mp3", 300.0, 2)}), cb);
    // Compares two orders that a sort must change together: the cards vector and the widgets in
    // the body layout. mid(3) cuts the "/m/" that song puts in front of each name.
    const auto order = [&] {
        QStringList names;
        for (const auto& c : card->cards) names << c->info->path.mid(3);
        QStringList laid;
        // Layout item 0 is the list head, so the cards start at 1. The cast relies on everything
        // after it being a file card.
        for (int i = 1; i < card->body_layout->count(); ++i)
            laid << static_cast<ThumbnailCard*>(card->body_layout->itemAt(i)->widget())->info->path.mid(3);
        EXPECT_EQ(names, laid);   // the body shows the cards in their order
        return names.join(u',');
    };
    struct Case {
        const char* column;
        bool desc;
        const char* want;
    };
    // The file without a creation time comes last in both directions, so a descending sort is not
    // simply the ascending one reversed. By size the same file is the largest and comes first.
    const Case cases[] = {
        {"created", true, "new.mp3,old.mp3,none.mp3"},
        {"created", false, "old.mp3,new.mp3,none.mp3"},
        {"size", true, "none.mp3,new.mp3,old.mp3"},
    };
    // The last case leaves the rows sorted by size, descending. The header checks further down
    // start from that state, so the order of the cases matters.
    for (const Case& c : cases) {
        EXPECT_TRUE(card->apply_sort(QString::fromLatin1(c.column), c.desc));
        EXPECT_EQ(order(), c.want) << c.column << c.desc;
    }
    // The column is refused and the present sort stays, as the arrow on the size column shows
    // below.
    EXPECT_FALSE(card->apply_sort(QStringLiteral("badges"), false));
    EXPECT_EQ(sorts, 0);   // a restored sort is not saved again

    QPushButton* created = card->_list_head->cell(u"created");
    QPushButton* size = card->_list_head->cell(u"size");
    ASSERT_TRUE(created && size);
    EXPECT_TRUE(size->text().endsWith(u" ▼"));
    created->click();   // a new column sorts ascending
    EXPECT_EQ(order(), "old.mp3,new.mp3,none.mp3");
    EXPECT_TRUE(created->text().endsWith(u" ▲"));
    EXPECT_FALSE(size->text().contains(u'▼'));
    created->click();   // the same column again reverses
    EXPECT_EQ(order(), "new.mp3,old.mp3,none.mp3");
    EXPECT_EQ(card->_sort_col(), QStringLiteral("created"));
    EXPECT_TRUE(card->_sort_desc());
    // Only the two header clicks are reported. The calls to apply_sort before them left the
    // counter at zero.
    EXPECT_EQ(sorts, 2);
}

TEST_F(GroupCardTest, OldestChipOnlyForAUniqueOldest) {
    const auto at = [](const char* path, double mtime) {
        plx_models::PhotoFields f;
        f.mtime = mtime;
        return photo(QString::fromUtf8(path), std::move(f));
    };
    use_step(3);
    // Equal times give no single oldest file, so neither card may claim the chip. In the second
    // set 5e8 is earlier than 6e8, so only the second card shows it.
    GroupCard* tied = make(plain({at("/a.jpg", 5e8), at("/b.jpg", 5e8)}));
    // A tile makes the chip the first time it shows it.
    const auto shown = [](const QLabel* chip) { return chip && !chip->isHidden(); };
    for (const auto& c : tied->cards) EXPECT_FALSE(shown(c->oldest_chip));
    GroupCard* apart = make(plain({at("/a.jpg", 6e8), at("/b.jpg", 5e8)}));
    EXPECT_FALSE(shown(apart->cards[0]->oldest_chip));
    EXPECT_TRUE(shown(apart->cards[1]->oldest_chip));
}

// ---- Large sets ---------------------------------------------------------------------------

TEST_F(GroupCardTest, LargeSetBuildsTheRestOnRequestAndReappliesItsMode) {
    // 130 members; the sharpest, the rule's keeper, is member 125.
    PhotoList members = shots(130);
    // Index 125 lies beyond the 120 cards built at first, so the rule's choice has no card yet.
    members[125] = shot(QStringLiteral("/p/best.jpg"), 900.0);
    GroupCard* card = make(plain(members));
    ASSERT_EQ(card->cards.size(), 120u);
    ASSERT_NE(card->show_all_btn, nullptr);
    EXPECT_EQ(card->show_all_btn->text(), "↓  Show all 130 in this set  (showing 120)");

    // Marking the 120 visible cards now would leave no built copy unmarked and no keeper to point
    // at. The card notes that its keeper is hidden and leaves the marks alone until the rest is
    // built.
    card->apply(true, window.rule, window.protect);
    EXPECT_TRUE(card->_keeper_hidden);
    EXPECT_FALSE(states(*card).contains(u'm'));   // the keeper is not built: nothing is marked

    card->show_all_btn->click();
    // The click only starts the work; no batch has run before the event loop turns. The button is
    // disabled at once, so a second click cannot start another run.
    EXPECT_EQ(card->show_all_btn->text(), "Loading…");
    EXPECT_FALSE(card->show_all_btn->isEnabled());
    drain(card);
    ASSERT_EQ(card->cards.size(), 130u);
    EXPECT_TRUE(card->show_all_btn->isHidden());
    // The window is asked once, after the last batch and not after each one, and for this card
    // alone.
    ASSERT_EQ(window.reapplied.size(), 1u);
    EXPECT_FALSE(window.reapplied[0].first);
    EXPECT_EQ(window.reapplied[0].second, std::vector<SetCardView*>{card});
    // With all 130 cards built the held-back marking takes effect: 129 are marked and member 125
    // is the keeper.
    for (std::size_t i = 0; i < card->cards.size(); ++i) {
        EXPECT_EQ(card->cards[i]->is_selected(), i != 125) << i;
        EXPECT_EQ(card->cards[i]->is_best_flag, i == 125) << i;
    }
}

TEST_F(GroupCardTest, ShowAllWithoutAWindowSuggestsItsOwnKeeper) {
    // The fake window now declines to re-apply its mode, so whatever marks the keeper after the
    // last batch is the card itself.
    window.reapplies = false;
    PhotoList members = shots(125);
    members[122] = shot(QStringLiteral("/p/best.jpg"), 900.0);
    GroupCard* card = make(plain(members));
    card->apply(true, window.rule, window.protect);
    card->_show_all_in_set();
    drain(card);
    EXPECT_TRUE(card->cards[122]->is_best_flag);
    // Exactly one keeper: suggesting member 122 must not leave a second flag on a card built
    // earlier.
    EXPECT_EQ(std::count_if(card->cards.begin(), card->cards.end(), [](const auto& c) { return c->is_best_flag; }), 1);
}

TEST_F(GroupCardTest, ADeletedCardStopsItsBatches) {
    // With 400 members, 280 remain after the first 120, too many to be finished by the single
    // event round below. The deletion therefore falls in the middle of the run.
    QPointer<GroupCard> card = make(plain(shots(400)));
    card->_show_all_in_set();
    QCoreApplication::processEvents();   // a batch or a few
    EXPECT_GT(card->cards.size(), 120u);
    EXPECT_LT(card->cards.size(), 400u);
    delete card.data();
    // Gives any timer left behind the chance to fire on the deleted card. An empty reapplied list
    // then shows that the run never reached its end.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(window.reapplied.empty());
}

// ---- Keep rule ----------------------------------------------------------------------------

TEST_F(GroupCardTest, AutomaticModeMarksTheExtras) {
    const PhotoList three{shot("/a.jpg", 100), shot("/b.jpg", 300), shot("/c.jpg", 200)};
    struct Case {
        const char* name;
        QStringList protect;
        const char* want;
    };
    // Without protection the sharpest, b at 300, is kept. Once c is protected it is the surviving
    // copy, so a and b are both marked, although b is sharper, and no card gets a KEEP or
    // DUPLICATE badge.
    const Case cases[] = {
        {"no protection", {}, "md K md"},
        {"a protected copy", {"/c.jpg"}, "m m -"},
    };
    for (const Case& c : cases) {
        GroupCard* card = make(plain(three));
        card->apply(true, QStringLiteral("sharp"), protects(c.protect));
        EXPECT_EQ(states(*card), QString::fromLatin1(c.want)) << c.name;
        delete card;
    }
    GroupCard* card = make(plain(three));
    card->apply(true, QStringLiteral("sharp"), protects({}));
    // The keeper is the only unmarked copy: its box is held.
    EXPECT_TRUE(card->cards[1]->_last_copy_locked);
    EXPECT_FALSE(card->cards[1]->checkbox->isEnabled());
    EXPECT_FALSE(card->cards[1]->can_mark());   // so the keyboard's Space leaves it
    EXPECT_EQ(card->cards[1]->property("lastcopy").toString(), "true");
    EXPECT_FALSE(card->cards[0]->_last_copy_locked);
    EXPECT_TRUE(card->cards[0]->can_mark());
    // The card's own operations go around the lock.
    card->cards[1]->set_selected(true);
    EXPECT_TRUE(card->cards[1]->is_selected());
    EXPECT_FALSE(card->cards[1]->_last_copy_locked);
    EXPECT_TRUE(card->all_selected_no_keeper());

    GroupCard* guarded = make(plain(three));
    guarded->apply(true, QStringLiteral("sharp"), protects({"/c.jpg"}));
    EXPECT_TRUE(guarded->cards[2]->is_protected_flag);
    EXPECT_FALSE(guarded->cards[2]->lock_chip->isHidden());
    EXPECT_FALSE(guarded->all_selected_no_keeper());   // the protected copy survives
}

TEST_F(GroupCardTest, LabelledAndEditedSetsUnderTheRule) {
    PhotoList edited{shot("/a.jpg", 100), shot("/b.jpg", 300), shot("/c.jpg", 200)};
    // The first copy came from the edited-copy search. The rule leaves it with neither mark nor
    // badge and treats only the other two as duplicates, hence "- K md".
    edited[0]->set_ai_attached();
    struct Case {
        const char* name;
        plx_models::SetPtr set;
        bool force;
        const char* want;
    };
    // A burst holds different pictures, so automatic mode touches it only when forced. Archive
    // members cannot be removed, so a set made only of them gets no keeper either.
    const Case cases[] = {
        {"burst", labelled({shot("/a.jpg", 100), shot("/b.jpg", 300), shot("/c.jpg", 200)}, "burst"), false, "- - -"},
        {"burst, forced", labelled({shot("/a.jpg", 100), shot("/b.jpg", 300), shot("/c.jpg", 200)}, "burst"), true,
         "md K md"},
        {"edited copy", plain(edited), false, "- K md"},
        {"only archive members", plain({shot(archive + ">x.jpg", 1), shot(archive + ">y.jpg", 2)}), false, "- -"},
    };
    for (const Case& c : cases) {
        GroupCard* card = make(c.set);
        card->apply(true, QStringLiteral("sharp"), protects({}), std::nullopt, c.force);
        EXPECT_EQ(states(*card), QString::fromLatin1(c.want)) << c.name;
        delete card;
    }
    // An unforced application leaves an existing KEEP of a labelled set alone.
    GroupCard* burst = make(labelled({shot("/a.jpg", 100), shot("/b.jpg", 300)}, "burst"));
    burst->cards[0]->set_best(true);
    burst->apply(true, QStringLiteral("sharp"), protects({}));
    EXPECT_EQ(states(*burst), "K -");
}

TEST_F(GroupCardTest, ChosenKeeperSurvivesManualRuleSwitchesButNotAutomaticMode) {
    int keeps = 0;
    SetCardCallbacks cb;
    cb.on_keep = [&](SetCardView*) { ++keeps; };
    GroupCard* card = make(plain({shot("/a.jpg", 100), shot("/b.jpg", 300), shot("/c.jpg", 200)}), cb);
    // Manual mode sets the badges but marks nothing: b is suggested and the others are shown as
    // duplicates.
    card->apply(false, QStringLiteral("sharp"), protects({}));
    EXPECT_EQ(states(*card), "d K d");
    ASSERT_TRUE(card->keep_only(card->cards[0]->info));
    // Choosing a marks b and c at once, but b, the former keeper, has no DUPLICATE badge yet. It
    // gets one with the next application of a rule, as the "K md md" below shows.
    EXPECT_EQ(states(*card), "K m md");
    EXPECT_TRUE(card->_keeper_chosen());
    EXPECT_EQ(keeps, 1);
    card->apply(false, QStringLiteral("largest"), protects({}));
    EXPECT_EQ(states(*card), "K md md");
    EXPECT_EQ(keeps, 1);
    // Automatic mode returns to the rule's choice, b, and drops the user's. That is reported
    // through on_keep as well, which takes the count from 1 to 2.
    card->apply(true, QStringLiteral("sharp"), protects({}));
    EXPECT_EQ(states(*card), "md K md");
    EXPECT_FALSE(card->_keeper_chosen());
    EXPECT_EQ(keeps, 2);   // the window forgets the saved choice
}

TEST_F(GroupCardTest, KeepTheseRefusesWithoutChangingAnything) {
    int keeps = 0;
    SetCardCallbacks cb;
    cb.on_keep = [&](SetCardView*) { ++keeps; };
    // One more than the 120 cards built at first, so big[120] is in the set but has no card.
    PhotoList big = shots(121);
    GroupCard* card = make(plain(big), cb);
    GroupCard* place = make(labelled(shots(2), "gps"), cb);
    struct Case {
        const char* name;
        GroupCard* card;
        std::vector<SetCardView::RecordOrPath> items;
    };
    // Refusal is all or nothing: big[0] has a card, but big[120] beside it makes the whole request
    // fail. The first three cases share one card, so a trace left by one would show in the next.
    const Case cases[] = {
        {"nothing wanted", card, {}},
        {"only nothing", card, {PhotoPtr{}, QString()}},
        {"not built yet", card, {big[0], big[120]->path}},
        {"different pictures", place, {place->cards[0]->info}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.card->keep_these(c.items)) << c.name;
        EXPECT_FALSE(states(*c.card).contains(u'K')) << c.name;
        EXPECT_FALSE(states(*c.card).contains(u'm')) << c.name;
    }
    EXPECT_EQ(keeps, 0);
    // A path and a record may be mixed in one request. Both named copies become keepers and the
    // other built cards are marked.
    EXPECT_TRUE(card->keep_these({big[3]->path, big[4]}));
    EXPECT_TRUE(card->cards[3]->is_best_flag && card->cards[4]->is_best_flag);
    EXPECT_TRUE(card->cards[0]->is_selected());
    EXPECT_FALSE(card->cards[3]->is_selected());
}

TEST_F(GroupCardTest, InversionAndFolderMarksKeepOneCopy) {
    int toggles = 0;
    SetCardCallbacks cb;
    cb.on_toggle = [&] { ++toggles; };
    GroupCard* pair = make(plain({shot("/x/a.jpg", 100), shot("/y/b.jpg", 300)}), cb);
    // Inverting two unmarked cards marks both, which the result 2 counts. Then the sharper b is
    // released so that one copy stays, and that release is not counted.
    EXPECT_EQ(pair->invert_marks(QStringLiteral("sharp")), 2);
    EXPECT_EQ(states(*pair), "m -");   // the rule's keeper is unmarked again
    EXPECT_EQ(toggles, 1);             // one restatement for the whole operation

    GroupCard* spread = make(plain({shot("/x/a.jpg", 100), shot("/x/b.jpg", 300), shot("/y/c.jpg", 200)}), cb);
    // The folder is accepted with or without a trailing slash, as this call and the next show.
    EXPECT_EQ(spread->marks_in_folder(QStringLiteral("/x/"), true, QStringLiteral("sharp")), 2);
    EXPECT_EQ(states(*spread), "m m -");
    // One new mark, on c, would leave all three marked, so b is released as the rule's keeper. The
    // result still counts only the mark asked for.
    EXPECT_EQ(spread->marks_in_folder(QStringLiteral("/y"), true, QStringLiteral("sharp")), 1);
    EXPECT_EQ(states(*spread), "m - m");   // all marked: the keeper comes back
    // Of the two files in /x only a is still marked, so one mark changes; the result counts
    // changes, not files in the folder.
    EXPECT_EQ(spread->marks_in_folder(QStringLiteral("/x"), false, QStringLiteral("sharp")), 1);
    EXPECT_EQ(states(*spread), "- - m");
    spread->clear_all();
    EXPECT_EQ(states(*spread), "- - -");

    const QString member = archive + QStringLiteral(">IMG.jpg");
    // The archive member cannot be marked and stays in any case. The inversion therefore changes
    // one card, and a may be marked although it is the only removable copy.
    GroupCard* boxed = make(plain({shot("/x/a.jpg", 100), shot(member, 300)}));
    EXPECT_EQ(boxed->invert_marks(QStringLiteral("sharp")), 1);
    EXPECT_TRUE(boxed->cards[0]->is_selected());       // a lone removable copy may be marked
    EXPECT_TRUE(boxed->cards[0]->checkbox->isEnabled());
    EXPECT_TRUE(boxed->all_selected_no_keeper());
}

TEST_F(GroupCardTest, KeepOnePerBurst) {
    // Two bursts and a lone shot of one day; in the first the sharpest stays,
    // in the second (a tie) the earlier shot.
    const struct {
        const char* path;
        double ts;
        double sharp;
    } day[] = {{"/d/a.jpg", 100, 100}, {"/d/b.jpg", 101, 300}, {"/d/c.jpg", 102, 200},
               {"/d/lone.jpg", 500, 900}, {"/d/e.jpg", 800, 50},  {"/d/f.jpg", 801, 50},
               {"/d/g.jpg", 900, 10},   {"/d/h.jpg", 901, 20}};
    PhotoList members;
    for (const auto& s : day) {
        // The capture times must be known before the card is built, because the card looks for
        // bursts in them. Shots one second apart run together here, while the gaps of 99 seconds
        // and more separate the runs.
        known_capture(QString::fromLatin1(s.path), s.ts);
        members.push_back(shot(QString::fromLatin1(s.path), s.sharp));
    }
    int toggles = 0;
    SetCardCallbacks cb;
    cb.on_toggle = [&] { ++toggles; };
    cb.is_protected = protects({"/d/h.jpg"});
    GroupCard* card = make(labelled(members, "exif-date"), cb);
    // The runs found in a set of one day turn the main verb into thinning bursts instead of
    // cleaning copies.
    EXPECT_EQ(card->split_btn->action(), "burstthin");
    EXPECT_TRUE(card->split_btn->main_button()->isEnabled());
    card->apply(false, QStringLiteral("sharp"), cb.is_protected);
    card->cards[1]->set_selected(true);   // a keeper marked before is not left marked
    // Marking the card above may already have raised the counter, so it restarts here to count the
    // burst operation alone.
    toggles = 0;
    // Two bursts were thinned and three shots marked: a and c around the sharpest b, and f after
    // the earlier e. The lone shot and the run g, h are left out of both numbers.
    EXPECT_EQ(card->keep_one_per_burst(QStringLiteral("sharp")), std::pair(2, 3));
    EXPECT_EQ(states(*card), "m K m - K m - -");   // the run with a protected shot has one free card
    EXPECT_EQ(toggles, 1);
}

TEST_F(GroupCardTest, QualityTags) {
    use_step(3);
    // Builds a set from sharpness values alone and applies the rule in manual mode, where the tags
    // appear without any marks. A tag that was never made or is hidden reads "-".
    const auto tags = [&](std::initializer_list<std::optional<double>> values) {
        PhotoList members;
        int i = 0;
        for (const auto& v : values) {
            plx_models::PhotoFields f;
            f.sharpness = v;
            members.push_back(photo(QStringLiteral("/q/%1.jpg").arg(i++), std::move(f)));
        }
        GroupCard* card = make(plain(members));
        card->apply(false, QStringLiteral("sharp"), protects({}));
        QStringList out;
        for (const auto& c : card->cards)
            out << (!c->quality_tag || c->quality_tag->isHidden() ? QStringLiteral("-") : c->quality_tag->property("q").toString());
        return out.join(u' ');
    };
    // The softest and the sharpest are tagged only when they lie far enough apart: 100 against 120
    // is enough, 100 against 110 is not. A member without a value gets no tag.
    EXPECT_EQ(tags({100.0, 120.0, std::nullopt}), "blur sharp -");
    EXPECT_EQ(tags({100.0, 110.0}), "- -");
    EXPECT_EQ(tags({0.0, 50.0, 100.0}), "blur - sharp");   // a sharpness of 0 may be the blurriest
    // A single known value has nothing to be compared with.
    EXPECT_EQ(tags({100.0, std::nullopt}), "- -");
}

TEST_F(GroupCardTest, FactoryBuildsViewsTheReviewDrives) {
    GroupCardFactory factory;
    // From here on the card is used through the interface the review works with; the concrete type
    // is looked at only once, to see that the factory made it.
    SetCardView* view = factory.make_set_card(3, plain(shots(2)), {}, &window);
    ASSERT_NE(dynamic_cast<GroupCard*>(view->widget()), nullptr);
    EXPECT_EQ(view->set_number(), 3);
    ASSERT_EQ(view->file_card_views().size(), 2u);
    FileCardView* file = view->file_card_views()[0];
    file->set_selected(true);
    EXPECT_TRUE(file->is_selected());
    EXPECT_EQ(file->record()->path, "/p/img_000.jpg");
    // No rule has been applied to this card, so it has to get the answer from its window.
    EXPECT_EQ(view->current_rule(), "sharp");   // the window's rule
    // The factory must agree with the list layout about which columns are dropped, or a caller
    // using one would not match rows laid out by the other.
    EXPECT_EQ(factory.dropped_columns(0), _list_dropped_cols(0));
}

}  // namespace
