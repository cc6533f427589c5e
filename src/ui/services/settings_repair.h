#pragma once
// The settings dictionary's key classes and the routines that make its
// values well-typed and bounded: run on every load, on an imported settings
// file and on a stored scan setup. Pure functions of their input, safe on any
// thread; the input may be anything a hostile file holds.

#include "core/json.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace plx_ui {

// Whole numbers: a value outside -CFG_INT_MAX..CFG_INT_MAX becomes CFG_INT_MAX.
inline constexpr std::int64_t CFG_INT_MAX = 2'000'000'000;
// Byte sizes: bounded by 2^53 instead; below -2^53 they become -2^53, never
// +2^53, which would make every scan skip every file.
inline constexpr std::int64_t CFG_BYTES_MAX = 9'007'199'254'740'992;

inline constexpr std::array<QStringView, 28> CFG_INT_KEYS = {
    u"showsize",     u"ftype",          u"date_filter",   u"action",      u"sort",          u"thumb",
    u"similarity",   u"default_similarity", u"thumb_steps", u"font_size_idx", u"minsize_bytes", u"maxsize_bytes",
    u"minsize",      u"maxsize",        u"watch_interval_min", u"deletion_log_max", u"version", u"sidebar_width",
    u"info_level",   u"sched_hours",    u"sched_last",    u"sched_day",   u"sched_at",      u"scan_defaults_at",
    u"big_file_bytes", u"min_pixels",   u"changed_days",  u"confirm_over"};
inline constexpr std::array<QStringView, 3> CFG_BYTE_KEYS = {u"minsize_bytes", u"maxsize_bytes", u"big_file_bytes"};
inline constexpr std::array<QStringView, 1> CFG_FLOAT_KEYS = {u"ai_cosine"};
// Known, but checked by their readers rather than here.
inline constexpr std::array<QStringView, 8> CFG_EXTERNALLY_CLAMPED = {
    u"perf_workers",  u"perf_max_cores", u"perf_ram_mb",    u"perf_thumb_threads",
    u"perf_cache_mb", u"perf_chunk_size", u"perf_max_files", u"ai_max_photos"};
inline constexpr std::array<QStringView, 61> CFG_BOOL_KEYS = {
    u"exact",           u"similar",          u"rotate",           u"crop",              u"videos",
    u"photos",          u"audio",            u"documents",        u"scan_all_types",    u"raw_jpeg",
    u"faces",           u"mode_auto",        u"high_contrast",    u"seen_intro",        u"no_detection_limits",
    u"fast_thumb",      u"cloud_warn",       u"backup_zip",       u"keep_tree",         u"clash_skip",
    u"default_compact", u"sidebar_default_open", u"tray_always",  u"notif_scan_done",   u"notif_bg_only",
    u"notif_watch",     u"watch_enabled",    u"reduce_motion",    u"confirm_delete",    u"clear_thumbs_on_exit",
    u"sched_enabled",   u"scan_archives",    u"watch_intro_seen", u"scan_recursive",    u"scan_follow_links",
    u"skip_cloud",      u"tray_min_told",    u"deep_refine",      u"fname_similar",     u"show_paths",
    u"show_card_size",  u"ungrouped",        u"cmp_go_next",      u"pn_rep_open_found", u"pn_rep_open_sure",
    u"pn_rep_open_start", u"pn_rep_open_scope", u"pn_rep_open_had", u"pn_rep_open_run", u"auto_save_scan",
    u"auto_consolidate", u"find_empty_dirs", u"find_zero_byte",   u"find_system_junk",  u"find_partial",
    u"prevent_sleep",   u"ignore_same_folder", u"exclude_hardlinks", u"ai_in_scan",     u"secure_delete",
    u"learn_keep"};
inline constexpr std::array<QStringView, 15> CFG_STR_KEYS = {
    u"rule",       u"pattern_text", u"pattern_mode",   u"include_text",     u"exclude_text",
    u"language",   u"watch_mode",   u"sched_mode",     u"geometry",         u"last_folder",
    u"accent_color", u"exclude_patterns", u"include_patterns", u"theme",    u"move_dest"};
inline constexpr std::array<QStringView, 9> CFG_LIST_KEYS = {
    u"protected",    u"protected_files", u"recent",         u"folders",   u"scan_history",
    u"recent_dests", u"saved_scans",     u"watch_baseline", u"skip_globs"};
inline constexpr std::array<QStringView, 6> CFG_PATH_LIST_KEYS = {
    u"protected", u"protected_files", u"recent", u"folders", u"saved_scans", u"recent_dests"};
inline constexpr std::array<QStringView, 6> CFG_DICT_KEYS = {
    u"watch_types", u"folder_skips", u"scan_defaults", u"scan_setups", u"filter_custom", u"filter_recent"};

// Numeric fields of a scan-history record.
inline constexpr std::array<QStringView, 7> HISTORY_NUMERIC_KEYS = {
    u"strength", u"files_scanned", u"dup_sets", u"bytes", u"elapsed", u"duplicates_found", u"sets"};
// The lists recovered from a damaged file.
inline constexpr std::array<QStringView, 2> SAFETY_KEYS = {u"protected", u"protected_files"};

// Every key of every class, and "version": a save drops these when the caller
// leaves them out, and carries every other key of the old file over.
const QSet<QString>& KNOWN_CFG_KEYS();

// A cleaned copy of a settings dictionary (anything but an object gives an
// empty one): non-finite numbers removed at any depth, then each key class
// checked in turn. Keys of no class pass unchanged; key order is kept.
plx_json::Object _sanitize_cfg(const plx_json::Value& cfg);

// A copy of one scan-history record without numeric fields that are not
// finite numbers (true and false are not numbers here).
plx_json::Object _sane_history_record(const plx_json::Object& rec);

// The protected lists that can be read out of the text of a damaged file:
// for each safety key, the first "key" followed by optional white space and
// colons and a bracketed list of texts. Zero, one or both keys.
plx_json::Object _salvage_safety_lists(QStringView text);

// true/false; the integers 1 and 0; the texts true, 1, yes, on and false, 0,
// no, off (trimmed, any case). nullopt for anything else (1.0 included).
std::optional<bool> _as_bool(const plx_json::Value& value);

// The value without non-finite numbers: such object members and list
// elements are dropped at any depth.
plx_json::Value _strip_non_finite(const plx_json::Value& value);

namespace detail {

// What a settings file's bytes hold: the sanitised dictionary, or for a
// damaged file (not JSON, not UTF-8, too deep, not an object) the sanitised
// protected lists recovered from its text.
struct ConfigRead {
    plx_json::Object cfg;
    bool is_damaged = false;
    QString damage;              // why, for the log
    plx_json::Object salvaged;   // the recovered lists as found
};
ConfigRead read_config_bytes(const QByteArray& bytes);

}  // namespace detail

}  // namespace plx_ui
