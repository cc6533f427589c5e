#pragma once
// What the scan run window reads of the window and asks of it. The window
// keeps every number of a scan; the run window holds none and reads a fresh
// RunView at each refresh. The window implements this; tests script it.
//
// GUI thread only.

#include "core/models.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <utility>

class QThreadPool;
class QWidget;

namespace plx_ui {

// The window's live scan state as one refresh reads it. A missing attribute
// reads as its empty value.
struct RunView {
    QStringList folders;
    int strength = 0;                  // the percent the scan runs at
    int extra_passes = 0;              // deep check, RAW+JPEG, similar names: how many are on
    // The file kinds the scan reads besides photos (the worker's, else the boxes').
    bool videos = false;
    bool audio = false;
    bool documents = false;
    bool all_types = false;
    int step = -1;                     // -1, then 0 walk, 1 read, 2 group, 3 deep
    std::map<int, double> step_took;   // seconds a finished step took
    bool has_bar = false;              // the main progress bar exists
    int bar_max = 0;                   // 0: busy without a count
    int bar_value = 0;                 // its target value
    double rate = 0.0;                 // files per second
    double known = 0.0;                // share answered from the hash cache
    std::int64_t eta = 0;              // seconds left, quantised
    QString current;                   // the file being read
    QString status_msg;
    QString beat;                      // while the count stands: what is still at work
    double elapsed = 0.0;              // seconds since the start; 0 when not started
    std::int64_t file_total = 0;
    std::int64_t walked = 0;           // of the last statistics
    std::int64_t walking = 0;          // the running walk count
    plx_models::SetListPtr groups;     // current_groups
    std::int64_t reclaim_sets = 0;
    std::int64_t reclaim_bytes = 0;
    QStringList roots_lost;            // in order
    std::int64_t lost_files = 0;       // files of the sets under a lost folder
    bool watch_on = false;
    bool sched_on = false;
    QString sched_mode;                // "every" or "weekly"
    int sched_hours = 0;
    QString sched_when;                // the weekly schedule in words
    bool auto_save = false;
    bool paused = false;
    bool has_read_failures = false;    // the worker named at least one unread file
    std::int64_t unread = 0;
    QString unread_reasons;            // the reason line
};

class RunWindowHost {
public:
    virtual ~RunWindowHost() = default;
    virtual RunView run_view() = 0;
    // The pending pill's (text, kind); may throw. `skip_unread`: leave the
    // unread-files state out.
    virtual std::pair<QString, QString> _bar_pill_state(bool skip_unread) = 0;
    // The window's thumbnail pool; null: no mini thumbnails.
    virtual QThreadPool* _thumb_pool() = 0;
    virtual void _toggle_pause() = 0;
    virtual void stop_scan() = 0;
    virtual void start_scan() = 0;
    virtual void open_scan_setup() = 0;
    virtual void _show_scan_scrim(bool on) = 0;
    virtual void _retry_lost_roots() = 0;
    virtual void _dismiss_lost_roots() = 0;
    virtual void _show_unread_files() = 0;
    // The window forgets `window` when it still names it.
    virtual void _release_run_window(QWidget* window) = 0;

protected:
    RunWindowHost() = default;
};

}  // namespace plx_ui
