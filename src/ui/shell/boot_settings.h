#pragma once
// The settings the main window's constructor reads itself, taken from the
// loaded settings dictionary with the defaults of a missing or odd value.
// Every other key is read when the settings are restored into the widgets.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

struct BootSettings {
    QString language = QStringLiteral("en");
    QString theme_mode = QStringLiteral("dark");   // "dark" or "light"
    bool high_contrast = false;
    bool reduce_motion = false;            // only a true value turns it on
    bool seen_intro = false;
    QStringList folders;                   // "folders", else the one "last_folder"
    QStringList protected_dirs;
    QStringList protected_files;
    QStringList recent_folders;
    QStringList saved_scans;
    QStringList recent_dests;
    std::optional<std::vector<std::pair<QString, bool>>> watch_types;
    plx_json::Array scan_history;
};

// Never fails: a value of the wrong kind counts as missing. Texts in the
// lists are taken as given, empty ones dropped.
BootSettings read_boot_settings(const plx_json::Object& cfg);

}  // namespace plx_ui
