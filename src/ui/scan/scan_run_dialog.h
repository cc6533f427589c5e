#pragma once
// ScanRunDialog: the non-modal window that follows one scan while it runs
// and says how it ended. It keeps no scan state: every refresh reads the
// window's RunView. Its buttons pause, resume and stop the scan, send the
// window to the background, start the scan again or reopen the setup;
// closing it never stops the scan.
//
// GUI thread only, except the mini-thumbnail decodes, which run on the
// window's thumbnail pool and hand their image back by a queued signal.

#include "ui/kit/work_controls.h"
#include "ui/scan/run_window_host.h"
#include "ui/services/thumb_cache.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace plx_ui {

class DragByTitleBar;
class ElideLabel;
class KitNotice;
class KitSetMini;
class KitStepRail;
class ScanProgressBar;
class ThumbSignals;

class ScanRunDialog final : public QDialog {
    Q_OBJECT
public:
    struct StepRow {
        const char* icon;
        const char* key;
    };
    static constexpr std::array<StepRow, 4> STEPS = {{{"folder", "rw_step1"},
                                                      {"image", "rw_step2"},
                                                      {"compare", "rw_step3"},
                                                      {"zoom", "rw_step4"}}};
    static constexpr int LIVE_SETS = 3;
    static constexpr int SIDE_W = 194;
    static constexpr int WIN_W = 820;
    static constexpr int WIN_MIN_W = 560;
    static constexpr int WIN_H = 600;
    static constexpr int MINI_THUMB_MAX = 12;
    static constexpr int MINI_PX = 24;

    // Decodes one mini thumbnail on a pool thread.
    using Decoder = std::function<CardThumbResult(const QString& path, int w, int h)>;

    ScanRunDialog(RunWindowHost& host, QWidget* parent, Decoder decoder = {});
    ~ScanRunDialog() override;

    void refresh_fast();
    void refresh_slow();
    ScanRunDialog* sync_drives(const DriveRates& rates, const DriveCounts& done);
    void set_finished(bool complete);
    // A new scan began while this window still showed the last one's end:
    // back to the running state.
    void reset_to_running();

    const QString& end_state() const { return end_state_; }
    // What the mini-thumbnail requests asked so far.
    const QSet<QString>& mini_asked() const { return mini_asked_; }
    const QHash<QString, QPixmap>& mini_thumbs() const { return mini_thumbs_; }

    // The parts tests read.
    QLabel* title_label() const { return title_; }
    QLabel* side_caption() const { return side_cap_; }
    QLabel* count_label() const { return count_; }
    QLabel* pct_label() const { return pct_; }
    QLabel* stage_pill() const { return stage_pill_; }
    QLabel* rate_label() const { return rate_; }
    QLabel* elapsed_label() const { return elapsed_; }
    QLabel* time_left_label() const { return time_left_; }
    QLabel* note_label() const { return note_; }
    QLabel* now_file_label() const;
    QLabel* carry_label() const { return carry_; }
    QLabel* sets_tile() const { return tile_vals_[0]; }
    QLabel* space_tile() const { return tile_vals_[1]; }
    QLabel* known_tile() const { return tile_vals_[2]; }
    QLabel* sets_tile_cap() const;
    QLabel* live_cap() const { return live_cap_; }
    QLabel* pending_pill() const { return pill_; }
    QString where_text() const;
    ScanProgressBar* bar() const { return bar_; }
    KitStepRail* rail() const { return rail_; }
    KitNotice* lost_notice() const { return lost_; }
    KitNotice* summary_notice() const { return summary_; }
    QWidget* skips_box() const { return skips_; }
    QLabel* skips_text() const { return skips_text_; }
    QPushButton* skips_look() const { return skips_look_; }
    QPushButton* background_btn() const { return bg_btn_; }
    QPushButton* pause_btn() const { return pause_btn_; }
    QPushButton* stop_btn() const { return stop_btn_; }
    QPushButton* again_btn() const { return again_btn_; }
    QPushButton* open_btn() const { return open_btn_; }
    QPushButton* change_setup_link() const { return change_setup_; }
    QHBoxLayout* live_row() const { return live_row_; }
    std::vector<KitSetMini*> live_minis() const;

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void done(int result) override;

private:
    void build();
    QString _where_line(const RunView& v) const;
    double _fraction(const RunView& v) const;
    QString _count_line(const RunView& v, double frac) const;
    QString _stage_line(const RunView& v) const;
    QString _step_detail(const RunView& v, int i) const;
    QString _time_left(const RunView& v) const;
    QString _read_step_title(const RunView& v) const;
    void _rebuild_live(const RunView& v);
    void _refresh_skips(const RunView& v);
    void _refresh_lost(const RunView& v);
    QString _carry_lines(const RunView& v) const;
    void _grow_to_fit();
    void _want_mini_thumb(const QString& path);
    void _on_mini_thumb(const QString& path, const QImage& image);
    void _release();
    void _background();
    void _pause();
    void _stop();
    void _again();
    void _change_setup();
    QString lost_name(const QString& folder);

    RunWindowHost& host_;
    Decoder decoder_;
    DragByTitleBar* chrome_ = nullptr;
    QString end_state_;
    std::optional<std::pair<std::int64_t, int>> live_key_;
    QHash<QString, QPixmap> mini_thumbs_;
    std::vector<QPointer<KitSetMini>> live_minis_;
    QSet<QString> mini_asked_;
    std::map<QString, QString> lost_names_;
    // Shared with the pool's jobs: a job that ends after the window is gone
    // emits into an object nobody listens to any more.
    std::shared_ptr<ThumbSignals> mini_sig_;
    bool released_ = false;

    QLabel* side_cap_ = nullptr;
    KitStepRail* rail_ = nullptr;
    QLabel* carry_ = nullptr;
    QPushButton* change_setup_ = nullptr;
    QLabel* time_left_ = nullptr;
    ElideLabel* where_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* stage_pill_ = nullptr;
    KitNotice* lost_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* pct_ = nullptr;
    ScanProgressBar* bar_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* rate_ = nullptr;
    QHBoxLayout* chip_row_ = nullptr;
    DriveChips chips_;
    QLabel* pill_ = nullptr;
    std::array<QLabel*, 3> tile_caps_{};
    std::array<QLabel*, 3> tile_vals_{};
    QLabel* live_cap_ = nullptr;
    QHBoxLayout* live_row_ = nullptr;
    ElideLabel* now_file_ = nullptr;
    QWidget* skips_ = nullptr;
    QLabel* skips_text_ = nullptr;
    QPushButton* skips_look_ = nullptr;
    KitNotice* summary_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* bg_btn_ = nullptr;
    QPushButton* pause_btn_ = nullptr;
    QPushButton* stop_btn_ = nullptr;
    QPushButton* again_btn_ = nullptr;
    QPushButton* open_btn_ = nullptr;
};

}  // namespace plx_ui
