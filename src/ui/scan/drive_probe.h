#pragma once
// Keeps the folder list honest about which scan folders can be reached now,
// without ever blocking the window on a dead drive or network share: every
// tick of the window's drive timer a short-lived thread tests each folder,
// and the GUI thread turns the rows of unreachable ones "off" with the
// badge "offline". Also here: each row's badge of the files and bytes the
// last scan read under its folder, and its tooltip with the sets found there.
//
// A probe thread has no parent: it is owned by live_probes() until it
// finishes, so one still blocked after the stop wait at shut-down is never
// destroyed while it runs. Its stop flag is atomic; the folders are copied
// before it starts. At most one probe runs for the window at a time.
//
// GUI thread, except DriveProbeWorker::run.

#include "core/models.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QTimer;

namespace plx_ui {

inline constexpr int DRIVE_STOP_WAIT_MS = 1500;

// Whether a folder can be reached: a non-empty path naming an existing
// folder, or an archive file the scan opens as a root. May block for long on
// a dead network drive; false on any failure.
bool folder_reachable(const QString& path);

using DriveStates = QMap<QString, bool>;   // folder as listed -> reachable

class DriveProbeWorker final : public QThread {
    Q_OBJECT
public:
    using Test = std::function<bool(const QString& path)>;
    // `test` null: folder_reachable.
    explicit DriveProbeWorker(QStringList folders, Test test = {}, QObject* parent = nullptr);
    // Any thread: the pass ends before its next folder and emits nothing.
    void stop() { stop_.store(true); }
    bool stopping() const { return stop_.load(); }

signals:
    // Once, at the end of a pass that was not stopped.
    void probed(const plx_ui::DriveStates& states);

protected:
    void run() override;

private:
    const QStringList folders_;
    const Test test_;
    std::atomic<bool> stop_{false};
};

struct DriveProbeSeams {
    DriveProbeWorker::Test test;                  // null: folder_reachable
    int stop_wait_ms = DRIVE_STOP_WAIT_MS;
    std::function<void()> forget_volume_caches;   // null: plx_const::forget_volume_caches
};

// What the probe reads of the window.
struct DriveProbeDeps {
    const QStringList* folders = nullptr;
    std::function<QListWidget*()> folders_list;
    std::function<QTimer*()> timer;               // the window's drive timer
    std::function<bool()> window_visible;
    std::function<bool()> scanning;
    std::function<plx_models::SetListPtr()> current_sets;
    std::function<std::shared_ptr<const plx_models::PhotoList>()> scanned_infos;
};

class DriveProbe final : public QObject {
    Q_OBJECT
public:
    explicit DriveProbe(DriveProbeDeps deps, DriveProbeSeams seams = {}, QObject* parent = nullptr);
    ~DriveProbe() override;

    // Starts a pass when one is due: folders listed, the window visible, no
    // scan, no pass still running.
    void _start_drive_probe();
    void _forget_drive_probe(QThread* w);
    // Stops the timer and a running pass, waiting for it up to the stop
    // wait; one still blocked stays running, owned by live_probes().
    void _stop_drive_probe();
    void _apply_drive_states(const DriveStates& states);
    void _refresh_folder_counts();

    // Whether the last pass found `path`'s listed folder (the path itself or
    // one holding it) unreachable; false before any pass.
    bool offline(const QString& path) const;

    DriveProbeWorker* running() const { return _drive_probe.data(); }
    const std::optional<DriveStates>& seen() const { return _drive_states_seen; }

private:
    DriveProbeDeps deps_;
    DriveProbeSeams seams_;
    QPointer<DriveProbeWorker> _drive_probe;
    std::optional<DriveStates> _drive_states_seen;
    struct Tally;
    struct CountCache;
    std::unique_ptr<CountCache> counts_;   // the last result's tallies
};

}  // namespace plx_ui
