// Reading a settings dictionary into the window's typed values, and writing
// them back as a save does.

#include "ui/scan/settings_binding.h"

#include "core/budgets.h"
#include "core/number_text.h"
#include "ui/kit/size_fields.h"
#include "ui/services/custom_size_filter.h"
#include "ui/services/keep_rules.h"
#include "ui/services/settings_values.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plx_ui {

namespace {

using plx_json::Array;
using plx_json::Object;
using plx_json::Value;

// The order of the tests decides the variant's type: an integer that fits in 64 bits goes over as
// a number, and a larger one goes over as its decimal text so that no digits are lost. Null,
// arrays and objects match no branch and end as an invalid QVariant, which the receiving rule has
// to judge.
QVariant as_variant(const Value& v) {
    if (const bool* b = v.if_bool()) return *b;
    if (auto i = v.to_int64()) return qlonglong(*i);
    if (const plx_json::BigInteger* big = v.if_big_integer()) return QString::fromLatin1(big->text);
    if (const double* d = v.if_double()) return *d;
    if (const QString* s = v.if_string()) return *s;
    return {};
}

// Strict on purpose of type: only a literal true switches the flag on, so a missing key, the
// number 1 or the text "true" all read as off.
bool on_only_if_true(const Value* v) { return v && v->is_bool() && v->as_bool(); }
// The mirror of on_only_if_true: only a literal false switches the flag off, and a missing key or
// a value of another kind reads as on.
bool off_only_if_false(const Value* v) { return !(v && v->is_bool() && !v->as_bool()); }
// The fallback serves an absent key only. A key that is present, even with null, is judged by
// _truth whatever its kind.
bool truth_or(const Value* v, bool fallback) { return v ? _truth(*v) : fallback; }

// Absent and unreadable values both end at the fallback. Callers clamp the result afterwards, so
// the fallback passes through the same range check as a stored value.
long long int_or(const Value* v, long long fallback) {
    if (!v) return fallback;
    return _int_of(v).value_or(fallback);
}

// Clamping happens in 64 bits before the narrowing cast, so 5,000,000,000 becomes hi instead of
// wrapping to some unrelated int. Both bounds must fit in an int, and lo must not exceed hi.
int clamp_int(long long v, long long lo, long long hi) { return int(std::clamp(v, lo, hi)); }

// _user_override with the key's default for an absent key.
long long knob(const Object& cfg, QStringView key, long long fallback, long long cap) {
    const Value* v = cfg.find(key);
    // Only absence leads to the fallback, and it is returned without being compared with the cap.
    // A present value of the wrong kind is left to _user_override.
    if (!v) return fallback;
    return plx_const::_user_override(as_variant(*v), cap);
}

QString text_or_empty(const Value* v) { return v && v->is_string() ? v->as_string() : QString(); }

// The match is exact and case-sensitive, so "Auto" does not match u"auto" and gives the fallback.
// The fallback itself is not checked against the allowed list.
QString one_of(const Value* v, std::span<const QStringView> allowed, QStringView fallback) {
    if (v && v->is_string())
        for (QStringView a : allowed)
            if (v->as_string() == a) return a.toString();
    return fallback.toString();
}

QStringList trimmed_texts(const Value* v) {
    QStringList out;
    if (const Array* a = v ? v->if_array() : nullptr)
        for (const Value& e : *a)
            if (e.is_string() && !e.as_string().trimmed().isEmpty()) out << e.as_string().trimmed();
    return out;
}

// A vector of pairs keeps the order in which the map is walked. A folder whose value is not an
// array, or whose patterns all turn out blank, gets no entry at all.
std::vector<std::pair<QString, QStringList>> read_folder_skips(const Value* v) {
    std::vector<std::pair<QString, QStringList>> out;
    const Object* map = v ? v->if_object() : nullptr;
    if (!map) return out;
    for (const Object::Member& m : *map) {
        if (!m.value.is_array()) continue;
        QStringList patterns = trimmed_texts(&m.value);
        if (!patterns.isEmpty()) out.emplace_back(m.key(), std::move(patterns));
    }
    return out;
}

// Rebuilds a setup record from scratch with exactly three keys, so anything else in the record is
// dropped. Missing or mistyped parts become an empty object, an empty array and 0. Both
// read_setups and write_bound go through here, which gives loaded and saved records the same
// shape.
Object clean_setup(const Object& rec) {
    Object out;
    const Value* settings = rec.find(u"settings");
    out.insert(QStringLiteral("settings"), settings && settings->is_object() ? settings->as_object() : Object());
    Array folders;
    if (const Array* a = rec.find(u"folders") ? rec.find(u"folders")->if_array() : nullptr)
        for (const Value& f : *a)
            if (f.is_string() && !f.as_string().isEmpty()) folders.emplace_back(f.as_string());
    out.insert(QStringLiteral("folders"), std::move(folders));
    out.insert(QStringLiteral("at"), int_or(rec.find(u"at"), 0));
    return out;
}

Object read_setups(const Value* v) {
    Object out;
    const Object* map = v ? v->if_object() : nullptr;
    if (!map) return out;
    for (const Object::Member& m : *map) {
        // Trimming is only the test for a blank name; the setup is stored under its key as
        // written, surrounding spaces included.
        if (m.key().trimmed().isEmpty() || !m.value.is_object()) continue;
        out.insert(m.key(), clean_setup(m.value.as_object()));
    }
    return out;
}

// The object check comes first, so custom_size_bounds sees objects only. The reader and the writer
// share this test, and a record refused on one side is refused on the other.
bool valid_record(const Value& v) { return v.is_object() && custom_size_bounds(v).has_value(); }

QString read_rule(const Value* v) {
    if (!v) return FALLBACK_RULE.toString();
    if (v->is_string()) return rule_position(v->as_string()) >= 0 ? v->as_string() : FALLBACK_RULE.toString();
    // A number stands for a rule by its index in an older list and is translated to the rule's
    // name, so the rest of the code deals with names only.
    if (auto i = v->to_int64()) return rule_from_legacy_index(*i).toString();
    return FALLBACK_RULE.toString();
}

long long size_bytes(const Object& cfg, QStringView bytes_key, QStringView legacy_key,
                     std::span<const SizePreset> presets) {
    // The byte key wins by being present, not by being readable: with an unreadable byte count the
    // result is 0 and the legacy index is not consulted. Negative counts become 0 as well, which
    // means no bound.
    if (const Value* v = cfg.find(bytes_key)) return std::max<long long>(0, int_or(v, 0));
    const std::optional<long long> index = _int_of(cfg.find(legacy_key));
    // Both ends are checked in signed arithmetic before the cast to size_t; a negative index cast
    // first would turn into a huge one.
    if (index && *index >= 0 && *index < qsizetype(presets.size())) return presets[size_t(*index)].bytes;
    return 0;
}

Array texts(const QStringList& list) {
    Array out;
    out.reserve(list.size());
    for (const QString& s : list) out.emplace_back(s);
    return out;
}

}  // namespace

// Converts a stored tile index to today's scale, using the number of grid sizes that was stored
// with it. With three sizes, thumb 3 was the list view and becomes 4; with four sizes, thumb 3 is
// the largest grid and stays 3. When both keys are absent the values 1 and 3 apply, giving tile 1.
int _tile_index(const Value* thumb, const Value* steps) {
    long long t = 1, s = 3;
    const std::optional<long long> tv = thumb ? _int_of(thumb) : std::optional<long long>(1);
    const std::optional<long long> sv = steps ? _int_of(steps) : std::optional<long long>(3);
    // One unreadable value discards both, because an index means nothing without its matching
    // count. The pair 1 and 4 gives tile 1.
    if (!tv || !sv) {
        t = 1;
        s = THUMB_GRID_SIZES;
    } else {
        t = *tv;
        // A stored count of 0 is taken as 3, the same count as for an absent key. Left at 0, it
        // would make each index from 0 up a list view.
        s = *sv == 0 ? 3 : *sv;
    }
    // An index at or past the grid sizes of the version that wrote it meant
    // that version's list view.
    const long long index = t >= s ? THUMB_ITEMS - 1 : std::min<long long>(t, THUMB_GRID_SIZES - 1);
    // Catches negative indexes, which pass the line above unchanged: -2 becomes 0.
    return clamp_int(index, 0, THUMB_ITEMS - 1);
}

std::pair<QString, QString> _pattern_texts(const Object& cfg) {
    const Value* inc = cfg.find(u"include_text");
    const Value* exc = cfg.find(u"exclude_text");
    // Either new key on its own settles the matter, even when its value is not a string and reads
    // as empty. Texts a user has cleared are therefore not refilled from the legacy keys.
    if (inc || exc) return {text_or_empty(inc), text_or_empty(exc)};
    const Value* text_v = cfg.find(u"pattern_text");
    const Value* mode_v = cfg.find(u"pattern_mode");
    const Value* text = text_v;
    QString mode = text_or_empty(mode_v);
    // A number or other kind counts as not empty here. The older pattern lists are then left
    // alone, and the text itself later reads as an empty string.
    const bool text_empty = !text_v || (text_v->is_string() && text_v->as_string().isEmpty()) || text_v->is_null();
    if (text_empty && mode.isEmpty()) {
        const Value* ex = cfg.find(u"exclude_patterns");
        const Value* in = cfg.find(u"include_patterns");
        // The exclude key is tested first, so when both older keys hold something only the exclude
        // text is carried over.
        if (ex && _truth(*ex)) {
            text = ex;
            mode = QStringLiteral("exclude");
        } else if (in && _truth(*in)) {
            text = in;
            mode = QStringLiteral("include");
        }
    }
    const QString value = text_or_empty(text);
    // The legacy form held one text and a mode, so at most one side is filled. A mode other than
    // these two gives two empty texts, whatever the text was.
    if (mode == u"include") return {value, QString()};
    if (mode == u"exclude") return {QString(), value};
    return {QString(), QString()};
}

int _snap_watch_interval(long long minutes) { return snap_watch_interval(minutes); }

Array _history_tail(const Array& history) {
    // The size is made signed before the subtraction, so a short history gives a negative number
    // that max lifts to 0: 5 records give -15, hence 0, and all are kept. With 25 records the copy
    // starts at index 5.
    const qsizetype from = std::max<qsizetype>(0, qsizetype(history.size()) - SCAN_HISTORY_KEPT);
    return Array(history.begin() + from, history.end());
}

// Works on a fresh BoundSettings, so a key that is skipped below keeps the struct's default and
// not the value in `current`. Apart from the returned struct, the only state changed is `ram`.
// Some steps depend on earlier ones: raw_jpeg comes before fname_similar, and perf_ram_mb before
// its migration.
BoundSettings read_bound(const Object& cfg, const BoundSettings& current, RamMigration& ram, ReadContext context) {
    BoundSettings s;
    s.photos = truth_or(cfg.find(u"photos"), current.photos);
    s.videos = truth_or(cfg.find(u"videos"), current.videos);
    s.audio = truth_or(cfg.find(u"audio"), current.audio);
    s.documents = truth_or(cfg.find(u"documents"), current.documents);
    s.scan_all_types = truth_or(cfg.find(u"scan_all_types"), current.scan_all_types);
    s.scan_archives = truth_or(cfg.find(u"scan_archives"), current.scan_archives);

    s.show_paths = on_only_if_true(cfg.find(u"show_paths"));
    s.show_card_size = off_only_if_false(cfg.find(u"show_card_size"));
    s.ungrouped = on_only_if_true(cfg.find(u"ungrouped"));
    for (size_t i = 0; i < REPORT_BANDS.size(); ++i)
        if (const Value* v = cfg.find(QStringLiteral("pn_rep_open_") + REPORT_BANDS[i].toString())) s.bands_open[i] = on_only_if_true(v);

    s.scan_recursive = off_only_if_false(cfg.find(u"scan_recursive"));
    s.scan_follow_links = on_only_if_true(cfg.find(u"scan_follow_links"));
    const Value* mp = cfg.find(u"min_pixels");
    const Value* cd = cfg.find(u"changed_days");
    const std::optional<long long> mpv = mp ? _int_of(mp) : std::optional<long long>(0);
    const std::optional<long long> cdv = cd ? _int_of(cd) : std::optional<long long>(0);
    // The two values are accepted together: if either is present but unreadable, both stay at 0.
    // An absent key counts as a readable 0 and does not block the other.
    if (mpv && cdv) {
        // A stored 1 is treated as no limit, like 0 and negative values; 2 and above are kept as
        // they are.
        s.min_pixels = *mpv == 1 ? 0 : std::max<long long>(0, *mpv);
        s.changed_days = std::max<long long>(0, *cdv);
    }
    s.skip_cloud = off_only_if_false(cfg.find(u"skip_cloud"));
    s.skip_globs = trimmed_texts(cfg.find(u"skip_globs"));
    s.folder_skips = read_folder_skips(cfg.find(u"folder_skips"));
    if (const Value* v = cfg.find(u"scan_defaults"); v && v->is_object()) s.scan_defaults = v->as_object();
    s.scan_defaults_at = int_or(cfg.find(u"scan_defaults_at"), 0);
    s.scan_setups = read_setups(cfg.find(u"scan_setups"));

    s.deep_refine = off_only_if_false(cfg.find(u"deep_refine"));
    // The floor of 1 turns a stored 0 or a negative number into 1, while an absent or unreadable
    // value gives the default of 200.
    s.confirm_over = std::max<long long>(1, int_or(cfg.find(u"confirm_over"), CONFIRM_OVER_DEFAULT));
    s.move_dest = text_or_empty(cfg.find(u"move_dest"));
    s.auto_save_scan = on_only_if_true(cfg.find(u"auto_save_scan"));
    s.auto_consolidate = on_only_if_true(cfg.find(u"auto_consolidate"));
    s.find_empty_dirs = off_only_if_false(cfg.find(u"find_empty_dirs"));
    s.find_zero_byte = off_only_if_false(cfg.find(u"find_zero_byte"));
    s.find_system_junk = off_only_if_false(cfg.find(u"find_system_junk"));
    s.find_partial = on_only_if_true(cfg.find(u"find_partial"));
    s.big_file_bytes = std::max<long long>(0, int_or(cfg.find(u"big_file_bytes"), 0));
    s.prevent_sleep = off_only_if_false(cfg.find(u"prevent_sleep"));
    s.learn_keep = off_only_if_false(cfg.find(u"learn_keep"));
    s.ignore_same_folder = on_only_if_true(cfg.find(u"ignore_same_folder"));
    s.exclude_hardlinks = on_only_if_true(cfg.find(u"exclude_hardlinks"));
    s.secure_delete = on_only_if_true(cfg.find(u"secure_delete"));
    s.ai_in_scan = off_only_if_false(cfg.find(u"ai_in_scan"));

    s.rule = read_rule(cfg.find(u"rule"));
    s.minsize_bytes = size_bytes(cfg, u"minsize_bytes", u"minsize", MIN_SIZES);
    s.maxsize_bytes = size_bytes(cfg, u"maxsize_bytes", u"maxsize", MAX_SIZES);

    const auto combo = [&cfg](QStringView key, int items, int fallback) {
        const Value* v = cfg.find(key);
        return v ? _saved_combo_index(*v, items, fallback) : fallback;
    };
    s.showsize = combo(u"showsize", SHOWSIZE_ITEMS, 0);
    if (const Value* v = cfg.find(u"filter_custom"); v && v->is_object())
        for (QStringView name : CUSTOM_FILTER_COMBOS)
            if (const Value* rec = v->as_object().find(name); rec && valid_record(*rec))
                s.filter_custom.emplace_back(name.toString(), rec->as_object());
    if (const Value* v = cfg.find(u"filter_recent"); v && v->is_object())
        for (QStringView name : CUSTOM_FILTER_COMBOS) {
            const Value* list = v->as_object().find(name);
            if (!list || !list->is_array()) continue;
            std::vector<Object> kept;
            const Array& a = list->as_array();
            // The limit counts positions in the stored array, not accepted records: with an
            // invalid first entry and two valid ones after it, only the second is kept.
            for (size_t i = 0; i < a.size() && i < size_t(FILTER_RECENT_KEPT); ++i)
                if (valid_record(a[i])) kept.push_back(a[i].as_object());
            // An array without valid records still gives an entry with an empty list, whereas a
            // missing or mistyped list gives no entry.
            s.filter_recent.emplace_back(name.toString(), std::move(kept));
        }
    // Booleans, texts and fractions leave the default 0. An integer too large for 64 bits makes
    // `route` empty and also ends at 0, as do integers other than 1 and 2.
    if (const Value* v = cfg.find(u"action"); v && v->is_integer()) {
        const std::optional<long long> route = v->to_int64();
        s.action = route && (*route == 1 || *route == 2) ? int(*route) : 0;
    }
    s.sort = combo(u"sort", SORT_ITEMS, 0);
    s.thumb = _tile_index(cfg.find(u"thumb"), cfg.find(u"thumb_steps"));

    s.raw_jpeg = truth_or(cfg.find(u"raw_jpeg"), false);
    // The default is the raw_jpeg value read on the line above, so a file that has only raw_jpeg
    // switches both on or off together. Swapping the lines would always give false as the default.
    s.fname_similar = truth_or(cfg.find(u"fname_similar"), s.raw_jpeg);
    std::tie(s.include_text, s.exclude_text) = _pattern_texts(cfg);
    s.ftype = combo(u"ftype", FTYPE_ITEMS, 0);
    s.date_filter = combo(u"date_filter", DATE_ITEMS, 0);

    const Value* sim = cfg.find(u"similarity");
    // The raw value is kept unclamped, and without its own key it copies the raw similarity. A
    // file with only similarity 60 gives a default of 60 here but a working similarity of 70;
    // write_bound clamps the default when saving.
    if (const Value* v = cfg.find(u"default_similarity")) s.default_similarity = *v;
    else s.default_similarity = sim ? *sim : Value(NORMAL_SIM_PCT);
    s.similarity = clamp_int(int_or(sim, NORMAL_SIM_PCT), 70, 100);

    s.perf_workers = knob(cfg, u"perf_workers", 0, PERF_WORKERS_CAP);
    s.perf_max_cores = knob(cfg, u"perf_max_cores", 0, PERF_CORES_CAP);
    s.perf_ram_mb = knob(cfg, u"perf_ram_mb", 0, PERF_RAM_MB_CAP);
    // Must run after perf_ram_mb has been read, since it may replace that value. The flag lives
    // with the caller, so a later read with the same RamMigration leaves a 350 alone, whatever
    // version it comes with.
    if (!ram.done) {
        const Value* version = cfg.find(u"version");
        // An unreadable version decides nothing: the next restore tries again.
        if (const std::optional<long long> v = version ? _int_of(version) : std::optional<long long>(0)) {
            ram.done = true;
            if (*v < CONFIG_CURRENT_VERSION && s.perf_ram_mb == LEGACY_RAM_MB) s.perf_ram_mb = 0;
        }
    }
    s.perf_thumb_threads = knob(cfg, u"perf_thumb_threads", 0, PERF_THUMB_THREADS_CAP);
    s.perf_max_files = knob(cfg, u"perf_max_files", 0, PERF_MAX_FILES_CAP);
    s.perf_chunk_size = knob(cfg, u"perf_chunk_size", CHUNK_DEFAULT, PERF_CHUNK_CAP);
    // The clamp applies only to a stored value; without the key the field stays at the struct's
    // 0.0.
    if (const Value* v = cfg.find(u"ai_cosine")) s.ai_cosine = plx_const::clamp_ai_cosine(as_variant(*v));
    s.perf_cache_mb = knob(cfg, u"perf_cache_mb", 0, PERF_CACHE_MB_CAP);
    s.deletion_log_max = knob(cfg, u"deletion_log_max", 5000, LOG_MAX_LINES_CAP);

    s.cloud_warn = truth_or(cfg.find(u"cloud_warn"), true);
    s.backup_zip = truth_or(cfg.find(u"backup_zip"), false);
    s.keep_tree = truth_or(cfg.find(u"keep_tree"), false);
    s.clash_skip = truth_or(cfg.find(u"clash_skip"), false);
    s.tray_always = truth_or(cfg.find(u"tray_always"), false);
    s.notif_scan_done = truth_or(cfg.find(u"notif_scan_done"), true);
    s.notif_bg_only = truth_or(cfg.find(u"notif_bg_only"), true);
    s.notif_watch = truth_or(cfg.find(u"notif_watch"), true);
    // Zero and negative minutes are lifted to 1 before snapping, so the snapping function is given
    // positive intervals only.
    s.watch_interval_min =
        _snap_watch_interval(std::max<long long>(1, int_or(cfg.find(u"watch_interval_min"), WATCH_INTERVAL_DEFAULT)));
    s.watch_mode = one_of(cfg.find(u"watch_mode"), WATCH_MODES, u"auto");
    // Checked after one_of, since "realtime" is a valid stored mode that this process may be
    // unable to serve. The replacement is made in the result itself, so passing that result to
    // write_bound stores "auto".
    if (s.watch_mode == u"realtime" && !context.realtime_watch) s.watch_mode = QStringLiteral("auto");
    s.watch_intro_seen = truth_or(cfg.find(u"watch_intro_seen"), false);
    s.tray_min_told = truth_or(cfg.find(u"tray_min_told"), false);
    // Entries that are not strings are skipped, and the set merges duplicates. No size limit
    // applies on reading; the writer applies one.
    if (const Value* v = cfg.find(u"watch_baseline"); v && v->is_array())
        for (const Value& e : v->as_array())
            if (e.is_string()) s.watch_baseline.insert(e.as_string());

    s.sched_enabled = truth_or(cfg.find(u"sched_enabled"), false);
    s.sched_hours = clamp_int(int_or(cfg.find(u"sched_hours"), 24), 1, SCHED_HOURS_MAX);
    s.sched_last = int_or(cfg.find(u"sched_last"), 0);
    s.sched_mode = one_of(cfg.find(u"sched_mode"), SCHED_MODES, u"every");
    // Wraps instead of clamping, which keeps the day within 0 to 6: 9 becomes 2 and -1 becomes 6.
    s.sched_day = int(plx_const::floor_mod(int_or(cfg.find(u"sched_day"), 0), 7));
    s.sched_at = clamp_int(int_or(cfg.find(u"sched_at"), SCHED_AT_DEFAULT), 0, SCHED_AT_MAX);

    // The lower bound is 0 rather than SIDEBAR_USER_MIN because 0 stands for the automatic width.
    // Small widths such as 50 pass this step unchanged too.
    s.sidebar_width = clamp_int(int_or(cfg.find(u"sidebar_width"), 0), 0, SIDEBAR_USER_MAX);
    s.confirm_delete = truth_or(cfg.find(u"confirm_delete"), true);
    s.clear_thumbs_on_exit = truth_or(cfg.find(u"clear_thumbs_on_exit"), false);
    s.fast_thumb = truth_or(cfg.find(u"fast_thumb"), true);
    s.mode_auto = on_only_if_true(cfg.find(u"mode_auto")) || current.mode_auto;
    s.geometry = text_or_empty(cfg.find(u"geometry"));
    s.watch_enabled = truth_or(cfg.find(u"watch_enabled"), false);
    // The upper bound follows the length of the font table, so a stored index past its end selects
    // the last step.
    s.font_size_idx = clamp_int(int_or(cfg.find(u"font_size_idx"), 1), 0, qsizetype(FONT_STEPS_PX.size()) - 1);
    return s;
}

// Builds a new dictionary from the struct alone. Keys the struct does not hold, such as "version",
// are absent from the result even if they were in the dictionary that was read. Most fields go out
// as they are; the ones checked again below are those the struct can hold in a raw or invalid
// form.
Object write_bound(const BoundSettings& s) {
    Object o;
    // The key must be a zero-terminated UTF-16 literal, because fromUtf16 is given no length. The
    // lambda writes into `o` by reference, so it is of use only while `o` is still here.
    const auto put = [&o](const char16_t* key, Value v) { o.insert(QString::fromUtf16(key), std::move(v)); };
    put(u"photos", s.photos);
    put(u"videos", s.videos);
    put(u"audio", s.audio);
    put(u"documents", s.documents);
    put(u"scan_all_types", s.scan_all_types);
    put(u"scan_archives", s.scan_archives);

    put(u"scan_recursive", s.scan_recursive);
    put(u"scan_follow_links", s.scan_follow_links);
    put(u"min_pixels", s.min_pixels);
    put(u"changed_days", s.changed_days);
    put(u"skip_cloud", s.skip_cloud);
    put(u"skip_globs", texts(s.skip_globs));
    Object skips;
    for (const auto& [folder, patterns] : s.folder_skips) skips.insert(folder, texts(patterns));
    put(u"folder_skips", std::move(skips));
    put(u"minsize_bytes", s.minsize_bytes);
    put(u"maxsize_bytes", s.maxsize_bytes);
    // The preset index is derived from the byte count at each save, so the two cannot drift apart.
    // On reading, size_bytes takes the byte count and would turn to the index only if the byte key
    // were missing.
    put(u"minsize", _size_preset_idx(s.minsize_bytes, MIN_SIZES));
    put(u"maxsize", _size_preset_idx(s.maxsize_bytes, MAX_SIZES));
    // Outer spaces are removed only when saving; _pattern_texts hands them on as they were stored.
    put(u"include_text", s.include_text.trimmed());
    put(u"exclude_text", s.exclude_text.trimmed());

    put(u"similarity", s.similarity);
    const std::optional<long long> def = _int_of(&s.default_similarity);
    // Null or unreadable values become the normal strength, and readable ones are brought into 70
    // to 100, so a raw 60 is saved as 70.
    put(u"default_similarity", s.default_similarity.is_null() || !def ? NORMAL_SIM_PCT : clamp_int(*def, 70, 100));
    put(u"raw_jpeg", s.raw_jpeg);
    put(u"fname_similar", s.fname_similar);
    put(u"deep_refine", s.deep_refine);
    put(u"ai_in_scan", s.ai_in_scan);
    put(u"ai_cosine", s.ai_cosine);
    put(u"fast_thumb", s.fast_thumb);

    put(u"find_empty_dirs", s.find_empty_dirs);
    put(u"find_zero_byte", s.find_zero_byte);
    put(u"find_system_junk", s.find_system_junk);
    put(u"find_partial", s.find_partial);
    put(u"big_file_bytes", s.big_file_bytes);

    put(u"scan_defaults", s.scan_defaults);
    put(u"scan_defaults_at", s.scan_defaults_at);
    Object setups;
    // Cleans the records again, so setups put into the struct by other means than read_setups are
    // saved in the same three-key shape.
    for (const Object::Member& m : s.scan_setups)
        if (m.value.is_object()) setups.insert(m.key(), clean_setup(m.value.as_object()));
    put(u"scan_setups", std::move(setups));

    // An unknown rule name is replaced before it reaches the file, by the same test read_rule
    // makes on the way in.
    put(u"rule", rule_position(s.rule) >= 0 ? s.rule : FALLBACK_RULE.toString());
    put(u"mode_auto", s.mode_auto);
    put(u"learn_keep", s.learn_keep);
    put(u"action", s.action == 1 || s.action == 2 ? s.action : 0);
    put(u"move_dest", s.move_dest);
    put(u"confirm_over", s.confirm_over);
    put(u"confirm_delete", s.confirm_delete);
    put(u"secure_delete", s.secure_delete);
    put(u"cloud_warn", s.cloud_warn);
    put(u"backup_zip", s.backup_zip);
    put(u"keep_tree", s.keep_tree);
    put(u"clash_skip", s.clash_skip);
    put(u"deletion_log_max", s.deletion_log_max);

    put(u"showsize", s.showsize);
    put(u"ftype", s.ftype);
    put(u"date_filter", s.date_filter);
    put(u"sort", s.sort);
    put(u"thumb", s.thumb);
    // Records which scale "thumb" uses. Without it _tile_index would assume 3 grid sizes and read
    // a saved 3, the largest grid, as the list view.
    put(u"thumb_steps", THUMB_GRID_SIZES);
    Object custom;
    for (const auto& [name, rec] : s.filter_custom)
        if (valid_record(Value(rec))) custom.insert(name, rec);
    put(u"filter_custom", std::move(custom));
    Object recent;
    for (const auto& [name, list] : s.filter_recent) {
        // Invalid records are left out, but the combo's name is written even if its list ends up
        // empty. The number of records is not limited here; the reader looks at the first two
        // only.
        Array kept;
        for (const Object& rec : list)
            if (valid_record(Value(rec))) kept.emplace_back(rec);
        recent.insert(name, std::move(kept));
    }
    put(u"filter_recent", std::move(recent));
    put(u"show_paths", s.show_paths);
    put(u"show_card_size", s.show_card_size);
    put(u"ungrouped", s.ungrouped);
    // These keys are put together at run time, so they go straight to insert; `put` takes only a
    // literal.
    for (size_t i = 0; i < REPORT_BANDS.size(); ++i) o.insert(QStringLiteral("pn_rep_open_") + REPORT_BANDS[i].toString(), s.bands_open[i]);
    put(u"ignore_same_folder", s.ignore_same_folder);
    put(u"exclude_hardlinks", s.exclude_hardlinks);

    put(u"watch_enabled", s.watch_enabled);
    put(u"watch_interval_min", s.watch_interval_min);
    put(u"watch_mode", s.watch_mode);
    put(u"watch_intro_seen", s.watch_intro_seen);
    Array baseline;
    // A set beyond the limit is saved as an empty array and not cut down to size. Sorting matters
    // because QSet has no defined order: without it the same signatures could be written
    // differently from one save to the next.
    if (s.watch_baseline.size() <= WATCH_BASELINE_MAX) {
        QStringList sigs(s.watch_baseline.begin(), s.watch_baseline.end());
        sigs.sort();
        baseline = texts(sigs);
    }
    put(u"watch_baseline", std::move(baseline));
    put(u"tray_always", s.tray_always);
    put(u"tray_min_told", s.tray_min_told);
    put(u"notif_scan_done", s.notif_scan_done);
    put(u"notif_bg_only", s.notif_bg_only);
    put(u"notif_watch", s.notif_watch);
    put(u"sched_enabled", s.sched_enabled);
    put(u"sched_hours", s.sched_hours);
    put(u"sched_last", s.sched_last);
    put(u"sched_mode", s.sched_mode);
    // The day and the time below are normalised again, so a struct that did not come from
    // read_bound still saves values in range.
    put(u"sched_day", plx_const::floor_mod(s.sched_day, 7));
    put(u"sched_at", std::clamp(s.sched_at, 0, SCHED_AT_MAX));
    put(u"prevent_sleep", s.prevent_sleep);
    put(u"auto_save_scan", s.auto_save_scan);
    put(u"auto_consolidate", s.auto_consolidate);

    // The performance values are written without applying their caps; the caps are passed along
    // when read_bound reads them through `knob`.
    put(u"perf_workers", s.perf_workers);
    put(u"perf_max_cores", s.perf_max_cores);
    put(u"perf_ram_mb", s.perf_ram_mb);
    put(u"perf_thumb_threads", s.perf_thumb_threads);
    put(u"perf_max_files", s.perf_max_files);
    put(u"perf_chunk_size", s.perf_chunk_size);
    put(u"perf_cache_mb", s.perf_cache_mb);

    put(u"font_size_idx", s.font_size_idx);
    put(u"sidebar_width", s.sidebar_width);
    put(u"geometry", s.geometry);
    put(u"clear_thumbs_on_exit", s.clear_thumbs_on_exit);
    return o;
}

}  // namespace plx_ui
