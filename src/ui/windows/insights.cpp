/*
 * Turns the duplicate sets of a scan into figures, tables, charts and a calendar heatmap, shown as
 * separate dialogs or as tabs of one window. The openers at the end ask the host for its results
 * and refuse with a toast if there are none. The dialogs then do their counting while they are
 * being constructed, so what they show is a snapshot. Waste figures go through one rule: a set
 * counts only if it is removable and has at least two members, and its largest member is the
 * keeper that is left out. The heatmap canvas computes its cell geometry from its width and the
 * current day at each paint.
 */
#include "ui/windows/insights.h"

#include "core/display_format.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/charts.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/results/set_classification.h"
#include "ui/services/time_texts.h"
#include "ui/theme/colours.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace plx_ui {

namespace {

using plx_i18n::group_num;
using plx_i18n::trt;

// Serves both as a tally key and as the text on screen, so all files without an extension fall
// into one row.
const QString NO_EXTENSION = QStringLiteral("(no extension)");
const QString DASH = QStringLiteral("\u2014");

// An empty callable means the default member rule; a host passes its own to have its view of the
// set counted instead.
PhotoList members_of(const PhotoSet& set, const MembersFn& members) {
    return members ? members(set) : _removable_members(set);
}

// A null photo or a negative size counts as 0 bytes, so adding a file can never lower a total.
std::int64_t size_of(const plx_models::PhotoPtr& p) { return p ? std::max<std::int64_t>(p->size, 0) : 0; }

// Keys in the order first met, with a value each.
template <class V>
class FirstMet {
public:
    // The candidate index is the current item count, which try_emplace stores only for a new key:
    // ".jpg", ".png", ".jpg" give positions 0, 1, 0. The returned reference lasts until the next
    // new key, because that may reallocate the vector; use it before calling again.
    V& at(const QString& key) {
        auto [it, fresh] = index_.try_emplace(key, items_.size());
        if (fresh) items_.emplace_back(key, V{});
        return items_[it->second].second;
    }
    // Gives the stored vector itself, not a copy. Reordering it in place would break the positions
    // held in the index, so callers sort a copy.
    std::vector<std::pair<QString, V>>& items() { return items_; }

private:
    // Holds positions rather than pointers, which would dangle when the vector grows.
    std::unordered_map<QString, std::size_t> index_;
    std::vector<std::pair<QString, V>> items_;
};

// For the waste figures `copies` counts extra copies only; the file types section uses the same
// struct to count every scanned file.
struct Tally {
    std::int64_t copies = 0;
    std::int64_t bytes = 0;
};

// Calls f for each member but the keeper, compared by position, so a set of three gives exactly
// two calls even when sizes are equal.
template <class F>
void each_extra_copy(const std::vector<CountedSet>& sets, F f) {
    for (const CountedSet& s : sets)
        for (std::size_t i = 0; i < s.members.size(); ++i)
            if (i != s.keeper) f(s.members[i]);
}

QString cell_subtitle(std::int64_t copies, std::int64_t bytes) {
    return plx_i18n::tr_n("heatmap_cell", copies, {{"n", group_num(copies)}, {"size", plx_const::human_size(bytes)}});
}

// Plain text keeps characters such as "<" from being read as markup.
QLabel* header(const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(QStringLiteral("ConfirmHeader"));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The extensions shown here come from file names, hence plain text too. `name` becomes the object
// name, by which a style sheet can tell the label kinds apart.
QLabel* mini(const QString& text, Qt::Alignment align, const char* name = "MiniLabel") {
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

// Push buttons in a dialog are auto-default in Qt; switching that off keeps Enter from pressing
// this one by itself. The button has no parent until the caller puts it into a layout.
QPushButton* close_button(QDialog* dialog) {
    auto* b = new QPushButton(plx_i18n::tr("close"));
    b->setObjectName(QStringLiteral("Ghost"));
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, dialog, &QDialog::accept);
    return b;
}

// The bars of the `limit` largest tallies by bytes (equal bytes keep the order
// first met).
std::vector<FolderBreakdownDialog::Bar> top_bars(std::vector<std::pair<QString, Tally>> items, std::size_t limit) {
    // The list is taken by value, so this sort leaves the caller's tallies and their order alone.
    // A plain sort could swap entries of equal bytes from run to run of the library's algorithm;
    // the stable one keeps them as met.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    std::vector<FolderBreakdownDialog::Bar> out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i)
        out.push_back({items[i].first, items[i].second.copies, items[i].second.bytes});
    return out;
}

// Bar length follows the bytes; the number of copies appears only in the subtitle. The chart is
// returned without a parent, and the layout it is added to gives it one.
BarChart* chart_of(const std::vector<FolderBreakdownDialog::Bar>& bars) {
    std::vector<BarChart::Row> rows;
    for (const auto& b : bars) rows.push_back({b.label, double(b.bytes), cell_subtitle(b.copies, b.bytes)});
    return new BarChart(std::move(rows), QColor(_pal(plx_theme::Token::accent)));
}

// Cleaning first makes different spellings of one folder, such as "/a/./b" and "/a/b", share a
// tally key. "/a/b/c.jpg" gives "/a/b", "/c.jpg" gives "/" instead of an empty text, and a bare
// "c.jpg" gives an empty text.
QString folder_of(const QString& path) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const qsizetype cut = clean.lastIndexOf(u'/');
    if (cut < 0) return QString();
    return cut == 0 ? QStringLiteral("/") : clean.left(cut);
}

// "/a/b" becomes "b". The root "/" has nothing after its slash and is shown whole, and a text
// without a slash is kept because lastIndexOf gives -1 and the cut starts at 0.
QString folder_label(const QString& folder) {
    const QString last = folder.mid(folder.lastIndexOf(u'/') + 1);
    return last.isEmpty() ? folder : last;
}

}  // namespace

// ---- The counting rule -------------------------------------------------------------

std::vector<CountedSet> counted_sets(const ScanResult& groups, const MembersFn& members) {
    // Every returned set has at least two members and a valid keeper index, which the callers rely
    // on when they subtract one file per set.
    std::vector<CountedSet> out;
    for (const PhotoSet& set : groups) {
        if (!_group_is_removable(set)) continue;
        PhotoList kept = members_of(set, members);
        // Checked after the member rule has run: a set that is left with a single file has no
        // extra copy to count.
        if (kept.size() < 2) continue;
        std::size_t keeper = 0;
        // The strict comparison lets the first of equally large members stay keeper: sizes 5, 9, 9
        // give index 1. Keeping the largest means the recoverable space is the smallest sum that
        // removing all but one file could free.
        for (std::size_t i = 1; i < kept.size(); ++i)
            if (size_of(kept[i]) > size_of(kept[keeper])) keeper = i;
        out.push_back({std::move(kept), keeper});
    }
    return out;
}

// Accepts both kinds of slash whatever the platform. "IMG.JPG" gives ".jpg" and "a.tar.gz" gives
// ".gz".
QString _ext_of(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return NO_EXTENSION;
    // A last dot preceded only by dots starts a hidden name, not an extension: ".profile" and
    // "..." count as having none, while ".a.png" gives ".png".
    bool only_leading = true;
    for (qsizetype i = 0; i < dot && only_leading; ++i) only_leading = name[i] == u'.';
    if (only_leading) return NO_EXTENSION;
    return name.mid(dot).toLower();
}

// The result is in the order the extensions were first met, not by size; the breakdown ranks it
// with top_bars.
std::vector<ExtWaste> _waste_by_ext(const ScanResult& groups, const MembersFn& members) {
    FirstMet<Tally> by_ext;
    each_extra_copy(counted_sets(groups, members), [&](const plx_models::PhotoPtr& p) {
        Tally& t = by_ext.at(_ext_of(p->path));
        ++t.copies;
        t.bytes += size_of(p);
    });
    std::vector<ExtWaste> out;
    for (const auto& [ext, t] : by_ext.items()) out.push_back({ext, t.copies, t.bytes});
    return out;
}

// ---- Library breakdown ------------------------------------------------------------------

FolderBreakdownDialog::FolderBreakdownDialog(const ScanResult& groups, QWidget* parent,
                                             const std::optional<PhotoList>& scanned, std::optional<long long> unique_n,
                                             std::optional<long long> false_pos_n, const MembersFn& members)
    : QDialog(parent) {
    setWindowTitle(trt(QStringLiteral("Library breakdown")));
    setMinimumSize(600, 520);
    // Shared by the summary and the folder section, so their totals describe the same sets.
    const std::vector<CountedSet> sets = counted_sets(groups, members);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    // The layout is already on the content widget at this point; QScrollArea needs that order,
    // since a layout added later would leave the content unseen. The call also makes the scroll
    // area the owner.
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // This scan.
    std::int64_t in_sets = 0, recoverable = 0;
    // Recoverable space is each set's total less its keeper: sizes 5, 9, 9 add 23 - 9 = 14.
    for (const CountedSet& s : sets) {
        in_sets += std::int64_t(s.members.size());
        std::int64_t total = 0;
        for (const auto& p : s.members) total += size_of(p);
        recoverable += total - size_of(s.members[s.keeper]);
    }
    // A dash says that the number is not known, which differs from a known 0.
    auto count_text = [](std::optional<long long> n) { return n ? group_num(*n) : DASH; };
    // Extra copies need no second walk: each counted set keeps exactly one file, so sets of 3 and
    // 2 members give 5 - 2 = 3. The order of the rows is also the index that summary_value()
    // takes.
    const std::pair<QString, QString> rows[] = {
        {trt(QStringLiteral("Files scanned")),
         count_text(scanned ? std::optional<long long>(scanned->size()) : std::nullopt)},
        {trt(QStringLiteral("Duplicate sets")), group_num(std::int64_t(sets.size()))},
        {trt(QStringLiteral("Files in duplicate sets")), group_num(in_sets)},
        {trt(QStringLiteral("Extra copies (removable)")), group_num(in_sets - std::int64_t(sets.size()))},
        {trt(QStringLiteral("Space recoverable")), plx_const::human_size(recoverable)},
        {trt(QStringLiteral("Unique files")), count_text(unique_n)},
        {trt(QStringLiteral("False positives (rejected by the deep check)")), count_text(false_pos_n)},
    };
    col->addWidget(header(trt(QStringLiteral("This scan"))));
    auto* grid_host = new QWidget;
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(3);
    for (int r = 0; r < int(std::size(rows)); ++r) {
        grid->addWidget(mini(rows[r].first, Qt::AlignLeft), r, 0);
        QLabel* value = mini(rows[r].second, Qt::AlignRight, "GroupIndex");
        grid->addWidget(value, r, 1);
        summary_values_.push_back(value);
    }
    col->addWidget(grid_host, 0, Qt::AlignLeft);

    // File types and their share.
    if (scanned && !scanned->empty()) {
        // Counts all scanned files, keepers and files without duplicates included, so these sizes
        // are not comparable with the waste bars below.
        FirstMet<Tally> by_ext;
        for (const auto& p : *scanned) {
            if (!p) continue;
            Tally& t = by_ext.at(_ext_of(p->path));
            ++t.copies;
            t.bytes += size_of(p);
        }
        // A copy, so sorting does not upset the index inside the tally.
        auto types = by_ext.items();
        // Extensions are unique, so the last comparison settles every tie and the order is fixed
        // without a stable sort.
        std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) {
            if (a.second.bytes != b.second.bytes) return a.second.bytes > b.second.bytes;
            if (a.second.copies != b.second.copies) return a.second.copies > b.second.copies;
            return a.first < b.first;
        });
        col->addWidget(header(trt(QStringLiteral("File types")) + QStringLiteral("  (") +
                              group_num(std::int64_t(types.size())) + u')'));
        // Fills up to three blocks from top to bottom, rounding the block height up: 10 types give
        // (10 + 2) / 3 = 4 rows, hence blocks of 4, 4 and 2. The lower bound of 1 keeps the
        // divisor below from being 0.
        const int shown = int(std::min<std::size_t>(types.size(), TYPE_GRID_MAX));
        const int per_block = std::max(1, (shown + 2) / 3);
        auto* types_host = new QWidget;
        auto* tg = new QGridLayout(types_host);
        tg->setContentsMargins(2, 0, 2, 0);
        tg->setHorizontalSpacing(14);
        tg->setVerticalSpacing(4);
        for (int i = 0; i < shown; ++i) {
            // A block takes four grid columns: extension, count, size and an empty one that
            // stretches to hold the blocks apart. With 4 rows per block, item 5 lands in block 1,
            // row 1, starting at column 4.
            const int block = i / per_block, row = i % per_block, c = block * 4;
            tg->addWidget(mini(types[i].first, Qt::AlignLeft), row, c);
            tg->addWidget(mini(group_num(types[i].second.copies), Qt::AlignRight), row, c + 1);
            tg->addWidget(mini(plx_const::human_size(types[i].second.bytes), Qt::AlignRight), row, c + 2);
            tg->setColumnStretch(c + 3, 1);
        }
        type_rows_shown_ = shown;
        col->addWidget(types_host);
        if (types.size() > TYPE_GRID_MAX) {
            type_more_ = mini(plx_i18n::tr("and_n_more_short")
                                  .replace(QStringLiteral("{n}"), group_num(std::int64_t(types.size() - TYPE_GRID_MAX))),
                              Qt::AlignLeft);
            col->addWidget(type_more_);
        }
        col->addWidget(header(QStringLiteral("Share of the library")));
        std::vector<DonutChart::Slice> slices;
        // The donut gets every type, also those cut from the grid above.
        for (const auto& [ext, t] : types) slices.emplace_back(ext, t.bytes);
        donut_ = new DonutChart(slices);
        donut_->setMinimumHeight(200);
        col->addWidget(donut_);
    }

    // Where the space goes, by type.
    std::vector<std::pair<QString, Tally>> waste;
    for (const ExtWaste& w : _waste_by_ext(groups, members)) waste.push_back({w.ext, {w.copies, w.bytes}});
    // Without extra copies the whole section is left out, heading included; the folder section
    // instead keeps its heading and says that there is no data.
    if (!waste.empty()) {
        col->addWidget(header(QStringLiteral("Where the space goes")));
        waste_bars_ = top_bars(waste, WASTE_BARS);
        col->addWidget(chart_of(waste_bars_));
    }

    // By folder.
    col->addWidget(header(plx_i18n::tr("dupes_per_folder")));
    auto* note = new QLabel(plx_i18n::tr("folder_sorted_note"));
    note->setObjectName(QStringLiteral("ConfirmNote"));
    note->setWordWrap(true);
    col->addWidget(note);
    FirstMet<Tally> by_folder;
    // Tallies are keyed by the full folder path, so folders that merely share a last name are not
    // merged.
    each_extra_copy(sets, [&](const plx_models::PhotoPtr& p) {
        Tally& t = by_folder.at(folder_of(p->path));
        ++t.copies;
        t.bytes += size_of(p);
    });
    if (!by_folder.items().empty()) {
        std::vector<Bar> bars = top_bars(by_folder.items(), FOLDER_BARS);
        // Shortened only after ranking. "/a/2020" and "/b/2020" therefore remain two bars, both
        // labelled "2020".
        for (Bar& b : bars) b.label = folder_label(b.label);
        folder_bars_ = std::move(bars);
        col->addWidget(chart_of(folder_bars_));
        // top_bars worked on a copy, so this is still the number of all folders, not just of those
        // drawn.
        const std::size_t folders = by_folder.items().size();
        if (folders > FOLDER_BARS) {
            folder_more_ = mini(plx_i18n::tr("and_n_more_short")
                                    .replace(QStringLiteral("{n}"), group_num(std::int64_t(folders - FOLDER_BARS))),
                                Qt::AlignLeft);
            col->addWidget(folder_more_);
        }
    } else {
        no_folder_data_ = mini(plx_i18n::tr("no_data_available"), Qt::AlignLeft);
        col->addWidget(no_folder_data_);
    }
    col->addStretch(1);

    // Added to the outer layout rather than the scrolled content, so the button stays in view
    // while the page scrolls.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 12);
    buttons->addStretch(1);
    // Kept in a member because the tabbed window has to hide this button when it embeds the page.
    _page_close_btn = close_button(this);
    buttons->addWidget(_page_close_btn);
    root->addLayout(buttons);
}

// A row outside the summary gives an empty text.
QString FolderBreakdownDialog::summary_value(int row) const {
    return row >= 0 && row < int(summary_values_.size()) ? summary_values_[row]->text() : QString();
}

// ---- Date heatmap -------------------------------------------------------------------------

std::map<QDate, int> heatmap_counts(const ScanResult& groups, const MembersFn& members) {
    std::map<QDate, int> out;
    // Years 1 to 9999 in seconds: a time outside is no calendar date.
    constexpr double LIMIT = 253'402'300'799.0;
    // Keepers are left out here as well: a set of three files adds two to the calendar, each on
    // the day of its own modification time.
    each_extra_copy(counted_sets(groups, members), [&](const plx_models::PhotoPtr& p) {
        const double t = p->mtime;
        // Must come before the conversion below, as casting a NaN or an out-of-range double to an
        // integer is undefined.
        if (!std::isfinite(t) || t < -62'135'596'800.0 || t > LIMIT) return;
        // Rounds down so that times before 1970 do not slip towards zero: -0.0005 s is -0.5 ms and
        // becomes -1, still the earlier side of the epoch. The date is that of the local time
        // zone.
        const QDate day = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(t * 1000.0))).date();
        if (day.isValid()) ++out[day];
    });
    return out;
}

HeatmapCanvas::HeatmapCanvas(std::map<QDate, int> counts, QWidget* parent, TodayFn today)
    : QWidget(parent), counts_(std::move(counts)), today_(std::move(today)) {
    // The maximum covers all dates, also those outside the months drawn, so a very busy older day
    // makes the visible ones paler.
    for (const auto& [day, n] : counts_) max_ = std::max(max_, n);
    setMinimumHeight(min_height_for(width()));
}

// Rounds count * 4 / max_count up, so even a single file is visible: with a maximum of 10, counts
// 1, 3 and 10 give levels 1, 2 and 4. Level 0 is kept for empty days, and a maximum of 1 or less
// puts each busy day at level 4.
int HeatmapCanvas::level_of(long long count, long long max_count) {
    if (count <= 0) return 0;
    if (max_count <= 1) return 4;
    const long long level = (count * 4 + max_count - 1) / max_count;
    return int(std::clamp<long long>(level, 1, 4));
}

// Oldest month first, the current one last. Starting from day 1 matters because addMonths shortens
// a day that the target month lacks.
std::vector<QDate> HeatmapCanvas::months_shown(const QDate& today) {
    std::vector<QDate> out;
    QDate first = QDate(today.year(), today.month(), 1).addMonths(-(_MONTHS - 1));
    for (int i = 0; i < _MONTHS; ++i) out.push_back(first.addMonths(i));
    return out;
}

// At least 1 even for a very narrow widget, because the callers divide by it.
int HeatmapCanvas::blocks_per_row(int width) { return std::max(1, (width - _X0) / BLOCK_STEP); }

// Rounds the number of block rows up so that a partly filled last row gets its full height. It has
// to use the same grid as cells() and the painting, or the lowest months would be cut off.
int HeatmapCanvas::min_height_for(int width) {
    const int per_row = blocks_per_row(width);
    return _Y0 + ((_MONTHS + per_row - 1) / per_row) * _ROW_H + 10;
}

// Weeks run down and weekdays across, Monday first. If the 1st is a Wednesday, w is 2: day 5, a
// Sunday, gets row (4 + 2) / 7 = 0 and day 6 gets row (5 + 2) / 7 = 1.
std::vector<HeatmapCanvas::Cell> HeatmapCanvas::cells(int width, const QDate& today) {
    std::vector<Cell> out;
    const int per_row = blocks_per_row(width);
    const std::vector<QDate> months = months_shown(today);
    for (int m = 0; m < int(months.size()); ++m) {
        const int x = _X0 + (m % per_row) * BLOCK_STEP, y = _Y0 + (m / per_row) * _ROW_H;
        const QDate first = months[m];
        const int w = first.dayOfWeek() - 1;   // Monday 0
        for (int d = 1; d <= first.daysInMonth(); ++d) {
            const QDate day(first.year(), first.month(), d);
            // Days still to come get no cell at all, unlike past days without copies, which are
            // drawn as empty.
            if (day > today) break;
            const int column = day.dayOfWeek() - 1, row = (d - 1 + w) / 7;
            out.push_back({day, QRect(x + column * (_CELL + _GAP), y + row * (_CELL + _GAP), _CELL, _CELL)});
        }
    }
    return out;
}

// The callable lets a caller fix the date; without one the system's current date is used.
QDate HeatmapCanvas::today() const { return today_ ? today_() : QDate::currentDate(); }

void HeatmapCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A narrower canvas fits fewer months side by side and so needs more height, which the
    // surrounding layout learns only through this minimum.
    setMinimumHeight(min_height_for(width()));
}

void HeatmapCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dim(_pal(plx_theme::Token::text_dim));
    if (counts_.empty()) {
        p.setPen(dim);
        p.drawText(rect(), Qt::AlignCenter, plx_i18n::tr("heatmap_empty"));
        return;
    }
    // Read once per paint, so that month titles and cells agree even if midnight passes in
    // between.
    const QDate now = today();
    const QColor accent2(_pal(plx_theme::Token::accent2)), card(_pal(plx_theme::Token::card));
    QColor empty(_pal(plx_theme::Token::border));
    empty.setAlphaF(0.28f);
    const QLocale locale = _ui_locale();
    const int per_row = blocks_per_row(width());
    const std::vector<QDate> months = months_shown(now);
    p.setPen(dim);
    for (int m = 0; m < int(months.size()); ++m) {
        // Same block origin as in cells(); a change to one needs the other. The title is 14 pixels
        // high and starts 14 above y, so it ends just where the first row of cells begins.
        const int x = _X0 + (m % per_row) * BLOCK_STEP, y = _Y0 + (m / per_row) * _ROW_H;
        p.drawText(QRect(x, y - 12 - 2, BLOCK_W, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   locale.toString(months[m], QStringLiteral("MMM yyyy")));
    }
    QFont small = p.font();
    small.setPixelSize(8);
    p.setFont(small);
    for (const Cell& c : cells(width(), now)) {
        const auto it = counts_.find(c.date);
        const int n = it == counts_.end() ? 0 : it->second;
        const int level = level_of(n, max_);
        // Needed for every cell, since the number drawn in the previous busy cell left a text pen
        // that would outline this one.
        p.setPen(Qt::NoPen);
        if (level == 0) {
            p.setBrush(empty);
            p.drawRoundedRect(c.rect, 2, 2);
            continue;
        }
        // Level 0 has been dealt with above, so the index runs from 0 to 3.
        const double alpha = _LEVELS[level - 1];
        QColor fill = accent2;
        fill.setAlphaF(float(alpha));
        p.setBrush(fill);
        p.drawRoundedRect(c.rect, 2, 2);
        // The fill is translucent, but the ink must suit the colour actually seen, so the blend
        // with the card behind it is worked out per channel: 200 over 100 at alpha 0.5 gives 150.
        auto mix = [alpha](int over, int under) { return int(std::lround(over * alpha + under * (1.0 - alpha))); };
        const QColor shown(mix(accent2.red(), card.red()), mix(accent2.green(), card.green()),
                           mix(accent2.blue(), card.blue()));
        p.setPen(QColor(plx_theme::ink_over(shown.name())));
        p.drawText(c.rect, Qt::AlignCenter, QString::number(n));
    }
}

HeatLegend::HeatLegend(QWidget* parent) : QWidget(parent) {
    setFixedHeight(_SW + 6);
    setToolTip(plx_i18n::tr("heatmap_legend_tip"));
}

// The 22 covers the gaps used in paintEvent, 8 + 5 + 2 = 15 pixels, and leaves 7 spare. The 4
// stands for the swatches, drawn there one per entry of _LEVELS, so a longer list has to be
// matched here.
QSize HeatLegend::sizeHint() const {
    const QFontMetrics fm(font());
    const int words = fm.horizontalAdvance(plx_i18n::tr("heatmap_less")) + fm.horizontalAdvance(plx_i18n::tr("heatmap_more"));
    return {words + 4 * (_SW + _GAP) + 22, _SW + 6};
}

void HeatLegend::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dim(_pal(plx_theme::Token::text_dim)), accent2(_pal(plx_theme::Token::accent2));
    const QString less = plx_i18n::tr("heatmap_less"), more = plx_i18n::tr("heatmap_more");
    const QFontMetrics fm(font());
    p.setPen(dim);
    int x = 0;
    p.drawText(QRect(x, 0, fm.horizontalAdvance(less), height()), Qt::AlignLeft | Qt::AlignVCenter, less);
    x += fm.horizontalAdvance(less) + 8;
    const int top = (height() - _SW) / 2;
    p.setPen(Qt::NoPen);
    // Uses the alphas of the canvas itself, so the legend cannot drift from the cells.
    for (double alpha : HeatmapCanvas::_LEVELS) {
        QColor c = accent2;
        c.setAlphaF(float(alpha));
        p.setBrush(c);
        p.drawRoundedRect(QRect(x, top, _SW, _SW), 2, 2);
        x += _SW + _GAP;
    }
    x += 5;
    p.setPen(dim);
    p.drawText(QRect(x, 0, fm.horizontalAdvance(more) + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, more);
}

// Counts once, through the member rule it is given, and hands the result to the canvas. `today`
// and `area` replace the current date and the available screen area when set.
HeatmapDialog::HeatmapDialog(const ScanResult& groups, QWidget* parent, const MembersFn& members, TodayFn today,
                             AreaFn area)
    : QDialog(parent) {
    setWindowTitle(plx_i18n::tr("date_heatmap"));
    setMinimumSize(640, 560);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    auto* heading = new QLabel(plx_i18n::tr("dupes_by_date"));
    heading->setObjectName(QStringLiteral("DialogTitle"));
    col->addWidget(heading);
    canvas_ = new HeatmapCanvas(heatmap_counts(groups, members), this, std::move(today));
    col->addWidget(canvas_);
    col->addWidget(new HeatLegend(this), 0, Qt::AlignRight);
    col->addStretch(1);
    _page_close_btn = close_button(this);
    col->addWidget(_page_close_btn, 0, Qt::AlignRight);
    // Comes last because it measures the finished layout.
    _fit_dialog_to_content(this, 0.92, area);
}

// ---- The tabbed window ------------------------------------------------------------------

namespace {

// A page shown inside the tabs: a plain widget without its own Close button
// or button boxes, in a frameless scroll area that resizes it.
QScrollArea* embed(QDialog* page, QPushButton* own_close) {
    page->setWindowFlags(Qt::Widget);
    page->setMinimumSize(0, 0);   // the tab's scroll area sizes it now
    if (own_close) own_close->hide();
    // The search covers nested children too, so a box deep inside the page is hidden as well.
    for (QDialogButtonBox* box : page->findChildren<QDialogButtonBox*>()) box->hide();
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace

// Without a host there is only the heatmap tab, and the window title changes to match. With one,
// the breakdown comes first and both pages count by the host's member rule.
InsightsDialog::InsightsDialog(const ScanResult& groups, QWidget* parent, InsightsHost* main, InsightsSeams seams)
    : QDialog(parent) {
    setWindowTitle(plx_i18n::tr(main ? "review_and_insights" : "insights"));
    setMinimumSize(720, 560);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);
    tabs_ = new QTabWidget(this);
    col->addWidget(tabs_, 1);
    MembersFn members;
    if (main) {
        // Captures the bare pointer. The pages call it only while they are constructed and keep no
        // copy, so it is not used after this constructor.
        members = [main](const PhotoSet& set) { return main->_insights_removable_members(set); };
        const ScanResult& dup = main->_insights_dup_groups();
        const PhotoList& scanned = main->_insights_scanned();
        std::optional<long long> unique_n;
        if (!scanned.empty()) {
            // A failed count costs only its own row: the value stays unset, the breakdown shows a
            // dash, and the window still opens.
            try {
                unique_n = main->_insights_unique_count();
            } catch (const std::exception& e) {
                PLX_DEBUG("could not count the unique files: %1", QString::fromUtf8(e.what()));
            }
        }
        // Prefers the host's duplicate groups and falls back to the groups passed in when there
        // are none; the heatmap below takes the passed groups in either case.
        auto* breakdown = new FolderBreakdownDialog(dup.empty() ? groups : dup, nullptr,
                                                    scanned.empty() ? std::nullopt : std::optional<PhotoList>(scanned),
                                                    unique_n, main->_insights_false_positive_count(), members);
        tabs_->addTab(embed(breakdown, breakdown->_page_close_btn), trt(QStringLiteral("Library breakdown")));
    }
    auto* heatmap = new HeatmapDialog(groups, nullptr, members, seams.today, seams.area);
    tabs_->addTab(embed(heatmap, heatmap->_page_close_btn), plx_i18n::tr("date_heatmap"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Qt's own word for the button is English whatever the language.
    box->button(QDialogButtonBox::Close)->setText(plx_i18n::tr("close"));
    // A Close button has the reject role, so its click arrives as `rejected` and not as
    // `accepted`.
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    col->addWidget(box);
    _fit_dialog_to_content(this, 0.92, seams.area);
}

// Sizes the dialog to its content, at least its minimum and at most `frac` of the available area.
// With 1000 × 800 available and 0.92, a wanted 700 × 900 becomes 700 × 736. Qt does not resize
// below the minimum size, so on a very small screen that minimum wins over the cap.
void _fit_dialog_to_content(QDialog* dialog, double frac, const AreaFn& area) {
    try {
        // Style and layout have to be settled first, or the size hint would be measured with fonts
        // and margins not yet applied.
        dialog->ensurePolished();
        if (QLayout* layout = dialog->layout()) layout->activate();
        const QSize hint = dialog->sizeHint(), least = dialog->minimumSize();
        int w = std::max(hint.width(), least.width()), h = std::max(hint.height(), least.height());
        // An area callable may also return nothing, in which case the dialog's screen is used,
        // then the primary one.
        std::optional<QRect> avail = area ? area() : std::nullopt;
        if (!avail) {
            QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
            // Caught below: the failure is logged and the dialog keeps the size it has.
            if (!screen) throw std::runtime_error("no screen to fit the window to");
            avail = screen->availableGeometry();
        }
        w = std::min(w, int(avail->width() * frac));
        h = std::min(h, int(avail->height() * frac));
        dialog->resize(w, h);
    } catch (const std::exception& e) {
        PLX_LOG_EXC(plx_log::Level::Warning, "dialog auto-size failed: %1", QString::fromUtf8(e.what()));
    }
}

// ---- Openers --------------------------------------------------------------------------------

namespace {

// Returns true when the caller must stop. Either groups or scanned files are enough to go on, so a
// scan that found no duplicates can still be viewed. If the window has no toast host, the refusal
// is silent.
bool refuse_without_scan(QWidget* window, InsightsHost& host) {
    if (!host._insights_current_groups().empty() || !host._insights_scanned().empty()) return false;
    if (ToastHost* toasts = toast_host_of(window)) toasts->toast(plx_i18n::tr("run_scan_first"));
    return true;
}

}  // namespace

// Gathers the same inputs as the breakdown tab of InsightsDialog, with the host's current groups
// as the fallback; keep the two in step.
void open_folder_breakdown(QWidget* window, InsightsHost& host) {
    if (refuse_without_scan(window, host)) return;
    const ScanResult& dup = host._insights_dup_groups();
    const PhotoList& scanned = host._insights_scanned();
    std::optional<long long> unique_n;
    if (!scanned.empty()) {
        try {
            unique_n = host._insights_unique_count();
        } catch (const std::exception& e) {
            PLX_DEBUG("could not count the unique files: %1", QString::fromUtf8(e.what()));
        }
    }
    InsightsHost* h = &host;
    _exec_dialog(new FolderBreakdownDialog(
        dup.empty() ? host._insights_current_groups() : dup, window,
        scanned.empty() ? std::nullopt : std::optional<PhotoList>(scanned), unique_n,
        host._insights_false_positive_count(), [h](const PhotoSet& set) { return h->_insights_removable_members(set); }));
}

// Passing the host is what adds the breakdown tab next to the heatmap.
void open_review_insights(QWidget* window, InsightsHost& host) {
    if (refuse_without_scan(window, host)) return;
    _exec_dialog(new InsightsDialog(host._insights_current_groups(), window, &host));
}

}  // namespace plx_ui
