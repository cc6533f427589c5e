#pragma once
// SummaryController: what is marked and what the footer does with it. It
// counts the marks over built cards, virtual slots, sets never built (the
// automatic tail) and remembered marks of other tabs, writes the status
// line, picks the population the footer acts on, words and enables the
// footer's action, shows one slot button (undo, clear or select extras),
// runs the footer's menu and hands the marks to the removal or, for singles,
// to the action chooser.
//
// GUI thread only. Every step that reads marks, filters or files guards
// itself and falls back; the summary never stops half-way.

#include "core/models.h"
#include "ui/kit/widget_helpers.h"
#include "ui/results/result_model.h"

#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QTimer;

namespace plx_ui {

class FooterHost;
class MarkingControls;
class ProtectionHost;
class RenderController;
class RenderWindow;
class ScanControl;
class SelectionController;
class ToastHost;
class ViewController;

struct SummaryHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    RenderWindow* window = nullptr;
    SelectionController* selection = nullptr;
    ViewController* view = nullptr;
    MarkingControls* controls = nullptr;
    ScanControl* scan = nullptr;
    ProtectionHost* protection = nullptr;
    ToastHost* toasts = nullptr;
    FooterHost* footer = nullptr;
    // Runs the menu at the global point and answers the chosen action;
    // empty: QMenu::exec.
    std::function<QAction*(QMenu*, const QPoint&)> exec_menu;
};

class SummaryController : public QObject {
    Q_OBJECT
public:
    explicit SummaryController(SummaryHosts hosts, QObject* parent = nullptr);

    // ---- State ----
    std::int64_t _marked_files = 0;
    std::int64_t _marked_bytes = 0;
    std::int64_t _foot_marked_total = 0;
    QString _foot_blocked_note;
    // The last removal's receipt, written by the removal; empty when none.
    QString _last_removal;
    std::optional<std::int64_t> _last_removal_at;
    // The status line as last written.
    QString status() const { return status_; }

    // ---- Summary ----
    void _update_summary_soon();
    void _update_summary();
    QString _autopick_preview_text();
    // Sets holding at least one counted mark.
    std::int64_t _marked_sets();
    // True while a walk over every set (the automatic tail, or the preview of
    // the extras in manual mode) runs in slices across event-loop turns, or
    // while marks wait for the index of a new list's paths made the same way:
    // the footer keeps the figures of the last whole summary, its action is
    // disabled, and the summary is written again once the walk ends. A newer
    // change starts the walk afresh; the older one is dropped.
    bool _summary_pending() const { return walk_.has_value() || index_build_.has_value(); }
    // Ends a pending walk at once and writes the summary.
    void _settle_summary();
    // The next whole summary is told as the outcome of marking by the keep
    // rule (Select all extras, Auto-pick): the sets, files and size marked.
    void announce_rule_marks() { announce_rule_marks_ = true; }
    // At most this many sets in one slice of a walk; 0: slices by time alone.
    std::size_t walk_slice_sets = 0;

    // ---- Footer ----
    void _sync_action_buttons();
    void _sync_footer_slot(std::int64_t marked_total);
    std::pair<QSet<QString>, QSet<QString>> _marks_in_current_tab(const QSet<QString>& paths);
    // (removable, in an archive, protected)
    std::tuple<int, int, int> _footer_blocked(const QSet<QString>& paths);
    QString _footer_population(const std::optional<std::pair<QSet<QString>, QSet<QString>>>& marks = std::nullopt);
    QString _footer_noun(const QString& population, int n = 2);
    QMenu* build_footer_bar_menu(QWidget* parent);
    void _open_footer_bar_menu(const QPoint& pos);
    void _copy_footer_summary();
    void _jump_to_marked();
    void _run_footer_action();

private:
    struct TailEntry {
        QString path;
        std::int64_t size = 0;
    };
    // The automatic tail's candidates, memoised on what decides them; null
    // while their walk is pending.
    const std::vector<TailEntry>* tail_candidates();
    // The preview's text; nothing while its walk is pending. `settle`: ends
    // a pending walk first.
    std::optional<QString> preview_text(bool settle);
    // Runs the pending walk for a slice, or to its end; true once it ended.
    // `first`: the slice runs inside the summary that started the walk.
    bool run_walk(bool to_end, bool first = false);
    void drop_walk();
    // Disables the footer's action while a walk is pending.
    void hold_footer();
    bool is_protected(const QString& path) const;
    std::int64_t record_size(const QString& path);
    std::optional<plx_models::PhotoPtr> record_of(const QString& path);

    // The toast of marking by the keep rule, once its summary is whole.
    void tell_rule_marks();

    SummaryHosts h_;
    bool announce_rule_marks_ = false;
    QTimer* summary_timer_ = nullptr;
    QString status_;
    // The preview's memo; its text is in the language it was made in.
    using PreviewKey = std::tuple<const void*, std::size_t, QString, int, QString, QString>;
    std::optional<PreviewKey> _autopick_sig;
    // The memo's list: a new list could take a freed one's address, so the
    // key's address holds only while this still leads to it.
    std::weak_ptr<const std::vector<plx_models::SetPtr>> _autopick_list;
    QString _autopick_text;
    // The tail's memo.
    struct TailMemo {
        const void* source = nullptr;
        SetListPtr hold;
        QString rule;
        std::uint64_t epoch = 0;
        int protected_count = 0;
        std::vector<const void*> covered;
        QHash<QString, bool> overrides;
        std::vector<TailEntry> entries;
    };
    std::optional<TailMemo> tail_memo_;
    // Records by path, for the sizes of marks without a card.
    std::shared_ptr<const plx_models::PhotoList> sized_for_;
    QHash<QString, plx_models::PhotoPtr> by_path_;
    // The marks the last summary counted: on cards and slots, in the tail,
    // and remembered beyond both.
    QSet<QString> pre_, remembered_;
    std::optional<std::int64_t> marked_sets_;
    // Bumped whenever the tail's candidates or the tail itself change.
    std::uint64_t cand_gen_ = 0, tail_gen_ = 0;
    struct TailCount {
        std::uint64_t cand_gen = 0;
        QSet<QString> pre;
        QSet<QString> tail;
        std::int64_t bytes = 0;
    };
    std::optional<TailCount> tail_count_;
    bool tail_met_ = false;
    // The sets the tail touches, each with the tail's paths in it and the
    // archive members among them.
    struct TailInSet {
        int paths = 0, zipped = 0;
    };
    using TailSetMap = std::unordered_map<const plx_models::PhotoSet*, TailInSet>;
    static TailInSet tail_in(const plx_models::PhotoSet& set, const QSet<QString>& tail);
    struct TailSets {
        std::uint64_t tail_gen = 0;
        const void* list = nullptr;
        TailSetMap sets;
        std::weak_ptr<const std::vector<plx_models::SetPtr>> held;   // `list` while it lives
    };
    std::optional<TailSets> tail_sets_;
    // The list's paths to their sets: the first set of each path, and the
    // further sets of the rare path found in more than one.
    struct SetIndex {
        SetListPtr list;
        QHash<QString, const plx_models::PhotoSet*> set_of;
        QHash<QString, std::vector<const plx_models::PhotoSet*>> also;
        void add(const plx_models::PhotoSet& set);
    };
    std::optional<SetIndex> set_index_;
    // The index of the current list, made at once when no walk made it
    // (what a pending build made is kept).
    const SetIndex& set_index();
    // The index of the current list when it is made; else null, and it goes
    // on being made in slices across event-loop turns (the first slice at
    // once), the summary written again when it is whole.
    const SetIndex* set_index_soon();
    bool set_index_made() const;
    // The index under way, for `index.list`; resumed at `next`.
    struct IndexBuild {
        SetIndex index;
        std::size_t next = 0;
    };
    std::optional<IndexBuild> index_build_;
    QTimer* index_timer_ = nullptr;
    void start_index_build();
    void drop_index_build();
    // Goes on with the build for a slice, or to its end; true once it ended.
    bool run_index_build(bool to_end);
    // The sets shown here, by the view state that decides them; a path is
    // here when a set of the list holding it is.
    struct HereIndex {
        std::vector<const void*> key;
        QString tab;
        std::optional<QString> kind, ext;
        std::unordered_set<const plx_models::PhotoSet*> sets;
        std::uint64_t gen = 0;
        std::weak_ptr<const std::vector<plx_models::SetPtr>> held;   // the list of `key`'s first address, while it lives
    };
    std::optional<HereIndex> here_;
    std::uint64_t here_gen_ = 0;
    const HereIndex& here_index();
    static bool is_here(const SetIndex& index, const HereIndex& here, const QString& path);
    // The tail's part in the footer's action: (here, archive members here,
    // protected here, off this tab), memoised on the tail and the view state.
    struct TailSplit {
        std::uint64_t tail_gen = 0, here_gen = 0;
        qsizetype size = 0;
        bool split = false;
        int protected_count = 0;
        std::tuple<int, int, int, int> counts;
    };
    std::optional<TailSplit> tail_split_;

    // The walk under way: the tail (memo, count and split built together)
    // or the preview, resumed at `next`.
    struct TailBuild {
        TailMemo memo;
        TailCount count;
        std::unordered_set<const void*> covered;
    };
    struct PreviewBuild {
        PreviewKey key;
        QString rule;
        std::int64_t files = 0, bytes = 0;
        int sets = 0;
    };
    struct Walk {
        SetListPtr list;
        std::size_t next = 0;
        std::function<bool(const plx_models::PhotoSet&)> passes;
        std::optional<TailBuild> tail;
        std::optional<PreviewBuild> preview;
        SetListPtr listed;
        std::size_t next_listed = 0;
        TailSetMap tail_sets;
        bool index_listed = false;
        SetIndex index;
    };
    std::optional<Walk> walk_;
    QTimer* walk_timer_ = nullptr;
    void start_walk(Walk walk);
    // What a walk replaced, freed one piece per event-loop turn: freeing a
    // whole tail touches every path it holds.
    std::vector<std::shared_ptr<void>> retired_;
    QTimer* retire_timer_ = nullptr;
    template <class T>
    void retire(T&& old);
};

}  // namespace plx_ui
