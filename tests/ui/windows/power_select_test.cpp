// Power select: the matching rule at its boundaries, the marking over fake
// set cards (labels never marked, hidden sets, protected cards, archive
// members, replace), and the dialog's road through the window.

#include "i18n/i18n.h"
#include "ui/kit/host/results_host.h"
#include "ui/services/path_keys.h"
#include "ui/support/host_fakes.h"
#include "ui/windows/power_select.h"
#include "ui/windows/window_openers.h"
#include "windows_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace plx_ui;

namespace {

// Tests bulk marking in three layers: the rule that decides on one file, the function that applies
// it to sets of cards, and the dialog that drives both through a window. The file rule is fed
// sizes and ages measured from a fixed time, and paths are compared under Windows rules. The
// marking works on fake cards whose raw mark can be read back, and the fake window logs the calls
// it receives, so the order of the steps can be checked as well as their outcome.
constexpr long long MIB = 1'048'576;
constexpr double DAY = 86'400.0;
constexpr double NOW = 1'700'000'000.0;

// Fixes the Windows path rule and current folder whatever system runs the tests. The object is
// built on first use and then shared, so callers get a reference that stays valid.
PathKeys& windows_keys() {
    static PathKeys keys([] {
        PathKeys::Setup setup;
        setup.rule = PathRule::Windows;
        setup.current_folder = [] { return QStringLiteral("C:\\"); };
        return setup;
    }());
    return keys;
}

// A file card that refuses what the window's card refuses.
class FakeCard final : public MarkableCard {
public:
    // The defaults describe an empty, unprotected, unmarked file changed exactly at NOW, so a test
    // names only what it cares about.
    FakeCard(QString path, long long size = 0, double mtime = NOW, bool prot = false, bool marked = false)
        : path_(std::move(path)), size_(size), mtime_(mtime), protected_(prot), marked_(marked) {}
    QString path() const override { return path_; }
    long long size() const override { return size_; }
    double mtime() const override { return mtime_; }
    bool is_protected_flag() const override { return protected_; }
    // A protected card never reports itself as selected, even if its mark is set. Tests that need
    // the mark itself use marked_state().
    bool is_selected() const override { return marked_ && !protected_; }
    // The two refusals differ: a protected card ignores marking and unmarking alike, while an
    // archive member refuses only to be marked.
    void set_selected(bool value) override {
        if (protected_) return;
        if (value && path_.contains(QLatin1Char('>'))) return;   // an archive member
        marked_ = value;
    }
    bool marked_state() const { return marked_; }

private:
    QString path_;
    long long size_;
    double mtime_;
    bool protected_;
    bool marked_;
};

}  // namespace

TEST(PowerSelectMatch, CriteriaAtTheirBoundaries) {
    struct Case {
        const char* name;
        PowerCriterion criterion;
        const char* folder;
        int choice;
        const char* path;
        long long size;
        double age_s;
        bool matches;
    };
    // Limits are inclusive: 5 MB and one year match, one byte or one second less does not. The
    // choice is an index into the criterion's list, so for sizes 1 means 5 MB and 4 means 50 MB,
    // and for ages 0 means one year and 3 five years. Photos act as the remainder: an unknown type
    // such as .xyz counts as one, but video, audio and documents do not.
    const Case cases[] = {
        {"5 MB exactly", PowerCriterion::larger_than, "", 1, "C:\\a.jpg", 5 * MIB, 0, true},
        {"a byte under 5 MB", PowerCriterion::larger_than, "", 1, "C:\\a.jpg", 5 * MIB - 1, 0, false},
        {"50 MB exactly", PowerCriterion::larger_than, "", 4, "C:\\a.jpg", 50 * MIB, 0, true},
        {"a year exactly", PowerCriterion::older_than, "", 0, "C:\\a.jpg", 0, 365.25 * DAY, true},
        {"a second under a year", PowerCriterion::older_than, "", 0, "C:\\a.jpg", 0, 365.25 * DAY - 1, false},
        {"five years exactly", PowerCriterion::older_than, "", 3, "C:\\a.jpg", 0, 5 * 365.25 * DAY, true},
        {"no folder", PowerCriterion::in_folder, "", 0, "C:\\a.jpg", 0, 0, false},
        {"the drive", PowerCriterion::in_folder, "D:\\", 0, "D:\\x\\a.jpg", 0, 0, true},
        {"another drive", PowerCriterion::in_folder, "D:\\", 0, "E:\\x\\a.jpg", 0, 0, false},
        {"inside, other case", PowerCriterion::in_folder, "C:\\Photos", 0, "c:\\photos\\2020\\a.jpg", 0, 0, true},
        {"a sibling with the prefix", PowerCriterion::in_folder, "C:\\Photos", 0, "C:\\Photos2\\a.jpg", 0, 0, false},
        {"video", PowerCriterion::file_type, "", 0, "C:\\a.MP4", 0, 0, true},
        {"photo is no video", PowerCriterion::file_type, "", 0, "C:\\a.jpg", 0, 0, false},
        {"photos: a picture", PowerCriterion::file_type, "", 1, "C:\\a.heic", 0, 0, true},
        {"photos: anything else", PowerCriterion::file_type, "", 1, "C:\\a.xyz", 0, 0, true},
        {"photos: not a video", PowerCriterion::file_type, "", 1, "C:\\a.mov", 0, 0, false},
        {"photos: not audio", PowerCriterion::file_type, "", 1, "C:\\a.mp3", 0, 0, false},
        {"photos: not a document", PowerCriterion::file_type, "", 1, "C:\\a.pdf", 0, 0, false},
        {"audio", PowerCriterion::file_type, "", 2, "C:\\a.flac", 0, 0, true},
        {"documents", PowerCriterion::file_type, "", 3, "C:\\a.docx", 0, 0, true},
        {"a member's own type", PowerCriterion::file_type, "", 0, "C:\\a.zip>clip.mp4", 0, 0, true},
    };
    for (const Case& c : cases) {
        PowerRule rule;
        rule.criterion = c.criterion;
        rule.folder = QString::fromUtf8(c.folder);
        rule.choice = c.choice;
        rule.now = NOW;
        // The age is turned into a modification time: a year is 365.25 times 86,400, or 31,557,600
        // seconds, subtracted from NOW. The rule gets the same NOW, so the age comes out exactly.
        EXPECT_EQ(power_select_matches(rule, QString::fromUtf8(c.path), c.size, NOW - c.age_s, windows_keys()),
                  c.matches)
            << c.name;
    }
}

TEST(PowerSelectMarking, LeavesGuardedSetsAndCardsExactlyAsTheyWere) {
    // Every file is over 1 MB; the rule marks them all where it may.
    std::vector<std::unique_ptr<FakeCard>> cards;
    // Stores the card and returns a plain pointer to it. The pointer survives growth of the
    // vector, because only the owning pointers move, not the cards.
    auto card = [&](const char* path, bool prot = false, bool marked = false) {
        cards.push_back(std::make_unique<FakeCard>(QString::fromUtf8(path), 2 * MIB, NOW, prot, marked));
        return cards.back().get();
    };
    // Each set holds a label, whether it is visible, and its cards. Braced lists are evaluated
    // from left to right, so the cards are created in reading order and the expectations below can
    // go by index.
    std::vector<MarkableSet> sets = {
        {QString(), true, {card("C:\\a1.jpg"), card("C:\\a2.jpg", false, true), card("C:\\a3.jpg", true, true)}},
        {QStringLiteral("burst"), true, {card("C:\\b1.jpg", false, true), card("C:\\b2.jpg")}},
        {QString(), false, {card("C:\\h1.jpg", false, true), card("C:\\h2.jpg")}},
        {QString(), true, {card("C:\\z.zip>m1.jpg"), card("C:\\m2.jpg")}},
    };
    PowerRule rule;
    rule.criterion = PowerCriterion::larger_than;
    rule.choice = 0;
    // The second pass runs on the cards as the first one left them. Replace clears the marks and
    // sets the same ones again, so count and marks agree both times.
    for (const bool replace : {false, true}) {
        // The count covers cards that end up marked by the rule, including a2, which was marked
        // before. The protected a3 and the archive member match by size but are not counted.
        EXPECT_EQ(apply_power_select(sets, rule, replace, windows_keys()), 3) << replace;   // a1, a2 again, m2
        const std::vector<bool> expected = {true, true, true,      // a3 protected: as it was
                                            true, false,           // never-auto label: as they were
                                            true, false,           // hidden by the filters: as they were
                                            false, true};          // the member is never marked
        for (std::size_t i = 0; i < cards.size(); ++i)
            EXPECT_EQ(cards[i]->marked_state(), expected[i]) << i << " replace " << replace;
    }

    // Replace with nothing matching unmarks every unprotected card of the eligible sets.
    rule.criterion = PowerCriterion::in_folder;
    // An empty folder matches no file, which makes this a rule that can only clear.
    rule.folder.clear();
    EXPECT_EQ(apply_power_select(sets, rule, true, windows_keys()), 0);
    // Only a1, a2 and m2 lose their marks. a3 keeps its mark through protection, b1 through the
    // set's label and h1 because its set is hidden.
    const std::vector<bool> cleared = {false, false, true, true, false, true, false, false, false};
    for (std::size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i]->marked_state(), cleared[i]) << i;
}

namespace {

class FakeResultsWindow final : public QWidget,
                                public PowerSelectHost,
                                public plx_test::UnofferedResultsHost,
                                public ToastHost {
public:
    // The result decides whether the dialog carries on; false plays the part of a cancelled
    // progress.
    bool _render_remaining_pages() override {
        calls << "render";
        return render_succeeds;
    }
    void _materialize_slots() override { calls << "materialize"; }
    // Puts the cards into one set with default label and visibility. The set only borrows the
    // pointers; the window remains the owner.
    std::vector<MarkableSet> _markable_sets() override {
        calls << "sets";
        MarkableSet set;
        for (auto& c : cards) set.cards.push_back(c.get());
        return {set};
    }
    bool _update_summary() override {
        calls << "summary";
        return true;
    }
    using ToastHost::toast;
    void toast(const QString& text, const QString&, const QString&, const std::function<void()>&) override {
        toasts << text;
    }
    std::vector<std::unique_ptr<FakeCard>> cards;
    QStringList calls;
    QStringList toasts;
    bool render_succeeds = true;
};

}  // namespace

TEST(PowerSelectDialogRoad, MarksThroughTheWindowAndSaysHowMany) {
    plx_i18n::set_language("en");
    FakeResultsWindow window;
    window.cards.push_back(std::make_unique<FakeCard>("C:\\Trip\\a.jpg", 10));
    window.cards.push_back(std::make_unique<FakeCard>("C:\\Home\\b.jpg", 10));
    // Gets the fixed path rules and the fixed time. It is created with new and deleted at the end
    // of the test, while the window it works on still exists.
    auto* dialog = new PowerSelectDialog(&window, {&windows_keys(), [] { return NOW; }});
    EXPECT_EQ(dialog->windowTitle(), "Bulk select");
    EXPECT_FALSE(dialog->value_control(0)->isHidden());
    // Switching the criterion swaps the value field: the one for entry 2 appears and the one for
    // entry 0 goes.
    dialog->criterion_combo()->setCurrentIndex(2);
    EXPECT_TRUE(dialog->value_control(0)->isHidden());
    EXPECT_FALSE(dialog->value_control(2)->isHidden());
    dialog->criterion_combo()->setCurrentIndex(0);
    // The quotes are part of the typed text and have to come off before matching, or a.jpg would
    // not be found inside C:\Trip.
    dialog->folder_edit()->setText(QStringLiteral("\"C:\\Trip\""));

    // The progress of the remaining pages cancelled: open, nothing marked.
    window.render_succeeds = false;
    dialog->apply_button()->click();
    // After a failed render none of the later steps may run, and the dialog stays open for another
    // try.
    EXPECT_EQ(window.calls, QStringList({"render"}));
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_FALSE(window.cards[0]->is_selected());

    window.render_succeeds = true;
    dialog->apply_button()->click();
    // The log still holds the first attempt's "render". The second run shows the required order:
    // remaining pages, then slots, then the sets are read, and the summary is updated last, after
    // the marking.
    EXPECT_EQ(window.calls, QStringList({"render", "render", "materialize", "sets", "summary"}));
    EXPECT_TRUE(window.cards[0]->is_selected());
    EXPECT_FALSE(window.cards[1]->is_selected());
    EXPECT_EQ(window.toasts, QStringList({QStringLiteral("Marked 1 photo \u2014 review, then Remove selected")}));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    delete dialog;
}

TEST(PowerSelectDialogRoad, WithoutSetCardsOnlyToasts) {
    plx_i18n::set_language("en");
    FakeResultsWindow window;
    // With false as the second argument the function toasts and returns before it asks the window
    // for anything, as the empty call log shows.
    EXPECT_FALSE(run_power_select(&window, false));
    EXPECT_EQ(window.toasts, QStringList({QStringLiteral("Scan first \u2014 nothing to select")}));
    EXPECT_TRUE(window.calls.isEmpty());
}
