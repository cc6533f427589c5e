// The clearing dialog and the window's road through it, with real stores in
// the suite's data home and recorders for the boxes.

#include "clearing_support.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/services/cache_clear_stores.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::ClearingSeam;
using plx_test::ClearingTest;
using plx_test::present;
using plx_test::RefusingFiles;
using plx_test::write_file;

namespace {

// The rows in the order in which the toast names what was cleared. The scripted run goes through
// this list, so a row whose key is not here would keep its default tick.
const QStringList ALL_KEYS = {"hash", "thumbs", "results", "notes", "backups", "ignore"};

// What the boxes were asked to say, and a dialog run that ticks the chosen
// rows and presses "Clear selected" (or Cancel).
struct Prompts {
    QStringList said;   // "info|warn|ask: title: text"
    bool answer = true;
    // An empty list is not the same as none: it unticks every enabled row and still presses the
    // clear button.
    std::optional<QStringList> tick;   // none: press Cancel
    int runs = 0;
    // The functions capture this, so the Prompts object has to outlive the ScopedClearPrompts they
    // are handed to; the tests declare it first for that reason.
    ClearPrompts fake() {
        ClearPrompts p;
        p.info = [this](QWidget*, const QString& t, const QString& x) { said << "info: " + t + ": " + x; };
        p.warn = [this](QWidget*, const QString& t, const QString& x) { said << "warn: " + t + ": " + x; };
        p.ask = [this](QWidget*, const QString& t, const QString& x) {
            said << "ask: " + t + ": " + x;
            return answer;
        };
        // Takes the place of running the dialog modally: it clicks at once and answers with the
        // result that closing has set, so no event loop waits for a user.
        p.run = [this](ClearCacheDialog* d) {
            ++runs;
            if (!tick) {
                d->cancel_button()->click();
            } else {
                // Enabled rows are set both ways, which also removes the default ticks on hash and
                // thumbs. Disabled rows belong to empty stores and are left alone.
                for (const QString& key : ALL_KEYS)
                    if (d->box(key)->isEnabled()) d->box(key)->setChecked(tick->contains(key));
                d->clear_button()->click();
            }
            return d->result();
        };
        return p;
    }
};

// Two switches make it look busy, one for a scan and one for another pass, and closes counts how
// often the stores were asked to close. The remaining questions are always answered with no.
class Busy final : public BusyHost {
public:
    bool _scan_worker_running() const override { return scanning; }
    bool _busy_worker_set() const override { return passing; }
    void _close_own_stores() override { ++closes; }
    bool _removal_in_progress() const override { return false; }
    bool _result_being_taken_in() const override { return false; }
    bool _exporting() const override { return false; }
    bool scanning = false;
    bool passing = false;
    int closes = 0;
};

// A widget and a toast host in one, because the tests pass it both as the dialog's parent and as
// the receiver of toasts. The using line keeps the base's other toast overloads visible, which the
// override would hide. Only kind and text are recorded.
class RecordingToasts final : public QWidget, public ToastHost {
public:
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        shown << kind + ": " + text;
    }
    QStringList shown;
};

// Gives each of the six rows something to clear. The 3000 and 5000 bytes come back as sizes in the
// row texts, and the three paths as three pairs.
void fill_every_store() {
    plx_test::make_hash_cache();
    write_file(plx_const::THUMB_DIR() + "/k3-a.png", QByteArray(3000, 'p'));
    write_file(plx_const::RESULTS_PATH(), "results");
    write_file(plx_const::NOTES_PATH(), "notes");
    write_file(plx_const::BACKUP_DIR() + "/plx_backup_2026-01-01.zip", QByteArray(5000, 'z'));
    plx_grouping::_ignore_pairs_add({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
}

}  // namespace

class ClearDialog : public ClearingTest {
protected:
    void SetUp() override {
        ClearingTest::SetUp();
        // The tests compare whole English texts, so the language is fixed before a dialog is
        // built.
        plx_i18n::set_language("en");
    }
};

TEST_F(ClearDialog, WithEveryStoreEmptyNothingCanBeChosenAndClearCloses) {
    ClearCacheDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Clear cached data"));
    for (const QString& key : ALL_KEYS) {
        EXPECT_FALSE(dialog.box(key)->isEnabled()) << key.toStdString();
        EXPECT_FALSE(dialog.box(key)->isChecked()) << key.toStdString();
    }
    EXPECT_EQ(dialog.box("hash")->text(), QStringLiteral("Hash cache   \u00B7   0 B"));
    // The leading spaces of a note are its indent, for every wrapped line.
    EXPECT_EQ(dialog.note("hash")->text(),
              QStringLiteral("Stored photo fingerprints. Next scan recomputes them (slower once).   (nothing cached)"));
    EXPECT_GT(dialog.note("hash")->indent(), 0);
    EXPECT_EQ(dialog.note("ignore")->indent(), dialog.note("hash")->indent());
    EXPECT_EQ(dialog.note("hash")->objectName(), QStringLiteral("MiniLabel"));
    EXPECT_EQ(dialog.box("ignore")->text(), QStringLiteral("\u201CNever match again\u201D memory   \u00B7   0 pairs"));
    // The pairs have a wording of their own here, stored instead of cached.
    EXPECT_TRUE(dialog.note("ignore")->text().endsWith(QStringLiteral("   (nothing stored)")));
    EXPECT_EQ(dialog.clear_button()->objectName(), QStringLiteral("Danger"));
    EXPECT_EQ(dialog.cancel_button()->objectName(), QStringLiteral("Ghost"));
    dialog.clear_button()->click();
    // With nothing ticked the clear button acts like Cancel: the dialog is rejected and no summary
    // is set.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.summary);
}

TEST_F(ClearDialog, FilledStoresShowTheirSizesAndTheTableTicksHashAndThumbnails) {
    fill_every_store();
    ClearCacheDialog dialog;
    const std::map<QString, bool> ticked = {{"hash", true},  {"thumbs", true},   {"results", false},
                                            {"notes", false}, {"backups", false}, {"ignore", false}};
    for (const auto& [key, on] : ticked) {
        EXPECT_TRUE(dialog.box(key)->isEnabled()) << key.toStdString();
        EXPECT_EQ(dialog.box(key)->isChecked(), on) << key.toStdString();
    }
    // 3000 / 1024 is 2.93, shown as 2.9.
    EXPECT_EQ(dialog.box("thumbs")->text(), QStringLiteral("Thumbnail cache   \u00B7   2.9 KB"));
    // 5000 / 1024 is 4.88 and shows as 4.8: the second decimal is cut off, not rounded.
    EXPECT_EQ(dialog.box("backups")->text(), QStringLiteral("Pre-delete backups   \u00B7   4.8 KB"));
    EXPECT_EQ(dialog.box("ignore")->text(), QStringLiteral("\u201CNever match again\u201D memory   \u00B7   3 pairs"));
    EXPECT_FALSE(dialog.note("thumbs")->text().contains(QStringLiteral("nothing cached")));
}

TEST_F(ClearDialog, ClearingThePairsAloneReportsThemAsWhatWasCleared) {
    fill_every_store();
    Prompts p;
    p.tick = QStringList{"ignore"};
    ScopedClearPrompts scope(p.fake());
    RecordingToasts window;
    IdleBusyHost idle;
    _show_clear_dialog(&window, window, &idle);
    // The pairs go into the same count as files, hence 3, and they add nothing to the bytes freed.
    EXPECT_EQ(window.shown, QStringList{"info: Cleared never-match-again memory \u2014 3 files, 0 B freed"});
    EXPECT_EQ(plx_grouping::_ignore_pairs_count(), 0);
    EXPECT_TRUE(present(plx_const::RESULTS_PATH()));   // nothing else went
    // The hash row is ticked by default, so the surviving probe value also shows that the
    // unticking was respected.
    EXPECT_EQ(plx_test::hash_cache_probe(), QStringLiteral("kept"));
}

TEST_F(ClearDialog, EverythingChosenGoesAndTheToastNamesItInOrder) {
    fill_every_store();
    Prompts p;
    p.tick = ALL_KEYS;
    ScopedClearPrompts scope(p.fake());
    RecordingToasts window;
    Busy busy;
    _show_clear_dialog(&window, window, &busy);
    EXPECT_EQ(busy.closes, 1);
    ASSERT_EQ(window.shown.size(), 1);
    // Compared only up to the dash: the count and size after it depend on which files the stores
    // had on disk.
    EXPECT_TRUE(window.shown[0].startsWith(QStringLiteral(
        "info: Cleared hash cache, thumbnails, saved results, notes, pre-delete backups, never-match-again memory \u2014 ")))
        << window.shown[0].toStdString();
    for (const QString& f : hash_cache_files(true)) EXPECT_FALSE(present(f)) << f.toStdString();
    EXPECT_FALSE(present(plx_const::RESULTS_PATH()));
    EXPECT_FALSE(present(plx_const::NOTES_PATH()));
    EXPECT_TRUE(backup_files().isEmpty());
    // Nothing was refused, so no warning box appeared; the toast is the only message.
    EXPECT_TRUE(p.said.isEmpty());
    // The sheet's marks are written again: later widgets still find their ticks.
    EXPECT_FALSE(QDir(plx_const::THUMB_DIR() + "/_ui").isEmpty());
    EXPECT_FALSE(present(plx_const::THUMB_DIR() + "/k3-a.png"));
}

// Ticks results and notes each time and refuses one or both of them. In the first case the notes
// are really deleted, yet a single file left over is enough to show the warning in place of the
// toast.
TEST_F(ClearDialog, FilesThatStayLeadToTheWarningInItsSingularAndPluralForms) {
    struct Case {
        const char* name;
        QStringList refused;
        QString warning;
    };
    const Case cases[] = {
        {"one", {plx_const::RESULTS_PATH()},
         "warn: Some cached data is still in use: 1 cached file could not be cleared: the app is using it right now. "
         "Close and reopen the app, then try again."},
        {"two", {plx_const::RESULTS_PATH(), plx_const::NOTES_PATH()},
         "warn: Some cached data is still in use: 2 cached files could not be cleared: the app is using them right now. "
         "Close and reopen the app, then try again."},
    };
    for (const Case& c : cases) {
        // The first case has deleted the notes, so the stores are reset and filled again before
        // the second.
        ClearingTest::reset();
        fill_every_store();
        RefusingFiles files;
        files.refused = c.refused;
        ClearingSeam::ScopedOverride seam(&files);
        Prompts p;
        p.tick = QStringList{"results", "notes"};
        ScopedClearPrompts scope(p.fake());
        RecordingToasts window;
        _show_clear_dialog(&window, window, nullptr);
        EXPECT_EQ(p.said, QStringList{c.warning}) << c.name;
        EXPECT_TRUE(window.shown.isEmpty()) << c.name;   // the warning instead of the toast
        for (const QString& f : c.refused) EXPECT_TRUE(present(f)) << c.name;   // not a database: never emptied
    }
}

// Checks three ways of clearing nothing: Cancel, a host that is busy before the dialog opens, and
// a host that is busy when the clear button is pressed. One window serves them all, so its empty
// list of toasts at the end covers every round.
TEST_F(ClearDialog, CancelledOrBusyNothingIsCleared) {
    fill_every_store();
    RecordingToasts window;
    {
        Prompts p;   // Cancel
        ScopedClearPrompts scope(p.fake());
        _show_clear_dialog(&window, window, nullptr);
        EXPECT_EQ(p.runs, 1);
        EXPECT_TRUE(p.said.isEmpty());
    }
    for (const bool scanning : {true, false}) {
        Busy busy;
        busy.scanning = scanning;
        // Exactly one switch is on in each round, so either kind of work must be enough to refuse.
        busy.passing = !scanning;
        Prompts p;
        p.tick = ALL_KEYS;
        ScopedClearPrompts scope(p.fake());
        _show_clear_dialog(&window, window, &busy);
        // The dialog was not even run: the busy check comes before it, and the user sees only the
        // notice.
        EXPECT_EQ(p.runs, 0);
        EXPECT_EQ(p.said, QStringList{"info: A scan is already running: A scan is already running"});
        // The dialog itself refuses too, should a pass start while it is open.
        ClearCacheDialog dialog(nullptr, &busy);
        // The stores are filled, so hash and thumbs are ticked by default and the click does have
        // something to clear; the refusal comes from the busy host alone.
        dialog.clear_button()->click();
        EXPECT_FALSE(dialog.summary);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // A refusal must come before the host is asked to close its stores, since the running work
        // may still need them.
        EXPECT_EQ(busy.closes, 0);
    }
    EXPECT_TRUE(window.shown.isEmpty());
    EXPECT_EQ(plx_test::hash_cache_probe(), QStringLiteral("kept"));
    EXPECT_EQ(plx_grouping::_ignore_pairs_count(), 3);
}

// Goes through the outcomes in turn: idle and agreed, declined, and busy. Agreement is the
// recorder's default answer.
TEST_F(ClearDialog, TheHashCacheAloneIsConfirmedFirstUnlessAScanRuns) {
    Busy busy;
    Prompts p;
    ScopedClearPrompts scope(p.fake());
    EXPECT_TRUE(confirm_clear_hash_cache(nullptr, &busy));
    EXPECT_EQ(p.said, QStringList{"ask: Hash cache: Stored photo fingerprints. Next scan recomputes them (slower once)."
                                  "\n\nThis cannot be undone. Nothing else is removed."});
    p.answer = false;
    // Without a host the question is still asked, and the false comes from the answer.
    EXPECT_FALSE(confirm_clear_hash_cache(nullptr, nullptr));
    p.said.clear();
    busy.passing = true;
    EXPECT_FALSE(confirm_clear_hash_cache(nullptr, &busy));
    // The list was cleared before this call, so the notice standing alone shows that no question
    // was asked while busy.
    EXPECT_EQ(p.said, QStringList{"info: A scan is already running: A scan is already running"});
    // No host counts as idle, which is why callers may pass a null pointer.
    EXPECT_FALSE(cache_is_in_use(nullptr));
}
