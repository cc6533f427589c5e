// The main window's apply of received settings, against a fake window that
// records every call in order.

#include "automation_support.h"
#include "core/budgets.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/automation/settings_applier.h"
#include "ui/services/ui_state.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_json::Object;
using plx_json::Value;

namespace {

// Text that doesn't parse, or isn't an object, gives an empty Object, so a typo in a test's JSON
// shows up as missing settings rather than as a parse error.
Object parse_object(const char* json) {
    auto v = plx_json::parse(QByteArray(json));
    return v && v->is_object() ? v->as_object() : Object();
}

class Applier : public ::testing::Test {
protected:
    // Language, palette, tuning values and limits are global to the process, so they are put back
    // before each test. ApplierBusy relies on these exact numbers, 0, 500 and 0.0, to show that a
    // busy window left them alone.
    void SetUp() override {
        plx_i18n::set_language("en");
        plx_theme::apply_palette(plx_theme::make_dark());
        plx_const::USER_CORES = 0;
        plx_const::USER_CHUNK = 500;
        plx_const::USER_AI_COSINE = 0.0;
        detail::reset_limits_for_tests();
        // These are the settings the window gathers about itself; the received ones are merged
        // over them before saving.
        window.collected = parse_object(R"({"folders": ["/a"], "theme": "dark"})");
    }
    // Reduced motion is global too and a test here switches it on, so it is cleared for whatever
    // runs next.
    void TearDown() override {
        plx_i18n::set_language("en");
        REDUCE_MOTION().set(false);
    }
    void apply(const char* json) { applier._apply_settings_from_dialog(parse_object(json)); }
    // The calls in the order made, without the toasts.
    QStringList calls() const {
        // Toasts are dropped so that the order checks concern the steps alone; the texts are
        // checked through window.toasts.
        QStringList out;
        for (const QString& c : window.calls)
            if (c != u"toast") out << c;
        return out;
    }

    // Members are destroyed in reverse order, so the window, the saves and the flag must stay
    // declared above the applier, which refers to all of them.
    plx_test::FakeSettingsWindow window;
    std::vector<Object> saves;
    bool save_ok = true;
    // One fake fills all the window roles, so their calls end up in a single list. The save
    // callback adds itself to that list, which makes the position of the save checkable as well.
    SettingsApplier applier{window, window, window, &window, [this](const Object& cfg) {
                                window.calls << QStringLiteral("save_config");
                                saves.push_back(cfg);
                                return save_ok;
                            }};
};

}  // namespace

TEST_F(Applier, StepsRunInTheirOrderAndTheMergedSettingsAreSaved) {
    // Filters are reapplied only while sets are on show; without this, "_apply_all_filters" would
    // be missing from the list.
    window.sets_on_show = true;
    window.attrs._font_size_idx = 1;
    apply(R"({"perf_thumb_threads": 3, "fast_thumb": false, "learn_keep": true, "ignore_same_folder": true,
              "reduce_motion": true, "theme": "light", "high_contrast": true, "accent_color": "#123456",
              "font_size_idx": 2, "default_similarity": 80, "sidebar_default_open": false})");
    // The order carries meaning: the theme comes before the accent, so the accent lands on the new
    // palette, and the accent comes without its own restyle because the font step after it does
    // that. The save is last, once the steps have run.
    EXPECT_EQ(calls(), (QStringList{"_set_thumb_pool_threads(3)", "set_learn_keep(1)", "_apply_all_filters",
                                    "_apply_reduce_motion", "_set_theme_mode(light)", "_apply_theme_stylesheet",
                                    "_refresh_themed_icons", "_set_accent(#123456)", "_apply_font_size(2)",
                                    "_set_slider(80)", "_pin_detection_flags", "save_config"}));
    EXPECT_FALSE(window.attrs._fast_thumb_pref);
    EXPECT_TRUE(window.attrs._ignore_same_folder);
    EXPECT_EQ(window.attrs._default_sim, 80);
    EXPECT_EQ(plx_const::USER_THUMB_THDS.load(), 3);
    ASSERT_EQ(saves.size(), 1u);
    // "folders" was not in the received settings and survives from the window's own, while "theme"
    // is in both and the received "light" replaces "dark".
    EXPECT_EQ(*saves[0].find(u"folders"), Value(plx_json::Array{Value("/a")})) << "the window's own keys stay";
    EXPECT_EQ(*saves[0].find(u"theme"), Value("light"));
    // The settings kept from start-up are updated as well as the saved ones.
    EXPECT_EQ(*window.boot_cfg.find(u"sidebar_default_open"), Value(false));
    EXPECT_EQ(window.toasts, QStringList{"success: Settings applied"});
    EXPECT_TRUE(window.applied_ok);
}

struct BusyCase {
    const char* name;
    bool busy;
};

class ApplierBusy : public Applier, public ::testing::WithParamInterface<BusyCase> {};

// The same input runs idle and busy. Cores, chunk size, thumbnail threads, cosine and slider must
// keep their old values during a scan; the cache cap, log limit and flags must change in both
// runs.
TEST_P(ApplierBusy, TuningAndScanControlsWaitForTheScanWhileCacheLogAndFlagsApplyAtOnce) {
    window.busy = GetParam().busy;
    apply(R"({"perf_max_cores": 6, "perf_chunk_size": 1000, "perf_thumb_threads": 4, "ai_cosine": 0.8,
              "perf_cache_mb": 300, "deletion_log_max": 700, "backup_zip": true, "default_similarity": 75})");
    const bool applied = !GetParam().busy;
    EXPECT_EQ(plx_const::USER_CORES.load(), applied ? 6 : 0);
    EXPECT_EQ(plx_const::USER_CHUNK.load(), applied ? 1000 : 500);
    EXPECT_EQ(plx_const::USER_AI_COSINE.load(), applied ? 0.8 : 0.0);
    EXPECT_EQ(window.calls.contains("_set_thumb_pool_threads(4)"), applied);
    EXPECT_EQ(window.calls.contains("_set_slider(75)"), applied);
    // The setting is in units of 1,048,576 bytes, so 300 becomes 314,572,800.
    EXPECT_EQ(THUMB_CACHE_MAX_BYTES(), 300LL * 1'048'576);
    EXPECT_EQ(DELETION_LOG_MAX_LINES(), 700);
    EXPECT_TRUE(window.attrs._backup_zip);
    // The file gets 6 even when the running value stays at 0, so a choice made during a scan is
    // not lost. at(0) throws if nothing was saved, so a missing save fails the test instead of
    // reading past the end.
    EXPECT_EQ(*saves.at(0).find(u"perf_max_cores"), Value(6)) << "saved even when not put in force";
}
INSTANTIATE_TEST_SUITE_P(Cases, ApplierBusy, ::testing::Values(BusyCase{"idle", false}, BusyCase{"busy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Applier, LanguageIsSavedBeforeTheRebuildWhichBringsTheToast) {
    apply(R"({"language": "de"})");
    EXPECT_EQ(window.language, QStringLiteral("de"));
    EXPECT_EQ(plx_i18n::current_language(), QStringLiteral("de"));
    // The new language reaches _save_settings first, and the rebuild is not in the list yet
    // because it is queued on the event loop.
    EXPECT_EQ(calls(), (QStringList{"_save_settings(de)", "_pin_detection_flags", "save_config"}));
    EXPECT_TRUE(window.toasts.isEmpty()) << "the rebuild tells the user";
    // Delivers the queued rebuild. Without this turn of the event loop it would not have run by
    // the next line.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls().last(), QStringLiteral("_do_language_rebuild"));
    // The list is emptied so that the first apply's save can't be mistaken for one made by the
    // second.
    window.calls.clear();
    apply(R"({"language": "de"})");
    EXPECT_FALSE(window.calls.contains("_save_settings(de)")) << "the same language changes nothing";
}

struct AccentCase {
    const char* name;
    const char* cfg;
    int font_in_force;
    QStringList look_calls;   // accent and font calls, in order
};

class ApplierAccent : public Applier, public ::testing::WithParamInterface<AccentCase> {};

// An accent and a font change each restyle the window, so the two must share one pass. The cases
// vary the font already in force as well as the received settings.
TEST_P(ApplierAccent, AccentAndFontRestyleOnce) {
    window.attrs._font_size_idx = GetParam().font_in_force;
    apply(GetParam().cfg);
    // Theme, save and other calls are left out, so that a case states just the accent and font
    // steps it expects.
    QStringList look;
    for (const QString& c : window.calls)
        if (c.startsWith("_set_accent") || c.startsWith("_apply_font_size")) look << c;
    EXPECT_EQ(look, GetParam().look_calls);
}

// With font index 1 received and in force there is no font step, so the accent asks for its own
// restyle. With index 2 the font step runs even though 2 is already in force, and the accent
// leaves the restyle to it. A missing index counts as 1, so a window at 2 goes back to 1.
const AccentCase ACCENT_CASES[] = {
    {"fixed_accent_never_applied", R"({"accent_color": "#4CC2FF", "font_size_idx": 1})", 1, {}},
    {"fixed_accent_any_case", R"({"accent_color": "#4cc2ff", "font_size_idx": 1})", 1, {}},
    {"accent_alone_restyles_itself", R"({"accent_color": "#123456", "font_size_idx": 1})", 1,
     {"_set_accent(#123456, restyle)"}},
    {"accent_with_other_font_one_restyle", R"({"accent_color": "#123456", "font_size_idx": 2})", 2,
     {"_set_accent(#123456)", "_apply_font_size(2)"}},
    {"font_change_alone", R"({"font_size_idx": 3})", 1, {"_apply_font_size(3)"}},
    {"missing_font_counts_as_1", R"({"theme": "dark"})", 2, {"_apply_font_size(1)"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ApplierAccent, ::testing::ValuesIn(ACCENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Applier, ThemeSwitchKeepsTheNewPalettesAccent) {
    // DARK() gives the palette in force, whatever its name: after the switch below it returns the
    // light accent. The value is therefore read now, while the dark palette is applied.
    const QString live = plx_theme::DARK()[plx_theme::Token::accent];
    // The hook makes the fake's theme step really change the palette, which this test needs
    // because it reads the accent afterwards.
    window.theme_hook = [](const QString&) { plx_theme::apply_palette(plx_theme::make_light()); };
    ASSERT_NE(plx_theme::make_light()[plx_theme::Token::accent], live) << "the fixture needs two accents";
    // The received accent is the old palette's own, not one the user picked. Applying it after the
    // switch would put the dark theme's accent on the light palette.
    const QByteArray cfg = QStringLiteral(R"({"theme": "light", "accent_color": "%1", "font_size_idx": 1})")
                               .arg(live)
                               .toUtf8();
    applier._apply_settings_from_dialog(plx_json::parse(cfg)->as_object());
    EXPECT_FALSE(window.calls.join(' ').contains("_set_accent"));
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::accent], plx_theme::make_light()[plx_theme::Token::accent]);
    // TearDown doesn't reset the palette, so it is done here for tests outside this fixture.
    plx_theme::apply_palette(plx_theme::make_dark());
}

TEST_F(Applier, FailedSaveWarnsAndTheApplyStillEnds) {
    save_ok = false;
    apply(R"({"backup_zip": true})");
    // An assertion that stops the test, because the next line indexes the first toast.
    ASSERT_EQ(window.toasts.size(), 1);
    EXPECT_TRUE(window.toasts[0].startsWith("warning: Settings applied for now, but they could not be saved (.plovex_config.json)"));
    EXPECT_TRUE(window.attrs._backup_zip);
    EXPECT_TRUE(window.applied_ok);
}

TEST_F(Applier, AnErrorThatEscapesLeavesTheFlagFalse) {
    // The theme step comes before the save, so an error there must leave nothing saved and the
    // success flag false. The apply itself still has to return normally, since an exception
    // reaching the test body would fail the test.
    window.throw_in = QStringLiteral("_set_theme_mode");
    apply(R"({"theme": "light", "backup_zip": true})");
    EXPECT_FALSE(window.applied_ok);
    EXPECT_TRUE(saves.empty());
}

TEST_F(Applier, LimitsAndFiltersFollowTheirRules) {
    // Starts from a limit set by hand, so that "kept" can be told apart from a reset to a default.
    set_deletion_log_max_lines(4000);
    apply(R"({"deletion_log_max": 0, "perf_cache_mb": 0, "ignore_same_folder": true})");
    EXPECT_EQ(DELETION_LOG_MAX_LINES(), 4000) << "0 keeps the limit in force";
    // The automatic cap follows the disk's free space, which other writers move between the two reads.
    EXPECT_NEAR(double(THUMB_CACHE_MAX_BYTES()), double(plx_const::_thumb_cache_cap()), 64.0 * 1048576)
        << "0 is the automatic cap";
    EXPECT_FALSE(window.calls.contains("_apply_all_filters")) << "no sets on show";
    // Values above the range are cut to its top: 60000 becomes 50,000.
    apply(R"({"deletion_log_max": 60000})");
    EXPECT_EQ(DELETION_LOG_MAX_LINES(), 50'000);
}

TEST_F(Applier, ScanDefaultsReachTheSizeFieldsAndTheRoute) {
    // With 5 in place the route must end at 0, while the 2 set further down must be left as it is.
    window.del_target = 5;
    // The size settings are indexes into a table, not bytes: index 4 stands for 1,048,576 bytes,
    // and 99 lies outside the table and falls back to 0.
    apply(R"({"minsize": 4, "maxsize": 99, "default_similarity": "x"})");
    EXPECT_TRUE(window.calls.contains("_set_size_field(min, 1048576)"));
    EXPECT_TRUE(window.calls.contains("_set_size_field(max, 0)")) << "an index outside the table counts as 0";
    EXPECT_TRUE(window.calls.contains("_set_slider(90)")) << "not a number: the default strength";
    EXPECT_EQ(window.del_target, 0);
    window.calls.clear();
    window.del_target = 2;
    // 30 is a valid number below the slider's range, so it is raised to 50 rather than replaced by
    // the default of 90.
    apply(R"({"default_similarity": 30})");
    EXPECT_TRUE(window.calls.contains("_set_slider(50)")) << "clamped to the slider";
    EXPECT_FALSE(window.calls.contains("_set_del_target(0)"));
}

TEST_F(Applier, OpeningLocksWhileBusyAndHoldsTheScrimForTheDialogsLife) {
    // A removal in progress locks the dialog just as a scan does.
    window.removing = true;
    bool locked = false;
    // The callback takes the place of running the dialog, so its body sees the window as it is
    // while the dialog is open: the scrim is already up and the lock banner exists.
    const int result = _show_settings(&window, window, window, window, applier, [&](SettingsDialog* d) {
        locked = d->scan_lock_banner() != nullptr;
        EXPECT_TRUE(d->_applies_to_window);
        EXPECT_EQ(window.calls.last(), QStringLiteral("_show_scan_scrim(1)"));
        // Changing a box and applying from inside the dialog checks the whole path to the window;
        // the flag is read after the dialog has closed.
        d->_confirm_cb->setChecked(false);
        d->_apply();
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(locked);
    EXPECT_FALSE(window.attrs._confirm_delete) << "applied is wired to the apply";
    // The scrim is taken down after the callback returns, as the last recorded call.
    EXPECT_EQ(window.calls.last(), QStringLiteral("_show_scan_scrim(0)"));

    window.calls.clear();
    window.removing = false;
    // A scrim that was up before the dialog opened belongs to someone else. Neither showing nor
    // hiding may be called, or closing the settings would uncover a window that should stay
    // dimmed.
    window.scrim_up = true;   // the scan run window's own scrim is left alone
    _show_settings(&window, window, window, window, applier, [&](SettingsDialog* d) {
        EXPECT_FALSE(d->scan_lock_banner());
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(window.calls.join(' ').contains("_show_scan_scrim"));
}
