#pragma once
// GroupViews: what the results area shows besides the scan's duplicate
// sets. The view combo's group-by views (photos of one day, of one place,
// of one burst, built off the GUI thread on a RelatedViewWorker; the
// RAW+JPEG pairs and renamed copies the scan labelled), and the review
// views of the result tabs that list files rather than duplicates
// (Singles, Junk, Ruled out). It stashes the duplicates view's marks while
// a group-by view is on show and hands them back on return.
//
// GUI thread only, except the builders, which run on the worker's thread
// over records and a hash cache of their own.

#include "core/models.h"
#include "pipeline/related_view_worker.h"
#include "store/cache_lifecycle.h"
#include "ui/results/result_model.h"
#include "ui/review/review_host.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace plx_ui {

class BusyOverlay;
class RenderController;
class SelectionController;
class ToastHost;
class ViewController;

// The view combo's entries.
enum GroupViewIndex : int {
    VIEW_DUPLICATES = 0,
    VIEW_BY_TIME = 1,
    VIEW_BY_PLACE = 2,
    VIEW_BY_BURST = 3,
    VIEW_RAW_JPEG = 4,
    VIEW_RENAMED = 5,
};

// How long a replaced builder is given to end after its abort.
inline constexpr int RELATED_ABORT_WAIT_MS = 2000;
// With at least this many scanned files the Singles list, its facts and its
// first order are made off the GUI thread; the view shows when they are.
inline constexpr std::size_t SINGLES_OFF_THREAD_MIN = 50'000;
// A render of a group view slower than this is logged.
inline constexpr double GROUP_VIEW_RENDER_WARN_MS = 300.0;

// What the views need of the window beyond the review chrome. The window
// implements it; tests fake it.
class GroupViewHost {
public:
    virtual ~GroupViewHost() = default;
    virtual bool _scanning() const = 0;
    // The view combo's index, and setting it without its change signal.
    virtual int _view_combo_index() const = 0;
    virtual void _set_view_combo_quietly(int index) = 0;
    // The hero's sub-line alone.
    virtual void _hero_sub(const QString& text) = 0;
    // The result chrome down: bars, pills, detect bar and batch ticks.
    virtual void _teardown_results_chrome() = 0;
    virtual void _restate_dup_hero() = 0;
    // A group view's count of sets, and the combo's counts restated.
    virtual void _note_view_count(int index, long long n) = 0;
    virtual void _sync_view_counts() = 0;
    // Empties the search field.
    virtual void _clear_search() = 0;
    // Whether the scan option box of that name is ticked; nothing when the
    // window has no such box.
    virtual std::optional<bool> _scan_option_ticked(const QString& name) const = 0;
    // Unticks the given paths everywhere and forgets them.
    virtual void _forget_marks_of(const QStringList& paths) = 0;
    // Offers to remove the given empty folders.
    virtual void _cleanup_empty_dirs(const QStringList& folders) = 0;
};

// What a builder of views 1 to 3 gets: the scanned records, the stop test
// and where it notes the places left out for size.
struct GroupViewInput {
    int index = VIEW_BY_TIME;
    plx_models::PhotoList infos;
    plx_workers::StopTest stop;
    std::shared_ptr<std::vector<std::int64_t>> too_big;
};
using GroupViewBuilder = std::function<plx_models::ScanResult(const GroupViewInput& input)>;

// The builders of views 1 to 3 over the program's finders. The day and
// place builders open the hash cache on the calling thread through
// `open_cache` (empty: load_cache) and use it only when it is the database
// store.
plx_models::ScanResult build_group_view(const GroupViewInput& input,
                                        const std::function<plx_persist::LoadedCache()>& open_cache = {});

// What the controller works with; every pointer must outlive it.
struct GroupViewHosts {
    ResultModel* model = nullptr;
    ReviewChrome* chrome = nullptr;
    GroupViewHost* host = nullptr;
    RenderController* render = nullptr;
    SelectionController* selection = nullptr;
    ViewController* view = nullptr;
    BusyOverlay* busy = nullptr;
    ToastHost* toasts = nullptr;
    // Seams; empty: the program's own.
    GroupViewBuilder build;
    std::function<plx_persist::LoadedCache()> open_cache;
    int abort_wait_ms = RELATED_ABORT_WAIT_MS;
    std::size_t singles_off_thread_min = SINGLES_OFF_THREAD_MIN;
    // The current modification time of a file; nothing when unreadable.
    std::function<std::optional<double>(const QString& path)> file_mtime;
};

class GroupViews : public QObject {
    Q_OBJECT
public:
    explicit GroupViews(GroupViewHosts hosts, QObject* parent = nullptr);
    ~GroupViews() override;

    // ---- Group-by views (group_views.cpp) ----
    // Applies the view combo's index; `owner`, a busy worker that may apply
    // the view while it runs. False when refused.
    bool _apply_group_view(QThread* owner = nullptr);
    void _on_view_combo_activated(int index);
    void _show_label_view(const QString& label, const QString& checkbox, const QString& empty_text,
                          const QString& pass_name);
    // Puts sets on show: at least `min_members` each, ignored pairs split.
    void _show_view_groups(const SetListPtr& groups, const QString& empty_text, std::size_t min_members = 2);
    void _on_related_view_finished(plx_workers::RelatedViewWorker* worker);
    // The running builder, or null.
    plx_workers::RelatedViewWorker* related_worker() const { return _related_view_worker.data(); }
    // Replaced builders that ignored their abort and have not ended yet.
    std::size_t lingering_workers() const;

    // ---- Review views (review_views.cpp) ----
    void _show_unique_view();
    void _show_cleanup_view();
    void _show_false_positive_view();
    void _exit_review_view();
    void _sync_review_buttons_to_view();
    void _remove_empty_folders_found();
    std::int64_t _cleanup_found_total() const;

    // Hands the stashed marks of the duplicates view to the renderer.
    void restore_stashed_marks();
    // The stashed marks of the duplicates view (for tests).
    const QSet<QString>& stashed_marks() const;
    // A Singles list is being made off the GUI thread.
    bool singles_pending() const { return singles_job_ != nullptr; }

private:
    void refuse(const char* key);
    QSet<QString> ticked_now() const;
    void start_builder(int index);
    void drop_related_worker();
    void on_related_done(plx_workers::RelatedViewWorker* worker, int index, const plx_models::ScanResult& groups,
                         const std::shared_ptr<std::vector<std::int64_t>>& too_big);
    // The review view's common opening; false when it is left instead.
    bool enter_review(const QString& view);
    void show_review_sets(const QString& view, const SetListPtr& sets, const QString& empty_text,
                          const QString& headline, const QString& sub);

    // The Singles view over a prepared list and its facts.
    void show_singles(const SetListPtr& sets, std::shared_ptr<const KnownSets> known);
    // The set facts the Singles view replaced go back while they are still
    // the model's.
    void restore_facts();

    GroupViewHosts h_;
    QPointer<plx_workers::RelatedViewWorker> _related_view_worker;
    // Any change of view makes a Singles list still being made stale.
    int view_ticket_ = 0;
    int singles_ticket_ = -1;
    QThread* singles_job_ = nullptr;
    std::shared_ptr<const KnownSets> singles_known_, facts_before_singles_;
    std::vector<QPointer<plx_workers::RelatedViewWorker>> lingering_;
};

}  // namespace plx_ui
