/*
 * Carries a settings dictionary into the running window, key by key, and then writes it to disk
 * merged with the window's own settings. The dialog's applied signal enters through a guard that
 * catches exceptions, and one ordered run of steps does the work. The busy state is read once at
 * the start of that run and decides both the tuning values and the scan controls. The window's
 * flags are changed in place through a reference the host hands out. Opening the dialog wires the
 * signal to the applier and keeps a scrim over the window while the dialog runs.
 */
#include "ui/automation/settings_applier.h"

#include "core/budgets.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/automation/settings_dialog.h"
#include "ui/automation/settings_window_host.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/settings_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/services/settings_file.h"
#include "ui/services/settings_repair.h"
#include "ui/services/settings_values.h"
#include "ui/services/ui_state.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace plx_ui {

namespace {

using plx_json::Object;
using plx_json::Value;

// The order of the tests decides the type: a number that to_int64 accepts travels as a long long,
// any other number as a double. A value that is neither bool, number nor text gives an invalid
// QVariant.
QVariant as_variant(const Value& v) {
    if (const bool* b = v.if_bool()) return *b;
    if (auto i = v.to_int64()) return qlonglong(*i);
    if (v.is_number()) return v.to_double().value_or(0.0);
    if (const QString* s = v.if_string()) return *s;
    return {};
}

// Empty both for a missing key and for a value _as_bool cannot read, so callers treat the two
// alike.
std::optional<bool> boolean(const Object& cfg, QStringView key) {
    const Value* v = cfg.find(key);
    return v ? _as_bool(*v) : std::nullopt;
}

// True unless the value is exactly false.
bool unless_false(const Value& v) { return !(v.is_bool() && !v.as_bool()); }

// Without a readable value attr keeps what it had, so a partial dictionary changes only the flags
// it carries.
void copy_flag(const Object& cfg, QStringView key, bool& attr) {
    if (auto b = boolean(cfg, key)) attr = *b;
}

}  // namespace

SettingsApplier::SettingsApplier(SettingsHost& settings, SettingsWindowHost& window, ToastHost& toasts,
                                 QObject* context, SaveFn save)
    : settings_(settings), window_(window), toasts_(toasts), context_(context), save_(std::move(save)) {
    // An empty function is replaced here because apply_steps calls save_ without testing it, and
    // calling an empty std::function throws.
    if (!save_) save_ = [](const Object& cfg) { return save_config(cfg); };
}

// An exception ends the run where it stands: steps already done stay in force, and the later ones,
// the merged save among them, do not run. It is caught here because exceptions must not travel
// through Qt's signal delivery.
void SettingsApplier::_apply_settings_from_dialog(const Object& new_cfg) {
    try {
        apply_steps(new_cfg);
    } catch (const std::exception& e) {
        PLX_ERROR("applying the settings stopped: %1", QString::fromUtf8(e.what()));
    }
}

void SettingsApplier::apply_steps(const Object& cfg) {
    // Read once, so that steps 1 and 16 act on the same answer even if a scan ends in between.
    const bool busy = window_._scan_or_pass_busy();
    WindowSettingsAttrs& attrs = window_._settings_attrs();

    // 1. Tuning values the scan and the pools read: only between scans.
    if (!busy) {
        struct Tuning {
            QStringView key;
            std::atomic<long long>& cell;
            long long cap;
        };
        const Tuning tuning[] = {{u"perf_max_cores", plx_const::USER_CORES, 64},
                                 {u"perf_ram_mb", plx_const::USER_RAM_MB, 65'536},
                                 {u"perf_thumb_threads", plx_const::USER_THUMB_THDS, 64},
                                 {u"perf_max_files", plx_const::USER_MAX_FILES, 100'000'000},
                                 {u"perf_chunk_size", plx_const::USER_CHUNK, 1'000'000}};
        // A key that is missing leaves its cell untouched. The thumbnail pool is resized only when
        // its own key came, and only after the new value was stored.
        for (const Tuning& t : tuning) {
            const Value* v = cfg.find(t.key);
            if (!v) continue;
            t.cell.store(plx_const::_user_override(as_variant(*v), t.cap));
            if (t.key == u"perf_thumb_threads") window_._set_thumb_pool_threads(plx_const::_thumb_pool_size());
        }
        if (const Value* v = cfg.find(u"ai_cosine")) plx_const::USER_AI_COSINE.store(plx_const::clamp_ai_cosine(as_variant(*v)));
    }
    // 2.
    copy_flag(cfg, u"fast_thumb", attrs._fast_thumb_pref);
    // 3. The thumbnail cache cap, also while busy.
    if (const Value* v = cfg.find(u"perf_cache_mb")) apply_user_cache_mb(plx_const::_user_override(as_variant(*v), USER_CACHE_MB_MAX));
    // 4. The deletion-log limit; 0 or not a number keeps the one in force.
    if (const std::optional<long long> lines = _cfg_whole(cfg.find(u"deletion_log_max"))) {
        // A negative number is clamped to 0 and so also keeps the limit in force, while one above
        // LOG_MAX_LINES_CAP is cut down to it.
        const long long clamped = std::clamp<long long>(*lines, 0, LOG_MAX_LINES_CAP);
        if (clamped > 0) set_deletion_log_max_lines(clamped);
    }
    // 5.
    copy_flag(cfg, u"cloud_warn", attrs._cloud_warn);
    copy_flag(cfg, u"backup_zip", attrs._backup_zip);
    copy_flag(cfg, u"tray_always", attrs._tray_always);
    copy_flag(cfg, u"notif_scan_done", attrs._notif_scan_done);
    copy_flag(cfg, u"notif_bg_only", attrs._notif_bg_only);
    copy_flag(cfg, u"notif_watch", attrs._notif_watch);
    // 6, 7.
    if (const Value* v = cfg.find(u"prevent_sleep")) attrs._prevent_sleep = unless_false(*v);
    // Unlike the flags copied above, a value that is not a bool counts as on here: 0 or null turns
    // it on, and only a real false turns it off.
    if (const Value* v = cfg.find(u"learn_keep")) window_.set_learn_keep(unless_false(*v));
    // 8. The set filters again only when one of theirs changed and sets are on show.
    const bool same_before = attrs._ignore_same_folder, links_before = attrs._exclude_hardlinks;
    copy_flag(cfg, u"ignore_same_folder", attrs._ignore_same_folder);
    copy_flag(cfg, u"exclude_hardlinks", attrs._exclude_hardlinks);
    copy_flag(cfg, u"ai_in_scan", attrs._ai_in_scan);
    if ((same_before != attrs._ignore_same_folder || links_before != attrs._exclude_hardlinks) &&
        window_._has_sets_on_show()) {
        // Caught separately so that a failing filter run does not cost the remaining steps and the
        // save.
        try {
            window_._apply_all_filters();
        } catch (const std::exception& e) {
            PLX_ERROR("could not re-apply the set filters: %1", QString::fromUtf8(e.what()));
        }
    }
    // 9.
    copy_flag(cfg, u"confirm_delete", attrs._confirm_delete);
    copy_flag(cfg, u"clear_thumbs_on_exit", attrs._clear_thumbs_on_exit);
    // 10. A new language is saved at once, before the interface is rebuilt in it.
    bool language_changed = false;
    // The comparison with the current language keeps an ordinary Apply from causing the extra save
    // and the rebuild.
    if (const Value* v = cfg.find(u"language"); v && v->is_string() && v->as_string() != window_._language()) {
        window_._set_language_attr(v->as_string());
        plx_i18n::set_language(v->as_string());
        language_changed = true;
        settings_._save_settings();
    }
    // 11.
    if (auto on = boolean(cfg, u"reduce_motion")) {
        REDUCE_MOTION().set(*on);
        window_._apply_reduce_motion();
    }
    // 12. The accent before a theme switch brings its palette's own.
    const QString accent_before = plx_theme::DARK()[plx_theme::Token::accent];
    // 13, 14.
    if (const Value* v = cfg.find(u"theme"); v && v->is_string()) window_._set_theme_mode(v->as_string());
    // Restyling and redrawing the icons happen only on a real change of contrast.
    if (auto on = boolean(cfg, u"high_contrast"); on && *on != window_._high_contrast()) {
        window_._set_high_contrast_attr(*on);
        window_._apply_theme_stylesheet();
        window_._refresh_themed_icons();
    }
    // 15. One restyle carries both the accent and the font size.
    const Value* accent_v = cfg.find(u"accent_color");
    const QString accent = accent_v && accent_v->is_string() ? accent_v->as_string() : QString();
    // Compared with the accent from before the theme step, ignoring case. If #AA3366 was in force
    // and the dictionary still says #aa3366, a theme switched in the same run keeps its own
    // palette's accent.
    const bool accent_changed = !accent.isEmpty() && accent.compare(NEVER_APPLIED_ACCENT, Qt::CaseInsensitive) != 0 &&
                                accent.compare(accent_before, Qt::CaseInsensitive) != 0;
    // A missing or unreadable index counts as 1, and others are held inside the table: -1 becomes
    // 0, and 9 becomes the last step.
    const int font_idx = int(std::clamp<long long>(_cfg_whole(cfg.find(u"font_size_idx")).value_or(1), 0,
                                                   qsizetype(FONT_STEPS_PX.size()) - 1));
    // With index 2 already in force and a new accent, font_due is true, so _set_accent gets false
    // and _apply_font_size(2) follows. With index 1 unchanged it is false, and _set_accent gets
    // true.
    const bool font_due = font_idx != attrs._font_size_idx.value_or(1) || (accent_changed && font_idx != 1);
    if (accent_changed) window_._set_accent(accent, !font_due);
    if (font_due) {
        attrs._font_size_idx = font_idx;
        window_._apply_font_size(font_idx);
    }
    // 16.
    if (!busy) _sync_sidebar_to_scan_defaults(cfg);

    // 17. The merged save, and telling the user.
    Object full = settings_._collect_settings();
    // The received keys are laid over the collected settings, so keys the dialog did not send are
    // still part of the save.
    for (const Object::Member& m : cfg) full.insert(m.key(), m.value);
    try {
        // Built as a copy and moved in whole, so an error half way leaves the old copy intact, and
        // the save below still runs.
        Object boot = window_._boot_cfg();
        for (const Object::Member& m : cfg) boot.insert(m.key(), m.value);
        window_._boot_cfg() = std::move(boot);
    } catch (const std::exception& e) {
        PLX_DEBUG("start-up settings copy not updated: %1", QString::fromUtf8(e.what()));
    }
    const bool saved = save_(full);
    if (!saved)
        toasts_.toast(plx_i18n::tr("settings_not_saved").replace(QStringLiteral("{file}"), QStringLiteral(".plovex_config.json")),
                      QStringLiteral("warning"));
    // The rebuild waits for the event loop, so it starts after this handler has returned to the
    // dialog that sent the signal. Destroying the context cancels it; the host is captured as a
    // plain pointer and must live as long as that context. The success toast is left out in this
    // case.
    if (language_changed) {
        SettingsWindowHost* window = &window_;
        QTimer::singleShot(0, context_ ? context_.data() : QCoreApplication::instance(),
                           [window] { window->_do_language_rebuild(); });
    } else if (saved) {
        toasts_.toast(plx_i18n::tr("settings_applied"), QStringLiteral("success"));
    }
    // Also set when save_ answered false: it tells that the steps were completed, not that the
    // file was written.
    window_._settings_applied_ok() = true;
}

void SettingsApplier::_sync_sidebar_to_scan_defaults(const Object& cfg) {
    try {
        WindowSettingsAttrs& attrs = window_._settings_attrs();
        if (const Value* v = cfg.find(u"default_similarity")) {
            const std::optional<long long> sim = _cfg_whole(v);
            // The stored default is limited only to the range of int, the slider to its own range.
            // With a slider of 50 to 100, a value of 30 is kept as 30 but shown as 50. An
            // unreadable value keeps the stored default and puts the slider on NORMAL_SIM_PCT.
            if (sim) attrs._default_sim = int(std::clamp<long long>(*sim, INT_MIN, INT_MAX));
            const auto [lo, hi] = window_._slider_range();
            window_._set_slider(sim ? int(std::clamp<long long>(*sim, lo, hi)) : NORMAL_SIM_PCT);
        }
        // A missing key leaves the size field alone. A key with an unreadable index, or one
        // outside the preset table such as -1, sets the field to 0 bytes.
        auto size_preset = [&](QStringView key, const auto& presets, bool maximum) {
            const Value* v = cfg.find(key);
            if (!v) return;
            const std::optional<long long> index = _cfg_whole(v);
            const long long bytes = index && *index >= 0 && *index < qsizetype(presets.size()) ? presets[*index].bytes : 0;
            window_._set_size_field(maximum, bytes);
        };
        size_preset(u"minsize", MIN_SIZES, false);
        size_preset(u"maxsize", MAX_SIZES, true);
        const int route = window_._del_target();
        if (route != 0 && route != 1 && route != 2) window_._set_del_target(0);
        window_._pin_detection_flags();
    } catch (const std::exception& e) {
        PLX_DEBUG("scan defaults not carried into the window: %1", QString::fromUtf8(e.what()));
    }
}

int _show_settings(QWidget* window, SettingsHost& settings, SettingsWindowHost& host, BusyHost& busy,
                   SettingsApplier& applier, const std::function<int(SettingsDialog*)>& run) {
    const plx_json::Object cfg = settings._collect_settings();
    // Decided once, at opening; the dialog receives it as a fixed flag.
    const bool locked = host._scan_or_pass_busy() || busy._removal_in_progress();
    auto* dialog = new SettingsDialog(cfg, window, locked);
    // The dialog is the connection's context, so the link ends with it. The applier is captured by
    // reference and must outlive the dialog.
    QObject::connect(dialog, &SettingsDialog::applied, dialog,
                     [&applier](const plx_json::Object& received) { applier._apply_settings_from_dialog(received); });
    dialog->_applies_to_window = true;
    // The destructor takes the scrim down on each way out, an exception from the dialog's run
    // included, but only if it was put up here.
    struct Scrim {
        SettingsWindowHost& host;
        bool ours;
        ~Scrim() {
            if (ours) host._show_scan_scrim(false);
        }
    } scrim{host, !host._live_scan_scrim()};
    if (scrim.ours) host._show_scan_scrim(true);
    if (run) {
        // The result is taken before the dialog is deleted; otherwise its parent would keep it
        // until the window itself goes.
        const int result = run(dialog);
        delete dialog;
        return result;
    }
    return _exec_dialog(dialog);
}

}  // namespace plx_ui
