#pragma once
// The resource monitor: a small non-modal window that shows once a second
// what the program uses (memory, processor, disk reads, analysis worker
// processes against the number a scan would start, the thumbnail cache
// against its cap), a line of counters (thumbnail jobs, threads, handles)
// and Pause/Resume for the running scan. It reads the main window and the
// process and changes nothing but the scan's pause state. GUI thread only;
// the timer stops when the window closes.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;
class QTimer;

namespace plx_platform {
class ProcessStats;
}

namespace plx_ui {

class PanelFolderBar;

// What the monitor reads of the main window. The scan worker counts as
// running only while it exists and runs.
class ResourceMonitorHost {
public:
    virtual ~ResourceMonitorHost() = default;
    virtual bool _monitor_scan_running() const = 0;
    virtual bool _monitor_scan_paused() const = 0;
    // Pauses a running scan or resumes a paused one.
    virtual void _toggle_pause() = 0;
    // (thumbnails being decoded, thumbnails waiting); may throw.
    virtual std::pair<int, int> thumb_queue_state() = 0;
};

// What a test replaces; null members ask the system.
struct ResourceMonitorSeams {
    plx_platform::ProcessStats* stats = nullptr;
    std::optional<bool> has_procstats;          // the HAS_PROCSTATS capability
    std::function<double()> monotonic_s;        // seconds on a monotonic clock
    std::function<int()> live_workers;          // the pools' live worker processes
    std::function<int()> wanted_workers;        // adaptive_worker_count; may throw
    std::function<long long()> thumb_bytes;     // thumb_cache_bytes (memoised)
    std::function<long long()> thumb_cap;       // THUMB_CACHE_MAX_BYTES
};

class ResourceMonitorDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr double _DISK_FLOOR_MBS = 20.0;
    static constexpr double _HOT = 0.85;
    static constexpr std::array<const char*, 5> _ROWS = {"mem", "cpu", "disk", "workers", "thumbs"};

    explicit ResourceMonitorDialog(QWidget* parent = nullptr, ResourceMonitorSeams seams = {});
    ~ResourceMonitorDialog() override;

    void _refresh();
    // Shows value and bar for a row; unknown keys do nothing.
    void _set(const QString& key, const QString& value, double share);
    // Takes a cumulative byte count; the first sample only primes.
    void _set_disk(std::optional<std::uint64_t> read_bytes);
    void _sync_control();
    void _toggle_scan();

    // What tests read.
    PanelFolderBar* row(const QString& key) const;
    QString row_value(const QString& key) const;
    int row_fill(const QString& key) const;   // thousandths
    bool row_hot(const QString& key) const;
    QLabel* counters() const { return counters_; }
    QLabel* status() const { return status_; }
    QPushButton* action_button() const { return action_; }
    QTimer* timer() const { return timer_; }
    double disk_peak() const { return peak_; }

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void stop_timer();
    double now_s() const;
    ResourceMonitorHost* host() const;

    ResourceMonitorSeams seams_;
    std::array<PanelFolderBar*, 5> rows_{};
    double peak_ = _DISK_FLOOR_MBS;
    std::optional<std::pair<std::uint64_t, double>> last_disk_;
    // The processor time and clock of the previous refresh.
    std::optional<std::pair<double, double>> last_cpu_;
    QLabel* counters_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* action_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The main window's opener: raises the monitor in `slot` when it is on
// screen, otherwise makes a fresh one there and shows it non-modally.
// Failures are passed over.
void show_resource_monitor(QWidget* window, QPointer<ResourceMonitorDialog>& slot);

}  // namespace plx_ui
