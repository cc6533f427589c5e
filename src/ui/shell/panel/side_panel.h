#pragma once
// SidePanel: the left column of the main window. A head, a strip of four
// tabs, a stack with one scrolling pane per tab and, below, the foot with
// the progress bar, the status and last-scan lines and the Scan, Pause and
// Stop buttons.
//
// Only the result pane is built with the frame; the others are built the
// first time their tab is shown, one of their widgets is asked for by name
// after start-up (`pn`), or one of their rows is asked for (`pn_rows`). The
// pane widgets live in a registry by name; which pane made a name is kept
// for the whole class (PANE_OF), so after a rebuild of the frame a widget's
// own pane is built first.
//
// The window owns one; a live language switch builds the frame again and
// every pane widget is forgotten. Restating routines (`_refresh_…`,
// `_sync_…`) may run any number of times and do nothing while their widgets
// do not exist.
//
// GUI thread only.

#include "core/models.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/review_pane_host.h"
#include "ui/kit/host/toolbox_host.h"
#include "ui/kit/panel_rows.h"
#include "ui/services/custom_size_filter.h"
#include "ui/services/ui_state.h"
#include "ui/kit/window_chrome.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace plx_ui {

class AuroraButton;
class ElideLabel;
class FilterCustom;
class KitChip;
class LockedGate;
class MainWindow;
class MinutesChoice;
class PanelPair;
class WindowPaneHosts;
class PanelHead;
class PanelReportBand;
class PanelTabs;
class ResultTabs;
class ScanProgressBar;
class SidePanel;

// The tabs of the panel, in the order of the strip and of the stacked pages.
struct PanelTab {
    const char16_t* key;
    const char* label_key;
};
inline constexpr PanelTab PANEL_TABS[] = {
    {u"result", "pn_tab_result"},
    {u"filter", "pn_tab_filter"},
    {u"choices", "pn_tab_choices"},
    {u"toolbox", "pn_tab_toolbox"},
};
inline constexpr int PANEL_FADE_MS = 150;
// The result tabs, in display order.
inline constexpr const char* RESULT_TAB_KEYS[] = {"confirmed", "unsure", "singles", "ruledout", "junk"};
inline constexpr const char* RESULT_TAB_LABELS[] = {"rt_confirmed", "rt_unsure", "pn_view_singles", "rt_ruledout",
                                                    "pn_view_junk"};
// The group-by views of the view list, with the text keys of their names.
inline constexpr const char* VIEW_LABELS[] = {"duplicates", "gb_time", "gb_place", "gb_burst", "gb_rawjpeg",
                                              "gb_renamed"};

// The scan report's bands in display order: key and the text key of its
// label. The bands from PN_FROZEN_FROM on describe the scan as it ran, under
// a heading of their own. The order is the settings binding's REPORT_BANDS.
struct ReportBand {
    const char* key;
    const char* label_key;
};
inline constexpr ReportBand PN_BANDS[] = {
    {"found", "pn_rep_found"}, {"sure", "pn_how_sure"}, {"start", "pn_start_h"},
    {"scope", "pn_rep_scope"}, {"had", "pn_rep_had"},   {"run", "pn_rep_run"},
};
inline constexpr const char* PN_FROZEN_FROM = "scope";
// The bands open when the settings hold no fold state for them.
inline constexpr const char* PN_BAND_DEFAULT[] = {"found"};
inline constexpr int PN_WHERE_N = 3;
// The rows of the found band under their sub-headings: (sub-heading key or
// null to stay under the last one, row key, label key, colour segment).
struct FoundRow {
    const char* sub;
    const char* key;
    const char* label_key;
    int seg;
};
inline constexpr FoundRow PN_FOUND_ROWS[] = {
    {"pn_rep_removable", "confirmed", "rt_confirmed", 1},
    {nullptr, "unsure", "rt_unsure", 2},
    {nullptr, "junk", "pn_view_junk", 3},
    {"pn_rep_keep", "singles", "pn_view_singles", 5},
    {nullptr, "ruled", "rt_ruledout", 4},
    {"pn_rep_views", "related", "pn_rep_related", 0},
};
inline constexpr const char* PN_KINDS[][2] = {
    {"photos", "pn_kind_photos"},       {"videos", "pn_kind_videos"}, {"audio", "pn_kind_audio"},
    {"documents", "pn_kind_documents"}, {"other", "pn_kind_other"},
};
inline constexpr const char* PN_RUN_ROWS[] = {"strength", "cache", "free", "elapsed"};

// A folder of the "where to start" band: the bytes its extra copies hold
// and their share of the largest such total.
struct TopFolder {
    QString folder;
    std::int64_t bytes = 0;
    double frac = 0.0;
    friend bool operator==(const TopFolder&, const TopFolder&) = default;
};

// The report's figures over its sets, worked out in one pass: exact and
// close sets, every folder with reclaimable bytes (most first), and the
// bytes of the confirmed, unsure and single files.
struct ReportFigures {
    std::int64_t exact = 0;
    std::int64_t close = 0;
    std::vector<TopFolder> folders;
    std::int64_t confirmed_bytes = 0;
    std::int64_t unsure_bytes = 0;
    std::int64_t singles_bytes = 0;
};
// Up to this many sets the report's figures are worked out at once; a larger
// result has them worked out on the thread pool.
inline constexpr std::size_t REPORT_SYNC_MAX_SETS = 5'000;

// The filter rows of the Filter pane in display order: the hidden combo each
// mirrors and the text key of its label.
struct FilterRow {
    const char* combo;
    const char* label_key;
};
inline constexpr FilterRow PN_FILTERS[] = {
    {"type_combo", "pn_f_type"},         {"minsim_combo", "pn_f_minsim"}, {"folder_filter_combo", "pn_f_folder"},
    {"date_combo", "pn_f_date"},         {"show_combo", "pn_f_show"},     {"showsize_combo", "pn_f_size"},
    {"copies_combo", "pn_f_copies"},     {"setsize_combo", "pn_f_setsize"},
};
// The least number of copies per item of copies_combo (0: any).
inline constexpr int COPIES_CHOICES[] = {0, 3, 5, 10};
// The least total bytes of a set's copies per item of setsize_combo.
inline constexpr std::int64_t SETSIZE_CHOICES[] = {0, 104'857'600, 524'288'000, 1'073'741'824};
// The rows that also take a size bound the user types.
inline constexpr const char* PN_CUSTOM_FILTERS[] = {"showsize_combo", "setsize_combo"};
// The most set evaluations (sets times chips) a row's chip counts may cost.
inline constexpr long long PN_CHIP_COUNT_MAX = 150'000;

// A filter in force, as the results review lists them: key (a combo's name,
// "search" or "ai_only") and the label of its choice.
struct ActiveFilter {
    QString key;
    QString label;
};

// The undo lines of the Choices pane.
inline constexpr int PN_UNDO_N = 3;
// The most entries each list of the Choices pane shows.
inline constexpr int PN_LIST_N = 4;

// One undo line: an undo batch (newest first) or the newest redo batch,
// its files and the time it was pushed (0: unknown).
struct UndoLine {
    bool redo = false;
    std::int64_t files = 0;
    double when = 0;
    friend bool operator==(const UndoLine&, const UndoLine&) = default;
};

// The card view switches of the Choices pane: the row key and label, the
// cell it shows, the menu action that carries it and the review's toggle.
struct ViewToggle {
    const char* key;
    const char* label_key;
    bool UiState::*flag;
    QAction* MainWindow::*action;
    bool (ResultsHost::*toggle)(bool);
};

// The Toolbox: groups of rows, each row with one command (a click runs it)
// or several (the row opens on one link per command). A command that waits
// for a scan cannot run while one does.
using ToolAction = void (*)(ToolboxHost&);
struct ToolCommand {
    const char* key;
    const char* label_key;
    ToolAction action;
    bool waits;
};
struct ToolRow {
    const char* key;
    const char* label_key;
    std::span<const ToolCommand> commands;
};
struct ToolGroup {
    const char* head_key;
    std::span<const ToolRow> rows;
};
std::span<const ToolGroup> PN_TOOLBOX();
// The rows usable without a result.
inline constexpr const char* PN_TOOLBOX_NO_RESULT[] = {"tb_saved", "tb_look_back", "tb_cache", "tb_quarantine"};

// A pane's builder and the routine that restates it.
struct PaneFiller {
    QString key;
    std::function<void(SidePanel&, QVBoxLayout*)> fill;
    QString refresher_name;   // for the log
    std::function<void(SidePanel&)> refresh;
};
// The panes in the order they are tried when a widget is looked for.
const std::vector<PaneFiller>& pane_fillers();

// Which pane made each pane widget name: shared by every panel, written once
// per name, kept across rebuilds of the frame.
std::map<QString, QString>& PANE_OF();

// A keyed map of the rows of the lazily built panes. Asking for a key that is
// not there builds the panes not built yet, in pane order, until it is. Holds
// its panel weakly: a map whose panel is gone only answers what it holds.
class LazyRows {
public:
    explicit LazyRows(SidePanel* panel = nullptr) : panel_(panel) {}

    // Builds panes until the key exists; answers whether it does then.
    bool _build_until(const QString& key);
    // The membership test: true when present, else what _build_until answers.
    bool contains(const QString& key);
    // The row of the key, building panes first; std::out_of_range when no
    // pane makes it.
    QWidget* at(const QString& key);
    PanelRow* row(const QString& key);
    // What the map holds now; never builds.
    QWidget* peek(const QString& key) const;
    void insert(const QString& key, QWidget* row);
    void clear() { rows_.clear(); }
    std::size_t size() const { return rows_.size(); }
    // The live entries in key order.
    std::vector<std::pair<QString, QWidget*>> entries() const;

private:
    QPointer<SidePanel> panel_;
    std::map<QString, QPointer<QWidget>> rows_;
};

// A chip row mirroring one hidden combo item for item (`combo` names it),
// followed by the chips a pane appends itself.
struct ChipHost {
    QPointer<QWidget> widget;
    QString combo;
    std::vector<QPointer<KitChip>> chips;
    std::vector<QPointer<KitChip>> extra;
};

// One entry of the ruled-out tab: a ruled-out set, or one ruled-out file.
struct RuledOutCard {
    plx_models::SetPtr set;
    plx_models::PhotoPtr info;
};

// The result tabs as worked out from the window's state: applied to the
// strip once the top bar has made it.
struct ResultTabsState {
    std::vector<long long> counts;   // in tab order
    std::vector<bool> available;
    bool visible = false;
};

class SidePanel final : public QObject {
    Q_OBJECT
public:
    explicit SidePanel(MainWindow& window);
    ~SidePanel() override;

    MainWindow& window() { return w_; }

    // ---- Frame and panes ------------------------------------------------------------
    QWidget* _build_sidebar();
    // A pane skeleton: the scroll area (its page) and the layout of its body.
    static std::pair<QWidget*, QVBoxLayout*> _panel_pane();
    static QString _panel_tab_key(int i);
    // Builds the pane when it is not built; true only when this call built it.
    bool _ensure_pane(const QString& key);
    void _on_panel_tab(int i);
    void _refresh_panel_panes();
    // Gives the folder widgets the scan setup borrowed back to the scan model.
    void reclaim_scan_widgets();

    QPointer<QWidget> frame;
    QPointer<PanelHead> panel_head;
    QPointer<PanelTabs> panel_tabs;
    QPointer<QStackedWidget> panel_body;
    std::map<QString, QPointer<QVBoxLayout>> panel_panes;
    std::set<QString> _panes_filled;
    // The pane table this panel builds from; a test may put its own.
    std::vector<PaneFiller> fillers = pane_fillers();

    // ---- Pane widgets by name -------------------------------------------------------
    // Registers what a filler made (a later registration of the name wins).
    void register_pn(const QString& name, QObject* widget);
    // The widget of a name; an absent `pn_` name builds panes first (after
    // start-up only), then answers null when still absent.
    QObject* pn_object(const QString& name);
    template <class T>
    T* pn(const QString& name) {
        return dynamic_cast<T*>(pn_object(name));
    }
    // What the registry holds now; never builds.
    QObject* pn_peek(const QString& name) const;
    template <class T>
    T* pn_peek_as(const QString& name) const {
        return dynamic_cast<T*>(pn_peek(name));
    }
    QStringList pn_names() const;

    LazyRows pn_rows{this};
    LazyRows pn_tool_links{this};

    // ---- Pane kit -------------------------------------------------------------------
    QLabel* _pn_section(QVBoxLayout* lay, const QString& text, QWidget* right = nullptr);
    PanelRow* _pn_row(QVBoxLayout* lay, const QString& key, const QString& label,
                      PanelRow::Kind kind = PanelRow::Kind::opens, bool mark = false,
                      bool clearable = false, bool first = false, std::function<void()> on_act = {});
    ChipHost* _pn_combo_chips(const QString& attr);
    void _pn_fill_combo_chips(ChipHost* host);
    // Fills the host and sets every mirrored chip's state from its combo,
    // with chip picks ignored meanwhile.
    void _pn_sync_combo_chips(ChipHost* host);
    // Every mirror set from its combo again (after the combos were set from code).
    void _sync_all_combo_chips();
    void _pn_pick_combo(const QString& attr, int i);
    void _lock_branch(QWidget* root, bool locked, bool mark_root = false);
    bool _panel_has_result() const;
    bool _panel_is_live() const;
    void _pn_toggle_row(const QString& key);
    void _pn_animate_row(PanelRow* row, bool on);
    void _pn_reveal_row(PanelRow* row);
    void _persist_row_folds();
    // The combo the window holds under a name; null when there is none.
    QComboBox* combo_named(const QString& attr) const;
    // Combos of the top bar and panes, registered by their makers.
    std::map<QString, QPointer<QComboBox>> combos;
    bool _pn_syncing = false;
    QPointer<LockedGate> _locked_gate;
    QPointer<QPropertyAnimation> _row_anim;
    bool _row_anim_wired = false;
    std::vector<std::unique_ptr<ChipHost>> chip_hosts;

    // ---- Result pane and result tabs -------------------------------------------------
    void _fill_result_pane(QVBoxLayout* lay);
    void _refresh_result_pane();
    void _refresh_result_marks();
    void _refresh_panel_warn();
    void _refresh_empty_state();
    QString _panel_scan_line();
    std::tuple<std::int64_t, std::int64_t, std::int64_t> _panel_marked() const;
    plx_models::SetListPtr _report_groups() const;
    std::int64_t lost_drive_result_count() const;
    std::int64_t protected_result_count() const;
    // The same count, worked out once per result and protected lists (the
    // rules pane's summary and the top bar's pill share it); over a large
    // result on the thread pool, none until it is in. Its arrival restates
    // the summary and the pill.
    std::optional<std::int64_t> _protected_count_known();
    // The members of `groups` the test protects; any thread when the test is.
    static std::int64_t protected_count_of(const plx_models::SetListPtr& groups,
                                           const std::function<bool(const QString&)>& is_protected);
    void _on_result_tab(int i);
    static std::pair<plx_models::SetListPtr, plx_models::SetListPtr> _split_confirmed_unsure(const plx_models::SetListPtr& groups);
    // Ruled-out sets of more than one member, else the ruled-out files one by one.
    std::vector<RuledOutCard> _ruled_out_cards() const;
    ResultTabsState _result_tabs_state();
    void _refresh_result_tabs();
    void _note_view_count(int idx, long long n);
    std::optional<long long> _known_view_count(int idx) const;
    void _sync_view_counts();

    // ---- Scan report (scan_report.cpp) ------------------------------------------------
    static QString _band_open_key(const QString& key);
    void _fill_report(QVBoxLayout* lay);
    void _toggle_report_band(const QString& key, bool on);
    void _toggle_all_report_bands();
    void _sync_all_folds_label();
    // The stored wishes put on the bands without animation (the settings
    // restore and every build of the bands).
    void _apply_band_folds();
    void _animate_band(PanelReportBand* band, bool on);
    void _reveal_band(PanelReportBand* band);
    // (exact, close) set counts over `groups`, else the report sets.
    std::pair<std::int64_t, std::int64_t> _panel_sure_split(const plx_models::SetListPtr& groups = nullptr);
    // The folders holding the most reclaimable bytes; all of them for n <= 0.
    std::vector<TopFolder> _panel_top_folders(int n = PN_WHERE_N);
    void _refresh_ai_line();
    // The report's first group of steps (before the result tabs) and the
    // second (after them), as the result pane's restatement runs them.
    bool _refresh_report_first(std::int64_t& exact, std::int64_t& close);
    void _refresh_report_second(const plx_models::SetListPtr& groups, std::int64_t exact, std::int64_t close, bool any_kind);
    void _refresh_report(const plx_models::SetListPtr& groups, std::int64_t exact, std::int64_t close,
                         const std::vector<TopFolder>& rows, const std::vector<TopFolder>& all_rows, bool any_kind);
    std::map<QString, std::int64_t> _panel_bucket_bytes(const plx_models::SetListPtr& groups);
    // The figures of the report's sets now: at once for a small result or
    // one whose hard links count, else null while the thread pool works them
    // out (the pane is restated when they arrive) and then from the memo.
    const ReportFigures* _report_figures(const plx_models::SetListPtr& groups);
    // Adds the junk and ruled-out bytes to a map of bytes per found row.
    void _add_small_buckets(std::map<QString, std::int64_t>& bytes);
    struct FiguresInput {
        plx_models::SetListPtr groups;
        std::shared_ptr<const plx_models::PhotoList> infos;
        plx_models::SetListPtr singles_source;
        std::uint64_t epoch = 0;
        bool same(const FiguresInput& o) const {
            return groups == o.groups && infos == o.infos && singles_source == o.singles_source && epoch == o.epoch;
        }
    };
    std::optional<std::pair<FiguresInput, ReportFigures>> _figures_memo;
    std::optional<FiguresInput> _figures_pending;

    std::map<QString, QPointer<PanelReportBand>> pn_bands;
    std::map<QString, QPointer<QWidget>> pn_rep_rows;
    std::vector<QPointer<QWidget>> pn_rep_scope_rows;
    std::vector<QPointer<QWidget>> pn_where;
    std::map<QString, QPointer<QWidget>> pn_rep_run_rows;
    std::map<QString, QPointer<QWidget>> pn_kind_lines;
    QPointer<QPropertyAnimation> _band_anim;
    QMetaObject::Connection _band_anim_done;
    // The free bytes of a volume; QStorageInfo unless a test puts its own.
    std::function<std::optional<std::int64_t>(const QString&)> free_bytes_of;
    // Whether the last drive probe found a root's drive offline.
    std::function<bool(const QString&)> root_offline;

    // ---- Filter pane (filter_pane.cpp) --------------------------------------------------
    void _fill_filter_pane(QVBoxLayout* lay);
    void _refresh_filter_pane();
    // The valid custom bound in force for a combo; none without one.
    std::optional<CustomSizeFilter> _custom_filter(const QString& attr) const;
    void _pn_clear_one_filter(const QString& attr);
    void _pn_drop_last_filter();
    void _pn_apply_custom(const QString& attr, const CustomSizeFilter& bound);
    void _pn_custom_edited(const QString& attr);
    void _pn_toggle_custom(const QString& attr);
    void _pn_fill_custom_chips(const QString& attr);
    void _pn_count_chips(const QString& attr);
    // The sets of the current result the filters in force pass.
    // `probe`: a state asked about in passing (see ResultsHost::_filter_probe).
    std::int64_t _pn_count_passing(bool probe = false);
    // The review's filter pass; without one, the pane restates itself.
    void _pn_run_filter_pass();
    static bool _is_custom_row(const QString& attr);

    std::map<QString, QPointer<PanelRow>> pn_filter_cards;
    std::map<QString, ChipHost*> pn_filter_chips;
    std::map<QString, QPointer<FilterCustom>> pn_filter_forms;
    QString _pn_last_filter;

    // What the panel reads of the review; the window unless a test puts its own.
    ResultsHost* results = nullptr;
    QPointer<ResultTabs> result_tabs;   // made by the top bar
    QPointer<QWidget> result_tabs_row;
    QStringList _view_base_texts;
    ResultTabsState tabs_state;
    // The detection lock a running scan holds.
    bool _scan_locked = false;

    // ---- Foot -----------------------------------------------------------------------
    QWidget* _build_panel_foot();
    QString _panel_last_line();
    bool _panel_scanned_before() const;
    void _refresh_panel_foot();
    void _refresh_panel_watch_row(bool running);
    void _update_scan_enabled();

    QPointer<ScanProgressBar> progress;
    QPointer<QLabel> status_label;
    QPointer<ElideLabel> panel_last;
    QPointer<AuroraButton> scan_btn;
    QPointer<QPushButton> pause_btn;
    QPointer<QPushButton> stop_btn;
    QPointer<QPushButton> _post_stop_btn;
    // Points the foot's Stop at `on_stop` (the bulk bar's); an empty
    // function gives it back to the background pass's stop.
    void wire_post_stop(std::function<void()> on_stop);
    QPointer<QWidget> panel_watch_row;
    QPointer<QLabel> panel_watch_text;
    QPointer<QPushButton> panel_watch_btn;

    // ---- Choices pane: review part (review_pane.cpp) -------------------------------------
    void _fill_choices_pane(QVBoxLayout* lay);
    void _refresh_choices_pane();
    void _fill_review_pane(QVBoxLayout* lay);
    void _refresh_review_pane();
    void _refresh_review_marks();
    void _refresh_undo_rows();
    void _pn_autopick();
    void _pn_invert_marks();
    void _pn_mark_folder();
    void _pn_undo_row(int i);
    void go_to_next_unreviewed();
    // The folder the folder filter stands on; empty for all folders.
    QString _pn_filter_folder() const;
    QString _pn_rule_name() const;
    // A path's last part without trailing separators; the whole path when
    // that part is empty (a drive root).
    static QString _pn_last_part(const QString& path);
    std::vector<UndoLine> _pn_undo_map;
    std::vector<QPointer<PanelPair>> pn_undo_rows;

    // ---- Choices pane: rules part (rules_pane.cpp) -------------------------------------
    static std::span<const ViewToggle> PN_VIEW_TOGGLES();
    void _fill_rules_pane(QVBoxLayout* lay);
    void _refresh_rules_pane();
    void _pn_toggle_backup_zip();
    void _pn_toggle_sched();
    void _pn_toggle_view(const QString& key);
    // (distinct archives, archive members) among the result's files.
    std::pair<std::int64_t, std::int64_t> _panel_zip_count() const;
    // Whether the change notifier exists; the capability flag unless a
    // test puts its own.
    std::function<bool()> realtime_available;
    bool _pn_realtime_available() const;
    // The protected-folder summary under the open row.
    void _refresh_prot_summary();
    struct ProtSummaryKey {
        plx_models::SetListPtr groups;
        QStringList dirs;
        QStringList files;
        bool operator==(const ProtSummaryKey&) const = default;
    };
    std::optional<std::pair<ProtSummaryKey, std::int64_t>> _prot_summary_memo;
    std::optional<std::pair<plx_models::SetListPtr, std::pair<std::int64_t, std::int64_t>>> _zip_memo;
    // Over a large result both counts are worked out on the thread pool and
    // taken only while their inputs are still the pending ones.
    std::optional<ProtSummaryKey> _prot_summary_pending;
    std::optional<plx_models::SetListPtr> _zip_pending;
    void _refresh_zip_row();
    static std::pair<std::int64_t, std::int64_t> zip_count_of(const plx_models::SetListPtr& groups);
    void _show_watch_interval(int minutes);
    void _show_watch_mode(int index);

    // ---- Toolbox pane (toolbox_pane.cpp) -------------------------------------------------
    void _fill_toolbox_pane(QVBoxLayout* lay);
    void _refresh_toolbox_pane();
    // `quarantine`: the summary when the caller has it already.
    QString _pn_toolbox_value(const QString& key,
                              std::optional<std::pair<std::int64_t, std::int64_t>> quarantine = std::nullopt);
    static QString _pn_link_text(const QString& label);
    // (files, bytes) directly inside the quarantine folder, its index left
    // out; (0, 0) when the folder is missing or cannot be read.
    static std::pair<std::int64_t, std::int64_t> _quarantine_summary(const QString& dir);
    std::pair<std::int64_t, std::int64_t> _quarantine_summary() const;

    // What the Choices and Toolbox panes work with; the window's own unless
    // a test puts its own.
    ReviewPaneHost* review = nullptr;
    UndoHistoryHost* undo_history = nullptr;
    ToolboxHost* toolbox = nullptr;

    // The chip host whose widget this is; null when none.
    ChipHost* chip_host_of(const QObject* widget) const;
    // How many files the last scan could not read; the worker's count unless
    // a test puts its own.
    std::function<std::int64_t()> unread_total;

private:
    const PaneFiller* filler_of(const QString& key) const;
    void forget_pane_widgets();
    // The window's routines the panel calls that later pieces build.
    void _toggle_sidebar();
    void _reflect_watch_interval();
    void _ensure_watch_alive();
    void _show_unread_files();
    void _load_results_action();
    void _open_review_insights();
    void _busy_stop();
    QMetaObject::Connection post_stop_conn_;

    MainWindow& w_;
    std::unique_ptr<WindowPaneHosts> own_hosts_;
    std::map<QString, QPointer<QObject>> pn_;
};

}  // namespace plx_ui
