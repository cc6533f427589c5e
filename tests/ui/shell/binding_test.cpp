// The window bound to its settings: what a first start shows, a restore
// applied to the scan model, the window and the process-wide values, collect
// → restore → collect as the identity, keys a save must keep or drop, a
// failing restore step that no longer takes the later ones down with it,
// and a protection change that reaches the file at once.

#include "shell_fixture.h"

#include "core/budgets.h"
#include "ui/log_capture.h"
#include "ui/services/ui_state.h"

#include <QThreadPool>

using plx_json::Object;
using plx_json::Value;
using plx_test::ShellTest;

namespace {

// Text that is not a JSON object records a failure and yields an empty object, so the calling test
// goes on without touching a missing value.
Object parse_object(const QByteArray& json) {
    auto doc = plx_json::parse(json);
    EXPECT_TRUE(doc && doc->is_object()) << json.toStdString();
    return doc && doc->is_object() ? doc->as_object() : Object();
}

// The process-wide values a restore sets, back as at start.
void reset_process_values() {
    // These values belong to the process and outlive a window, so a restore in one test would
    // otherwise colour the defaults seen by the next. A new process-wide setting needs its line
    // here too.
    plx_ui::detail::reset_limits_for_tests();
    plx_const::USER_WORKERS = 0;
    plx_const::USER_CORES = 0;
    plx_const::USER_RAM_MB = 0;
    plx_const::USER_THUMB_THDS = 0;
    plx_const::USER_MAX_FILES = 0;
    // The chunk size rests at 500 rather than 0, the figure the first-start test expects.
    plx_const::USER_CHUNK = 500;
    plx_const::USER_AI_COSINE = 0.0;
    plx_ui::ui_state().show_paths = false;
    plx_ui::ui_state().show_card_size = true;
    plx_ui::ui_state().ungrouped = false;
}

// Resets on both sides of a test: before it, in case another fixture's test left values behind,
// and after it, so that the rich settings don't leak out.
class BindingTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        reset_process_values();
    }
    void TearDown() override {
        reset_process_values();
        ShellTest::TearDown();
    }
};

// The identity test compares each of these entries except version with what the window collects,
// as dumped text. A key added here must therefore be one the window collects, written in the form
// it writes back.
const QByteArray RICH = R"({
    "photos": true, "audio": true, "scan_archives": true, "show_paths": true, "ungrouped": true,
    "pn_rep_open_found": false, "pn_rep_open_run": true, "scan_recursive": false, "min_pixels": 4000,
    "changed_days": 12, "skip_globs": ["*.tmp"], "folder_skips": {"/p": ["cache"]},
    "scan_setups": {"Trip": {"settings": {"videos": true}, "folders": ["/t"], "at": 17}},
    "confirm_over": 50, "move_dest": "/dest", "find_partial": true, "big_file_bytes": 1048576,
    "learn_keep": false, "secure_delete": true, "rule": "oldest", "minsize_bytes": 2097152,
    "maxsize_bytes": 104857600, "showsize": 3, "ftype": 2, "sort": 2, "thumb": 3, "thumb_steps": 4,
    "filter_custom": {"showsize_combo": {"op": "bt", "a": 1, "b": 2, "u": "MB"}}, "action": 1,
    "raw_jpeg": false, "fname_similar": true, "include_text": "*.jpg", "exclude_text": "*.png",
    "default_similarity": 85, "similarity": 95, "perf_workers": 4, "perf_thumb_threads": 3,
    "perf_chunk_size": 800, "ai_cosine": 0.5, "deletion_log_max": 900, "backup_zip": true, "keep_tree": true,
    "watch_interval_min": 30, "watch_mode": "timer", "sched_enabled": true, "sched_hours": 48,
    "sched_mode": "weekly", "sched_day": 3, "sched_at": 1200, "sidebar_width": 400, "confirm_delete": false,
    "mode_auto": true, "watch_enabled": true, "font_size_idx": 2,
    "protected": ["/keep"], "protected_files": ["/one.jpg"], "folders": ["/a", "/b"], "version": 3})";

}  // namespace

// No settings are written first, so the values below are those the window starts with by itself.
TEST_F(BindingTest, AFirstStartShowsTheDefaults) {
    const auto w = window();
    const plx_ui::ScanModelWidgets& m = w->scan_model;
    for (QCheckBox* box : {m.photos_cb.data(), m.videos_cb.data(), m.audio_cb.data(), m.documents_cb.data(),
                           m.allfiles_cb.data(), m.archives_cb.data()})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    EXPECT_EQ(m.slider->value(), 90);
    EXPECT_EQ(m.rule_combo->currentIndex(), 0);
    EXPECT_EQ(w->opts.thumb, 1);
    EXPECT_EQ(w->opts.bands_open, (std::array<bool, 6>{true, false, false, false, false, false}));
    EXPECT_FALSE(w->sched._sched_enabled);
    EXPECT_EQ(w->sched._sched_mode, QStringLiteral("every"));
    EXPECT_EQ(w->sched._sched_hours, 24);
    EXPECT_EQ(w->sched._sched_day, 0);
    EXPECT_EQ(w->sched._sched_at, 540);
    EXPECT_FALSE(m.watch_cb->isChecked());
    EXPECT_EQ(w->watch._watch_interval_min, 15);
    EXPECT_EQ(plx_const::USER_CHUNK.load(), 500);
    EXPECT_EQ(w->scan_model.protect_btn->text(), QStringLiteral("  Protected: none"));
}

TEST_F(BindingTest, ARestoreReachesTheWidgetsTheWindowAndTheProcess) {
    write_settings(RICH);
    const auto w = window();
    const plx_ui::ScanModelWidgets& m = w->scan_model;
    EXPECT_TRUE(m.photos_cb->isChecked());
    EXPECT_FALSE(m.videos_cb->isChecked());
    EXPECT_TRUE(m.archives_cb->isChecked());
    // The rule is stored by key, not by position: oldest sits at index 6 and, in the rebuild test,
    // largest at index 4. Reordering the combo changes these numbers but not the file.
    EXPECT_EQ(m.rule_combo->currentIndex(), 6);
    // Sizes are stored in bytes and shown in a unit: 2097152 / 1048576 = 2 MB, and 104857600 /
    // 1048576 = 100.
    EXPECT_EQ(m.minsize_edit->text(), QStringLiteral("2"));
    EXPECT_EQ(m.minsize_unit->currentText(), QStringLiteral("MB"));
    EXPECT_EQ(m.maxsize_edit->text(), QStringLiteral("100"));
    // The pattern field carries the exclude text; the include text has a field of its own.
    EXPECT_EQ(m.pattern_edit->text(), QStringLiteral("*.png"));
    EXPECT_FALSE(m.raw_jpeg_cb->isChecked());
    EXPECT_TRUE(m.fname_cb->isChecked());
    // The current similarity of 95 drives the slider, while the default of 85 is kept apart and
    // checked below.
    EXPECT_EQ(m.slider->value(), 95);
    EXPECT_TRUE(m.auto_btn->isChecked());
    EXPECT_TRUE(m.watch_cb->isChecked());
    EXPECT_EQ(w->opts.thumb, 3);
    EXPECT_EQ(w->opts._del_target, 1);
    EXPECT_FALSE(w->opts._learn_keep);
    EXPECT_EQ(w->strength._default_sim.toInt(), 85);
    EXPECT_EQ(w->_settings_attrs()._font_size_idx, 2);
    EXPECT_FALSE(w->_settings_attrs()._confirm_delete);
    EXPECT_EQ(w->panel._sidebar_user_w, 400);
    EXPECT_TRUE(plx_ui::ui_state().show_paths);
    EXPECT_EQ(plx_const::USER_WORKERS.load(), 4);
    EXPECT_EQ(plx_const::USER_CHUNK.load(), 800);
    EXPECT_EQ(w->central._thumb_pool->maxThreadCount(), 3);
    EXPECT_EQ(plx_ui::DELETION_LOG_MAX_LINES(), 900);
    // The settings protect one folder and one file, yet the button says 1: it does not add the two
    // lists together.
    EXPECT_EQ(w->scan_model.protect_btn->text(), QStringLiteral("  Protected: 1"));
}

TEST_F(BindingTest, CollectThenRestoreThenCollectIsTheIdentity) {
    write_settings(RICH);
    const auto w = window();
    const Object first = w->_collect_settings();
    // The rich file's choices are what the window collects.
    const Object rich = parse_object(RICH);
    // Walks the written keys rather than the collected ones, so the window may collect more, such
    // as its geometry. Numbers and nested objects are compared through their dumped text.
    for (const Object::Member& m : rich) {
        if (m.key() == u"version") continue;
        const Value* got = first.find(m.key());
        ASSERT_TRUE(got) << m.key().toStdString();
        EXPECT_EQ(plx_json::dump(*got), plx_json::dump(m.value)) << m.key().toStdString();
    }
    w->_restore_settings(first);
    // An unshown offscreen window takes its restored geometry less its frame,
    // so the geometry is compared by its own test of a readable one.
    Object second = w->_collect_settings();
    // Overwrites the second geometry with the first, which takes it out of the comparison while
    // the key stays in place.
    second.insert(QStringLiteral("geometry"), *first.find(u"geometry"));
    EXPECT_EQ(plx_json::dump(second), plx_json::dump(first));

    // A restore from a second window of the same collected dictionary
    // leaves that window the same as well.
    const auto other = window();
    other->_restore_settings(first);
    Object again = other->_collect_settings();
    again.insert(QStringLiteral("geometry"), *first.find(u"geometry"));
    EXPECT_EQ(plx_json::dump(again), plx_json::dump(first));
}

TEST_F(BindingTest, ASaveKeepsUnknownAndUnboundKeysAndDropsTheMigratedLegacyOnes) {
    // The legacy pair is one text plus a mode. With the mode at exclude, the text lands in the
    // exclude field and the include field stays empty.
    write_settings(R"({"zz_future": {"a": 1}, "no_detection_limits": true, "pattern_text": "*.mp4",
                       "pattern_mode": "exclude", "deletion_log_max": 0})");
    const auto w = window();
    EXPECT_EQ(w->scan_model.pattern_edit->text(), QStringLiteral("*.mp4"));
    EXPECT_EQ(w->scan_model.include_edit->text(), QString());
    EXPECT_EQ(plx_ui::DELETION_LOG_MAX_LINES(), 5000);   // 0 leaves the cap as it is
    // The save merges: keys the window does not know are carried over, while the legacy pair is
    // replaced by include_text and exclude_text, leaving a later start just one form to read.
    ASSERT_TRUE(w->_save_settings());
    const Object saved = plx_ui::load_config();
    EXPECT_EQ(plx_json::dump(*saved.find(u"zz_future")), QByteArray(R"({"a": 1})"));
    EXPECT_EQ(*saved.find(u"no_detection_limits"), Value(true));
    EXPECT_EQ(*saved.find(u"exclude_text"), Value("*.mp4"));
    // An empty include text is written as an empty string, not left out.
    EXPECT_EQ(*saved.find(u"include_text"), Value(""));
    EXPECT_FALSE(saved.contains(u"pattern_text"));
    EXPECT_FALSE(saved.contains(u"pattern_mode"));
    EXPECT_EQ(*saved.find(u"version"), Value(3));
}

TEST_F(BindingTest, AFailingStepIsLoggedAndTheLaterStepsStillApply) {
    write_settings(R"({"similarity": 80, "font_size_idx": 2, "sched_hours": 12, "watch_enabled": true})");
    plx_ui::MainWindowSeams s = seams();
    // Called with the number of each restore step; throwing from it stands for a step that fails.
    // Steps 13 and 16 lie between the two failures and step 22 after both, so each stretch is
    // covered.
    s.restore_step = [](int step) {
        if (step == 5 || step == 21) throw std::runtime_error("made to fail");
    };
    // Must exist before the window does, because the restore logs while the window is being built.
    plx_test::LogCapture log;
    const auto w = window(std::move(s));
    EXPECT_EQ(w->scan_model.slider->value(), 80);                 // step 13
    EXPECT_EQ(w->sched._sched_hours, 12);                         // step 16
    EXPECT_EQ(w->_settings_attrs()._font_size_idx, 2);            // step 22, after the watch step
    EXPECT_FALSE(w->scan_model.watch_cb->isChecked());            // step 21 failed
    const QStringList errors = log->at(plx_log::Level::Error);
    // One error line for each failing step. The text is matched literally, so rewording the log
    // message breaks this count.
    EXPECT_EQ(errors.filter(QStringLiteral("config restore aborted part-way — later settings fell back to defaults")).size(), 2);
}

TEST_F(BindingTest, GeometryComesBackAndUnreadableGeometryIsIgnoredWithAWarning) {
    {
        // The inner scope destroys this window before the next is built, so the width of 1250 can
        // come back only through the saved settings.
        const auto w = window();
        w->resize(1250, w->height());
        ASSERT_TRUE(w->_save_settings());
    }
    EXPECT_EQ(window()->width(), 1250);

    // The similarity of 75 beside the bad geometry shows that the restore carries on past it.
    write_settings(R"({"geometry": "!!not base64!!", "similarity": 75})");
    plx_test::LogCapture log;
    const auto w = window();
    EXPECT_TRUE(log->at(plx_log::Level::Warning).contains(QStringLiteral("saved window geometry is unreadable — ignoring")));
    EXPECT_EQ(w->scan_model.slider->value(), 75);
}

TEST_F(BindingTest, ALogCapBeyondTheLimitIsHeldAndAPhotoProtectionIsSavedAtOnce) {
    // 65536 is cut to the ceiling of 50,000. Compare the 900 of the rich settings, taken as it is,
    // and the 0 above, which leaves 5000.
    write_settings(R"({"deletion_log_max": 65536})");
    const auto w = window();
    EXPECT_EQ(plx_ui::DELETION_LOG_MAX_LINES(), 50'000);
    // The photo is never created: protection here works on the path alone.
    const QString photo = QDir(plx_const::HOME_DIR()).filePath(QStringLiteral("a.jpg"));
    EXPECT_TRUE(w->protection()._toggle_photo_protected(photo));
    // No save is asked for in between, so the entry can be there only because the toggle stored it
    // itself.
    const Object saved = plx_ui::load_config();
    ASSERT_TRUE(saved.contains(u"protected_files"));
    EXPECT_EQ(plx_json::dump(*saved.find(u"protected_files")), plx_json::dump(Value(plx_json::Array{Value(photo)})));
    EXPECT_TRUE(w->_path_is_protected(photo));
}

TEST_F(BindingTest, ALanguageRebuildPutsTheChoicesBackIntoTheNewWidgets) {
    write_settings(R"({"photos": true, "rule": "largest", "minsize_bytes": 5242880, "similarity": 77})");
    const auto w = window();
    // A guarded pointer, as the rebuild may delete the old box. It then reads null, and the new
    // box still compares as different.
    const QPointer<QCheckBox> before = w->scan_model.photos_cb;
    w->_do_language_rebuild();
    ASSERT_NE(w->scan_model.photos_cb.data(), before.data());   // a new tree
    EXPECT_TRUE(w->scan_model.photos_cb->isChecked());
    EXPECT_EQ(w->scan_model.rule_combo->currentIndex(), 4);
    // 5242880 / 1048576 = 5, worked out afresh for the new field.
    EXPECT_EQ(w->scan_model.minsize_edit->text(), QStringLiteral("5"));
    EXPECT_EQ(w->scan_model.slider->value(), 77);
}
