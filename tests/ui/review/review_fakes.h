/*
 * Stands in for the host interfaces of the review UI, so that a test can drive its controllers
 * without a real window or scan. Queries answer from public fields the test sets beforehand, while
 * commands write to a CallLog or to counters and lists in the fake itself. The chrome, automation
 * and render fakes can be given one CallLog, which then shows the order of calls across them. A
 * set card fake owns one file card fake per file and works out keepers and marks on those, so a
 * test reads the outcome of apply, keep_these or clear_all from the file cards.
 */
#pragma once
// Recording fakes of what the arrival controller reaches through
// review_host.h and the kit's hosts, and a set card view over plain flags.

#include "core/models.h"
#include "core/probes.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/review/arrival.h"
#include "ui/review/review_host.h"
#include "ui/services/detect_kinds.h"
#include "ui/support/host_fakes.h"

#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace plx_test {

// The notes of the sets in memory.
class MemoryNotes final : public plx_ui::NotesStore {
public:
    // Callers get the hash itself, so what they write stays readable for as long as this object
    // lives.
    QHash<QString, QString>& _notes_store() override { return notes_; }

private:
    QHash<QString, QString> notes_;
};

// Every call in order, as "name" or "name(argument)".
struct CallLog {
    QStringList calls;
    void note(const QString& c) { calls << c; }
};

// Holds the log by reference, so the log must outlive the fake. The log line names just the
// headline or the icon; hero and empty keep the whole of the latest call for closer checks.
class FakeChrome final : public plx_ui::ReviewChrome {
public:
    explicit FakeChrome(CallLog& log) : log_(log) {}
    void _set_hero(const QString& headline, const QString& sub) override {
        hero = {headline, sub};
        log_.note(QStringLiteral("hero(%1)").arg(headline));
    }
    void _set_empty(const plx_ui::EmptyState& state) override {
        empty = state;
        log_.note(QStringLiteral("empty(%1)").arg(state.icon));
    }
    void _hide_empty() override { log_.note(QStringLiteral("hide_empty")); }
    void _set_status(const QString& text) override { log_.note(QStringLiteral("status(%1)").arg(text)); }
    void _hide_phase() override { log_.note(QStringLiteral("hide_phase")); }
    void _remove_scan_skeletons() override { log_.note(QStringLiteral("skeletons")); }
    // The bool is formatted as a number, so the entries read pills(1) and pills(0).
    void _update_stat_pills(bool has_sets) override { log_.note(QStringLiteral("pills(%1)").arg(has_sets)); }
    void _update_summary() override { log_.note(QStringLiteral("summary")); }
    void _set_deep_enabled(bool on) override { log_.note(QStringLiteral("deep(%1)").arg(on)); }
    void _view_combo_to_duplicates() override { log_.note(QStringLiteral("view0")); }
    // Counted instead of logged, so a restated hero does not disturb a comparison of the call
    // order.
    void _restate_dup_hero() override { ++restated; }
    int restated = 0;
    QStringList hero;
    plx_ui::EmptyState empty;

private:
    CallLog& log_;
};

// The defaults describe a scan that is over: not scanning, started at 10.0 with the clock at 14.5,
// so 4.5 has elapsed, and run at the 90 the slider still shows.
class FakeScan final : public plx_ui::ScanControl {
public:
    bool _scanning() const override { return scanning; }
    // The fake keeps ownership; a test that resets worker makes this return null.
    const plx_workers::ScanWorker* _scan_worker() const override { return worker.get(); }
    std::optional<double> _scan_start_time() const override { return start; }
    double _monotonic_now() const override { return now; }
    plx_ui::ScanCounts _scan_counts() const override { return counts; }
    std::optional<int> _scan_ran_at() const override { return ran_at; }
    // Fixed, so a test that needs the strength to differ from the slider or from ran_at has to
    // change those fields.
    int _scan_strength() const override { return 90; }
    int _slider_value() const override { return slider; }
    std::pair<int, int> _slider_range() const override { return {70, 100}; }
    QStringList _scan_folders_snapshot() const override { return snapshot; }
    // No file system is asked: a path counts as scannable unless the test put it in gone.
    bool _is_scannable_dir(const QString& path) const override { return !gone.contains(path); }
    QStringList _folders() const override { return folders; }
    bool _silent_scan() const override { return silent; }
    // Just the total can be set; the list beside it stays empty even when unread is above zero.
    std::pair<std::int64_t, std::vector<std::pair<QString, std::int64_t>>> _unread_summary() const override {
        return {unread, {}};
    }
    QString _unread_reason_line() const override { return QStringLiteral("2 locked"); }
    // Counts the request and leaves scanning as it was, so a test that wants a running scan sets
    // that flag itself.
    void start_scan(bool) override { ++scans_started; }
    void add_folder_and_setup() override { ++folder_setups; }
    void _loosen_to(int pct) override { loosened.push_back(pct); }
    plx_json::Array& scan_history() override { return history; }

    std::unique_ptr<plx_workers::ScanWorker> worker = std::make_unique<plx_workers::ScanWorker>(plx_workers::ScanOptions{});
    bool scanning = false;
    std::optional<double> start = 10.0;
    double now = 14.5;
    plx_ui::ScanCounts counts;
    std::optional<int> ran_at = 90;
    int slider = 90;
    // The snapshot starts empty although one folder is listed, so the two differ until a test
    // fills the snapshot.
    QStringList snapshot, folders{QStringLiteral("/lib")};
    QSet<QString> gone;
    bool silent = false;
    std::int64_t unread = 0;
    int scans_started = 0, folder_setups = 0;
    std::vector<int> loosened;
    plx_json::Array history;
};

class FakeAutomation final : public plx_ui::AutomationSide {
public:
    explicit FakeAutomation(CallLog& log) : log_(log) {}
    bool _sched_enabled() const override { return sched_on; }
    void _set_sched_last(double s) override { stamps.push_back(s); }
    // Logs the number of sets, not their content. The list is dereferenced, so it must not be
    // null.
    void _sync_watch_baseline(const plx_models::SetListPtr& g) override {
        log_.note(QStringLiteral("baseline(%1)").arg(g->size()));
    }
    void _set_watch_new_files(int) override {}
    void _notify_scan_done(std::int64_t extras, std::int64_t bytes, int sets, const QString& partial) override {
        // The free text is filled in last, so a percent sign with a digit inside it cannot be
        // taken for one of the placeholders. Three extras of 300 bytes in one set with no partial
        // text give "notify(3,300,1,)".
        log_.note(QStringLiteral("notify(%1,%2,%3,%4)").arg(extras).arg(bytes).arg(sets).arg(partial));
    }
    bool sched_on = false;
    std::vector<double> stamps;

private:
    CallLog& log_;
};

class FakeRender final : public plx_ui::RenderSide {
public:
    explicit FakeRender(CallLog& log) : log_(log) {}
    void _render_all() override { log_.note(QStringLiteral("render")); }
    void _clear_results() override { log_.note(QStringLiteral("clear")); }

private:
    CallLog& log_;
};

// Overriding one toast hides the others inherited under that name, so the using declaration brings
// them back into scope.
class RecordingToasts final : public plx_ui::ToastHost {
public:
    using ToastHost::toast;
    // Keeps the kind and the text as "kind:text". The third string and the callback are dropped,
    // so the callback never runs.
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        shown << kind + u':' + text;
    }
    QStringList shown;
};

class RecordingAsker final : public plx_ui::Asker {
public:
    // Answers Ok at once without opening a dialog, so the caller goes on down its accepted path;
    // the request is kept for the test to inspect.
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& r) override {
        asked.push_back(r);
        return QMessageBox::Ok;
    }
    std::vector<plx_ui::AskRequest> asked;
};

class FakeFileCard final : public plx_ui::FileCardView {
public:
    // With a parent, the card has a focusable widget of its own.
    explicit FakeFileCard(plx_models::PhotoPtr p, QWidget* parent = nullptr) : p_(std::move(p)) {
        // Without a parent no widget is made, and widget() returns null.
        if (!parent) return;
        w_ = new QWidget(parent);
        w_->setFocusPolicy(Qt::StrongFocus);
        w_->setMinimumSize(20, 20);
    }
    plx_models::PhotoPtr record() const override { return p_; }
    bool is_keeper() const override { return best; }
    void set_best(bool on) override { best = on; }
    // Protection hides a mark without erasing it: a card marked first and protected later reads as
    // unselected, and reads as selected again once prot is off.
    bool is_selected() const override { return selected && !prot; }
    void set_selected(bool on) override {
        // On a protected card unmarking is ignored as well, so the raw flag keeps its value
        // through clear_all.
        if (!prot) selected = on;
    }
    bool is_protected() const override { return prot; }
    // Stays false even after load_now, which does nothing here.
    bool is_loaded() const override { return false; }
    void load_now() override {}
    QWidget* widget() override { return w_; }
    // A locked file fails this test, yet set_selected does not look at locked and would still mark
    // it.
    bool can_mark() const override { return !prot && !locked; }
    void follow_path() override {}
    QPixmap shown_thumbnail() const override { return {}; }
    bool best = false, selected = false, prot = false, locked = false;

private:
    plx_models::PhotoPtr p_;
    // The widget belongs to its parent, not to this card. QPointer turns null when the parent
    // deletes it, so widget() does not return a dangling pointer.
    QPointer<QWidget> w_;
};

// A set card over plain flags. apply follows the card's rules in short:
// keepers are the protected files, else the rule's pick (`best_by_rule`,
// the first file for a rule not listed); automatic mode marks every other
// unprotected file, except in a set the rule never marks, a set without a
// keeper (`no_keeper`) or for edited copies the AI pass attached.
class FakeSetCard final : public QWidget, public BareSetCardView {
public:
    // Wraps the set in a shared pointer and passes empty callbacks, so ticking such a card
    // notifies nobody.
    explicit FakeSetCard(plx_models::PhotoSet set, QWidget* parent = nullptr)
        : FakeSetCard(std::make_shared<const plx_models::PhotoSet>(std::move(set)), {}, parent) {}
    FakeSetCard(plx_models::SetPtr set, plx_ui::SetCardCallbacks cb, QWidget* parent)
        : QWidget(parent), cb(std::move(cb)), set_(std::move(set)) {
        // File widgets become children of this card, and exist just when the card itself was given
        // a parent.
        for (const auto& p : *set_) files.push_back(std::make_unique<FakeFileCard>(p, parent ? this : nullptr));
    }
    const plx_models::PhotoSet* group() const override { return set_.get(); }
    std::vector<plx_ui::FileCardView*> file_card_views() const override {
        std::vector<plx_ui::FileCardView*> out;
        for (const auto& f : files) out.push_back(f.get());
        return out;
    }
    bool _keeper_chosen() const override { return chosen; }
    void _set_keeper_chosen(bool c) override { chosen = c; }
    std::optional<QString> _sort_col() const override { return sort_col; }
    bool _sort_desc() const override { return sort_desc; }
    // Records the request and reports success; the order of files does not change.
    bool apply_sort(const QString& c, bool d) override {
        sort_col = c;
        sort_desc = d;
        return true;
    }
    bool is_reviewed() const override { return reviewed; }
    void tick_reviewed() override { reviewed = true; }
    bool is_collapsed() const override { return collapsed; }
    void toggle_collapse() override { collapsed = !collapsed; }
    QWidget* widget() override { return this; }

    void apply(bool automatic, const QString& rule, const plx_ui::PathTest& is_protected,
               std::optional<bool> mark_keeper, bool force) override {
        ++applied;
        auto_mode = automatic;
        std::vector<FakeFileCard*> keepers;
        for (const auto& f : files) {
            // Protection is renewed on each apply and comes first, because the keeper choice and
            // set_selected below both depend on it. An empty test protects nothing.
            f->prot = is_protected && is_protected(f->record()->path);
            if (f->prot) keepers.push_back(f.get());
        }
        // The rule is asked just when no file is protected. The cast holds because best_card_view
        // returns an element of files or null.
        if (keepers.empty() && !no_keeper)
            if (auto* b = static_cast<FakeFileCard*>(best_card_view(rule))) keepers.push_back(b);
        keeper_hidden_ = keepers.empty();
        const auto keeps = [&](FakeFileCard* f) { return std::find(keepers.begin(), keepers.end(), f) != keepers.end(); };
        // When the caller does not say, automatic mode replaces the KEEP badges and manual mode
        // respects a keeper the user chose.
        const bool replace = mark_keeper.value_or(automatic);
        if (!chosen || replace) {
            // Protected files count as keepers but do not get the best flag.
            for (const auto& f : files) f->best = keeps(f.get()) && !f->prot;
            if (replace) chosen = false;
        }
        // Manual mode ends here, so the marks on the cards stay as they were.
        if (!automatic) return;
        // force overrides the label's exemption, but not a missing keeper: with nothing to keep,
        // no file may be marked.
        const bool leave = (plx_ui::is_no_autodelete_label(set_->label) && !force) || keeper_hidden_;
        // Writes every card's mark in both directions, so hand marks are replaced. Of files a, b
        // and c with a as the pick, b and c end up marked; with c protected, c is the sole keeper
        // and a and b are marked.
        for (const auto& f : files) f->set_selected(!leave && !keeps(f.get()) && !f->record()->ai_attached());
    }
    std::optional<bool> _auto_mode() const override { return auto_mode; }
    bool keeper_hidden() const override { return keeper_hidden_; }
    plx_ui::FileCardView* best_card_view(const QString& rule) override {
        if (files.empty()) return nullptr;
        const auto it = best_by_rule.find(rule);
        // The listed index is used without a range check, so it must be below files.size().
        return files[it == best_by_rule.end() ? 0 : it->second].get();
    }
    void clear_all() override {
        for (const auto& f : files) f->set_selected(false);
    }
    // Keeps the listed records (all of them need a card), marks the others.
    bool keep_these(const std::vector<RecordOrPath>& items) override {
        if (items.empty() || plx_models::is_circumstance_group(*set_)) return false;
        QSet<QString> keep;
        // Records and paths are reduced to one set of paths, so naming a file twice does no harm.
        // A record given here must not be null.
        for (const auto& item : items)
            keep.insert(std::holds_alternative<QString>(item) ? std::get<QString>(item)
                                                              : std::get<plx_models::PhotoPtr>(item)->path);
        // Checks every path before touching a card, so a refused call leaves badges and marks
        // unchanged.
        for (const QString& p : keep)
            if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f->record()->path == p; }))
                return false;
        for (const auto& f : files) {
            f->best = keep.contains(f->record()->path);
            f->set_selected(!f->best);
        }
        // Makes the choice outlast a later apply that does not replace keepers.
        chosen = true;
        return true;
    }
    bool keep_only(const plx_models::PhotoPtr& record) override { return keep_these({record}); }
    std::pair<int, int> keep_one_per_burst(const QString&) override { return burst_result; }
    bool is_batch_ticked() const override { return ticked; }
    void set_batch_ticked(bool on, bool silent = false) override {
        // An unchanged value returns early, so the callback fires on real changes alone, and it
        // already sees the new state.
        if (ticked == on) return;
        ticked = on;
        if (!silent && cb.on_batch_tick) cb.on_batch_tick(this, on);
    }
    std::optional<plx_ui::MainAction> main_action() const override { return main; }
    QString get_note() const override { return note; }
    void set_note(const QString& text) override { note = text; }
    int _slot_idx() const override { return slot; }
    void _set_slot_idx(int n) override { slot = n; }
    bool _virt_visible() const override { return virt_visible; }
    void _set_virt_visible(bool on) override { virt_visible = on; }

    // Counts from 0 and is not range checked.
    FakeFileCard* file(int i) const { return files[std::size_t(i)].get(); }

    std::vector<std::unique_ptr<FakeFileCard>> files;
    plx_ui::SetCardCallbacks cb;
    std::map<QString, std::size_t> best_by_rule;
    bool chosen = false, reviewed = false, collapsed = false, sort_desc = false, no_keeper = false;
    bool keeper_hidden_ = false;
    std::optional<bool> auto_mode;
    std::optional<QString> sort_col;
    QString note;
    int slot = 0, applied = 0;
    std::pair<int, int> burst_result{0, 0};
    bool ticked = false;
    bool virt_visible = true;
    std::optional<plx_ui::MainAction> main;

private:
    plx_models::SetPtr set_;
};

}  // namespace plx_test
