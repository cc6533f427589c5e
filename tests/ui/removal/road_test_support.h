/*
 * Lets the removal road run in a test without the real window or its dialogs. The model's sets
 * become cards, the road reads their ticks through the host's virtual calls, and what it asks,
 * announces or tells the window to redraw lands in lists and fields that the test reads
 * afterwards. A test fills the model and cards first, then sets ticks, settings and prepared
 * answers, and only then runs the road. A re-render rebuilds the cards from the model, so ticks
 * and card pointers from before it are gone. Delayed steps wait until the test runs them, while
 * steps meant for after a render run at once.
 */
#pragma once
// A fake window for the removal road: set cards over real files of a temp
// tree, an asker that answers by box title, toasts, delayed steps and the
// window calls all recorded.

#include "core/models.h"
#include "platform/file_identity.h"
#include "support/temp_tree.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_host.h"
#include "ui/results/result_model.h"
#include "ui/support/host_fakes.h"
#include "ui/support/removal_fakes.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace plx_test {

// One file's card, reduced to the state that selection needs. Its plain widget is a child of the
// set's widget, so Qt deletes it with the set, and the QPointer turns null instead of dangling if
// the widget goes first.
class RoadFile final : public plx_ui::FileCardView {
public:
    RoadFile(plx_models::PhotoPtr p, QWidget* parent) : p_(std::move(p)), w_(new QWidget(parent)) {}
    plx_models::PhotoPtr record() const override { return p_; }
    // Protection wins over the tick: with `selected` and `prot` both true this is still false, so
    // a test that writes the public field directly cannot get a protected file chosen.
    bool is_selected() const override { return selected && !prot; }
    // A protected card ignores unticking as well as ticking, so the raw field keeps whatever it
    // held before `prot` was set.
    void set_selected(bool on) override {
        if (!prot) selected = on;
    }
    bool is_keeper() const override { return false; }
    void set_best(bool) override {}
    bool is_protected() const override { return prot; }
    bool can_mark() const override { return !prot; }
    void follow_path() override {}
    QPixmap shown_thumbnail() const override { return {}; }
    bool is_loaded() const override { return false; }
    void load_now() override {}
    QWidget* widget() override { return w_; }
    bool selected = false, prot = false;

private:
    plx_models::PhotoPtr p_;
    QPointer<QWidget> w_;
};

// A set's card that is its own widget. It owns its file cards, made once in the order of the set's
// members, so index i means the same file in `files` and in the set.
class RoadSet final : public QWidget, public BareSetCardView {
public:
    // The loop reads `set_`, because the parameter has been moved from by then. The QWidget base
    // is already built at this point, so `this` can serve as parent for the file widgets.
    RoadSet(plx_models::SetPtr set, QWidget* parent) : QWidget(parent), set_(std::move(set)) {
        for (const auto& p : set_->members) files.push_back(std::make_unique<RoadFile>(p, this));
    }
    const plx_models::PhotoSet* group() const override { return set_.get(); }
    // The pointers are borrowed from `files` and die with this card.
    std::vector<plx_ui::FileCardView*> file_card_views() const override {
        std::vector<plx_ui::FileCardView*> out;
        for (const auto& f : files) out.push_back(f.get());
        return out;
    }
    bool _keeper_chosen() const override { return false; }
    void _set_keeper_chosen(bool) override {}
    std::optional<QString> _sort_col() const override { return std::nullopt; }
    bool _sort_desc() const override { return false; }
    bool apply_sort(const QString&, bool) override { return false; }
    bool is_reviewed() const override { return reviewed; }
    void tick_reviewed() override { reviewed = true; }
    bool is_collapsed() const override { return collapsed; }
    void toggle_collapse() override { collapsed = !collapsed; }
    QWidget* widget() override { return this; }
    bool is_batch_ticked() const override { return batch; }
    void set_batch_ticked(bool on, bool) override { batch = on; }
    // The best copy by any rule: `best` (nothing: too large to show it).
    plx_ui::FileCardView* best_card_view(const QString&) override {
        // `best` is an unchecked index into `files` and starts at 0, so a set with no files needs
        // it emptied before this is called. The rule's name plays no part in the choice.
        return best ? files[std::size_t(*best)].get() : nullptr;
    }
    // One protected or unticked file is enough for false: of three files with two ticked, the
    // third ends the loop. A set without files also answers false, where the loop alone would have
    // let it through as true.
    bool all_selected_no_keeper() const override {
        for (const auto& f : files)
            if (f->prot || !f->is_selected()) return false;
        return !files.empty();
    }
    RoadFile* file(int i) const { return files[std::size_t(i)].get(); }
    // Writes the raw field past set_selected, so protected files carry the tick too. is_selected
    // goes on answering false for them until `prot` is cleared.
    void mark_all() {
        for (auto& f : files) f->selected = true;
    }

    std::vector<std::unique_ptr<RoadFile>> files;
    std::optional<int> best = 0;
    bool reviewed = false, collapsed = false, batch = false;

private:
    plx_models::SetPtr set_;
};

// A toast as the road raised it. `fire` is empty when no action came with it, so a test can check
// it like a bool, or call it to play the click.
struct RoadToast {
    QString kind, text, action;
    std::function<void()> fire;
};

// One object plays the host, the asker and the toast host, which is why road_asker and road_toasts
// return `*this` and a test finds boxes, toasts and window calls in one place.
class FakeRoadHost : public NotOfferedRemovalHost, public plx_ui::Asker, public plx_ui::ToastHost {
public:
    explicit FakeRoadHost(plx_ui::ResultModel& model) : model(model) {}

    // ---- Test controls ----
    plx_ui::ResultModel& model;
    // Must stay declared before `cards`. Members are destroyed in reverse order, so the cards go
    // first and take themselves off their parent; the other way round the window would delete them
    // as its children and the unique_ptrs would delete them again.
    QWidget window;
    plx_ui::RoadSettings settings;
    std::vector<std::unique_ptr<RoadSet>> cards;
    std::map<QString, QMessageBox::StandardButton> answers;   // by box title
    std::vector<plx_ui::AskRequest> asked;
    std::vector<RoadToast> toasts;
    // The delay in milliseconds with its step. No timer is started, so the number is only there
    // for a test to read.
    std::vector<std::pair<int, std::function<void()>>> delayed;
    QStringList calls;
    std::function<void()> on_set_cards;   // runs (and may throw) whenever the cards are read
    std::optional<plx_ui::ConfirmAnswer> confirm;   // nothing: the stand-in's answer
    QString parked_close;
    // Borrowed, and null until a test points it at a display of its own, which has to live as long
    // as the road may use it.
    plx_ui::RemovalProgress* progress = nullptr;
    plx_ui::UndoStacks stacks;
    std::pair<QString, std::optional<long long>> receipt;
    std::optional<plx_ui::EmptyView> empty_view;
    QStringList folder_list;
    QString picked;
    plx_ui::SavedNotes* notes_store = nullptr;

    // Shows the model's current sets as cards, in order.
    void show_sets() {
        // Destroys the old cards with their ticks, `best` and reviewed state, so pointers into
        // them must not be kept across this call. Afterwards cards[i] belongs to the model's set
        // i. The model's list must exist, as it is dereferenced unchecked.
        cards.clear();
        for (const auto& g : *model.current_groups) cards.push_back(std::make_unique<RoadSet>(g, &window));
    }
    // Runs the delayed steps queued so far.
    void run_delayed() {
        // The queue is moved out first because a step may call later() again, which would grow the
        // vector under the loop. Such new steps stay in `delayed` for the next run. Steps run in
        // the order they were queued whatever their delay: one of 500 ms queued before one of 10
        // ms still runs first.
        auto queue = std::move(delayed);
        delayed.clear();
        for (auto& [ms, fire] : queue) fire();
    }
    // Compares whole entries, so a call logged with a suffix needs its full text: "gather:2" is
    // not counted by asking for "gather".
    int count(const QString& call) const { return int(calls.count(call)); }
    // Finds the first box of that title; a later one with the same title is only in `asked`. The
    // pointer leads into that vector, so another ask() may invalidate it.
    const plx_ui::AskRequest* box(const QString& title) const {
        for (const auto& r : asked)
            if (r.title == title) return &r;
        return nullptr;
    }

    // ---- Asker and toasts ----
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& r) override {
        // The request is recorded before an answer is picked, so unprepared boxes show up too. A
        // prepared answer for the title comes first, then the box's own default button, then Ok
        // when it has none. The prepared button is not compared with those the box offers.
        asked.push_back(r);
        const auto it = answers.find(r.title);
        if (it != answers.end()) return it->second;
        return r.default_button == QMessageBox::NoButton ? QMessageBox::Ok : r.default_button;
    }
    using ToastHost::toast;
    // The using-declaration above keeps the base's other toast overloads callable, since this
    // override would otherwise hide them by name.
    void toast(const QString& text, const QString& kind, const QString& label, const std::function<void()>& action) override {
        toasts.push_back({kind, text, label, action});
    }

    // ---- The host ----
    QWidget* road_parent() override { return &window; }
    plx_ui::Asker& road_asker() override { return *this; }
    plx_ui::ToastHost& road_toasts() override { return *this; }
    // Hands out a copy, so a switch changed later, for example during the confirmation, reaches
    // only a caller that asks again.
    plx_ui::RoadSettings road_settings() const override { return settings; }
    void set_del_target(int route) override { settings.del_target = route; }
    void set_move_dest(const QString& folder) override { settings.move_dest = folder; }
    QStringList* recent_dests() override { return &recent; }
    QStringList folders() const override { return folder_list; }
    bool _exporting() const override { return exporting; }
    bool _deep_refine_pending() const override { return deep_pending; }
    bool _scan_running() const override { return false; }
    bool _auto_mode_on() const override { return false; }
    QString _keep_rule_key() const override { return QStringLiteral("largest"); }
    bool _path_is_protected(const QString&) override { return false; }
    QStringList protected_dirs() const override { return protected_folders; }
    QString pick_folder(const QString&, const QString&) override { return picked; }
    void later(int ms, std::function<void()> fire) override { delayed.emplace_back(ms, std::move(fire)); }
    bool _auto_data_tail_ok() override { return false; }
    void stop_render_timer() override {}
    bool _render_remaining_pages() override { return true; }
    void _materialize_slots() override {}
    std::vector<plx_ui::SetCardView*> set_cards() override {
        // The hook runs before the list is built, so it may replace the cards and the caller gets
        // the new ones. If it throws, no list is returned at all.
        if (on_set_cards) on_set_cards();
        std::vector<plx_ui::SetCardView*> out;
        for (const auto& c : cards) out.push_back(c.get());
        return out;
    }
    plx_models::PhotoList _auto_tail_removals() override { return {}; }
    // Returns the number of paths passed in, duplicates included, and does not look at whether any
    // of them had a mark.
    int _forget_marks_of(const QStringList& paths) override {
        forgotten += paths;
        return int(paths.size());
    }
    plx_ui::RemovalProgress* removal_progress() override { return progress; }
    plx_ui::UndoStacks& undo_stacks() override { return stacks; }
    void sync_undo_buttons(bool u, bool r) override { buttons = {u, r}; }
    std::pair<QString, std::optional<long long>> last_removal() const override { return receipt; }
    void set_last_removal(const QString& text, std::optional<long long> stamp) override { receipt = {text, stamp}; }
    void _update_summary() override { calls << "summary"; }
    void _restate_hero_for_view() override { calls << "hero"; }
    // Because the receipt is emptied here, one that is to survive must be set after the render.
    // The cards are rebuilt as well, so card pointers taken before this call are dead.
    void _render_all() override {
        calls << "render";
        // A re-render takes the receipt down, as the window's does.
        receipt = {};
        show_sets();
    }
    // Runs the step inside this call, so it is finished before the caller's next line and never
    // appears in `delayed`.
    void _run_after_render(std::function<void()> fn) override { fn(); }
    void _clear_results() override {
        calls << "clear";
        cards.clear();
    }
    void show_empty_view(const plx_ui::EmptyView& v) override { empty_view = v; }
    void _set_results_chrome_visible(bool on) override { calls << QString("chrome:%1").arg(on); }
    void _update_stat_pills(bool) override { calls << "pills"; }
    void rebuild_detect_bar() override { calls << "detect-rebuild"; }
    void _update_detect_bar() override { calls << "detect"; }
    void hide_batch_bar() override { calls << "batch-bar-hidden"; }
    void set_suppress_collapse_scroll(bool on) override { suppress_log << on; }
    void _update_review() override { calls << "review"; }
    std::optional<QString> _chip_active() const override { return chip; }
    void _apply_all_filters() override { calls << "filters"; }
    int scroll_value() const override { return scroll; }
    // Kept apart from `scroll`, so scroll_value goes on reporting the test's number, and an empty
    // `scroll_set` shows that nobody moved the view.
    void set_scroll_value(int v) override { scroll_set = v; }
    plx_ui::SavedNotes* notes() override { return notes_store; }
    void _replay_parked_results() override { calls << "replay"; }
    QString close_when_idle() const override { return parked_close; }
    void clear_close_when_idle() override { parked_close.clear(); }
    void close_window() override { calls << "close"; }
    void _force_quit() override { calls << "quit"; }
    // Logged as "confirm:" plus the request's kind before the answer is chosen, so a declined
    // confirmation is counted too. A preset `confirm` is not used up: it answers each later
    // confirmation until the test clears it.
    plx_ui::ConfirmAnswer _confirm_removal(const plx_ui::ConfirmRequest& r) override {
        calls << "confirm:" + r.kind;
        if (confirm) return *confirm;
        return NotOfferedRemovalHost::_confirm_removal(r);
    }
    // Saves nothing and logs the verb and the number of items: two items with the verb "copy" give
    // "save_out:copy:2".
    void _save_out(const std::vector<plx_ui::RoadItem>& items, const QString& verb, const QString&) override {
        calls << QString("save_out:%1:%2").arg(verb).arg(items.size());
    }
    void undo_last() override { calls << "undo_last"; }
    // Undoes nothing; the batch is kept so that a test can compare it with the one on the stack.
    void _undo_if_still_top(const plx_ui::BatchPtr& b) override {
        calls << "undo_if_top";
        undo_target = b;
    }
    void _remember_for_readd(const plx_models::PhotoList& infos) override { readd += int(infos.size()); }
    // The prefix tells whether asking was allowed: for n = 2 the entry is "gather:2" if it was and
    // "gather-strip:2" if it was not.
    void _offer_consolidate_after_delete(int n, bool may_ask) override {
        calls << QString(may_ask ? "gather:%1" : "gather-strip:%1").arg(n);
    }
    void _sync_watch_baseline(const plx_models::SetListPtr&) override { calls << "watch"; }

    bool exporting = false, deep_pending = false;
    QStringList forgotten, protected_folders, recent;
    std::pair<bool, bool> buttons{false, false};
    QList<bool> suppress_log;
    std::optional<QString> chip;
    int scroll = 0;
    std::optional<int> scroll_set;
    plx_ui::BatchPtr undo_target;
    int readd = 0;
};

// Sets of real files at `names` in `tree` (each file holding its own name)
// as the model's scan result, shown as the host's cards; `paths` gains the
// files in order.
inline void show_real_sets(FakeRoadHost& host, TempTree& tree, const std::vector<QStringList>& sets,
                           QStringList* paths = nullptr) {
    std::vector<plx_models::PhotoSet> out;
    auto infos = std::make_shared<plx_models::PhotoList>();
    for (const QStringList& names : sets) {
        plx_models::PhotoList members;
        for (const QString& n : names) {
            // The content is the name in UTF-8, so "a/1.jpg" is a file of 7 bytes, and files of
            // different names differ in their bytes. The sets are sets because the test says so,
            // not because their files are equal.
            const QString p = tree.write(n, n.toUtf8());
            // Size and time are read back from the disk so that the record agrees with the file
            // the road will meet. If the status cannot be read, both become 0 and the helper
            // carries on.
            const auto st = plx_platform::entry_status(p, true);
            members.push_back(
                plx_models::make_photo({.path = p, .size = st ? st->size : 0, .mtime = st ? st->mtime : 0.0}));
            // The pointer just added to the set goes in here too, so the scan list and the set
            // refer to the same record.
            infos->push_back(members.back());
            if (paths) *paths << p;
        }
        out.push_back(plx_models::PhotoSet::plain(members));
    }
    // The model has to be filled before show_sets, which builds the cards from `current_groups`.
    // `_dup_groups` is given the same list, so both start out equal.
    host.model.current_groups = plx_ui::make_set_list(std::move(out));
    host.model._dup_groups = host.model.current_groups;
    host.model.scanned_infos = infos;
    host.show_sets();
}

// A progress display whose tick runs a hook (a second Delete press, a close).
class HookProgress final : public plx_ui::RemovalProgress {
public:
    std::function<void(int index)> on_tick;
    void set_words(const plx_ui::ProgressWords&) override {}
    void begin(int) override {}
    // The hook runs before the stop check, so it can set `stop_at` and have this very tick answer
    // Stop. With `stop_at` at 2, indices below 2 get Go and 2 and above get Stop; while it is
    // empty the answer is always Go.
    Answer tick(const plx_ui::RemovalTick& t) override {
        if (on_tick) on_tick(t.index);
        return stop_at && t.index >= *stop_at ? Answer::Stop : Answer::Go;
    }
    void pump() override {}
    void finish(int, bool) override {}
    std::optional<int> stop_at;
};

}  // namespace plx_test
