#pragma once
// FilterController: the search and the eight filters over the shown sets.
// It reads the window's controls into a FilterState, builds the content test
// (memoised per list of current sets), runs the visibility pass over the
// built cards and the virtual slots, shows each active filter as a removable
// chip, clears filters with the controls' signals held, keeps the AI-only
// filter, follows a filter that empties the tab on show to the other tab,
// and shows the no-match message.
//
// GUI thread only. Cards and spacers gone before a pass are skipped.

#include "ui/results/filter_predicate.h"
#include "ui/results/result_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace plx_ui {

class FilterHost;
class RenderController;
class RenderWindow;
class SelectionController;
class SetCardView;
class ViewController;
class ViewHost;

// The longest chip label; longer ones are cut to one less and "…".
inline constexpr int CHIP_MAX_CHARS = 28;

// An active filter: its key, chip label, the control that holds it, and
// how to clear it.
struct ActiveFilterEntry {
    QString key;
    QString label;
    QObject* control = nullptr;
    std::function<void()> clear;
};

// What the controller works with; every pointer must outlive it.
struct FilterHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    ViewController* view = nullptr;
    SelectionController* selection = nullptr;
    RenderWindow* window = nullptr;
    ViewHost* view_host = nullptr;
    FilterHost* host = nullptr;
    // Seconds since the epoch; empty: the wall clock.
    std::function<double()> now_s;
};

// A label cut to CHIP_MAX_CHARS.
QString chip_label(const QString& label);

class FilterController : public QObject {
    Q_OBJECT
public:
    explicit FilterController(FilterHosts hosts, QObject* parent = nullptr);

    // ---- The test ----
    FilterState _filter_state() const;
    SetFilter _filter_predicate();
    // The same test for a state asked about in passing (the filter pane's
    // count per choice): it keeps no answers, so those of the state in force
    // stay and keep their number.
    SetFilter _filter_probe();
    // The answers the test made last keeps (number 0: none).
    const FilterAnswers& _filter_answers() const { return answers_; }
    // Tests of the sets of `order` in its order (or of some of them) find
    // what is kept per set by place (see FilterMemo::follow).
    void _follow_order(const SetListPtr& order) { _show_memo.follow(order); }

    // ---- Passes ----
    // Re-renders keeping marks (side panel left alone), runs the visibility
    // pass and follows to the other tab when the one on show emptied.
    void _apply_content_filter();
    void _apply_all_filters(bool materialize = true);
    // The test put on `cards` alone (each shown or hidden, its block kept in
    // step). For cards just built while no set and no filter changed: the
    // chips, the no-match message, the slots and the filter pane stand as
    // they were, so nothing of them is restated.
    void _apply_filters_to(const std::vector<SetCardView*>& cards);
    void _on_show_filter(int index);

    // ---- Chips ----
    std::vector<ActiveFilterEntry> _active_filters();
    void _refresh_filter_chips();
    void _clear_filters(const std::vector<std::pair<QObject*, std::function<void()>>>& pairs);
    void _clear_all_filters();
    void _open_filter_tab();

    // ---- AI-only ----
    void _toggle_ai_only();
    void _clear_ai_only();
    void _rerender_ai_only();

    void _follow_filter_to_the_other_tab();
    QString _view_unit_key(const QString& base) const;
    void _update_no_match();

    // The "Show" filter as a word, following the show combo.
    std::optional<QString> _chip_active;
    // The message's text; it sits under a drawn magnifier in a box of its own
    // (no_match_box), shown exactly when the message is wanted.
    QPointer<QLabel> no_match_label() const { return _no_match_label; }
    QPointer<QWidget> no_match_box() const { return _no_match_box; }
    const FilterMemo& memo() const { return _show_memo; }

private:
    void rerender_top(bool pass);

    FilterHosts h_;
    FilterMemo _show_memo;
    // The state whose answers the memo keeps, and their names.
    std::optional<FilterState> answers_state_;
    FilterAnswers answers_;
    std::uint64_t answers_made_ = 0;
    QPointer<QLabel> _no_match_label;
    QPointer<QLabel> _no_match_icon;
    QPointer<QWidget> _no_match_box;
    // Set while chips are cleared: the controls' own handlers must not run
    // a pass of their own meanwhile.
    bool clearing_ = false;
};

}  // namespace plx_ui
