#pragma once
// What the folder watch tells the user: the notice of new duplicates (tray
// balloon and toast, naming the folder where most of them turned up), the
// hint beside the watch switch, the side panel's watch rows, "Check now",
// and the explainer shown the first time the watch is switched on.
// GUI thread.

#include "ui/automation/background_host.h"
#include "ui/automation/watch_signatures.h"
#include "ui/services/path_keys.h"

#include <QSet>
#include <QString>

#include <utility>

namespace plx_ui {

inline constexpr int WATCH_BALLOON_MS = 6000;

// The folder where most new copies are, and how many other folders hold some:
// every member of a fresh set whose normalised path is not among
// `known_paths` counts for its parent folder. Ties go to the first folder in
// code-point order; ("", 0) when nothing counts.
std::pair<QString, int> _watch_where(const QSet<QString>& fresh_sigs, const WatchSigMap& sig_map,
                                     const QSet<QString>& known_paths = {});

// A long folder shortened to its drive, "…" and its last `parts` components
// ("D:\…\Trip\Day1", "\\srv\share\…\a\b", "/…/Trip/Day1"); a path with at
// most `parts` components below its drive comes back unchanged. `rule`
// decides the separator and what counts as a drive.
QString _short_dir(const QString& path, int parts = 2, PathRule rule = host_path_rule());

// No-break spaces, and a word joiner between every two characters, so that
// a toast never wraps inside a folder name.
QString _nobreak(const QString& text);

// How the watch compares, for the explainer and the watch rows.
QString _watch_mode_sentence(bool similar_on, int strength);
// Why the first check will only take stock.
QString _watch_baseline_note(bool no_complete_result_since_start);

class WatchNotices {
public:
    explicit WatchNotices(BackgroundHost& host) : host_(host) {}

    void _watch_notify(int new_sets, long long new_files, const QString& folder = {}, int extra = 0);
    void _update_watch_hint();
    void _restate_watch_rows();
    void check_folders_now();
    bool _watch_is_realtime();
    bool _watch_wanted_realtime();
    void _show_watch_intro(bool realtime, int interval);
    QString _watch_mode_sentence();
    QString _watch_baseline_note();

private:
    BackgroundHost& host_;
};

}  // namespace plx_ui
