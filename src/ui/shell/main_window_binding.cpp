// The settings dictionary bound to the window: restore applies one in a
// fixed order of steps, collect builds the dictionary every save writes.

#include "ui/shell/main_window.h"
#include "ui/automation/watch_controller.h"
#include "ui/shell/panel/side_panel.h"

#include "core/budgets.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/stored_file.h"
#include "ui/kit/size_fields.h"
#include "ui/services/keep_rules.h"
#include "ui/services/settings_file.h"
#include "ui/services/settings_repair.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"

#include <QComboBox>
#include <QFile>
#include <QSignalBlocker>
#include <QThreadPool>

#include <algorithm>

namespace plx_ui {

namespace {

using plx_json::Array;
using plx_json::Object;
using plx_json::Value;

// Legacy keys restore reads and no save writes again.
constexpr QStringView READ_ONLY_KEYS[] = {u"pattern_text", u"pattern_mode", u"exclude_patterns", u"include_patterns"};

// Keeps the list's order and its duplicates. An empty list gives an empty array, so the caller
// still writes the key and a list the user emptied is stored as empty.
Array texts(const QStringList& list) {
    Array out;
    out.reserve(list.size());
    for (const QString& s : list) out.emplace_back(s);
    return out;
}

// Turns a loosely typed setting into a dictionary value without losing its kind. The integer types
// here all become a signed 64-bit number and float becomes double. An invalid or null variant, or
// one of a type not listed, becomes the null value, which variant_of reads back as an invalid
// variant.
Value value_of(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return qlonglong(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QString: return v.toString();
    default: return {};
    }
}

// The way back from value_of. The order of the tests matters: whatever to_int64 accepts comes back
// as qlonglong, and only the rest is tried as a double. Null, arrays and objects give an invalid
// variant.
QVariant variant_of(const Value& v) {
    if (const bool* b = v.if_bool()) return *b;
    if (auto i = v.to_int64()) return qlonglong(*i);
    if (const double* d = v.if_double()) return *d;
    if (const QString* s = v.if_string()) return *s;
    return {};
}

// The settings file as it is now, read without touching the flags of the
// start-up load; empty when it cannot be read.
Object settings_file_now() {
    // Never blocks on a pipe in the file's place, nor reads a file far larger
    // than settings are.
    plx_const::StoredRead read = plx_const::read_stored_file(plx_const::CONFIG_PATH(), CONFIG_MAX_BYTES);
    // An unreadable file and an empty one end alike in an empty dictionary, so the two readers
    // below fall back to 0 and false instead of failing the save.
    if (read.state != plx_const::StoredReadState::Read || read.bytes.isEmpty()) return {};
    return detail::read_config_bytes(read.bytes).cfg;
}

// The preview's remembered level: 0 or 3.
int remembered_info_level(const Object& file) {
    // Folds the stored number onto the two levels in use: 1, 2 and 7 all become 3, while 0, -1, a
    // missing key or a value that gives no integer become 0.
    const std::optional<long long> v = _int_of(file.find(INFO_LEVEL_KEY));
    if (!v || *v <= 0) return 0;
    return 3;
}

// A missing key counts as off. A value of another type than boolean is judged by _truth and not
// rejected.
bool remembered_cmp_next(const Object& file) {
    const Value* v = file.find(CMP_NEXT_KEY);
    return v && _truth(*v);
}

// A box that was not built is skipped. setChecked signals only a real change, so handlers
// connected to the box run during a restore just when the stored state differs from the shown one.
void set_box(QCheckBox* box, bool on) {
    if (box) box->setChecked(on);
}

}  // namespace

// Takes a snapshot of the bound settings from wherever each one lives: widgets, option fields, the
// schedule, the watch and the process-wide limits. Restore hands it to read_bound beside the
// dictionary, and collect writes it out. A new setting therefore needs a line here and one in a
// restore step, or it is saved and never applied, or applied and never saved. The window geometry
// is not filled in here; collect adds it itself.
BoundSettings MainWindow::_bound_now() const {
    BoundSettings s;
    const ScanModelWidgets& w = scan_model;
    // A widget that does not exist yet reads as the fallback, so the snapshot can be taken before
    // the panel is complete.
    const auto checked = [](const QAbstractButton* b, bool fallback) { return b ? b->isChecked() : fallback; };
    s.photos = checked(w.photos_cb, false);
    s.videos = checked(w.videos_cb, false);
    s.audio = checked(w.audio_cb, false);
    s.documents = checked(w.documents_cb, false);
    s.scan_all_types = checked(w.allfiles_cb, false);
    s.scan_archives = checked(w.archives_cb, false);
    const UiState& ui = ui_state();
    s.show_paths = ui.show_paths;
    s.show_card_size = ui.show_card_size;
    s.ungrouped = ui.ungrouped;
    // std::copy checks no lengths, so the target must have room for every flag in opts.bands_open.
    // Step 4 of the restore copies the other way and needs the same.
    std::copy(opts.bands_open.begin(), opts.bands_open.end(), s.bands_open.begin());

    s.scan_recursive = opts._scan_recursive;
    s.scan_follow_links = opts._scan_follow_links;
    s.min_pixels = opts._min_pixels;
    s.changed_days = opts._changed_days;
    s.skip_cloud = opts._skip_cloud;
    s.skip_globs = opts._skip_globs;
    s.folder_skips = opts._folder_skips;
    s.scan_defaults = opts._scan_defaults;
    // Held as a double but stored as a whole number, so the fraction is dropped: 12.9 is saved as
    // 12 and restored as 12.0. The time of the last scheduled run below is treated the same way.
    s.scan_defaults_at = static_cast<long long>(sched._scan_defaults_at);
    s.scan_setups = sched._scan_setups;

    const WindowSettingsAttrs& a = settings_attrs_;
    s.deep_refine = opts._deep_refine;
    s.confirm_over = opts._confirm_over;
    s.move_dest = lists.move_dest;
    s.auto_save_scan = opts._auto_save_scan;
    s.auto_consolidate = opts._auto_consolidate;
    s.find_empty_dirs = opts._find_empty_dirs;
    s.find_zero_byte = opts._find_zero_byte;
    s.find_system_junk = opts._find_system_junk;
    s.find_partial = opts._find_partial;
    s.big_file_bytes = opts._big_file_bytes;
    s.prevent_sleep = a._prevent_sleep;
    s.learn_keep = opts._learn_keep;
    s.ignore_same_folder = a._ignore_same_folder;
    s.exclude_hardlinks = a._exclude_hardlinks;
    s.secure_delete = opts._secure_delete;
    s.ai_in_scan = a._ai_in_scan;

    // The rule is saved by its text and not by its row, so the combo's rows must stand in the
    // order of RULES. With no row selected (index -1) or a row past the end of RULES, s.rule keeps
    // the value BoundSettings starts with.
    if (w.rule_combo && w.rule_combo->currentIndex() >= 0 && w.rule_combo->currentIndex() < qsizetype(RULES.size()))
        s.rule = RULES[size_t(w.rule_combo->currentIndex())].toString();
    s.minsize_bytes = _size_edit_bytes(w.minsize_edit, w.minsize_unit);
    s.maxsize_bytes = _size_edit_bytes(w.maxsize_edit, w.maxsize_unit);

    s.showsize = opts.showsize;
    s.ftype = opts.ftype;
    s.date_filter = opts.date_filter;
    s.sort = opts.sort;
    s.thumb = opts.thumb;
    // The snapshot starts out new, so appending to its two filter lists cannot double an entry.
    // Step 9 turns the pairs back into map entries by name.
    for (const auto& [name, rec] : panel._filter_custom) s.filter_custom.emplace_back(name, rec);
    for (const auto& [name, list] : panel._filter_recent) s.filter_recent.emplace_back(name, list);
    s.action = opts._del_target;

    s.raw_jpeg = checked(w.raw_jpeg_cb, false);
    s.fname_similar = checked(w.fname_cb, false);
    s.include_text = w.include_edit ? w.include_edit->text() : QString();
    s.exclude_text = w.pattern_edit ? w.pattern_edit->text() : QString();
    // Written from the unclamped value in strength, not from the clamped copy in settings_attrs_,
    // so a save gives back what was stored.
    s.default_similarity = value_of(strength._default_sim);
    s.similarity = w.slider ? w.slider->value() : NORMAL_SIM_PCT;

    // These limits belong to the process and not to this window, which is why they are read
    // through load() and why step 14 stores them back into the same globals.
    s.perf_workers = plx_const::USER_WORKERS.load();
    s.perf_max_cores = plx_const::USER_CORES.load();
    s.perf_ram_mb = plx_const::USER_RAM_MB.load();
    s.perf_thumb_threads = plx_const::USER_THUMB_THDS.load();
    s.perf_max_files = plx_const::USER_MAX_FILES.load();
    s.perf_chunk_size = plx_const::USER_CHUNK.load();
    s.perf_cache_mb = USER_CACHE_MB();
    s.ai_cosine = plx_const::USER_AI_COSINE.load();
    s.deletion_log_max = DELETION_LOG_MAX_LINES();

    s.cloud_warn = a._cloud_warn;
    s.backup_zip = a._backup_zip;
    s.keep_tree = opts._keep_tree;
    s.clash_skip = opts._clash_skip;
    s.tray_always = a._tray_always;
    s.notif_scan_done = a._notif_scan_done;
    s.notif_bg_only = a._notif_bg_only;
    s.notif_watch = a._notif_watch;
    s.watch_interval_min = watch._watch_interval_min;
    s.watch_mode = watch._watch_mode;
    s.watch_intro_seen = watch._watch_intro_seen;
    s.tray_min_told = opts._tray_min_told;
    // Not a mirrored pair with the restore: the save takes the signatures the watch holds now,
    // while step 15 puts the stored ones into opts._watch_saved_baseline and leaves this field
    // alone.
    s.watch_baseline = watch._watch_known_sigs;

    s.sched_enabled = sched._sched_enabled;
    s.sched_hours = sched._sched_hours;
    s.sched_last = static_cast<long long>(sched._sched_last);
    s.sched_mode = sched._sched_mode;
    s.sched_day = sched._sched_day;
    s.sched_at = sched._sched_at;

    // 0 stands for a width the user never chose. Step 17 applies only widths above 0, so the mark
    // survives a save and a restore without becoming a real width.
    s.sidebar_width = panel._sidebar_user_w.value_or(0);
    s.confirm_delete = a._confirm_delete;
    s.clear_thumbs_on_exit = a._clear_thumbs_on_exit;
    s.fast_thumb = a._fast_thumb_pref;
    s.mode_auto = checked(w.auto_btn, false);
    s.watch_enabled = checked(w.watch_cb, false);
    s.font_size_idx = a._font_size_idx.value_or(1);
    return s;
}

// Everything is read into the constant s before the first step runs. Handlers that a step sets off
// may change the window's fields, but they cannot change the values that later steps apply.
void MainWindow::_restore_settings(const Object& cfg) {
    const BoundSettings s = read_bound(cfg, _bound_now(), _ram_migrated);
    ScanModelWidgets& w = scan_model;
    WindowSettingsAttrs& a = settings_attrs_;

    // Each step is guarded on its own: a step that fails must not leave the
    // later keys at their construction values, which the next save would
    // write over the user's stored choices.
    const auto step = [this](int number, const auto& body) {
        // The seam is called inside the guard, so an exception from it counts as a failure of that
        // step: the body is skipped, the error is logged with the step's number and the next step
        // still runs.
        try {
            if (seams_.restore_step) seams_.restore_step(number);
            body();
        } catch (const std::exception& e) {
            PLX_ERROR("config restore aborted part-way — later settings fell back to defaults (step %1: %2)",
                      number, QString::fromUtf8(e.what()));
        } catch (...) {
            PLX_ERROR("config restore aborted part-way — later settings fell back to defaults (step %1)", number);
        }
    };

    // The top bar's lists show the restored choices; their handlers run as
    // for a pick of the user's (the sort's excepted), so the cards and the
    // view switch follow.
    const auto pick = [](QComboBox* combo, int index) {
        // An index outside the list is ignored. Passing -1 on would clear the selection, and a
        // pick equal to the current row emits no change signal, so the callers set the matching
        // field themselves and do not rely on the handler.
        if (combo && index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
    };

    step(1, [&] { _refresh_folders_list(); });
    step(2, [&] {
        set_box(w.photos_cb, s.photos);
        set_box(w.videos_cb, s.videos);
        set_box(w.audio_cb, s.audio);
        set_box(w.documents_cb, s.documents);
        set_box(w.allfiles_cb, s.scan_all_types);
        set_box(w.archives_cb, s.scan_archives);
    });
    step(3, [&] {
        UiState& ui = ui_state();
        ui.show_paths = s.show_paths;
        ui.show_card_size = s.show_card_size;
        ui.ungrouped = s.ungrouped;
    });
    // The flags go in before the panel is told to apply its folds, so the folds can follow the
    // restored state and not the one from construction.
    step(4, [&] {
        std::copy(s.bands_open.begin(), s.bands_open.end(), opts.bands_open.begin());
        side_panel()._apply_band_folds();
    });
    step(5, [&] {
        opts._scan_recursive = s.scan_recursive;
        opts._scan_follow_links = s.scan_follow_links;
        opts._min_pixels = s.min_pixels;
        opts._changed_days = s.changed_days;
        opts._skip_cloud = s.skip_cloud;
        opts._skip_globs = s.skip_globs;
        opts._folder_skips = s.folder_skips;
        opts._scan_defaults = s.scan_defaults;
        sched._scan_defaults_at = double(s.scan_defaults_at);
        sched._scan_setups = s.scan_setups;
    });
    step(6, [&] {
        opts._deep_refine = s.deep_refine;
        opts._confirm_over = s.confirm_over;
        lists.move_dest = s.move_dest;
        opts._auto_save_scan = s.auto_save_scan;
        opts._auto_consolidate = s.auto_consolidate;
        opts._find_empty_dirs = s.find_empty_dirs;
        opts._find_zero_byte = s.find_zero_byte;
        opts._find_system_junk = s.find_system_junk;
        opts._find_partial = s.find_partial;
        opts._big_file_bytes = s.big_file_bytes;
        a._prevent_sleep = s.prevent_sleep;
        // Goes through a setter, unlike its neighbours. _bound_now reads the choice from
        // opts._learn_keep, so the setter has to leave it there or the next save would write the
        // old one.
        set_learn_keep(s.learn_keep);
        a._ignore_same_folder = s.ignore_same_folder;
        a._exclude_hardlinks = s.exclude_hardlinks;
        opts._secure_delete = s.secure_delete;
        a._ai_in_scan = s.ai_in_scan;
    });
    step(7, [&] {
        // A rule text that is not found must not clear the combo: a negative position such as -1
        // is raised to 0, which selects the first rule.
        if (w.rule_combo) w.rule_combo->setCurrentIndex(std::max(0, rule_position(s.rule)));
    });
    step(8, [&] {
        _set_size_edit(w.minsize_edit, w.minsize_unit, s.minsize_bytes);
        _set_size_edit(w.maxsize_edit, w.maxsize_unit, s.maxsize_bytes);
    });
    step(9, [&] {
        // The field is set before the combo, so it is right even when the combo is missing,
        // already shows that row, or has a handler that reads the field.
        opts.showsize = s.showsize;
        pick(top.showsize_combo, s.showsize);
        // Both maps are emptied first. Without that, entries the window already held but the
        // dictionary lacks would stay and be written by the next save.
        panel._filter_custom.clear();
        for (const auto& [name, rec] : s.filter_custom) panel._filter_custom[name] = rec;
        panel._filter_recent.clear();
        for (const auto& [name, list] : s.filter_recent) panel._filter_recent[name] = list;
        opts._del_target = s.action;
        opts.sort = s.sort;
        if (top.sort_combo) {
            // The sort is the pick made in silence: the field above already holds the choice, and
            // the blocker keeps the combo's handlers from running. It ends with this block, so the
            // thumbnail pick below signals as usual.
            const QSignalBlocker quiet(top.sort_combo);
            pick(top.sort_combo, s.sort);
        }
        opts.thumb = s.thumb;
        pick(top.thumb_combo, s.thumb);
    });
    step(10, [&] {
        set_box(w.raw_jpeg_cb, s.raw_jpeg);
        set_box(w.fname_cb, s.fname_similar);
        // Comes after both boxes are set, so that what it decides is not overwritten by the stored
        // flags.
        _pin_detection_flags();
    });
    step(11, [&] {
        if (w.include_edit) w.include_edit->setText(s.include_text);
        if (w.pattern_edit) w.pattern_edit->setText(s.exclude_text);
    });
    // Each field is set before its combo, and the chips are synced last because they copy what the
    // combos show; synced earlier they would show the rows from before the restore.
    step(12, [&] {
        opts.ftype = s.ftype;
        pick(top.type_combo, s.ftype);
        opts.date_filter = s.date_filter;
        pick(top.date_combo, s.date_filter);
        // The side panel's chips mirror the combos just set.
        side_panel()._sync_all_combo_chips();
    });
    step(13, [&] {
        // Two forms are kept. strength holds the value as stored, for the next save, and
        // settings_attrs_ holds the result of clamping it to STRENGTH_MIN and STRENGTH_MAX.
        strength._default_sim = variant_of(s.default_similarity);
        a._default_sim = ::plx_ui::_clamp_strength(strength._default_sim, std::make_pair(STRENGTH_MIN, STRENGTH_MAX));
        if (w.slider) w.slider->setValue(s.similarity);
    });
    step(14, [&] {
        plx_const::USER_WORKERS.store(s.perf_workers);
        plx_const::USER_CORES.store(s.perf_max_cores);
        plx_const::USER_RAM_MB.store(s.perf_ram_mb);
        plx_const::USER_THUMB_THDS.store(s.perf_thumb_threads);
        plx_const::USER_MAX_FILES.store(s.perf_max_files);
        plx_const::USER_CHUNK.store(s.perf_chunk_size);
        plx_const::USER_AI_COSINE.store(s.ai_cosine);
        // Follows the stores above, so that any limit the size is worked out from is already the
        // restored one.
        _set_thumb_pool_threads(plx_const::_thumb_pool_size());
        // Three cases. A stored cap above 0 is applied and a prune is started; a stored 0 while a
        // cap is in force removes that cap; a stored 0 with no cap in force changes nothing. With
        // 500 in force and 0 stored, the second case runs.
        if (s.perf_cache_mb > 0) {
            apply_user_cache_mb(s.perf_cache_mb);
            start_thumb_prune();
        } else if (USER_CACHE_MB() != 0) {
            apply_user_cache_mb(0);   // back to the automatic cap the user chose
        }
        set_deletion_log_max_lines(s.deletion_log_max);
    });
    step(15, [&] {
        a._cloud_warn = s.cloud_warn;
        a._backup_zip = s.backup_zip;
        opts._keep_tree = s.keep_tree;
        opts._clash_skip = s.clash_skip;
        a._tray_always = s.tray_always;
        a._notif_scan_done = s.notif_scan_done;
        a._notif_bg_only = s.notif_bg_only;
        a._notif_watch = s.notif_watch;
        watch._watch_interval_min = s.watch_interval_min;
        watch._watch_mode = s.watch_mode;
        watch._watch_intro_seen = s.watch_intro_seen;
        opts._tray_min_told = s.tray_min_told;
        opts._watch_saved_baseline = s.watch_baseline;
    });
    step(16, [&] {
        sched._sched_enabled = s.sched_enabled;
        sched._sched_hours = s.sched_hours;
        sched._sched_last = double(s.sched_last);
        sched._sched_mode = s.sched_mode;
        sched._sched_day = s.sched_day;
        sched._sched_at = s.sched_at;
    });
    step(17, [&] {
        // A width of 0 leaves the present one. Any other is brought into the allowed range first,
        // so a value stored outside it cannot make the panel too narrow or too wide.
        if (s.sidebar_width > 0)
            _apply_sidebar_width(std::clamp(s.sidebar_width, SIDEBAR_USER_MIN, SIDEBAR_USER_MAX), true);
    });
    step(18, [&] {
        a._confirm_delete = s.confirm_delete;
        a._clear_thumbs_on_exit = s.clear_thumbs_on_exit;
        a._fast_thumb_pref = s.fast_thumb;
    });
    step(19, [&] {
        // Only ever switches the automatic mode on; a stored false leaves the button as it was
        // built. The rule combo is synced afterwards because the button may just have changed.
        if (s.mode_auto && w.auto_btn) w.auto_btn->setChecked(true);
        _sync_rule_combo_enabled(w, *this);
        protection_->_update_protect_label();
    });
    step(20, [&] {
        // No stored geometry is an ordinary case, not an error: the window keeps the size and
        // place it has.
        if (s.geometry.isEmpty()) return;
        // The strict option makes one bad character fail the whole text. Qt's default skips such
        // characters and would hand damaged bytes to restoreGeometry.
        const auto decoded = QByteArray::fromBase64Encoding(s.geometry.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) {
            PLX_WARNING("saved window geometry is unreadable — ignoring");
            return;
        }
        restoreGeometry(decoded.decoded);   // one the toolkit rejects is ignored
    });
    step(21, [&] {
        if (w.watch_cb) {
            // The box changes in silence and the watch state is applied once below, so a change of
            // the box does not apply it a second time. This has to follow step 15, which restores
            // the interval and the mode of the watch.
            const QSignalBlocker block(w.watch_cb);
            w.watch_cb->setChecked(s.watch_enabled);
        }
        watch_control()._apply_watch_state();
    });
    step(22, [&] {
        // Every saved step applies, the default one too: the sheet's base
        // size is not a step of its own.
        _apply_font_size(s.font_size_idx);
    });
}

// Builds the dictionary in layers: the one loaded at start, then the bound settings, then the keys
// kept outside BoundSettings, later ones replacing earlier ones. It only returns the result;
// writing the file is left to the caller.
Object MainWindow::_collect_settings() {
    // Keys the window does not bind (those only the settings window writes)
    // come over from the dictionary loaded at start, so a save keeps them;
    // the legacy keys that restore migrates are not written again.
    Object cfg = look._boot_cfg;
    for (QStringView key : READ_ONLY_KEYS) cfg.remove(key);
    for (const Object::Member& m : write_bound(_bound_now())) cfg.insert(m.key(), m.value);

    cfg.insert(QStringLiteral("language"), look._language);
    cfg.insert(QStringLiteral("theme"), look._theme_mode);
    cfg.insert(QStringLiteral("high_contrast"), look._high_contrast);
    cfg.insert(QStringLiteral("seen_intro"), look._seen_intro);
    cfg.insert(QStringLiteral("reduce_motion"), REDUCE_MOTION().chosen());
    // This key and the accent colour are carried over from the start-up dictionary, but tidied: a
    // missing value here becomes true, and one of another type is reduced to a boolean.
    const Value* open = look._boot_cfg.find(u"sidebar_default_open");
    cfg.insert(QStringLiteral("sidebar_default_open"), open ? _truth(*open) : true);
    const Value* accent = look._boot_cfg.find(u"accent_color");
    cfg.insert(QStringLiteral("accent_color"), accent && accent->is_string()
                                                  ? accent->as_string()
                                                  : plx_theme::DARK()[plx_theme::Token::accent]);

    cfg.insert(QStringLiteral("folders"), texts(lists.folders));
    // Derived from the list on every save: it is the first folder, or an empty text when there are
    // none.
    cfg.insert(QStringLiteral("last_folder"), lists.folders.isEmpty() ? QString() : lists.folders.first());
    cfg.insert(QStringLiteral("protected"), texts(lists.protected_dirs));
    cfg.insert(QStringLiteral("protected_files"), texts(lists.protected_files));
    cfg.insert(QStringLiteral("recent"), texts(lists.recent_folders));
    cfg.insert(QStringLiteral("saved_scans"), texts(lists.saved_scans));
    cfg.insert(QStringLiteral("recent_dests"), texts(lists.recent_dests));
    cfg.insert(QStringLiteral("scan_history"), _history_tail(lists.scan_history));
    // When no types were set, whatever the start-up dictionary held under this key stays. When
    // they were, the object is replaced whole, so names no longer in the map disappear.
    if (lists._watch_types) {
        Object types;
        for (const auto& [name, on] : *lists._watch_types) types.insert(name, on);
        cfg.insert(QStringLiteral("watch_types"), std::move(types));
    }
    try {
        // The toolkit's geometry is raw bytes, so it is stored as Base64 text. If that fails the
        // text is empty, which step 20 takes as nothing to restore, and the rest of the settings
        // are still saved.
        cfg.insert(QStringLiteral("geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    } catch (const std::exception&) {
        cfg.insert(QStringLiteral("geometry"), QString());
    }
    // These two keys are read from the file as it is now, not from the start-up dictionary, so a
    // value stored there since the start is not overwritten with the older one.
    const Object file = settings_file_now();
    cfg.insert(INFO_LEVEL_KEY.toString(), remembered_info_level(file));
    cfg.insert(CMP_NEXT_KEY.toString(), remembered_cmp_next(file));
    return cfg;
}

}  // namespace plx_ui
