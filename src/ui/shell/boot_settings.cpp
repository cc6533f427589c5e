/*
 * Turns the loaded settings dictionary into a BootSettings value, checking the kind of each entry
 * before use. The helpers at the top reduce a missing or wrongly typed value to false, an empty
 * text or an empty list, and read_boot_settings keeps the struct's defaults or applies a fallback
 * where that matters.
 */
#include "ui/shell/boot_settings.h"

#include "ui/kit/widget_helpers.h"

namespace plx_ui {

namespace {

// Accepts a real boolean only: the number 1 or the text "true" gives false.
bool is_true(const plx_json::Object& cfg, QStringView key) {
    const plx_json::Value* v = cfg.find(key);
    return v && v->is_bool() && v->as_bool();
}

QString text_of(const plx_json::Object& cfg, QStringView key) {
    const plx_json::Value* v = cfg.find(key);
    return v && v->is_string() ? v->as_string() : QString();
}

QStringList texts_of(const plx_json::Object& cfg, QStringView key) {
    QStringList out;
    const plx_json::Value* v = cfg.find(key);
    if (!v || !v->is_array()) return out;
    for (const plx_json::Value& item : v->as_array())
        if (item.is_string() && !item.as_string().isEmpty()) out << item.as_string();
    return out;
}

}  // namespace

BootSettings read_boot_settings(const plx_json::Object& cfg) {
    BootSettings s;
    if (const QString language = text_of(cfg, u"language"); !language.isEmpty()) s.language = language;
    const plx_json::Value* theme = cfg.find(u"theme");
    // A missing theme is passed on as a default Value, so _norm_theme_mode alone decides the
    // fallback.
    s.theme_mode = _norm_theme_mode(theme ? *theme : plx_json::Value());
    s.high_contrast = is_true(cfg, u"high_contrast");
    s.reduce_motion = is_true(cfg, u"reduce_motion");
    s.seen_intro = is_true(cfg, u"seen_intro");
    s.folders = texts_of(cfg, u"folders");
    // Tests the filtered list, so "folders" holding nothing but empty texts also falls back to
    // "last_folder".
    if (s.folders.isEmpty())
        if (const QString last = text_of(cfg, u"last_folder"); !last.isEmpty()) s.folders << last;
    s.protected_dirs = texts_of(cfg, u"protected");
    s.protected_files = texts_of(cfg, u"protected_files");
    s.recent_folders = texts_of(cfg, u"recent");
    s.saved_scans = texts_of(cfg, u"saved_scans");
    s.recent_dests = texts_of(cfg, u"recent_dests");
    if (const plx_json::Value* types = cfg.find(u"watch_types"); types && types->is_object()) {
        std::vector<std::pair<QString, bool>> flags;
        for (const auto& member : types->as_object())
            flags.emplace_back(member.key(), member.value.is_bool() && member.value.as_bool());
        // Assigned for an empty object too: an empty list of flags differs from an unset optional,
        // which means no usable entry was stored.
        s.watch_types = std::move(flags);
    }
    // Only the array itself is checked; its items are copied as they are, so readers must test
    // each one's kind.
    if (const plx_json::Value* history = cfg.find(u"scan_history"); history && history->is_array())
        s.scan_history = history->as_array();
    return s;
}

}  // namespace plx_ui
