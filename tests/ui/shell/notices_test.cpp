// Toasts, the warnings strip and the heartbeat's reports: the routing and
// strip rules as tables without widgets, then the controller over real Toast
// widgets under reduced motion, whose dwell the test ends by hand.

#include "core/data_home.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/services/desktop_open.h"
#include "ui/shell/notices.h"
#include "ui/support/recording_hosts.h"
#include "ui/theme/motion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using plx_ui::NoticeController;
using plx_ui::OnShow;
using plx_ui::Toast;
using plx_ui::ToastBook;
using plx_ui::ToastEntry;
using plx_ui::ToastRoute;
using plx_ui::WarningList;

namespace {

// ---- Routing ----------------------------------------------------------------------------

struct RouteCase {
    const char* name;
    const char* kind;
    // Together these say whether hiding counts as parking: a hidden window parks a toast only when
    // it has been shown before.
    bool shown_once, hidden;
    OnShow on_show;
    ToastRoute route;
};

// The rows pin an order of precedence. The kind is tested first, so an error goes to the strip
// though the window is hidden and an actionable toast is up. Parking comes next, then queueing,
// and showing is what remains.
const RouteCase ROUTE_CASES[] = {
    {"warning_goes_to_the_strip", "warning", true, false, OnShow::nothing, ToastRoute::strip},
    {"error_goes_to_the_strip_even_hidden", "error", true, true, OnShow::actionable, ToastRoute::strip},
    {"hidden_after_first_show_parks", "info", true, true, OnShow::nothing, ToastRoute::park},
    {"hidden_parks_before_any_queue", "success", true, true, OnShow::actionable, ToastRoute::park},
    {"before_first_show_nothing_parks", "info", false, true, OnShow::nothing, ToastRoute::show},
    {"minimised_is_not_hidden", "info", true, false, OnShow::nothing, ToastRoute::show},
    {"behind_an_actionable_toast_queues", "info", true, false, OnShow::actionable, ToastRoute::queue},
    {"a_plain_toast_is_replaced", "success", true, false, OnShow::plain, ToastRoute::show},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// without it the struct would be dumped as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routing, EachToastGoesWhereItsStateSays) {
    const RouteCase& c = GetParam();
    // The route is a static function of the four inputs, so no book, window or widget has to exist
    // here.
    EXPECT_EQ(ToastBook::route(QString::fromLatin1(c.kind), c.shown_once, c.hidden, c.on_show), c.route);
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Routing, ::testing::ValuesIn(ROUTE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

QStringList texts_of(const std::deque<ToastEntry>& entries) {
    QStringList out;
    for (const ToastEntry& e : entries) out << e.text;
    return out;
}

// Both lists append at the back and drop from the front once they hold three: parking 1 to 5
// leaves 3, 4, 5, and queueing a to d leaves b, c, d.
TEST(ToastBook, TheQueueAndTheParkedListKeepTheNewestThree) {
    ToastBook book;
    for (const char* text : {"1", "2", "3", "4", "5"}) book.park({QString::fromLatin1(text)});
    for (const char* text : {"a", "b", "c", "d"}) book.enqueue({QString::fromLatin1(text)});
    EXPECT_EQ(texts_of(book.parked()), QStringList({"3", "4", "5"}));
    EXPECT_EQ(texts_of(book.queued()), QStringList({"b", "c", "d"}));

    // Taking the parked entries empties the book's list, so a later show cannot replay them.
    std::vector<ToastEntry> parked = book.take_parked();
    EXPECT_TRUE(book.parked().empty());
    // Removing "3" stands in for showing it at once. The remaining 4 and 5 then go in front of b,
    // c, d, and all five stay: the limit of three is not applied to this insertion.
    parked.erase(parked.begin());
    book.queue_first(std::move(parked));   // the replay: after the first, ahead of what waited
    EXPECT_EQ(texts_of(book.queued()), QStringList({"4", "5", "b", "c", "d"}));
    EXPECT_EQ(book.take_next()->text, QStringLiteral("4"));
}

// ---- The strip's list --------------------------------------------------------------------

struct Add {
    const char* text;
    const char* action;   // "" for none
};

// One case is a sequence of warnings and the state the list must have after the last of them, not
// after each.
struct StripCase {
    const char* name;
    std::vector<Add> adds;
    const char* label;
    bool details, action;
    const char* action_label;
};

// Details appear from two distinct texts on, and the label then carries the count and the newest
// text. The action follows the last call instead: "Disk full" with "Open log file", then "Log not
// written" with none, ends with two issues and no action.
const StripCase STRIP_CASES[] = {
    {"one_issue_shows_alone", {{"Disk full", ""}}, "Disk full", false, false, ""},
    {"a_repeat_is_listed_once", {{"Disk full", ""}, {"Disk full", ""}}, "Disk full", false, false, ""},
    {"two_issues_count_and_show_the_latest",
     {{"Disk full", "Open log file"}, {"Log not written", ""}},
     "2 issues  \u00B7  Log not written", true, false, ""},
    {"the_latest_action_wins", {{"A", "Undo"}, {"B", "Open log file"}}, "2 issues  \u00B7  B", true, true,
     "Open log file"},
    {"a_repeat_still_replaces_the_action", {{"A", "Undo"}, {"A", ""}}, "A", false, false, ""},
    {"an_empty_text_is_not_listed", {{"", ""}, {"A", ""}}, "A", false, false, ""},
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class Strip : public ::testing::TestWithParam<StripCase> {};

TEST_P(Strip, TheListCountsDistinctIssuesAndKeepsOneAction) {
    const StripCase& c = GetParam();
    WarningList list;
    for (const Add& add : c.adds) {
        list.add_text(QString::fromUtf8(add.text));
        // The action is set on every add, even for a repeated or empty text. An empty label clears
        // the action although a callable is passed with it, which is why A with "Undo" followed by
        // A with "" ends without one.
        list.set_action(QString::fromUtf8(add.action), [] {});
    }
    // The expected label is read as UTF-8 because the separator dot is not ASCII.
    EXPECT_EQ(list.label_text(), QString::fromUtf8(c.label));
    EXPECT_EQ(list.details_visible(), c.details);
    EXPECT_EQ(list.has_action(), c.action);
    EXPECT_EQ(list.action_label(), QString::fromUtf8(c.action_label));
}

INSTANTIATE_TEST_SUITE_P(Cases, Strip, ::testing::ValuesIn(STRIP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The controller over real toasts ---------------------------------------------------------

// The toasts' dwell timers, ended by the test.
struct Dwell {
    // The pointer turns null when its toast is deleted, so an old entry cannot match a newer toast
    // that was allocated at the same address.
    QPointer<QObject> context;
    std::function<void()> fire;
};

// Takes the place of the stall source behind the heartbeat: the test sets the hang and the error
// count, and reads back how often it was beaten.
class FakeStalls final : public plx_ui::StallSource {
public:
    void beat() override { ++beats; }
    // Reading hands the stall over and resets it to zero, so one stall is seen by one heartbeat.
    // The unhandled count below is a running total and is not reset by reading.
    double take_hang() override { return std::exchange(hang, 0.0); }
    int unhandled_seen() const override { return unhandled; }
    int beats = 0;
    double hang = 0.0;
    int unhandled = 0;
};

// Notes the local path and reports success without starting any program.
class RecordingOpener final : public plx_ui::DesktopOpener {
public:
    bool open_url(const QUrl& url) override {
        opened << url.toLocalFile();
        return true;
    }
    QStringList opened;
};

class Notices : public ::testing::Test {
protected:
    void SetUp() override {
        // This setting outlives the fixture, so TearDown puts it back to false for the tests that
        // follow.
        plx_ui::REDUCE_MOTION().set(true);
        window.resize(900, 700);
        NoticeController::Seams s;
        s.stalls = &stalls;
        s.asker = &asker;
        // Replaces the timer: the delay is ignored and the callback is kept with its context
        // object. Nothing ends by time; a dwell runs out when end_toast fires it.
        s.later = [this](int, QObject* context, std::function<void()> fire) {
            dwells.push_back({context, std::move(fire)});
        };
        notices = new NoticeController(&window, std::move(s));
    }
    void TearDown() override { plx_ui::REDUCE_MOTION().set(false); }

    // Shows the window as its first show does.
    void show_window() {
        window.show();
        notices->_on_window_shown();
    }
    // The text of the toast on show; empty when none shows.
    QString on_show() const {
        Toast* t = notices->toast_on_show();
        // The label's text can hold zero-width spaces, which would make an equal-looking
        // comparison fail, so they are taken out first.
        return t ? t->text_label()->text().remove(QChar(0x200B)) : QString();
    }
    // Ends the toast on show as its dwell would, and lets the queue move.
    void end_toast() {
        Toast* t = notices->toast_on_show();
        // A fatal assertion leaves this helper only; the calling test goes on to its next line.
        ASSERT_NE(t, nullptr);
        for (Dwell& d : dwells)
            if (d.context == t) d.fire();
        settle();
    }
    static void settle() {
        // Outside a running event loop processEvents does not carry out deleteLater, so pending
        // deletions are delivered explicitly. The second call then handles what they posted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    void toast(const char* text, const char* kind = "info") {
        notices->toast(QString::fromUtf8(text), QString::fromLatin1(kind));
    }

    QWidget window;
    FakeStalls stalls;
    plx_test::RecordingAsker asker;
    std::vector<Dwell> dwells;
    NoticeController* notices = nullptr;
};

TEST_F(Notices, ToastsOfAWindowHiddenToTheTrayWaitForItsNextShow) {
    show_window();
    // Hiding after a show is what makes the toasts park. Of the five, "one" and "two" fall off the
    // limit of three; the next show puts up "three" and queues the other two.
    window.hide();
    for (const char* text : {"one", "two", "three", "four", "five"}) toast(text);
    EXPECT_TRUE(window.findChildren<Toast*>().isEmpty());
    show_window();
    EXPECT_EQ(on_show(), QStringLiteral("three"));
    end_toast();
    EXPECT_EQ(on_show(), QStringLiteral("four"));
    end_toast();
    EXPECT_EQ(on_show(), QStringLiteral("five"));
    end_toast();
    EXPECT_EQ(on_show(), QString());
}

TEST_F(Notices, BeforeTheFirstShowAToastEndsUnseenAndAMinimisedWindowShowsIt) {
    toast("early");
    // The toast is built as for a visible window, but as a child of an unshown one it stays
    // invisible, and it is not kept for later.
    ASSERT_EQ(window.findChildren<Toast*>().size(), 1);
    EXPECT_FALSE(window.findChildren<Toast*>()[0]->isVisible());
    EXPECT_TRUE(notices->book().parked().empty());

    show_window();
    window.showMinimized();
    toast("while minimised");
    EXPECT_EQ(on_show(), QStringLiteral("while minimised"));
    EXPECT_TRUE(notices->book().parked().empty());
}

TEST_F(Notices, AnActionableToastHoldsTheNextThreeInOrder) {
    show_window();
    int undone = 0;
    // The action is what makes this toast hold the others back. Four plain ones then queue behind
    // it, and the limit of three drops "a".
    notices->toast(QStringLiteral("Removed 3 files"), QStringLiteral("success"), QStringLiteral("Undo"),
                   [&] { ++undone; });
    for (const char* text : {"a", "b", "c", "d"}) toast(text);
    EXPECT_EQ(on_show(), QStringLiteral("Removed 3 files"));   // never pushed away
    ASSERT_NE(notices->toast_on_show()->action_button(), nullptr);
    notices->toast_on_show()->action_button()->click();
    EXPECT_EQ(undone, 1);
    settle();
    for (const char* text : {"b", "c", "d"}) {
        EXPECT_EQ(on_show(), QString::fromLatin1(text));
        end_toast();
    }
    EXPECT_EQ(on_show(), QString());
}

TEST_F(Notices, APlainToastGivesWayAtOnceAndItsEndMovesNothing) {
    show_window();
    toast("first");
    // Held weakly, since the next toast may delete this one at once or only mark it as dying; both
    // outcomes are accepted below.
    QPointer<Toast> first = notices->toast_on_show();
    notices->toast(QStringLiteral("second"), QStringLiteral("info"), QStringLiteral("Undo"), [] {});
    EXPECT_TRUE(first.isNull() || first->_dying());
    EXPECT_EQ(on_show(), QStringLiteral("second"));
    toast("third");   // queued behind the actionable second
    settle();         // the pushed-away first is deleted now: the queue must not move
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(on_show(), QStringLiteral("second"));
    EXPECT_EQ(notices->book().queued().size(), 1u);
    end_toast();
    EXPECT_EQ(on_show(), QStringLiteral("third"));
}

TEST_F(Notices, TheStripListsIssuesWithDetailsAndItsActionRunsAfterTheDismissal) {
    window.resize(900, 700);
    QFrame* bar = notices->build_warn_bar();
    // The strip is built without a parent. Giving it one lets it become visible with the window
    // and passes its ownership there.
    bar->setParent(&window);
    show_window();
    EXPECT_FALSE(bar->isVisible());

    bool strip_was_empty = false;
    int runs = 0;
    // A warning's action is handed on to the strip (the removal summary's undo).
    notices->toast(QStringLiteral("The deletion log could not be written"), QStringLiteral("warning"),
                   QStringLiteral("Undo"), [&] {
                       ++runs;
                       // Read inside the action, because the strip has to be cleared before the
                       // action runs. Cleared afterwards, it would wipe out the "Undo failed"
                       // warning that the action itself raises.
                       strip_was_empty = notices->warnings().texts().isEmpty() && !notices->_warn_bar->isVisible();
                       notices->_show_warning(QStringLiteral("Undo failed"));
                   });
    EXPECT_TRUE(window.findChildren<Toast*>().isEmpty());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(notices->_warn_action_btn->isVisible());
    EXPECT_EQ(notices->_warn_action_btn->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(notices->_warn_details_btn->isVisible());

    notices->_warn_action_btn->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(strip_was_empty);
    EXPECT_TRUE(bar->isVisible());   // the action's own warning, on a fresh strip
    EXPECT_EQ(notices->_warn_label->text(), QStringLiteral("Undo failed"));
    EXPECT_FALSE(notices->_warn_action_btn->isVisible());

    notices->toast(QStringLiteral("Folder <b>gone</b>"), QStringLiteral("error"));
    EXPECT_EQ(notices->_warn_label->text(), QStringLiteral("2 issues  \u00B7  Folder <b>gone</b>"));
    // Plain text keeps the tags in a folder name visible as typed instead of being rendered as
    // markup.
    EXPECT_EQ(notices->_warn_label->textFormat(), Qt::PlainText);
    ASSERT_TRUE(notices->_warn_details_btn->isVisible());
    notices->_warn_details_btn->click();
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].title, QStringLiteral("Issues"));
    // The box lists issues oldest first, one bullet per line, while the strip's label shows the
    // newest.
    EXPECT_EQ(asker.asked[0].text, QStringLiteral("\u2022  Undo failed\n\u2022  Folder <b>gone</b>"));

    notices->_warn_close_btn->click();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(notices->warnings().texts().isEmpty());
    notices->_show_warning_details();   // nothing listed: no box
    EXPECT_EQ(asker.asked.size(), 1u);

    notices->_show_warning(QStringLiteral("Copies kept"), QStringLiteral("Save & close"), [] {});
    EXPECT_EQ(notices->_warn_action_btn->text(), QStringLiteral("Save && close"));   // no mnemonic
}

TEST_F(Notices, WarningsBeforeTheStripExistAreListedAndANewStripStartsEmpty) {
    notices->_show_warning(QStringLiteral("early"), QStringLiteral("Undo"), [] {});
    EXPECT_EQ(notices->warnings().texts(), QStringList({"early"}));
    EXPECT_FALSE(notices->warnings().has_action());   // no strip: the call ends after listing
    // No window adopts the strip here, so the test owns it. Building it empties the list, which is
    // why "early" is gone.
    std::unique_ptr<QFrame> bar(notices->build_warn_bar());
    EXPECT_TRUE(notices->warnings().texts().isEmpty());
    EXPECT_TRUE(bar->isHidden());
}

// ---- The heartbeat ------------------------------------------------------------------------------

struct HangCase {
    const char* name;
    double silence;
    const char* notice;   // "" for none
};

// The threshold of 8 seconds is inclusive: 7.9 gives nothing and 8.0 gives a notice. The seconds
// are shown whole and with grouping, so 1234.4 reads 1,234.
const HangCase HANG_CASES[] = {
    {"below_the_threshold", 7.9, ""},
    {"at_the_threshold", 8.0, "The app stopped responding for 8 seconds. Nothing was lost."},
    {"long_stall_grouped", 1234.4, "The app stopped responding for 1,234 seconds. Nothing was lost."},
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is added alone because Notices already derives from testing::Test;
// TestWithParam would bring in a second copy of that base.
class Heartbeat : public Notices, public ::testing::WithParamInterface<HangCase> {};

TEST_P(Heartbeat, AStallIsReportedFromTheThresholdOn) {
    const HangCase& c = GetParam();
    // The strip must exist first, since a warning raised without one is listed but loses its
    // action, and the last check here expects one.
    std::unique_ptr<QFrame> bar(notices->build_warn_bar());
    stalls.hang = c.silence;
    notices->_heartbeat();
    EXPECT_EQ(stalls.beats, 1);
    const QString expected = QString::fromUtf8(c.notice);
    EXPECT_EQ(notices->warnings().texts(), expected.isEmpty() ? QStringList() : QStringList({expected}));
    EXPECT_EQ(notices->warnings().has_action(), !expected.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Heartbeat, ::testing::ValuesIn(HANG_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Notices, UnhandledErrorsGiveOneNoticePerSessionWhoseActionOpensTheLog) {
    std::unique_ptr<QFrame> bar(notices->build_warn_bar());
    notices->_heartbeat();
    EXPECT_TRUE(notices->warnings().texts().isEmpty());
    stalls.unhandled = 1;
    notices->_heartbeat();
    stalls.unhandled = 2;
    notices->_heartbeat();
    EXPECT_EQ(stalls.beats, 3);   // beaten on every tick
    ASSERT_EQ(notices->warnings().texts(), QStringList({plx_i18n::tr("crash_carried_on")}));
    EXPECT_EQ(notices->warnings().action_label(), QStringLiteral("Open log file"));
    // The list drops repeated texts, so the single entry above does not prove that the second
    // error stayed silent. Dismissing and beating again, with the count still at 2, shows that the
    // notice does not come back.
    notices->_dismiss_warnings();
    notices->_heartbeat();
    EXPECT_TRUE(notices->warnings().texts().isEmpty());   // told once

    const QString log = plx_const::APP_LOG_PATH();
    QDir().mkpath(QFileInfo(log).path());
    QFile f(log);
    // The log is created only when absent, so an existing one keeps its content.
    if (!f.exists()) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("started\n");
        f.close();
    }
    RecordingOpener opener;
    // Declared after the opener so that it is destroyed first and does not outlive the object it
    // points to.
    plx_ui::ScopedDesktopOpener scope(&opener);
    // Reports a stall directly, which puts the log action back on the strip after the dismissal.
    notices->_report_hang(9.0);
    notices->_run_warning_action();
    EXPECT_EQ(opener.opened, QStringList({log}));
}

}  // namespace
