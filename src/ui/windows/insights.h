#pragma once
// The read-only summaries of the last scan: the library breakdown (what was
// scanned, its file types, where the wasted space lies by type and by
// folder), the date heatmap (how many removable copies were last modified on
// each day of the past twelve months), and the tabbed window showing both.
// Every count follows one rule (counted_sets). The windows write nothing and
// change nothing. GUI thread only.

#include "core/models.h"

#include <QDate>
#include <QDialog>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;

namespace plx_ui {

class BarChart;
class DonutChart;

using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

// A set's removable members; empty: the module's rule without a hard-link
// reader (archive members left out).
using MembersFn = std::function<PhotoList(const PhotoSet&)>;
// Today's date (the local calendar); empty: the clock's.
using TodayFn = std::function<QDate()>;
// The available area of the screen a window sits on; empty or nothing: the
// window's screen, else the primary one.
using AreaFn = std::function<std::optional<QRect>()>;

// What the main window hands the insights windows.
class InsightsHost {
public:
    virtual ~InsightsHost() = default;
    virtual const ScanResult& _insights_dup_groups() const = 0;   // _dup_groups
    virtual const ScanResult& _insights_current_groups() const = 0;
    virtual const PhotoList& _insights_scanned() const = 0;       // scanned_infos
    // The number of _unique_infos(); may throw.
    virtual long long _insights_unique_count() = 0;
    virtual long long _insights_false_positive_count() const = 0;
    virtual PhotoList _insights_removable_members(const PhotoSet& set) = 0;
};

// ---- The counting rule -------------------------------------------------------------

// A set that counts: its label allows automatic marking and two or more
// removable members remain. The keeper is the largest member (the first of
// equals); every other member is an extra copy.
struct CountedSet {
    PhotoList members;
    std::size_t keeper = 0;
};
std::vector<CountedSet> counted_sets(const ScanResult& groups, const MembersFn& members = {});

// The lower-case suffix of the file name from its last dot, dot included;
// "(no extension)" for a name without one, or whose only dots lead it.
QString _ext_of(const QString& path);

struct ExtWaste {
    QString ext;
    std::int64_t copies = 0;
    std::int64_t bytes = 0;
};
// Extension → extra copies and their bytes, in the order extensions are met.
std::vector<ExtWaste> _waste_by_ext(const ScanResult& groups, const MembersFn& members = {});

// ---- Library breakdown ------------------------------------------------------------------

class FolderBreakdownDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int TYPE_GRID_MAX = 200;
    static constexpr int WASTE_BARS = 12;
    static constexpr int FOLDER_BARS = 20;

    // One bar of a chart as the dialog made it.
    struct Bar {
        QString label;
        std::int64_t copies = 0;
        std::int64_t bytes = 0;
    };

    FolderBreakdownDialog(const ScanResult& groups, QWidget* parent = nullptr,
                          const std::optional<PhotoList>& scanned = std::nullopt,
                          std::optional<long long> unique_n = std::nullopt,
                          std::optional<long long> false_pos_n = std::nullopt, const MembersFn& members = {});

    QPushButton* _page_close_btn = nullptr;

    // What tests read.
    QString summary_value(int row) const;   // the seven rows, in order
    int type_rows_shown() const { return type_rows_shown_; }
    QLabel* type_more_line() const { return type_more_; }
    DonutChart* donut() const { return donut_; }
    const std::vector<Bar>& waste_bars() const { return waste_bars_; }
    const std::vector<Bar>& folder_bars() const { return folder_bars_; }
    QLabel* folder_more_line() const { return folder_more_; }
    QLabel* no_folder_data() const { return no_folder_data_; }

private:
    std::vector<QLabel*> summary_values_;
    int type_rows_shown_ = 0;
    QLabel* type_more_ = nullptr;
    DonutChart* donut_ = nullptr;
    std::vector<Bar> waste_bars_;
    std::vector<Bar> folder_bars_;
    QLabel* folder_more_ = nullptr;
    QLabel* no_folder_data_ = nullptr;
};

// ---- Date heatmap -------------------------------------------------------------------------

// Removable copies per local calendar date of their modification time; a
// time that is no date is passed over.
std::map<QDate, int> heatmap_counts(const ScanResult& groups, const MembersFn& members = {});

class HeatmapCanvas final : public QWidget {
public:
    static constexpr int _CELL = 14;
    static constexpr int _GAP = 2;
    static constexpr int _X0 = 10;
    static constexpr int _Y0 = 30;
    static constexpr int _ROW_H = 130;
    static constexpr double _LEVELS[4] = {0.26, 0.51, 0.75, 1.0};
    static constexpr int _MONTHS = 12;
    static constexpr int BLOCK_W = 7 * (_CELL + _GAP) + 4;   // 116
    static constexpr int BLOCK_STEP = BLOCK_W + 10;           // 126

    explicit HeatmapCanvas(std::map<QDate, int> counts, QWidget* parent = nullptr, TodayFn today = {});

    // 0 for no count; 1..4 against the busiest day.
    static int level_of(long long count, long long max_count);
    // The first days of the twelve months shown on `today`, oldest first.
    static std::vector<QDate> months_shown(const QDate& today);

    struct Cell {
        QDate date;
        QRect rect;
    };
    // The squares drawn for a canvas `width` wide on `today`, month by month.
    static std::vector<Cell> cells(int width, const QDate& today);
    static int blocks_per_row(int width);
    static int min_height_for(int width);

    const std::map<QDate, int>& counts() const { return counts_; }
    int max_count() const { return max_; }
    QDate today() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::map<QDate, int> counts_;
    int max_ = 0;
    TodayFn today_;
};

class HeatLegend final : public QWidget {
public:
    static constexpr int _SW = 12;
    static constexpr int _GAP = 3;
    explicit HeatLegend(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HeatmapDialog final : public QDialog {
    Q_OBJECT
public:
    HeatmapDialog(const ScanResult& groups, QWidget* parent = nullptr, const MembersFn& members = {},
                  TodayFn today = {}, AreaFn area = {});
    QPushButton* _page_close_btn = nullptr;
    HeatmapCanvas* canvas() const { return canvas_; }

private:
    HeatmapCanvas* canvas_ = nullptr;
};

// ---- The tabbed window ------------------------------------------------------------------

struct InsightsSeams {
    TodayFn today;
    AreaFn area;
};

class InsightsDialog final : public QDialog {
    Q_OBJECT
public:
    InsightsDialog(const ScanResult& groups, QWidget* parent = nullptr, InsightsHost* main = nullptr,
                   InsightsSeams seams = {});
    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_ = nullptr;
};

// Sizes the dialog to its size hint (at least its minimum size), held to
// `frac` of the available area of its screen; on failure it keeps its size
// and the warning is logged.
void _fit_dialog_to_content(QDialog* dialog, double frac = 0.92, const AreaFn& area = {});

// ---- Openers --------------------------------------------------------------------------------

// The main window's openers: with neither sets nor scanned files they only
// toast "Run a scan first"; otherwise they run the window modally.
void open_folder_breakdown(QWidget* window, InsightsHost& host);
void open_review_insights(QWidget* window, InsightsHost& host);

}  // namespace plx_ui
