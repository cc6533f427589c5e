#pragma once
// DeepRefineController: the deep check asked for from the Deep button or
// the toolbox, its progress, and how a refined result (asked for, or the
// scan's automatic one) enters the set model: which files become ruled out,
// which sets turn unsure, which marks are forgotten, what is shown. Beside
// it the mark-forgetting routine other operations use when sets change
// under the user's marks, and the removal guard for sets whose only copy
// left is gone from disk.
//
// GUI thread only. The requested check runs on a DeepAnalyzeWorker; a result
// of any worker but the current one is ignored, and an aborted worker is
// left to end on its own.

#include "core/models.h"
#include "engine/deep/cnn_groups.h"
#include "ui/results/result_model.h"
#include "ui/review/regroup.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plx_workers {
class DeepAnalyzeWorker;
}

namespace plx_ui {

class FileCardView;
class RenderController;

// Forgets the marks of `paths` wherever marks live: the model's remembered
// and automatic marks (and the overrides), the owed marks, the virtual
// slots and the ticked built cards. Returns how many marks went.
int _forget_marks_of(ResultModel& model, RenderController& render, const QStringList& paths);

// Status texts of the worker shorter than this are shown as a notice.
inline constexpr int DEEP_STATUS_NOTICE_MAX = 60;
inline constexpr int DEEP_PROGRESS_TEXT_MAX = 80;

class DeepRefineController : public QObject {
    Q_OBJECT
public:
    explicit DeepRefineController(RefineHosts hosts, QObject* parent = nullptr);
    ~DeepRefineController() override;

    // Seams: how a worker is made and started; empty: the real ones. Where
    // deep results are written back; empty: the hash cache's writer.
    std::function<plx_workers::DeepAnalyzeWorker*(plx_models::ScanResult sets, int strength, QObject* parent,
                                                  std::optional<plx_hashing::PairCosineMap> cosines)>
        make_worker;
    std::function<void(plx_workers::DeepAnalyzeWorker*)> start_worker;
    std::function<void(const plx_models::PhotoList&)> save_deep;

    QPointer<plx_workers::DeepAnalyzeWorker> _deep_worker;
    // The requested check now current; results of others are stale.
    std::uint64_t current_ticket() const { return ticket_; }

    void _start_deep_analyze();
    void _on_deep_progress(qint64 done, qint64 total, const QString& msg);
    void _on_deep_finished();
    // `replay`: a parked result applied later (its worker may be gone).
    void _on_deep_done(std::uint64_t ticket, const plx_models::ScanResult& refined, bool replay = false);
    void _on_auto_deep_done(const plx_models::ScanResult& refined);
    void _apply_empty_refine();
    void _forget_marks_the_refine_changed(const SetListPtr& before, const SetListPtr& after);
    // The removal guard: the file cards of `selected` still to remove.
    std::vector<FileCardView*> _drop_sets_with_no_survivor_on_disk(const std::vector<FileCardView*>& selected,
                                                                   bool allow_last_copy);
    // Whether a path is a file on disk; empty: the file system's answer.
    std::function<bool(const QString&)> exists;

private:
    // The scan history's record of this result takes the figures after the
    // scan's own double-check.
    void restate_scan_history();

    RefineHosts h_;
    std::uint64_t ticket_ = 0;
};

}  // namespace plx_ui
