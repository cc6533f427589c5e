#pragma once
// LayoutController: how the result list is laid out. Grid or list view, the
// grid's thumbnail size, the order of the sets, the list's columns as the
// window's width changes, and the folder breakdown. Each change sets the
// process-wide view state the cards read when they are built (ui_state(),
// set_cur_thumb) and then re-renders the list keeping the user's marks.
//
// GUI thread only.

#include "core/models.h"
#include "ui/results/result_model.h"

#include <QObject>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QTimer;

namespace plx_ui {

class RenderController;
class RenderWindow;
class SetCardFactory;
class ToastHost;
class ViewController;

// What the controller needs of the window's controls.
class LayoutHost {
public:
    virtual ~LayoutHost() = default;
    // The hidden thumbnail-size combo; null before it is built.
    virtual QComboBox* _thumb_combo() = 0;
    // The view switch's segment, and setting it without its change signal;
    // -1 when there is no switch.
    virtual int _view_seg_index() const = 0;
    virtual void _set_view_seg_quiet(int segment) = 0;
    // The ungrouped action unticked, without its signal.
    virtual void _untick_ungrouped_action() = 0;
    // The scan run window is open: its scrim is laid out again.
    virtual bool _scan_run_open() const = 0;
    virtual void _retake_scan_scrim() = 0;
    // Runs the folder breakdown modally.
    struct Breakdown {
        SetListPtr sets;
        std::shared_ptr<const plx_models::PhotoList> scanned;   // null: none
        std::optional<std::int64_t> unique_n;
        std::int64_t false_pos_n = 0;
        std::function<plx_models::PhotoList(const plx_models::PhotoSet&)> members;
    };
    virtual void _run_folder_breakdown(const Breakdown& breakdown) = 0;
};

// What the controller works with; every pointer must outlive it.
struct LayoutHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    RenderWindow* window = nullptr;
    ViewController* view = nullptr;
    SetCardFactory* cards = nullptr;
    ToastHost* toasts = nullptr;
    LayoutHost* host = nullptr;
};

// The entry of the thumbnail combo that stands for list view.
inline constexpr int LIST_VIEW_ENTRY = 4;
// What each segment of the view switch stands for: list view or a grid size.
inline constexpr QStringView VIEW_SEG_STEPS[] = {u"list", u"S", u"L"};
inline constexpr int LIST_RELAYOUT_MS = 150;
inline constexpr int RESIZE_THUMBS_MS = 80;

// The combo entry of a view-switch segment: 4 for the list, else the index of
// the grid size the segment names (0 when not found).
int _seg_to_combo(int segment);
// The segment that shows combo entry `index`.
int _combo_to_seg(int index);

class LayoutController : public QObject {
    Q_OBJECT
public:
    explicit LayoutController(LayoutHosts hosts, QObject* parent = nullptr);

    // The grid size list view returns to: M until a grid size is chosen.
    int _last_grid_idx = 1;

    // The window was resized (after its own handling).
    void on_resize();
    // The results viewport's width less the list chrome; 0 without a scroll area.
    int _list_avail_now() const;
    // Arms the relayout when the list's dropped columns would change.
    void _maybe_relayout_list();
    void _relayout_list_columns();
    void _resort();
    void _on_thumb_size(int index);
    void _sync_view_controls(int index);
    void _on_view_seg(int segment);
    void _view_grid();
    void _view_list();
    // True when it turned the ungrouped list off.
    bool _leave_ungrouped();
    void _open_folder_breakdown();

    QTimer* relayout_timer() const { return relayout_timer_; }

private:
    bool has_results() const { return !h_.model->current_groups->empty(); }
    void rerender(bool panel);

    LayoutHosts h_;
    QTimer* relayout_timer_ = nullptr;
};

}  // namespace plx_ui
