// What the folder watch tells the user: where new copies turned up, the
// short folder and no-break forms, the notice by the settings, the hint, the
// explainer's run and the explainer dialog itself (offscreen, and as a
// snapshot in both themes).

#include "ui/automation/watch_notices.h"

#include "background_fakes.h"
#include "i18n/i18n.h"
#include "ui/automation/watch_intro_dialog.h"
#include "ui/kit/labels.h"
#include "ui/support/snapshot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

namespace {

using plx_test::FakeBackground;
using plx_ui::PathRule;

// The middle of a path gives way to an ellipsis only when more components lie below the drive than
// `parts` allows. `D:\Photos\2024\Trip\Day1` has four below the drive, so with two allowed Photos
// and 2024 are dropped; `D:\a\b` has just two and stays whole.
TEST(WatchShortDir, DrivesAndTheLastTwoComponents) {
    struct Case {
        const char* name;
        PathRule rule;
        const char16_t* path;
        int parts;
        const char16_t* expected;
    };
    // What counts as the drive depends on the rule: a letter with its separator, a server with its
    // share, or a lone leading separator. A backslash separates only under the Windows rule, so
    // the Posix path `/x/a\b\c` has two components, x and `a\b\c`, and nothing to drop. A relative
    // path has no drive to keep and starts with the ellipsis itself.
    const Case cases[] = {
        {"drive", PathRule::Windows, uR"(D:\Photos\2024\Trip\Day1)", 2, uR"(D:\…\Trip\Day1)"},
        {"forward_slashes_trailing", PathRule::Windows, u"D:/Photos/2024/Trip/Day1//", 2, uR"(D:\…\Trip\Day1)"},
        {"network_share_is_the_drive", PathRule::Windows, uR"(\\srv\share\a\b\c)", 2, uR"(\\srv\share\…\b\c)"},
        {"network_short", PathRule::Windows, uR"(\\srv\share\a\b)", 2, uR"(\\srv\share\a\b)"},
        {"separator_is_the_drive", PathRule::Windows, uR"(\a\b\c\d)", 2, uR"(\…\c\d)"},
        {"two_below_drive_unchanged", PathRule::Windows, uR"(D:\a\b)", 2, uR"(D:\a\b)"},
        {"posix_root", PathRule::Posix, u"/home/u/Pictures/Trip", 2, u"/…/Pictures/Trip"},
        {"posix_short", PathRule::Posix, u"/a/b", 2, u"/a/b"},
        {"posix_one_part", PathRule::Posix, u"/a/b/c", 1, u"/…/c"},
        {"posix_backslash_is_a_name", PathRule::Posix, uR"(/x/a\b\c)", 2, uR"(/x/a\b\c)"},
        {"relative", PathRule::Posix, u"rel/a/b/c", 2, u"…/b/c"},
        {"empty", PathRule::Posix, u"", 2, u""},
        {"root_only", PathRule::Posix, u"/", 2, u"/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plx_ui::_short_dir(QString::fromUtf16(c.path), c.parts, c.rule), QString::fromUtf16(c.expected))
            << c.name;
}

TEST(WatchNoBreak, NoBreakSpacesAndJoinersButNeverInsideAPair) {
    // The space becomes U+00A0 and a word joiner, U+2060, stands between neighbouring characters,
    // so "a b" grows from three characters to five.
    EXPECT_EQ(plx_ui::_nobreak(QStringLiteral("a b")), QString::fromUtf16(u"a\u2060\u00A0\u2060b"));
    // The emoji is two UTF-16 units. The joiner goes before the pair and not between its halves,
    // which would leave two unpaired surrogates.
    EXPECT_EQ(plx_ui::_nobreak(QString::fromUtf16(u"x\U0001F600")), QString::fromUtf16(u"x\u2060\U0001F600"));
    EXPECT_EQ(plx_ui::_nobreak(QString()), QString());
}

// The folder is chosen by how many copies of the given signatures lie directly in it; the number
// beside it counts the other folders that hold copies too.
TEST(WatchWhere, TheFolderWithMostNewCopiesAndHowManyOthers) {
    const plx_ui::WatchSigMap map = {
        {QStringLiteral("2:a"), {QStringLiteral("/p/b/1.jpg"), QStringLiteral("/p/b/2.jpg")}},
        {QStringLiteral("3:b"), {QStringLiteral("/p/a/1.jpg"), QStringLiteral("/p/a/2.jpg"), QStringLiteral("/p/c/3.jpg")}},
        {QStringLiteral("2:c"), {QStringLiteral("x.jpg"), QStringLiteral("/q/1.jpg")}},
    };
    using Where = std::pair<QString, int>;
    // Here /p/a and /p/b hold two copies each and /p/c one, so whichever of the first two wins,
    // two other folders remain.
    EXPECT_EQ(plx_ui::_watch_where({QStringLiteral("2:a"), QStringLiteral("3:b")}, map),
              Where(QStringLiteral("/p/a"), 2));   // a tie with /p/b goes to code-point order
    // Paths in the third argument are left out of the count. Without its two files /p/a drops out
    // altogether, leaving /p/b with two copies and /p/c as the single other folder.
    EXPECT_EQ(plx_ui::_watch_where({QStringLiteral("2:a"), QStringLiteral("3:b")}, map,
                                   {QStringLiteral("/p/a/1.jpg"), QStringLiteral("/p/a/2.jpg")}),
              Where(QStringLiteral("/p/b"), 1));
    EXPECT_EQ(plx_ui::_watch_where({QStringLiteral("2:c")}, map), Where(QStringLiteral("/q"), 0));   // no parent: no count
    // A signature missing from the map adds no paths, and with no paths at all the result is an
    // empty folder and zero.
    EXPECT_EQ(plx_ui::_watch_where({QStringLiteral("9:zz")}, map), Where(QString(), 0));
}

// The host must be declared before the notices, because members are built in that order and the
// notices take the host in their initialiser. The language is set to English since the tests
// compare whole sentences.
struct NoticeRig {
    FakeBackground host;
    plx_ui::WatchNotices notices{host};
    NoticeRig() { plx_i18n::set_language(QStringLiteral("en")); }
};

TEST(WatchNotify, BalloonAndToastBySettingsAndFront) {
    struct Case {
        const char* name;
        bool in_front, bg_only, notif, tray;
        bool balloon, toast;
    };
    // The toast follows the notice setting alone. The balloon also needs a tray, and with the
    // window in front it needs the background-only setting to be off: `front_bg_only` loses its
    // balloon by that rule and `front_everywhere` keeps it.
    const Case cases[] = {
        {"background", false, true, true, true, true, true},
        {"front_bg_only", true, true, true, true, false, true},
        {"front_everywhere", true, false, true, true, true, true},
        {"notices_off", false, true, false, true, false, false},
        {"no_tray", false, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case starts with empty records, so the sizes checked below are
        // exactly what one call added.
        NoticeRig rig;
        rig.host.notif_bg_only = c.bg_only;
        rig.host.notif_watch = c.notif;
        rig.host.has_tray = c.tray;
        // Showing the window is not enough for it to count as the active one, so it is activated
        // as well. The other cases leave it unshown.
        if (c.in_front) {
            rig.host.window.show();
            QApplication::setActiveWindow(&rig.host.window);
        }
        // Five components lie below the root of this path, so the notice shows it as `/…/Trip/Day
        // 1`. The second number, 3, is the one that appears in the sentence, and the last gives
        // the other folders.
        rig.notices._watch_notify(1, 3, QStringLiteral("/home/u/Pictures/Trip/Day 1"), 2);
        // These two are assertions because the checks below read element 0, which must not happen
        // on an empty record.
        ASSERT_EQ(rig.host.tray.shown.size(), c.balloon ? 1u : 0u) << c.name;
        ASSERT_EQ(rig.host.toasts.size(), c.toast ? 1u : 0u) << c.name;
        const QString sentence = QStringLiteral("3 new duplicate copies · /…/Trip/Day 1 and 2 other folders");
        if (c.balloon) {
            EXPECT_EQ(rig.host.tray.shown[0].title, QStringLiteral("New duplicates found"));
            // Only the beginning is compared, which leaves open whatever follows "Found at " on
            // the second line.
            EXPECT_TRUE(rig.host.tray.shown[0].body.startsWith(sentence + QStringLiteral("\nFound at "))) << c.name;
            EXPECT_EQ(rig.host.tray.shown[0].ms, 6000);
        }
        if (c.toast) {
            const auto& t = rig.host.toasts[0];
            // The toast carries the folder in its no-break form, so the space in "Day 1" offers no
            // place to wrap; the balloon above has the plain form.
            EXPECT_EQ(t.text, QStringLiteral("3 new duplicate copies · ") +
                                  plx_ui::_nobreak(QStringLiteral("/…/Trip/Day 1")) +
                                  QStringLiteral(" and 2 other folders"));
            EXPECT_EQ(t.action, QStringLiteral("Scan for duplicates"));
            // Firing the toast's action runs what its button would run, and the host must record
            // it as the scan.
            t.fire();
            EXPECT_EQ(rig.host.calls.last(), QStringLiteral("scan"));
        }
        rig.host.window.hide();
    }
}

TEST(WatchNotify, WordingWithoutAFolderAndWithOne) {
    NoticeRig rig;
    // With no folder given, the long sentence is used, which tells the user to open the app and
    // scan again.
    rig.notices._watch_notify(1, 1);
    rig.notices._watch_notify(2, 4);
    rig.notices._watch_notify(1, 1, QStringLiteral("/p/q"));
    ASSERT_EQ(rig.host.toasts.size(), 3u);
    EXPECT_EQ(rig.host.toasts[0].text, QStringLiteral("1 new duplicate file found in your watched folders. Open the app "
                                                      "and re-scan to review."));
    // The plural follows the number of files, here 4, and not the number of sets, 2.
    EXPECT_TRUE(rig.host.toasts[1].text.startsWith(QStringLiteral("4 new duplicate files found")));
    // No count of other folders is passed, so the sentence ends at the folder. `/p/q` has two
    // components and is not shortened.
    EXPECT_EQ(rig.host.toasts[2].text, QStringLiteral("1 new duplicate copy · ") + plx_ui::_nobreak(QStringLiteral("/p/q")));
}

TEST(WatchHint, HiddenWhenOffElseUnreachableLastCheckedOrHow) {
    NoticeRig rig;
    QWidget holder;
    auto& label = *new plx_ui::ElideLabel(&holder);
    auto& button = *new QPushButton(&holder);
    rig.host.hint = &label;
    rig.host.now_button = &button;
    // A child of a hidden parent reports itself as not visible. Without showing the holder, the
    // checks for a hidden label would pass whatever the code did.
    holder.show();

    rig.host.watch_switch = false;
    // A sweep is present on purpose, so that the switch alone must be what hides the label and the
    // button.
    rig.host.sweep = std::pair{60'000, 15 * 60'000};
    rig.notices._update_watch_hint();
    EXPECT_FALSE(label.isVisible());
    EXPECT_FALSE(button.isVisible());

    rig.host.watch_switch = true;
    rig.host.sweep.reset();   // neither live nor ticking
    rig.notices._update_watch_hint();
    EXPECT_FALSE(label.isVisible());

    // The second number is the interval in milliseconds: 900,000 makes the "15 min" of the text.
    rig.host.sweep = std::pair{60'000, 15 * 60'000};
    rig.notices._update_watch_hint();
    EXPECT_TRUE(label.isVisible());
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(label.text(), QStringLiteral("Re-checking every 15 min"));
    // The tooltip holds the button's own action and, on a second line, the sentence shown in the
    // label.
    EXPECT_EQ(button.toolTip(), QStringLiteral("Check now\nRe-checking every 15 min"));

    // A check 10 before the host's clock reads as "just now". Once there is a last check, it takes
    // the place of the interval in the label.
    rig.host.watch._watch_last_checked_ts = rig.host.now - 10;
    rig.notices._update_watch_hint();
    EXPECT_EQ(label.text(), QStringLiteral("Last checked just now"));
    // The last check is still set, so this shows that unreachable folders outrank it. The call
    // below restates the hint and also makes the host record "rules".
    rig.host.watch._watch_unreachable = true;
    rig.notices._restate_watch_rows();
    EXPECT_EQ(label.text(), QStringLiteral("Watched folders unreachable"));
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("rules")));
}

// The dialog starts from "auto" and is closed by rejection, so a changed mode afterwards can only
// come from the button clicked inside the run.
TEST(WatchIntro, TheChoiceAndTheBoxAreTakenHoweverItCloses) {
    NoticeRig rig;
    rig.host.watch._watch_mode = QStringLiteral("auto");
    rig.host.watch._watch_baseline_pending = true;
    QStringList seen;
    // The function takes the place of running the dialog: it reads the labels and works the
    // controls while the dialog is alive, then returns the result a rejected dialog would give.
    rig.host.run_intro = [&](QDialog* d) {
        auto* dialog = static_cast<plx_ui::WatchIntroDialog*>(d);
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->objectName() == u"HeroLabel") seen << l->text();
        dialog->mode_button(2)->click();
        dialog->dont_show_box()->setChecked(false);
        dialog->reject();   // closed without OK
        return int(QDialog::Rejected);
    };
    // The 15 is the interval in minutes and comes back in the second paragraph.
    rig.notices._show_watch_intro(false, 15);
    EXPECT_EQ(rig.host.watch._watch_mode, QStringLiteral("timer"));
    // The flag takes the state of the box, which was unticked above, so the explainer does not
    // count as seen.
    EXPECT_FALSE(rig.host.watch._watch_intro_seen);
    EXPECT_EQ(rig.host.calls.last(), QStringLiteral("save"));
    // Five paragraphs, the "Watching" caption, then the baseline note.
    ASSERT_EQ(seen.size(), 7);
    EXPECT_EQ(seen[0], QStringLiteral("New files will be checked automatically — for copies that merely LOOK alike too, "
                                      "at 90% strength."));
    EXPECT_EQ(seen[1], QStringLiteral("Your folders are re-checked every 15 minutes."));
    EXPECT_TRUE(seen[5].startsWith(QStringLiteral("There is nothing on screen")));
}

TEST(WatchIntroDialog, RealTimeOffWithoutTheNotifierAndModeReadBack) {
    plx_i18n::set_language(QStringLiteral("en"));
    {
        // The saved mode is "realtime" but the last argument says that the notifier is not
        // available. The real-time button is then disabled, and the choice falls back to the first
        // button, "auto".
        plx_ui::WatchIntroDialog d({QStringLiteral("One"), QString(), QStringLiteral("Two")}, QStringLiteral("realtime"),
                                   nullptr, false);
        EXPECT_FALSE(d.mode_button(1)->isEnabled());
        EXPECT_FALSE(d.mode_button(1)->toolTip().isEmpty());
        EXPECT_TRUE(d.mode_button(0)->isChecked());
        EXPECT_EQ(d.chosen_mode(), QStringLiteral("auto"));
        EXPECT_TRUE(d.dont_show_again());
        EXPECT_GE(d.minimumWidth(), 480);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Watching your folders"));
    }
    {
        // With the notifier available the same saved mode is kept, and a click on the third button
        // changes what `chosen_mode` returns at once.
        plx_ui::WatchIntroDialog d({QStringLiteral("One")}, QStringLiteral("realtime"), nullptr, true);
        EXPECT_TRUE(d.mode_button(1)->isEnabled());
        EXPECT_EQ(d.chosen_mode(), QStringLiteral("realtime"));
        d.mode_button(2)->click();
        EXPECT_EQ(d.chosen_mode(), QStringLiteral("timer"));
    }
    // A mode that matches none of the buttons reads as "auto", so the dialog does not open without
    // a choice.
    plx_ui::WatchIntroDialog unknown({}, QStringLiteral("hourly"), nullptr, true);
    EXPECT_EQ(unknown.chosen_mode(), QStringLiteral("auto"));
}

TEST(WatchIntroSnapshot, BothThemes) {
    plx_i18n::set_language(QStringLiteral("en"));
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        // The catcher is made before the rig and the dialog, so warnings raised while they are
        // built count too, not just those from drawing.
        plx_test::WarningCatcher warnings;
        NoticeRig rig;
        rig.host.watch._watch_baseline_pending = true;
        QImage shot;
        rig.host.run_intro = [&](QDialog* d) {
            d->adjustSize();
            // The picture is taken inside the run, while the dialog exists. Its size is the
            // dialog's own hint, raised to at least 520 by 420 in each direction.
            shot = plx_test::render_screen(*d, QStringLiteral("watch-intro"), theme, d->sizeHint().expandedTo({520, 420}));
            return 0;
        };
        rig.notices._show_watch_intro(true, 360);
        // The image also stays null if the explainer never reaches `run_intro`, so this check
        // covers that as well.
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
    }
    // The theme outlives the rigs, so it is dropped at the end and does not carry over into later
    // tests.
    plx_test::drop_theme();
}

}  // namespace
