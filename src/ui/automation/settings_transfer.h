#pragma once
// Settings export and import, the parts without a window: the key table's
// keys in their order, the export file's text, and what an imported file's
// bytes give once checked (the values to apply and the two counts the user
// is told). Pure functions of their input, safe on any thread; the input
// may be anything a hostile file holds.

#include "core/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <array>

namespace plx_ui {

// The 30 keys of the settings window, in the order _collect_dialog_cfg
// builds them and an export writes them.
inline constexpr std::array<QStringView, 30> SETTINGS_DIALOG_KEYS = {
    u"perf_max_cores",   u"perf_ram_mb",        u"perf_thumb_threads", u"perf_cache_mb",   u"perf_max_files",
    u"perf_chunk_size",  u"fast_thumb",         u"language",           u"font_size_idx",   u"sidebar_default_open",
    u"default_similarity", u"ai_cosine",        u"prevent_sleep",      u"ignore_same_folder", u"exclude_hardlinks",
    u"ai_in_scan",       u"confirm_delete",     u"cloud_warn",         u"backup_zip",      u"deletion_log_max",
    u"notif_scan_done",  u"notif_bg_only",      u"notif_watch",        u"tray_always",     u"clear_thumbs_on_exit",
    u"learn_keep",       u"reduce_motion",      u"theme",              u"high_contrast",   u"accent_color"};

// The highest value an import lets through for each capped key.
struct ImportCap {
    QStringView key;
    long long cap;
};
inline constexpr std::array<ImportCap, 8> IMPORT_CAPS = {{{u"perf_max_cores", 64},
                                                          {u"perf_thumb_threads", 64},
                                                          {u"perf_ram_mb", 65'536},
                                                          {u"perf_max_files", 100'000'000},
                                                          {u"perf_chunk_size", 1'000'000},
                                                          {u"perf_cache_mb", 65'536},
                                                          {u"deletion_log_max", 50'000},
                                                          {u"font_size_idx", 3}}};

// A key an import may set: one of the 30, or "minsize" / "maxsize".
bool is_import_owned(QStringView key);

// The export file: the object with each member on its own line indented by
// two spaces, pure ASCII, no line break after the closing brace.
QByteArray settings_export_text(const plx_json::Object& cfg);

struct SettingsImport {
    enum class Outcome {
        Ok,
        NotJson,       // not UTF-8 or not JSON (UTF-16 included)
        NotObject,     // JSON, but not an object
    };
    Outcome outcome = Outcome::NotJson;
    plx_json::Object values;   // what to apply: owned keys only, checked
    int adjusted = 0;          // owned keys read that were dropped or changed
    int left_out = 0;          // keys read that are neither owned nor never-imported
};

// The checked import of a settings file's bytes (a leading byte-order mark
// skipped).
SettingsImport read_settings_import(QByteArrayView bytes);

// Whether a value as read and as kept count as the same for "adjusted":
// numbers by value whatever their type, true and false equal to 1 and 0, a
// text never equal to a number.
bool import_value_unchanged(const plx_json::Value& read, const plx_json::Value& kept);

}  // namespace plx_ui
