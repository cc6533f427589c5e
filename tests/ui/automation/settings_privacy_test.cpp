// The settings window's Privacy and About tabs in an empty data home per
// test: the cache measurement, the data tools and what they refuse while the
// cache is in use, the optimisation's outcome over the main window after the
// dialog closed, the learned preferences, the data locations and About.

#include "automation_support.h"
#include "core/data_home.h"
#include "core/log_identity.h"
#include "i18n/i18n.h"
#include "store/hash_cache.h"
#include "store/preference_db.h"
#include "store/store_connection.h"
#include "store/sqlite.h"
#include "store/store_state.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/services/desktop_open.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>

using namespace plx_ui;

namespace {

// Runs the data tools of the settings window on real files under HOME_DIR and checks the files,
// the labels and the message boxes they leave. The fixture wipes that directory before each test,
// so it has to be a throwaway one. A test first writes its files and then calls open(), because
// the dialog measures and lists what exists at that moment. Boxes, toasts and calls collect in the
// fake window, which also supplies scripted answers. Work that finishes later is awaited with
// spin_until, and the store's process-wide state is reset on both sides of a test.
QString home(const QString& name) { return QDir(plx_const::HOME_DIR()).filePath(name); }

// Creates missing parent folders and replaces earlier content. The file is closed on return, so
// its size can be read at once. A failed open is recorded as a failure but leaves just this
// helper, not the calling test.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

bool present(const QString& path) { return QFileInfo::exists(path); }

// A hash cache with `n` entries, and as many removed again when `churn`
// (pages for an optimisation to give back).
void make_hash_cache(int n, int churn = 0) {
    {
        // Opening and closing the real cache once creates the database and its tables; the plain
        // connection below relies on them.
        plx_cache::HashCache cache(plx_const::CACHE_DB_PATH());
        cache.commit();
        cache.close();
    }
    plx_store::Connection c = plx_cache::cache_connect(plx_const::CACHE_DB_PATH());
    // One transaction around the inserts avoids a disk commit for each row.
    c.execute("BEGIN");
    // The 200 filler characters make the rows large enough for the churned ones to span many
    // pages.
    for (int i = 0; i < n + churn; ++i)
        c.execute("INSERT INTO files (path, size, mtime) VALUES (?, ?, ?)",
                  QStringLiteral("/p/%1-%2.jpg").arg(i).arg(QString(200, u'x')), 10, 1.0);
    // Row ids start at 1 in a fresh table, so this keeps the first n rows. With n = 5 and churn =
    // 400, rows 6 to 405 go, and SQLite can then reuse or give back their pages.
    c.execute("DELETE FROM files WHERE rowid > ?", n);
    c.execute("COMMIT");
    c.close();
}

class RecordingOpener final : public DesktopOpener {
public:
    // Records the local path and reports success, so no file manager starts during a test.
    bool open_url(const QUrl& url) override {
        opened << url.toLocalFile();
        return true;
    }
    QStringList opened;
};

class Privacy : public ::testing::Test {
protected:
    void SetUp() override {
        plx_i18n::set_language("en");
        // Remembered store state would otherwise carry over from an earlier test into the new,
        // empty home.
        plx_cache::detail::reset_store_state_for_tests();
        QDir(plx_const::HOME_DIR()).removeRecursively();
        ASSERT_TRUE(plx_const::ensure_data_home());
    }
    void TearDown() override {
        // Deletes the dialog before the window member it refers to. If the test has already
        // deleted it, the QPointer is null and this does nothing.
        delete dialog;
        plx_cache::detail::reset_store_state_for_tests();
    }
    // Measures directly, so the labels are filled when this returns and no waiting is needed. It
    // overwrites dialog, so a test that opens a second one has to delete the first.
    SettingsDialog* open(bool locked = false) {
        dialog = new SettingsDialog({}, &window, locked, plx_test::test_seams());
        dialog->_measure_cache_usage();
        return dialog;
    }
    QStringList box_titles() const {
        QStringList out;
        for (const AskRequest& b : window.boxes) out << b.title;
        return out;
    }
    plx_test::FakeSettingsWindow window;
    QPointer<SettingsDialog> dialog;
};

// Runs the event loop until `done` holds or 20 s pass.
bool spin_until(const std::function<bool()>& done) {
    // A steady clock keeps the limit unaffected by changes to the system time. The short sleep in
    // the loop leaves time to background work.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // Asks once more, so a condition that became true just as the time ran out still counts.
    return done();
}

}  // namespace

TEST_F(Privacy, WithoutACacheFileTheHealthLineShowsNothingAndOptimiseOnlySaysSo) {
    SettingsDialog* d = open();
    EXPECT_TRUE(d->privacy().health_line->text().startsWith(QStringLiteral("Hash cache: 0 entries \u00B7 0 B\n")))
        << d->privacy().health_line->text().toStdString();
    // Optimising must stop at the missing file: the button stays usable, and neither the
    // measurement nor the click may create a database.
    d->privacy().vacuum->click();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].title, "Vacuum");
    EXPECT_EQ(window.boxes[0].text, "No cache file found.");
    EXPECT_TRUE(d->privacy().vacuum->isEnabled());
    EXPECT_FALSE(present(plx_const::CACHE_DB_PATH()));
}

TEST_F(Privacy, MeasurementCountsEntriesAndRecordsButNotTheTrimNote) {
    make_hash_cache(3);
    // Four line breaks but two records: the note starting with # and the blank line do not count.
    write_file(plx_const::LOG_PATH(), "# trimmed to the last 5000 records\n2026-01-01 recycled /a\n\n2026-01-02 moved /b\n");
    // 2048 bytes give exactly 2.0 KB, and the subfolder shows that the measurement descends into
    // the thumbnail tree.
    write_file(home(".plovex_thumbs/ab/c.jpg"), QByteArray(2048, 't'));
    SettingsDialog* d = open();
    EXPECT_TRUE(d->privacy().health_line->text().startsWith(QStringLiteral("Hash cache: 3 entries \u00B7 ")));
    EXPECT_TRUE(d->privacy().health_line->text().contains(QStringLiteral("\nThumbnail cache: 2.0 KB of ")));
    EXPECT_TRUE(d->log_hint()->text().startsWith(QStringLiteral("2 records now \u00B7 ")));
    EXPECT_TRUE(d->thumb_cap_hint()->text().endsWith(QStringLiteral("using 2.0 KB now")));
    EXPECT_TRUE(d->privacy().clear_total->text().startsWith(QStringLiteral("Clearing everything frees ")));
}

TEST_F(Privacy, WhileTheCacheIsInUseOptimiseAndClearAllRefuseButThumbnailsClear) {
    make_hash_cache(2);
    write_file(home(".plovex_thumbs/ab/c.jpg"), "thumb");
    write_file(plx_const::LOG_PATH(), "2026-01-01 recycled /a\n");
    SettingsDialog* d = open();   // opened before the scan: not locked
    // Set after opening, so the buttons are still enabled and the refusal has to come from a check
    // made at the click.
    window.busy = true;
    d->privacy().vacuum->click();
    d->privacy().clear_all->click();
    ASSERT_EQ(window.boxes.size(), 2u);
    for (const AskRequest& b : window.boxes) {
        EXPECT_EQ(b.title, "A scan is already running");
        EXPECT_EQ(b.text, "A scan is already running");
    }
    EXPECT_TRUE(d->privacy().vacuum->isEnabled());
    EXPECT_TRUE(present(plx_const::CACHE_DB_PATH()));
    // The single log line is 23 bytes including its line break, so an unchanged size shows that
    // the refused clearing did not touch it.
    EXPECT_EQ(QFileInfo(plx_const::LOG_PATH()).size(), 23);
    d->privacy().clear_thumb->click();
    EXPECT_FALSE(present(home(".plovex_thumbs/ab/c.jpg")));
    EXPECT_EQ(window.boxes.back().text, "Thumbnail cache cleared.");
}

TEST_F(Privacy, UnderTheScanLockNoDataToolStarts) {
    SettingsDialog* d = open(true);
    for (QPushButton* b : {d->privacy().vacuum, d->privacy().clear_hash, d->privacy().clear_thumb, d->privacy().clear_all})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(d->privacy().reset_prefs->isEnabled());
}

TEST_F(Privacy, ClearAllNamesWhatItClearsAndEmptiesTheDeletionLog) {
    make_hash_cache(2);
    write_file(plx_const::LOG_PATH(), "2026-01-01 recycled /a\n2026-01-02 moved /b\n");
    write_file(plx_const::RESULTS_PATH(), "results");
    write_file(plx_const::NOTES_PATH(), "{}");
    const QString bad2 = plx_const::CONFIG_PATH() + QLatin1String(plx_const::DAMAGED_RECENT_SUFFIX);
    write_file(plx_const::config_bad_path(), "{broken");
    write_file(bad2, "{broken again");
    write_file(home(".plovex_thumbs/t.jpg"), "thumb");
    SettingsDialog* d = open();
    QStringList damaged;
    // The list of locations is built with the dialog, so both damaged copies were written
    // beforehand. Their order is part of the check.
    for (const auto& loc : d->privacy().locations)
        if (loc.label == "Config (damaged copy)") damaged << loc.path;
    EXPECT_EQ(damaged, QStringList({plx_const::config_bad_path(), bad2}));

    // Refused first, to show that the question comes before any deletion and that its text
    // mentions the deletion log.
    window.answers = {QMessageBox::Cancel};
    d->privacy().clear_all->click();
    EXPECT_TRUE(present(plx_const::RESULTS_PATH()));
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].title, "Clear all cached data");
    EXPECT_TRUE(window.boxes[0].informative.contains("deletion log")) << window.boxes[0].informative.toStdString();

    window.answers = {QMessageBox::Yes};
    d->privacy().clear_all->click();
    EXPECT_EQ(window.boxes.back().title, "Done");
    for (const QString& gone : {plx_const::RESULTS_PATH(), plx_const::NOTES_PATH(), plx_const::config_bad_path(), bad2,
                                plx_const::CACHE_DB_PATH(), home(".plovex_thumbs/t.jpg")})
        EXPECT_FALSE(present(gone)) << gone.toStdString();
    EXPECT_EQ(QFileInfo(plx_const::LOG_PATH()).size(), 0);
    // After a clearing the new measurement arrives through the event loop, unlike the direct one
    // in open(), so the label has to be waited for.
    ASSERT_TRUE(spin_until([&] { return d->log_hint()->text().startsWith(u'0'); }));
    EXPECT_EQ(d->log_hint()->text(), QStringLiteral("0 records now \u00B7 0 B on disk"));
}

TEST_F(Privacy, ClearHashCacheAsksThenDeletesTheCache) {
    make_hash_cache(2);
    SettingsDialog* d = open();
    int asked = 0;
    ClearPrompts prompts;
    // The first call makes asked 1 and answers no, the second makes it 2 and answers yes. This
    // question goes through the clear prompts and not the fake window, so boxes stays empty after
    // the refusal.
    prompts.ask = [&](QWidget*, const QString&, const QString&) { return ++asked > 1; };
    ScopedClearPrompts scope(prompts);
    d->privacy().clear_hash->click();   // No: nothing happens
    EXPECT_TRUE(present(plx_const::CACHE_DB_PATH()));
    EXPECT_TRUE(window.boxes.empty());
    d->privacy().clear_hash->click();
    EXPECT_FALSE(present(plx_const::CACHE_DB_PATH()));
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "Hash cache cleared. Next scan will re-hash all files.");
}

TEST_F(Privacy, OptimiseOutcomeReachesTheMainWindowAfterTheDialogClosed) {
    // The 400 removed rows leave free pages behind, so the file can really shrink and the freed
    // amount is not 0 B.
    make_hash_cache(5, 400);
    const qint64 before = QFileInfo(plx_const::CACHE_DB_PATH()).size();
    SettingsDialog* d = open();
    QPushButton* button = d->privacy().vacuum;
    button->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Optimising\u2026"));
    // No event loop has run since the click, so the outcome cannot have been shown yet. The button
    // pointer is dangling from here on and must not be used again.
    delete d;
    ASSERT_TRUE(spin_until([&] { return !window.boxes.empty(); }));
    EXPECT_EQ(window.boxes[0].title, "Vacuum complete");
    EXPECT_TRUE(window.boxes[0].text.startsWith(QStringLiteral("Cache optimized.\nFreed: "))) << window.boxes[0].text.toStdString();
    EXPECT_FALSE(window.boxes[0].text.endsWith(QStringLiteral(" 0 B")));
    // With the dialog gone the box needs a living parent, which is the main window.
    EXPECT_EQ(window.box_parents[0], &window);
    EXPECT_LT(QFileInfo(plx_const::CACHE_DB_PATH()).size(), before);
}

TEST_F(Privacy, OptimiseFailureIsShownAndTheButtonComesBack) {
    // A folder passes the test for an existing file, so the click gets past the "No cache file
    // found." answer and fails on opening.
    QDir().mkpath(plx_const::CACHE_DB_PATH());   // there, but no database can be opened
    SettingsDialog* d = open();
    EXPECT_TRUE(d->privacy().health_line->text().startsWith(QStringLiteral("Hash cache: 0 entries")));
    d->privacy().vacuum->click();
    ASSERT_TRUE(spin_until([&] { return !window.boxes.empty(); }));
    EXPECT_EQ(window.boxes[0].title, "Vacuum failed");
    EXPECT_EQ(window.boxes[0].icon, QMessageBox::Warning);
    // The message shown to the user must not contain the path of the data home.
    EXPECT_FALSE(window.boxes[0].text.contains(plx_const::HOME_DIR())) << window.boxes[0].text.toStdString();
    EXPECT_TRUE(d->privacy().vacuum->isEnabled());
    EXPECT_EQ(d->privacy().vacuum->text(), "Vacuum / Optimize hash cache");
}

TEST_F(Privacy, ResetOnAMissingDatabaseStartsItEmpty) {
    SettingsDialog* d = open();
    // Removed after opening, so that the reset itself meets the missing file and has to create it.
    QFile::remove(plx_const::PREF_DB_PATH());
    d->privacy().reset_prefs->click();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].title, "Reset");
    EXPECT_EQ(window.boxes[0].text, "Learned preferences cleared.");
    EXPECT_TRUE(window.calls.contains("_refresh_learn_weights"));
    EXPECT_TRUE(present(plx_const::PREF_DB_PATH()));
    QStringList texts;
    for (QLabel* l : d->privacy().learn_counts->findChildren<QLabel*>()) texts << l->text();
    // The list must hold exactly one label, so the labels from before the reset have to be gone
    // from the container by now, not merely queued for deletion.
    EXPECT_EQ(texts, QStringList({QStringLiteral("No data yet \u2014 make some deletions first.")}));
}

TEST_F(Privacy, LearnedCountsShowTheFirstFourAndSayWhenUnreadable) {
    {
        // Constructing the object creates the tables, and the block closes it before a plain
        // connection writes to the same file.
        plx_cache::PreferenceDB created(plx_const::PREF_DB_PATH());
    }
    {
        plx_store::Connection c = plx_store::Connection::open(plx_const::PREF_DB_PATH());
        // Five rules for four places: largest and odd both have 1, and largest was stored first,
        // so odd drops out. A count of 1 also checks the singular.
        const std::pair<const char*, int> rows[] = {{"sharp", 5}, {"largest", 1}, {"newest", 3}, {"res", 2}, {"odd", 1}};
        for (const auto& [rule, n] : rows) c.execute("INSERT INTO pref_rules (rule, count) VALUES (?, ?)", rule, n);
    }
    SettingsDialog* d = open();
    QStringList texts;
    for (QLabel* l : d->privacy().learn_counts->findChildren<QLabel*>()) texts << l->text();
    // Highest first; of the equal counts the one stored first.
    EXPECT_EQ(texts, QStringList({"  sharp: 5 decisions", "  newest: 3 decisions", "  res: 2 decisions",
                                  "  largest: 1 decision"}));
    delete dialog;

    QFile::remove(plx_const::PREF_DB_PATH());
    // The name has to be the one PREF_DB_PATH ends in; otherwise the dialog would not meet this
    // folder at all.
    QDir(plx_const::HOME_DIR()).mkdir(QStringLiteral(".plovex_prefs.db"));   // a folder: cannot be opened
    d = open();
    QStringList unreadable;
    for (QLabel* l : d->privacy().learn_counts->findChildren<QLabel*>()) unreadable << l->text();
    EXPECT_EQ(unreadable, QStringList({"Preference data unavailable."}));
}

TEST_F(Privacy, CacheWarningsAndLocations) {
    // Noted before opening because the warnings are read right after the dialog is built. It is
    // process-wide state, which TearDown clears again.
    plx_cache::note_plain_cache();
    RecordingOpener opener;
    ScopedDesktopOpener scope(&opener);
    // The folder has to exist for the second location to open it directly.
    QDir().mkpath(plx_const::THUMB_DIR());
    SettingsDialog* d = open();
    ASSERT_EQ(d->privacy().cache_warnings.size(), 1u);
    EXPECT_TRUE(d->privacy().cache_warnings[0]->text().contains("stored unencrypted"));
    ASSERT_EQ(d->privacy().locations.size(), 10u);   // no damaged settings copy
    EXPECT_EQ(d->privacy().locations[0].label, "Hash cache (SQLite)");
    d->privacy().locations[0].open->click();   // a file: its folder
    d->privacy().locations[1].open->click();   // the thumbnail folder itself
    EXPECT_EQ(opener.opened, QStringList({plx_const::HOME_DIR(), plx_const::THUMB_DIR()}));
}

TEST_F(Privacy, AboutShowsTheSystemAndReachesTheNoticesAndTheClipboard) {
    SettingsDialog* d = open();
    const QString system = d->privacy().about_system->text();
    EXPECT_TRUE(system.startsWith(QStringLiteral("Qt ")));
    // These figures come from the test seams, so the check does not depend on the machine running
    // it.
    EXPECT_TRUE(system.contains(QStringLiteral(" \u00B7 8 cores \u00B7 16.0 GB RAM"))) << system.toStdString();
    EXPECT_TRUE(d->privacy().about_body->text().contains(QStringLiteral("Version 1.0.0")));
    d->privacy().licenses->click();
    EXPECT_TRUE(window.calls.contains("_show_licenses"));
    d->privacy().copy_diag->click();
    // The copied text must be the very identity the log module builds, not a second version put
    // together by the dialog.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), plx_log::build_identity());
    EXPECT_EQ(window.toasts, QStringList({"info: Copied"}));
}
