#pragma once
// RenderController: turns the shown sets into set cards inside the results
// area, a page of 12 sets at a time, one card per 16 ms tick, so the event
// loop runs between cards. Further pages come from the show-more button or
// from scrolling near the bottom. It builds one card with all its wiring,
// carries owed marks and keepers onto cards as they are built, runs
// callbacks once a page is built, and tears the list down.
//
// GUI thread only. Cards are held through guarded pointers: a card that is
// gone is skipped wherever the list is walked.

#include "core/models.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/results/result_model.h"
#include "ui/review/render_host.h"
#include "ui/review/set_blocks.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QProgressDialog;
class QTimer;

namespace plx_ui {

class ArrivalController;
class BatchController;
class BulkRenderHost;
class LookupController;
class FilterController;
class Virtualizer;
class QuickController;
class ProtectionHost;
class ReviewChrome;
class SelectionController;
class ToastHost;
class ViewController;

// A built set card: its widget guards the view.
struct BuiltCard {
    QPointer<QWidget> widget;
    SetCardView* view = nullptr;
    // Null once the card is gone.
    SetCardView* get() const { return widget ? view : nullptr; }
};

// What stands for a set card that virtualisation replaced by a spacer: the
// set, its marked records in card order with their size total, the paths
// that wore the KEEP badge, the note, the review and collapse states and
// whether the set passes the filters (also the spacer's visibility).
struct VirtSlot {
    plx_models::SetPtr group;
    plx_models::PhotoList sel;
    std::int64_t sel_bytes = 0;
    QStringList keep;
    QPointer<QWidget> spacer;
    QString note;
    bool reviewed = false;
    bool collapsed = false;
    bool visible = true;
};

// What the controller works with; every pointer must outlive it.
struct RenderHosts {
    ResultModel* model = nullptr;
    RenderWindow* window = nullptr;
    ReviewChrome* chrome = nullptr;
    ArrivalController* arrival = nullptr;   // the review store
    SetCardFactory* cards = nullptr;
    ProtectionHost* protection = nullptr;
    ToastHost* toasts = nullptr;
    NotesStore* notes = nullptr;
};

// Sets per page and the tick between two cards.
inline constexpr int RENDER_TICK_MS = 16;
// After a page's last card, thumbnails are asked for this much later.
inline constexpr int PAGE_THUMBS_MS = 50;
// Scrolling within this many page steps of the bottom loads the next page.
inline constexpr int LOAD_MORE_PAGE_STEPS = 3;
inline constexpr int LOAD_MORE_MIN_H = 40;

class RenderController : public QObject {
    Q_OBJECT
public:
    explicit RenderController(RenderHosts hosts, QObject* parent = nullptr);
    ~RenderController() override;

    // Set by the owner once both exist: page ends apply the mode and the
    // card's mark changes restate the summary through it.
    SelectionController* selection = nullptr;
    // Set by the owner: the view's order, review counter and card callbacks.
    ViewController* view = nullptr;
    // Set by the owner: the set cards' actions and batch ticks go to them.
    QuickController* quick = nullptr;
    BatchController* batch = nullptr;
    // Set by the owner: a file card's "find copies" goes to it.
    LookupController* lookup = nullptr;
    // Set by the owner: the filters and the virtual slots.
    FilterController* filters = nullptr;
    Virtualizer* virt = nullptr;

    // ---- Rendering ----
    // Full render from the current result, first page only; restates the
    // side panel unless `panel` is false (at the next event-loop turn unless
    // `defer_panel` is false).
    void _render_all(bool defer_panel = true, bool panel = true);
    // Queues the next page and starts the tick.
    void _render_page();
    // One tick: builds one card; ends the page when the queue runs dry.
    void _render_batch();
    void _update_load_more();
    void _load_more();
    // The results scroll bar moved.
    void _on_scroll_load_more();
    // Ticks owed marks and imposes owed keepers on the cards of `from` onward.
    void _restore_marks(std::size_t from);
    // Runs `fn` once the current page is built (now when none is).
    void _run_after_render(std::function<void()> fn);
    void _drain_post_render();
    // Made under `parent` (the block it will sit in; the results host when
    // null).
    SetCardView* _build_group_card(int number, const plx_models::SetPtr& set, QWidget* parent = nullptr);
    // The set's note, moved to its first member's key when found under another.
    std::optional<QString> _note_for(const plx_models::PhotoSet& set);
    bool _focus_is_in_results() const;
    void _restore_results_focus();
    void _schedule_panel_restate();
    void _flush_panel_restate(bool force = false);
    // Removes every card, slot and control and resets the render state.
    void _clear_results();
    void _open_power_select();
    // Stores each built card's note under its first member's key.
    void _harvest_notes();

    // A page is being built.
    bool _page_building() const { return !_pending.empty(); }
    // Sets of _sorted_all not queued yet.
    qsizetype remaining() const;
    // The live built cards in display order.
    std::vector<SetCardView*> live_cards() const;

    // The shown sets in display order (the view's list; the current sets as
    // they are without a view).
    SetListPtr _sorted_groups() const;
    // The review counter.
    void _update_review();

    // ---- The filters and the virtual slots (everything passes without them) ----
    void _apply_all_filters(bool materialize = true);
    // The test on just-built cards alone, while no set and no filter changed
    // (FilterController::_apply_filters_to).
    void _apply_filters_to(const std::vector<SetCardView*>& cards);
    // The card's last filter verdict.
    bool _passes_filters(SetCardView* card) const;
    // The content test as the controls stand now; build it once per walk.
    std::function<bool(const plx_models::PhotoSet&)> _filter_test() const;
    bool _filter_predicate(const plx_models::PhotoSet& set) const;
    // The minimum-similarity filter's index and the active "show" chip, as
    // the filters last set them.
    int _minsim_index() const { return minsim_index; }
    std::optional<QString> _chip_active() const { return chip_active; }
    int minsim_index = 0;
    std::optional<QString> chip_active;
    // Rebuilds the virtual slots (only those with marks when `only_stateful`).
    void _materialize_slots(bool only_stateful = false, bool refilter = true);
    // Builds every remaining page at once; false when the user cancelled.
    bool _render_remaining_pages();

    // ---- Render state ----
    SetListPtr _sorted_all = empty_set_list();
    // Whether _sorted_all is the list on show of `groups`: the last full
    // render was made from that list (not held: a list let go is not kept
    // alive for this).
    bool _shows_list_of(const SetListPtr& groups) const { return groups && _sorted_from.lock() == groups; }
    std::weak_ptr<const std::vector<plx_models::SetPtr>> _sorted_from;
    qsizetype _render_cursor = 0;
    std::deque<std::pair<int, plx_models::SetPtr>> _pending;
    std::size_t _page_first_new = 0;
    std::vector<BuiltCard> group_cards;
    QTimer* _render_timer = nullptr;
    std::vector<std::function<void()>> _post_render;
    QSet<QString> _marks_to_restore;
    // Owed keepers by the set's identity.
    std::map<plx_models::SetPtr, QSet<QString>> _keepers_to_restore;
    QPointer<QPushButton> _load_more_btn;
    QPointer<QLabel> _shown_of_lbl;
    bool _bulk_rendering = false;
    QTimer* _panel_timer = nullptr;
    bool _panel_restate_pending = false;
    std::map<int, VirtSlot> _virt_slots;

    // ---- Re-render keeping marks and the bulk render (rerender.cpp) ----
    // Set by the owner: what the bulk render lifts and restores of the window.
    BulkRenderHost* bulk = nullptr;
    // A full render that keeps marks, keepers, review state and the scroll
    // position; `panel` false leaves the side panel alone.
    void _rerender_preserving_marks(bool panel = true);
    // Deletes at once the cards listed in _drain_dying.
    void _flush_drain_dying();
    // While a bulk render runs, the set cards virtualisation destroyed whose
    // deletion is still due (a virtualisation pass appends to it); nothing
    // at other times.
    std::optional<std::vector<QPointer<QWidget>>> _drain_dying;
    // The bulk render's progress dialog while one is up.
    QPointer<QProgressDialog> _drain_dialog;
    // What a re-render carries of the review state besides the store.
    struct ReviewSnapshot {
        int scroll = 0;
    };
    ReviewSnapshot _snapshot_review_state() const;
    void _restore_review_state(const ReviewSnapshot& snapshot);

    // The set widgets of the results list, in blocks.
    SetBlocks& blocks();

    // Cards and spacers a clear took out, not deleted yet.
    std::size_t awaiting_deletion() const { return graveyard_.size(); }

private:
    SetCardCallbacks wiring();
    // Deletes taken-out widgets for a slice of one event-loop turn and
    // comes back for the rest at the next.
    void reap();
    void render_one();
    void end_page();
    void place_at_end(QWidget* w);
    // `from_layout` false: the caller took it out of the results layout.
    void take_out(QWidget* w, bool delete_it, bool from_layout = true);
    // Takes each out of the results layout in one pass, then out of sight
    // and into the graveyard.
    void take_out_all(const std::vector<QWidget*>& widgets);
    void _restate_panel();

    RenderHosts h_;
    SetBlocks blocks_;
    std::vector<QPointer<QWidget>> graveyard_;
    std::size_t reaped_ = 0;
    QTimer* reaper_ = nullptr;
};

// The time one event-loop turn may spend deleting cleared cards.
inline constexpr int REAP_SLICE_MS = 8;
inline constexpr int REAP_RETRY_MS = 100;

}  // namespace plx_ui
