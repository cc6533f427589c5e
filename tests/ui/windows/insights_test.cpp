// The library breakdown, the date heatmap and the tabbed window: the counting
// rule every figure shares, the heatmap's levels and calendar on an injected
// date, the breakdown's sections for what was (not) given, fitting to a
// narrow screen and the openers' refusal without a scan.

#include "core/member_key.h"
#include "i18n/i18n.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/charts.h"
#include "ui/results/set_classification.h"
#include "ui/windows/insights.h"
#include "windows_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plx_ui;
using plx_models::PhotoPtr;

namespace {

// Checks one chain of figures from the inside out: the counting functions over small in-memory
// sets, then the calendar geometry and day counts of the heatmap, then the dialogs that display
// both. The helpers build photos from a path, a size and a time, and the expected numbers follow
// from which member of a set is kept and which are extra copies. Today's date, the screen area and
// the link identities are passed in as functions, so these results depend on neither the clock,
// the monitor nor the disk. The dialog tests use a fixture that selects English, because they
// compare displayed texts.
PhotoPtr photo(const QString& path, std::int64_t size, double mtime = 0.0) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = size;
    f.mtime = mtime;
    return plx_models::make_photo(std::move(f));
}

PhotoSet plain(PhotoList members) { return PhotoSet::plain(std::move(members)); }

// Seconds of local noon on a date: a modification time on that day.
double noon(int y, int m, int d) { return double(QDateTime(QDate(y, m, d), QTime(12, 0)).toSecsSinceEpoch()); }

// Serves as parent widget, toast receiver and data source in one object, which is why tests pass
// the same variable more than once. Tests fill its public fields directly, and the getters hand
// out references to those fields.
class FakeInsightsHost final : public QWidget, public ToastHost, public InsightsHost {
public:
    using ToastHost::toast;
    // Keeps kind and text as one string, such as "info: Run a scan first", and drops the other two
    // arguments. The using-declaration above is needed because an override hides any other toast
    // overloads of the base class.
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        toasts << kind + QStringLiteral(": ") + text;
    }
    QStringList toasts;
    const ScanResult& _insights_dup_groups() const override { return dup; }
    const ScanResult& _insights_current_groups() const override { return current; }
    const PhotoList& _insights_scanned() const override { return scanned; }
    long long _insights_unique_count() override { return unique; }
    long long _insights_false_positive_count() const override { return false_pos; }
    // Applies the window's own link reader, so pages that count through the host can fold several
    // names of one file into one member.
    PhotoList _insights_removable_members(const PhotoSet& set) override { return _removable_members(set, reader); }
    ScanResult dup, current;
    PhotoList scanned;
    long long unique = 0, false_pos = 0;
    // Stays empty unless a test assigns it. The tabbed-window test does so before it builds the
    // dialog.
    LinkReader reader;
};

class Insights : public ::testing::Test {
protected:
    // Runs before each TEST_F body. The language is set through a free function rather than per
    // dialog, so it has to be in place before a dialog builds its texts.
    void SetUp() override { plx_i18n::set_language("en"); }
};

}  // namespace

// ---- The counting rule ---------------------------------------------------------------

TEST(InsightsCounting, ExtensionIsTheLowerCaseSuffixOfTheName) {
    // The last dot of the name decides, but leading dots do not count: "..hidden" has no
    // extension, while "..x.raw" still gives ".raw". A dot in a folder name, as in /p.d/file, must
    // not leak into the result.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/a.JPG", ".jpg"},           {"/p/archive.tar.gz", ".gz"},  {"/p/README", "(no extension)"},
        {"/p/.bashrc", "(no extension)"}, {"/p/..hidden", "(no extension)"}, {"/p.d/file", "(no extension)"},
        {"C:\\p.d\\x.Png", ".png"},     {"/p/..x.raw", ".raw"},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(_ext_of(QString::fromUtf8(path)), QString::fromUtf8(ext)) << path;
}

TEST(InsightsCounting, WasteByExtensionCountsExtraCopiesInTheOrderFirstMet) {
    const ScanResult groups = {
        // The keeper is the largest: the first of the two 300-byte copies.
        plain({photo("/a/x.png", 100), photo("/a/y.PNG", 300), photo("/b/y.jpg", 300)}),
        plain({photo("/c/z.heic", 50), photo("/d/z.heic", 50)}),
        PhotoSet::related({photo("/e/q.gif", 9), photo("/f/q.gif", 9)}, QStringLiteral("burst")),   // no-auto-delete
        plain({photo("/g/only.jpg", 7)}),   // one member: not a set that counts
    };
    // Four sets go in, two count. In the first, y.PNG is kept, leaving x.png (100) and y.jpg (300)
    // as extras; in the second one heic copy of 50 is left over.
    const std::vector<ExtWaste> got = _waste_by_ext(groups);
    ASSERT_EQ(got.size(), 3u);
    // Order is by first encounter, not by size: .png with 100 bytes stands before .jpg with 300.
    EXPECT_EQ(got[0].ext, ".png");
    EXPECT_EQ(got[0].copies, 1);
    EXPECT_EQ(got[0].bytes, 100);
    EXPECT_EQ(got[1].ext, ".jpg");
    EXPECT_EQ(got[1].bytes, 300);
    EXPECT_EQ(got[2].ext, ".heic");
    EXPECT_EQ(got[2].copies, 1);
    // No sets gives an empty list rather than a row of zeros.
    EXPECT_TRUE(_waste_by_ext({}).empty());
}

TEST(InsightsCounting, ArchiveMembersLeaveTheSetAndASetOfLinksToOneFileCountsOnce) {
    // Builds the key of a file inside an archive. That member drops out of the first set, which
    // leaves one photo, too few to count as a set.
    const QString member = plx_const::member_key(QStringLiteral("/z/a.zip"), QStringLiteral("in.jpg"));
    const ScanResult groups = {plain({photo("/a/1.jpg", 10), photo(member, 10)}),
                               plain({photo("/l/one.jpg", 10), photo("/l/two.jpg", 10)})};
    EXPECT_EQ(counted_sets(groups).size(), 1u);   // the links count without a reader
    // Gives both /l/ paths the same identity, which marks them as two names of one file. Other
    // paths get nullopt, meaning no identity is known.
    const LinkReader same_file = [](const QString& p) -> std::optional<plx_platform::FileIdentity> {
        if (p.startsWith(QLatin1String("/l/"))) return plx_platform::FileIdentity{1, 42, 2};
        return std::nullopt;
    };
    // With the reader the second set folds to one member as well, so neither set is left. The
    // counting rule is passed in as a function, the same way a window supplies its own.
    EXPECT_TRUE(counted_sets(groups, [&](const PhotoSet& s) { return _removable_members(s, same_file); }).empty());
}

// ---- Heatmap ---------------------------------------------------------------------------

TEST(Heatmap, LevelsAgainstTheBusiestDay) {
    struct Case {
        long long count, max;
        int level;
    };
    // The expected levels are the share of the busiest day rounded up to quarters: 2 of 8 is
    // exactly one quarter and stays at 1, 3 of 8 passes it and gives 2, 7 of 8 already gives 4.
    // Zero and negative counts give 0, and a maximum of 0 must not lead to a division by zero.
    const Case cases[] = {{0, 8, 0}, {-1, 8, 0}, {1, 1, 4}, {1, 8, 1}, {2, 8, 1}, {3, 8, 2},
                          {5, 8, 3}, {7, 8, 4}, {8, 8, 4}, {1, 0, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(HeatmapCanvas::level_of(c.count, c.max), c.level) << c.count << " of " << c.max;
}

TEST(Heatmap, TwelveMonthsUpToTodayAndNoSquareAfterIt) {
    const QDate today(2026, 3, 15);
    // The current month is the twelfth, so March 2026 reaches back to April 2025, not March 2025.
    const std::vector<QDate> months = HeatmapCanvas::months_shown(today);
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months.front(), QDate(2025, 4, 1));
    EXPECT_EQ(months.back(), QDate(2026, 3, 1));
    // The last day of a long month must not shift the start: twelve months ending in December
    // begin in January of the same year.
    EXPECT_EQ(HeatmapCanvas::months_shown(QDate(2026, 12, 31)).front(), QDate(2026, 1, 1));

    const std::vector<HeatmapCanvas::Cell> cells = HeatmapCanvas::cells(800, today);
    EXPECT_EQ(cells.front().date, QDate(2025, 4, 1));
    EXPECT_EQ(cells.back().date, today);
    // One square per day without gaps, both ends included: 1 April 2025 to 15 March 2026 is 348
    // days apart, hence 349 squares.
    EXPECT_EQ(qint64(cells.size()), QDate(2025, 4, 1).daysTo(today) + 1);
    // 1 April 2025 is a Tuesday: column 1 of the first row of the first block.
    EXPECT_EQ(cells.front().rect, QRect(10 + 16, 30, 14, 14));
    // 800 px hold six blocks per row: the seventh month starts the second row.
    EXPECT_EQ(HeatmapCanvas::blocks_per_row(800), 6);
    const auto october = std::find_if(cells.begin(), cells.end(), [](const auto& c) { return c.date == QDate(2025, 10, 1); });
    ASSERT_NE(october, cells.end());
    // The second row of blocks lies 130 pixels below the first, so October's first square has its
    // top at 160.
    EXPECT_EQ(october->rect.top(), 30 + 130);
    // At 100 pixels wide the twelve months stack up: 30 above, 12 times 130 for the blocks and 10
    // below make 1600.
    EXPECT_EQ(HeatmapCanvas::min_height_for(100), 30 + 12 * 130 + 10);   // one block per row
}

TEST(Heatmap, CountsExtraCopiesByDayAndPassesOverTimesThatAreNoDate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 90-byte photo is kept, so 1 March gets no entry. The NaN and 1e300 times have to be
    // sorted out before any conversion to an integer, which C++ leaves undefined for such values.
    // The related set adds nothing even though its times are valid.
    const ScanResult groups = {
        plain({photo("/a/k.jpg", 90, noon(2026, 3, 1)), photo("/b/k.jpg", 10, noon(2026, 3, 2)),
               photo("/c/k.jpg", 10, noon(2026, 3, 2)), photo("/d/k.jpg", 10, nan), photo("/e/k.jpg", 10, 1e300)}),
        PhotoSet::related({photo("/f/r.jpg", 5, noon(2026, 3, 2)), photo("/g/r.jpg", 5, noon(2026, 3, 2))},
                          QStringLiteral("gps")),
    };
    const std::map<QDate, int> counts = heatmap_counts(groups);
    EXPECT_EQ(counts, (std::map<QDate, int>{{QDate(2026, 3, 2), 2}}));   // the keeper's day is not counted
    // The maximum comes from the counts handed in, here the two copies of 2 March, and is what the
    // colour levels are measured against.
    HeatmapCanvas canvas(counts, nullptr, [] { return QDate(2026, 3, 15); });
    EXPECT_EQ(canvas.max_count(), 2);
}

// ---- Breakdown ---------------------------------------------------------------------------

TEST_F(Insights, BreakdownSummaryFromTheCountedSets) {
    const PhotoList scanned = {photo("/a/1.jpg", 100), photo("/b/1.jpg", 100), photo("/c/2.png", 40),
                               photo("/d/2.png", 60), photo("/e/u.txt", 5)};
    // The counted sets reuse the scanned photo objects. The gif set is neither scanned nor
    // counted, so it must not show up in any figure below.
    const ScanResult groups = {plain({scanned[0], scanned[1]}), plain({scanned[2], scanned[3]}),
                               PhotoSet::related({photo("/x/1.gif", 7), photo("/y/1.gif", 7)}, QStringLiteral("faces"))};
    FolderBreakdownDialog d(groups, nullptr, scanned, 1, 0);
    // Five files scanned, two sets with four members, two extra copies, and 100 + 40 = 140 bytes
    // wasted. The last two values are the counts 1 and 0 given to the constructor.
    const QStringList want = {"5", "2", "4", "2", "140 B", "1", "0"};
    for (int row = 0; row < want.size(); ++row) EXPECT_EQ(d.summary_value(row), want[row]) << row;
    // The type rows come from the scanned files: .jpg, .png and .txt. The .gif files appear only
    // in a set and get no row.
    EXPECT_EQ(d.type_rows_shown(), 3);
    EXPECT_NE(d.donut(), nullptr);
    ASSERT_EQ(d.waste_bars().size(), 2u);
    EXPECT_EQ(d.waste_bars()[0].label, ".jpg");
    EXPECT_EQ(d.waste_bars()[1].label, ".png");
    // The 60-byte png is kept, so the waste is the smaller file's 40 bytes.
    EXPECT_EQ(d.waste_bars()[1].bytes, 40);
    // Folders by wasted bytes: /b (100) before /c (40); labelled by their last part.
    ASSERT_EQ(d.folder_bars().size(), 2u);
    EXPECT_EQ(d.folder_bars()[0].label, "b");
    EXPECT_EQ(d.folder_bars()[1].label, "c");
    EXPECT_EQ(d.no_folder_data(), nullptr);
}

TEST_F(Insights, BreakdownWithoutScannedFilesOrCountedSets) {
    const ScanResult groups = {PhotoSet::related({photo("/x/1.gif", 7), photo("/y/1.gif", 7)}, QStringLiteral("burst"))};
    FolderBreakdownDialog d(groups);
    // A dash stands for a figure that was not supplied, while 0 is a real result: sets were given,
    // but none of them counts.
    EXPECT_EQ(d.summary_value(0), QStringLiteral("\u2014"));   // files scanned
    EXPECT_EQ(d.summary_value(1), "0");
    EXPECT_EQ(d.summary_value(5), QStringLiteral("\u2014"));   // unique files
    EXPECT_EQ(d.type_rows_shown(), 0);
    EXPECT_EQ(d.donut(), nullptr);
    EXPECT_TRUE(d.waste_bars().empty());
    // Checked with ASSERT because the next line dereferences the label.
    ASSERT_NE(d.no_folder_data(), nullptr);
    EXPECT_EQ(d.no_folder_data()->text(), "No data available.");
}

TEST_F(Insights, OverflowLinesOfTheTypeGridAndTheFolderChart) {
    PhotoList scanned;
    // Gives 201 different extensions, .e0 to .e200, one more than the grid shows.
    for (int i = 0; i < 201; ++i) scanned.push_back(photo(QStringLiteral("/s/f.e%1").arg(i), 10 + i));
    ScanResult groups;
    // The /k file comes first in a tie and is kept, so each waste of 50 bytes falls to a folder of
    // its own. QString::arg replaces both %1 markers with the same number.
    for (int i = 0; i < 22; ++i)
        groups.push_back(plain({photo(QStringLiteral("/k/%1.jpg").arg(i), 50), photo(QStringLiteral("/f%1/%1.jpg").arg(i), 50)}));
    // A tie in bytes keeps the order first met; the root folder keeps its whole path.
    groups.push_back(plain({photo("/k/r.jpg", 50), photo("/r.jpg", 50)}));
    FolderBreakdownDialog d(groups, nullptr, scanned);
    EXPECT_EQ(d.type_rows_shown(), 200);
    ASSERT_NE(d.type_more_line(), nullptr);
    EXPECT_EQ(d.type_more_line()->text(), QStringLiteral("\u2026and 1 more"));
    // There are 23 folders, f0 to f21 and the root, all with 50 bytes. The first 20 get bars; f20,
    // f21 and the root make up the "3 more".
    ASSERT_EQ(d.folder_bars().size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(d.folder_bars()[i].label, QStringLiteral("f%1").arg(i));
    ASSERT_NE(d.folder_more_line(), nullptr);
    EXPECT_EQ(d.folder_more_line()->text(), QStringLiteral("\u2026and 3 more"));

    // The root ended up in the overflow above, so its label needs a dialog where it is the only
    // wasting folder.
    FolderBreakdownDialog root_only({plain({photo("/k/r.jpg", 50), photo("/r.jpg", 50)})});
    ASSERT_EQ(root_only.folder_bars().size(), 1u);
    EXPECT_EQ(root_only.folder_bars()[0].label, "/");
}

// ---- The tabbed window, fitting and the openers ---------------------------------------------

TEST_F(Insights, TabbedWindowEmbedsBothPagesOverTheWindowsRule) {
    FakeInsightsHost main;
    // The explicit std::optional gives both branches of the conditional a common type; a bare
    // FileIdentity and nullopt have none.
    main.reader = [](const QString& p) -> std::optional<plx_platform::FileIdentity> {
        return p.startsWith(QLatin1String("/l/")) ? std::optional(plx_platform::FileIdentity{1, 7, 2}) : std::nullopt;
    };
    main.current = {plain({photo("/l/one.jpg", 10, noon(2026, 3, 2)), photo("/l/two.jpg", 10, noon(2026, 3, 2))})};
    main.scanned = {main.current[0][0], main.current[0][1]};
    // The braces hold the date and the screen area, each as a function.
    InsightsDialog d(main.current, &main, &main, {[] { return QDate(2026, 3, 15); }, [] { return std::optional(QRect(0, 0, 1600, 1000)); }});
    EXPECT_EQ(d.windowTitle(), "Review & insights");
    ASSERT_EQ(d.tabs()->count(), 2);
    EXPECT_EQ(d.tabs()->tabText(0), "Library breakdown");
    EXPECT_EQ(d.tabs()->tabText(1), "Duplicate date heatmap");
    auto* breakdown = d.findChild<FolderBreakdownDialog*>();
    auto* heatmap = d.findChild<HeatmapDialog*>();
    ASSERT_TRUE(breakdown && heatmap);
    // Two names of one file: one member, no set, nothing on the calendar.
    EXPECT_EQ(breakdown->summary_value(1), "0");
    EXPECT_TRUE(heatmap->canvas()->counts().empty());
    // Inside a tab the pages do without their own close buttons.
    EXPECT_TRUE(breakdown->_page_close_btn->isHidden());
    EXPECT_TRUE(heatmap->_page_close_btn->isHidden());
    // A QDialog is a top-level window by default even when it has a parent, so embedding it takes
    // a change of window flags.
    EXPECT_FALSE(breakdown->isWindow());

    // Without a host only one tab remains and the title is shorter. The date function is left
    // empty here.
    InsightsDialog alone(main.current, nullptr, nullptr, {{}, [] { return std::optional(QRect(0, 0, 1600, 1000)); }});
    EXPECT_EQ(alone.windowTitle(), "Insights");
    EXPECT_EQ(alone.tabs()->count(), 1);
}

namespace {
// Content that wants more room than a narrow screen has, yet can shrink.
class WideContent final : public QWidget {
public:
    QSize sizeHint() const override { return {1200, 300}; }
    // The small minimum matters: a layout passes its minimum size on to a top-level window, so a
    // minimum of 1200 would keep the dialog from shrinking to 644.
    QSize minimumSizeHint() const override { return {100, 100}; }
};
}  // namespace

TEST_F(Insights, AWindowWiderThanTheScreenIsHeldToItsShare) {
    // The dialog owns the layout and, once added, the content, so both are deleted with it.
    QDialog wide;
    (new QVBoxLayout(&wide))->addWidget(new WideContent);
    _fit_dialog_to_content(&wide, 0.92, [] { return std::optional(QRect(0, 0, 700, 1000)); });
    EXPECT_EQ(wide.width(), 644);    // 92 % of 700
    EXPECT_GE(wide.height(), 300);
    // Fitting the same dialog again must let it grow back: 92 % of 1600 is 1472, enough for the
    // full 1200.
    _fit_dialog_to_content(&wide, 0.92, [] { return std::optional(QRect(0, 0, 1600, 1000)); });
    EXPECT_GE(wide.width(), 1200);
}

TEST_F(Insights, OpenersRefuseWithoutAScan) {
    // A freshly built host has empty sets and no scanned files, which is the state before a scan.
    FakeInsightsHost main;
    open_folder_breakdown(&main, main);
    open_review_insights(&main, main);
    // One toast per opener, in call order.
    EXPECT_EQ(main.toasts, QStringList({"info: Run a scan first", "info: Run a scan first"}));
}
