// The file card's context menu: its heading, the role table in every state
// of keeper, protection and mark, carrying out a choice (unmarking, the pair,
// the photo's protection, the kept-reason dialog), dismissal, and the
// properties in the window's inspector or in a dialog of the card's own.

#include "cards_support.h"
#include "ui/cards/group_card.h"
#include "ui/cards/kept_reason_dialog.h"
#include "ui/cards/preview_dialog.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/host/protection_host.h"
#include "ui/support/host_fakes.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QVBoxLayout>

#include <map>

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::photo;

namespace {

// The window: the inspector (offered or not), the pair store, single-file
// protection, the set number, the digests and the keep rule.
class MenuWindow final : public QWidget,
                         public plx_test::UnofferedCardsHost,
                         public plx_test::PathTestProtectionHost,
                         public KeepRuleHost {
public:
    // The call is recorded even when the answer is false, and false is what sends the card to a
    // dialog of its own.
    bool open_preview(const QString& path, int level) override {
        previews << QStringLiteral("%1@%2").arg(path).arg(level);
        return offers_inspector;
    }
    bool ignore_one_pair(const QString& a, const QString& b) override {
        pairs << a + QStringLiteral(" | ") + b;
        return true;
    }
    std::optional<int> set_number_of(const QWidget*) const override { return 4; }
    std::optional<QString> scanned_md5_of(const QString&) override { return QStringLiteral("abc123"); }
    bool can_focus_keep_rule() const override { return true; }
    // This and `_photo_is_own_protected` read the same list, so the window knows only photos
    // protected on their own. Tests show protection through the folder by calling `set_protected`
    // on the card and leaving the list empty.
    bool _path_is_protected(const QString& path) override { return own.contains(path); }
    bool offers_photo_protection() const override { return offers_photo; }
    bool _photo_is_own_protected(const QString& path) override { return own.contains(path); }
    // The path is only recorded. `own` stays as it was, so a choice does not change the menus
    // built after it.
    bool _toggle_photo_protected(const QString& path) override {
        toggled << path;
        return true;
    }
    QString _keep_rule_key() const override { return QStringLiteral("largest"); }
    bool _marking_is_automatic() const override { return false; }

    bool offers_inspector = true;
    bool offers_photo = true;
    QStringList own;
    QStringList previews, pairs, toggled;
};

class CardMenuTest : public plx_test::CardsTest {
protected:
    void SetUp() override {
        CardsTest::SetUp();
        // Both functions are static and shared by all cards, so the previous ones are kept here
        // and put back in `TearDown`; otherwise later tests would run with these replacements.
        exec_was_ = ThumbnailCard::_exec_menu;
        run_was_ = ThumbnailCard::run_dialog;
        // The replacement shows nothing. It notes the class name, and the level of a preview, then
        // deletes the dialog, so a test must look at these notes and never at the dialog.
        ThumbnailCard::run_dialog = [this](QDialog* dialog) {
            dialogs.push_back(dialog->metaObject()->className());
            if (auto* preview = qobject_cast<PreviewDialog*>(dialog)) preview_level = preview->level();
            delete dialog;
            return 0;
        };
        set = new plx_test::FakeSet(&window);
        new QVBoxLayout(&window);
        // The set is placed inside the window so that the cards added to it have the window and
        // its fake answers above them.
        window.layout()->addWidget(set);
    }
    void TearDown() override {
        ThumbnailCard::_exec_menu = exec_was_;
        ThumbnailCard::run_dialog = run_was_;
        CardsTest::TearDown();
    }
    // Right-clicks the card and picks the entry of `role` (empty: dismisses).
    void choose(ThumbnailCard* card, const QString& role) {
        // `role` is captured by value because the function stays installed after `choose` has
        // returned.
        ThumbnailCard::_exec_menu = [role](QMenu* menu, const QPoint&) -> QAction* {
            for (QAction* a : menu->actions())
                if (!role.isEmpty() && a->data().toString() == role) return a;
            // Null is also what a real menu returns when it is dismissed. A role that is not in
            // the menu ends here too, so choosing a missing entry does nothing.
            return nullptr;
        };
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), card->mapToGlobal(QPoint(5, 5)));
        // `sendEvent` returns after the event has been handled, so tests can check the outcome of
        // a choice straight away.
        QCoreApplication::sendEvent(card, &event);
    }

    MenuWindow window;
    plx_test::FakeSet* set = nullptr;
    std::vector<std::string> dialogs;
    std::optional<int> preview_level;

private:
    std::function<QAction*(QMenu*, const QPoint&)> exec_was_;
    std::function<int(QDialog*)> run_was_;
};

// role → (label, enabled) of a built menu.
std::map<QString, std::pair<QString, bool>> table(ThumbnailCard* card) {
    // The caller owns the built menu. Text and state are copied out first, since the menu's
    // actions are not to be used after it is deleted.
    const ThumbnailCard::ContextMenu built = card->build_context_menu();
    std::map<QString, std::pair<QString, bool>> out;
    for (const auto& [role, action] : built.actions) out[role] = {action->text(), action->isEnabled()};
    delete built.menu;
    return out;
}

TEST_F(CardMenuTest, TheHeadingKeepsNamesOfUpTo42CharactersAndIsPlainText) {
    // 42 characters whole; 43 cut to 40 and "…".
    const QString n42 = QString(38, u'a') + ".jpg";
    const QString n43 = QString(39, u'b') + ".jpg";
    ThumbnailCard* a = set->add(photo("/p/" + n42));
    ThumbnailCard* b = set->add(photo("/p/" + n43));
    ThumbnailCard* c = set->add(photo("/p/Tom & Jerry.jpg"));
    const auto heading = [](ThumbnailCard* card) {
        const auto built = card->build_context_menu();
        const QAction* head = built.menu->actions().front();
        const QString text = head->text();
        // The heading is the first action and is disabled, so it can be read but not chosen.
        EXPECT_FALSE(head->isEnabled());
        delete built.menu;
        return text;
    };
    EXPECT_EQ(heading(a), n42);
    EXPECT_EQ(heading(b), n43.left(40) + QStringLiteral("\u2026"));
    // Qt takes a single ampersand in an action's text as the mark of a shortcut letter; doubled,
    // it is shown as one.
    EXPECT_EQ(heading(c), "Tom && Jerry.jpg");
}

TEST_F(CardMenuTest, RoleTableFollowsKeeperProtectionAndMark) {
    // The two cards get different callbacks on purpose. An entry whose callback is missing stays
    // in the menu but is disabled, so each card shows a different mix.
    ThumbnailCard* keeper = set->add(photo("/p/keep.jpg"), {.on_keep_only = [](const PhotoPtr&) {}});
    ThumbnailCard* other = set->add(photo("/p/other.jpg"),
                                    {.on_find_similar = [](const PhotoPtr&) {}, .on_unprotect = [](const QString&) {}});
    // No keeper yet: no pair entry, no reason entry.
    auto t = table(other);
    // Presence is tested with `count`, because `operator[]` on a map would add an empty entry for
    // a missing role.
    EXPECT_FALSE(t.count("pair"));
    EXPECT_FALSE(t.count("why_keep"));
    EXPECT_EQ(t["preview"].first, "Preview\tEnter");
    EXPECT_EQ(t["reveal"].first, "Show in folder\tCtrl + E");
    EXPECT_TRUE(t["find"].second);
    EXPECT_FALSE(t["keep"].second);   // no on_keep_only for this card
    EXPECT_EQ(t["mark"], std::pair(QStringLiteral("Mark for deletion\tSpace"), true));
    EXPECT_EQ(t["photo"].first, "Never delete this photo");
    EXPECT_EQ(t["protect"], std::pair(QStringLiteral("Protect this folder\tCtrl + L"), false));   // no on_protect

    // Making one card the keeper changes the other card's menu as well: there is now a photo to
    // pair it with. The keeper gets the reason entry instead, and no pair entry, as it would be
    // paired with itself.
    keeper->set_best(true);
    t = table(other);
    EXPECT_TRUE(t.count("pair"));
    EXPECT_FALSE(t.count("why_keep"));
    t = table(keeper);
    EXPECT_FALSE(t.count("pair"));
    EXPECT_TRUE(t.count("why_keep"));
    EXPECT_TRUE(t["keep"].second);
    EXPECT_FALSE(t["find"].second);

    // Protected through its folder only: no photo entry; marking off.
    other->set_protected(true);
    t = table(other);
    EXPECT_FALSE(t.count("photo"));
    EXPECT_FALSE(t["mark"].second);
    EXPECT_EQ(t["protect"], std::pair(QStringLiteral("Unprotect this folder\tCtrl + L"), true));
    // Protected on its own: both entries undo.
    window.own << "/p/other.jpg";
    t = table(other);
    EXPECT_EQ(t["photo"], std::pair(QStringLiteral("Stop protecting this photo"), true));
    EXPECT_EQ(t["protect"].first, "Unprotect this folder\tCtrl + L");
    // A window without single-file protection leaves the entry disabled.
    window.offers_photo = false;
    // Both kinds of protection are lifted first. The photo entry would otherwise be left out
    // because of the folder, and its disabled state could not be seen.
    window.own.clear();
    other->set_protected(false);
    EXPECT_FALSE(table(other)["photo"].second);

    // A marked card offers unmarking.
    other->set_selected(true);
    EXPECT_EQ(table(other)["mark"].first, QStringLiteral("Unmark (don\u2019t delete)\tSpace"));
}

TEST_F(CardMenuTest, ChoicesReachTheCardTheSetAndTheWindow) {
    int toggles = 0;
    QStringList kept;
    ThumbnailCard* keeper = set->add(photo("/p/keep.jpg"));
    ThumbnailCard* other = set->add(photo("/p/other.jpg"), {.on_toggle = [&] { ++toggles; },
                                                            .on_keep_only = [&](const PhotoPtr& p) { kept << p->path; }});
    // The pair entry needs a keeper in the set, and the mark entry unmarks only a marked card, so
    // both states are set before any choice is made.
    keeper->set_best(true);
    other->set_selected(true);
    // Setting up the mark may already have called `on_toggle`, so the count starts afresh here.
    toggles = 0;

    choose(other, "mark");   // unmarks: the box's own call and one more
    EXPECT_FALSE(other->is_selected());
    EXPECT_EQ(toggles, 2);
    choose(other, "keep");
    EXPECT_EQ(kept, QStringList{"/p/other.jpg"});
    choose(other, "pair");
    // The card's own path comes first and the keeper's second.
    EXPECT_EQ(window.pairs, QStringList{"/p/other.jpg | /p/keep.jpg"});
    choose(other, "photo");
    EXPECT_EQ(window.toggled, QStringList{"/p/other.jpg"});

    // Dismissing the menu does nothing.
    toggles = 0;
    choose(other, QString());
    EXPECT_EQ(toggles, 0);
    EXPECT_FALSE(other->is_selected());
    EXPECT_EQ(window.pairs.size(), 1);
    // None of the choices above opens a dialog, so the record must still be empty.
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(CardMenuTest, PropertiesOpenInTheWindowsInspectorElseInADialogAtTheFactsLevel) {
    ThumbnailCard* card = set->add(photo("/p/a.jpg"));
    card->show_properties();
    // The window is asked first, with level 3. It accepts, so the card opens no dialog.
    EXPECT_EQ(window.previews, QStringList{"/p/a.jpg@3"});
    EXPECT_TRUE(dialogs.empty());

    // Now the window refuses, and the card must fall back to its own preview dialog at the same
    // level, 3.
    window.offers_inspector = false;
    card->show_properties();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "plx_ui::PreviewDialog");
    EXPECT_EQ(preview_level, 3);
}

TEST_F(CardMenuTest, TheKeepersReasonOpensOverItsSetCard) {
    // The sizes differ, 9 MB against 1 MB, so the window's rule, "largest", has one clear winner
    // in this set.
    auto members = std::make_shared<const PhotoSet>(PhotoSet::plain(
        {photo("/p/big.jpg", {.size = 9'000'000}), photo("/p/small.jpg", {.size = 1'000'000})}));
    auto* card = new GroupCard(1, members, {}, &window);
    window.layout()->addWidget(card);
    ThumbnailCard* first = card->cards.front();
    // Only a keeper has the reason entry. Without this line `choose` would find no such role and
    // dismiss the menu.
    first->set_best(true);
    choose(first, "why_keep");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "plx_ui::KeptReasonDialog");
    // A card outside any set card opens nothing.
    ThumbnailCard* loose = set->add(photo("/p/loose.jpg"));
    // The method is called directly because this card is no keeper and its menu has no reason
    // entry. It sits in the fake set and not in a `GroupCard`, so the number of dialogs stays at
    // 1.
    loose->show_keep_reason();
    EXPECT_EQ(dialogs.size(), 1u);
}

}  // namespace
