#pragma once
// ViewController: the window's view state (duplicate tab, review view,
// group view), the one ordered list of sets a view shows, the duplicate
// tabs' switch, the three card view toggles, set collapse with its jump to
// the next unreviewed set, and the review counter.
//
// GUI thread only. Cards are reached through the render controller's guarded
// list; a card gone before a delayed step runs is skipped.

#include "core/models.h"
#include "engine/media/media_sig_store.h"
#include "store/cache_lifecycle.h"
#include "ui/results/result_model.h"
#include "ui/results/set_order.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace plx_ui {

class RenderController;
class RenderWindow;
class SelectionController;
class SummaryController;
class SetCardView;
class ViewHost;
class ArrivalController;

// What the controller works with; every pointer must outlive it.
struct ViewHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    RenderWindow* window = nullptr;
    ArrivalController* arrival = nullptr;   // the review store's restore flag
    ViewHost* host = nullptr;
    // Opens the hash cache for the location order; empty: load_cache.
    std::function<plx_persist::LoadedCache()> open_cache;
    // A photo's position; empty: the photo's GPS data through the cache.
    PositionOf position;
};

// Delay of the scroll to the next unreviewed set after a collapse.
inline constexpr int COLLAPSE_SCROLL_MS = 150;

// The result tab of each review view.
int _view_seg(const QString& review_view);

class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(ViewHosts hosts, QObject* parent = nullptr);

    // Set by the owner once they exist.
    SelectionController* selection = nullptr;
    SummaryController* summary = nullptr;

    // ---- Chip filter state (the detect bar and the AI line set it) ----
    std::optional<QString> _detect_kind_filter;
    std::optional<QString> _detect_ext_filter;

    // ---- The set list ----
    // The sets that pass the chips; `ai_only` nothing: the model's flag decides.
    SetListPtr _chip_filtered(const SetListPtr& groups, std::optional<bool> ai_only = std::nullopt) const;
    // The sets whose automatic marks count beyond the rendered cards.
    SetListPtr _auto_tail_source() const;
    // The ordered list of sets the view shows.
    SetListPtr _sorted_groups();
    // The duplicates view: no review view and the combo on Duplicates.
    bool _in_dup_view() const;
    bool _in_lookup_view() const;
    // How many sets have a base key memoised (for the benchmark).
    std::size_t memo_size() const { return _ground_memo.size(); }

    // ---- Tabs ----
    void _show_confirmed_tab() { _pick_dup_tab(QStringLiteral("confirmed")); }
    void _show_unsure_tab() { _pick_dup_tab(QStringLiteral("unsure")); }
    void _pick_dup_tab(const QString& which);
    void _sync_view_switch();
    void _sync_action_scope();

    // ---- View toggles ----
    void _toggle_show_paths(bool checked);
    void _toggle_show_sizes(bool checked);
    void _toggle_ungrouped(bool checked);
    void _persist_view_toggles();

    // ---- Collapse and review ----
    void handle_collapse(SetCardView* card) { _on_group_collapse(card); }
    void _on_group_collapse(SetCardView* card);
    void _on_set_reviewed(SetCardView* card);
    void _update_review();
    // Set cards on screen (built cards not hidden plus virtual slots) and
    // those marked reviewed; `any` is false while no card exists.
    struct CardCounts {
        std::int64_t shown = 0;
        std::int64_t reviewed = 0;
        bool any = false;
    };
    CardCounts _card_counts() const;

private:
    void after_toggle();
    PositionOf location_reader(std::optional<plx_persist::LoadedCache>& cache,
                               std::unique_ptr<plx_media::MediaSigStore>& sigs);

    ViewHosts h_;
    BaseOrderMemo _ground_memo;
    // Makes the folder ranks of the list on show in short parts across
    // event-loop turns, so that a switch to the folder order does not make
    // them all in one block.
    QTimer* folder_timer_ = nullptr;
    void make_folder_ranks_soon();
    // The whole list in the last order, for the list it was made from.
    SetListPtr _ordered = empty_set_list();
    SetListPtr _ordered_for;   // held, so its address stays its own
    int _ordered_order = -1;
    // The last content pass: the sets of `input` that passed, in its order,
    // under the answers numbered `answers` (never 0).
    struct FilterPass {
        SetListPtr input;
        std::uint64_t answers = 0;
        SetListPtr passed;
    };
    std::optional<FilterPass> _last_pass;
    SetListPtr content_pass(const SetListPtr& sets);
};

}  // namespace plx_ui
