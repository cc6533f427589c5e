#pragma once
// SelectionController: the window's model of marks. A mark says that a copy
// is to be removed; it lives in a built file card's Mark box, in a virtual
// slot's `sel`, or, for sets not shown now, in the model's `_marks_all`.
// Manual mode marks only on explicit acts; automatic mode lets the keep
// rule mark every copy but the keeper and keeps the user's departures from
// the rule as overrides. It also marks the extras of every set, and lists
// the extras the removal takes for sets whose cards were never built.
//
// GUI thread only.

#include "core/models.h"
#include "ui/kit/widget_helpers.h"
#include "ui/results/result_model.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace plx_ui {

class FileCardView;
class MarkingControls;
class ProtectionHost;
class RenderController;
class ScanControl;
class SetCardView;
class SummaryController;
class ToastHost;

// What the controller works with; every pointer must outlive it.
struct SelectionHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    MarkingControls* controls = nullptr;
    ScanControl* scan = nullptr;
    ProtectionHost* protection = nullptr;
    ToastHost* toasts = nullptr;
};

class SelectionController : public QObject {
    Q_OBJECT
public:
    explicit SelectionController(SelectionHosts hosts, QObject* parent = nullptr);

    // Set by the owner once it exists: the summary and the footer.
    SummaryController* summary = nullptr;

    // ---- Modes ----
    // Applies the mode and keep rule to `cards` (null: every built card,
    // after rebuilding every slot unless `materialize` is false), then
    // restates the summary.
    void apply_current_mode(bool materialize = true, const std::vector<SetCardView*>* cards = nullptr);
    // The mode is what the buttons say: the argument is not read.
    void set_mode(bool automatic);
    void _on_auto_clicked();
    // Manual mode: the marks stay as they are and the mode is applied again.
    void _on_manual_clicked();
    // Clears every mark and chosen keeper and goes back to manual mode; the
    // overrides stay for a later return to automatic mode.
    void clear_selection();
    // The keep-rule combo is enabled exactly while no scan runs.
    void _sync_keep_rule_enabled();

    // ---- Rule verdict and overrides ----
    // (paths the rule would mark, keeper paths) over the built plain sets.
    std::pair<QSet<QString>, QSet<QString>> _rule_marks() const;
    void _capture_overrides();
    void _apply_overrides(const std::vector<SetCardView*>* cards = nullptr);

    // ---- Populations ----
    // (duplicate marks, single marks); refreshes the model's _marks_all.
    std::pair<QSet<QString>, QSet<QString>> _marks_by_population();
    // True only on the duplicates view's confirmed tab; else the notice.
    bool _rule_marks_apply_here();
    // The sets of the current duplicate tab (all of them in other views).
    SetListPtr _narrow_to_dup_tab(const SetListPtr& groups) const;
    // The marked file cards, after rebuilding every slot.
    std::vector<FileCardView*> _marked_cards();

    // ---- Marking every set ----
    void select_all_extras();
    bool _can_mass_mark_from_data() const { return _auto_data_tail_ok(); }
    bool _auto_data_tail_ok() const;
    void _mass_mark_without_building();

    // ---- Removal lists ----
    // The members of `built` but the keeper, protected members (counted in
    // the model's _protected_skipped) and edited copies the AI pass attached.
    std::vector<InfoRef> _extras_of(const plx_models::PhotoList& built, const plx_models::PhotoInfo* best);
    // The rule's extras of one set among the members a card shows (none when
    // the keeper is not among them), as the removal lists take them.
    std::vector<InfoRef> _extras_of_set(const plx_models::PhotoSet& set, const QString& rule);
    // The rule's extras of the sets without a built card, overrides honoured.
    std::vector<InfoRef> _auto_tail_removals();
    // The rule's extras of every set, and how many sets gave any.
    std::pair<std::vector<InfoRef>, int> _all_extras_removals();
    // The same, leaving the removal's skipped count as it was.
    std::pair<std::vector<InfoRef>, int> _extras_for_marking();

    // ---- Summary ----
    // Captures the overrides and refreshes the remembered marks; a failure of
    // the latter keeps the previous ones.
    void _update_summary();
    // The same at the next event-loop turn, once for many mark changes.
    void _update_summary_soon();

private:
    std::vector<SetCardView*> cards_or_all(const std::vector<SetCardView*>* cards) const;
    bool is_protected(const QString& path) const;
    // Walks the sorted sets as the removal lists do.
    std::pair<std::vector<InfoRef>, int> extras_walk(bool skip_covered, bool honour_overrides);

    SelectionHosts h_;
    QTimer* summary_timer_ = nullptr;
    // The last tab narrowings (the list on show and the detect bar's each
    // ask for one): a list and a tab give the same list object again, so
    // memos keyed by the list's identity hold.
    struct TabCut {
        SetListPtr groups;
        bool unsure = false;
        SetListPtr kept;
    };
    mutable std::array<std::optional<TabCut>, 2> tab_cuts_;
};

}  // namespace plx_ui
