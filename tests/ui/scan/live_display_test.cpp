// The live scan display's rules on an injected clock: the time-left rungs
// and both hysteresis bands, the drive rates, the band that never goes back
// within a step, the rail's lines, the cells kept when room is short and
// the pill's precedence; then the chip row and the free-space cache.

#include "support/widget_application.h"
#include "i18n/i18n.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/scan/live_display.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/scan_host.h"
#include "ui/services/ui_numbers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

constexpr double WOBBLY = ETA_HYST_WOBBLY;
constexpr double FAST = ETA_HYST_FAST;

}  // namespace

TEST(LiveEta, RungsAndBothHysteresisBands) {
    // One call to quantize_eta: the rung on display before it, with 0 for none, the raw seconds,
    // the width of the band, and the rung expected after it.
    struct Case {
        const char* name;
        std::int64_t shown;   // before
        double raw;
        double m;
        std::int64_t want;
    };
    // With nothing shown, 700 and 740 fall on either side of the geometric mean of the rungs 600
    // and 900, about 734.8; the plain average, 750, would send 740 down as well. 50000 seconds is
    // 13.9 hours and drops to 13. Once 600 is shown, the wobbly rows fit a band of one ratio: 600
    // × 1.35 is 810, still kept, and 600 / 1.35 is about 444.4, just under the 445 that is kept.
    const Case cases[] = {
        {"below the mean goes down", 0, 700, WOBBLY, 600},
        {"above the mean goes up", 0, 740, WOBBLY, 900},
        {"under a minute stays exact", 0, 45, WOBBLY, 45},
        {"half a day and more is whole hours", 0, 50000, WOBBLY, 13 * 3600},
        {"wobbly band low edge keeps", 600, 445, WOBBLY, 600},
        {"wobbly band keeps a higher rung", 600, 740, WOBBLY, 600},
        {"wobbly band high edge keeps", 600, 810, WOBBLY, 600},
        {"past the wobbly band moves", 600, 811, WOBBLY, 900},
        {"fast band lets 740 move", 600, 740, FAST, 900},
        {"fast band keeps inside", 600, 650, FAST, 600},
        {"nothing left clears", 600, 0, WOBBLY, 0},
        {"negative clears", 600, -5, WOBBLY, 0},
    };
    for (const Case& c : cases) {
        // The shown rung is passed in and updated by the call, so each case works on its own copy;
        // the return value and the updated rung must agree.
        std::int64_t shown = c.shown;
        EXPECT_EQ(quantize_eta(c.raw, shown, c.m), c.want) << c.name;
        EXPECT_EQ(shown, c.want) << c.name;
    }
}

TEST(LiveEta, HysteresisFollowsTheSlowestKnownDrive) {
    using Rates = std::map<QString, std::optional<double>>;
    EXPECT_EQ(eta_hysteresis(Rates{}), WOBBLY);
    // A drive without a measured rate counts as unknown, not as slow or fast; with no known rate
    // at all the wide band applies.
    EXPECT_EQ(eta_hysteresis(Rates{{"C:", std::nullopt}}), WOBBLY);
    // The unknown D: is ignored and 100 is enough for the narrow band. In the next check 99 on one
    // drive brings the wide band back, although the other reads 400.
    EXPECT_EQ(eta_hysteresis(Rates{{"C:", 100.0}, {"D:", std::nullopt}}), FAST);
    EXPECT_EQ(eta_hysteresis(Rates{{"C:", 400.0}, {"D:", 99.0}}), WOBBLY);
}

TEST(LiveDrives, RatesAreEmptyAtFirstAndZeroWhenStalled) {
    DriveSampler s;
    // The first count is only a baseline, 10 files at time 0. The return value tells whether the
    // chips need redrawing, and a new drive is such a change.
    EXPECT_TRUE(s.note({{"C:", 10}}, 0.0));
    EXPECT_FALSE(s.rate.at("C:").has_value());
    EXPECT_TRUE(s.note({{"C:", 50}, {"D:", 3}}, 1.5));   // a new drive; C: within the sample window
    EXPECT_FALSE(s.rate.at("C:").has_value());
    EXPECT_EQ(s.done.at("C:"), 50);
    // D: moves from 3 to 4 here, yet no redraw is asked for.
    EXPECT_FALSE(s.note({{"C:", 50}, {"D:", 4}}, 1.9));   // nothing the chips show changed
    EXPECT_TRUE(s.note({{"C:", 50}}, 2.0));
    ASSERT_TRUE(s.rate.at("C:").has_value());
    // 40 files since the baseline, 50 - 10, over 2 seconds give 20 per second.
    EXPECT_DOUBLE_EQ(*s.rate.at("C:"), 20.0);
    s.note({{"C:", 50}, {"D:", 3}}, 4.0);
    // C: was measured before, so no progress from 2.0 to 4.0 is a true 0, unlike the missing rate
    // of a drive that was never measured.
    EXPECT_DOUBLE_EQ(*s.rate.at("C:"), 0.0);
    // D: has read nothing since it was first seen: not measured, so not slow.
    EXPECT_FALSE(s.rate.at("D:").has_value());
    s.note({{"C:", 40}}, 6.0);   // a count that fell never gives a negative rate
    // The plain difference would be 40 - 50 over 2 seconds, or -5.
    EXPECT_DOUBLE_EQ(*s.rate.at("C:"), 0.0);
    // A drive that stays without anything to read long enough is measured.
    s.note({{"D:", 4}}, 11.5);
    ASSERT_TRUE(s.rate.at("D:").has_value());
    // One file, 4 - 3, over the 10 seconds since D: was first seen at 1.5: its baseline has stayed
    // where it was all this time.
    EXPECT_DOUBLE_EQ(*s.rate.at("D:"), 0.1);
}

// A re-scan the cache answers reads a file or two per drive: the chip gives
// no speed word for it, and the rate stays unknown.
TEST(LiveDrives, AFewFilesOfAReScanAreNotCalledSlow) {
    DriveSampler s;
    s.note({{"65024", 1}}, 0.0);
    s.note({{"65024", 3}}, 2.5);
    s.note({{"65024", 4}}, 4.0);
    // Three files in 4 seconds are too few to measure, while one file over 10 seconds was enough
    // for D: in the test above.
    EXPECT_FALSE(s.rate.at("65024").has_value());
    // The rate window holds back in the same way: 2 files in 2.5 seconds and 3 in 4 seconds give
    // 0, not 0.8 and 0.75.
    plx_workers::RateWindow w;
    w.sample(0.0, 0);
    EXPECT_EQ(w.sample(2.5, 2), 0.0);
    EXPECT_EQ(w.sample(4.0, 3), 0.0);
}

TEST(LiveBand, FractionsAndNeverBackWithinAStep) {
    // Each of four steps owns a quarter: (step + done / total) / 4, where a total of 0 adds
    // nothing. Step 1 at 5 of 10 is 1.5 / 4 = 0.375. Step -1 counts as 0, and step 9 at 50 of 10
    // is held to the last step, complete: (3 + 1) / 4.
    EXPECT_DOUBLE_EQ(scan_band_fraction(3, 0, 0), 0.75);
    EXPECT_DOUBLE_EQ(scan_band_fraction(1, 5, 10), 0.375);
    EXPECT_DOUBLE_EQ(scan_band_fraction(-1, 5, 10), 0.125);
    EXPECT_DOUBLE_EQ(scan_band_fraction(9, 50, 10), 1.0);

    ScanChrome chrome;
    ScanLive live;
    auto* band = new ProgressBand;
    chrome.band = band;
    LiveScanDisplay display(chrome, live, nullptr, {});
    live._scan_step = 1;
    display._sync_scan_band(50, 100);
    EXPECT_DOUBLE_EQ(band->state().second, 0.375);
    // Taken alone, 40 of 200 in step 1 would be 1.2 / 4 = 0.3, so the earlier 0.375 must win.
    display._sync_scan_band(40, 200);   // the total grew: the band holds
    EXPECT_DOUBLE_EQ(band->state().second, 0.375);
    EXPECT_EQ(band->state().first, "work");
    live._scan_step = 3;
    // Without counts the band stands at the start of step 3, which is 3 / 4.
    display._sync_scan_band();
    EXPECT_DOUBLE_EQ(band->state().second, 0.75);
    delete band;
}

TEST(LiveRail, LinesForEachState) {
    plx_i18n::set_language(QStringLiteral("en"));
    struct Case {
        const char* name;
        RailFacts f;
        std::array<QString, 3> want;
    };
    // A known share of 0.5 splits the whole total of 100, not the 60 files left, into 50 known and
    // 50 to read. Rates of 12.34 and 5.26 show that the larger one loses its decimals. Past the
    // total, 100 - 120 is shown as 0 files left, while the done line keeps the real count.
    const Case cases[] = {
        {"walking", {.current = 0, .total = 0, .walking = 1234}, {"1,234 files found", "", ""}},
        {"known share", {.current = 40, .total = 100, .known = 0.5, .rate = 12.34, .workers = 3},
         {"60 files left", "50 already known  ·  50 to read", "12/s  ·  3 workers"}},
        {"done and time left", {.current = 40, .total = 100, .eta = 90, .rate = 5.26},
         {"60 files left", "40 of 100 done  ·  about 1m 30s", "5.3/s"}},
        {"past the total", {.current = 120, .total = 100, .workers = 1}, {"0 files left", "120 of 100 done", "1 worker"}},
    };
    for (const Case& c : cases) {
        const auto got = num_rail_lines(c.f);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(got[std::size_t(i)], c.want[std::size_t(i)]) << c.name << " line " << i;
    }
}

TEST(LiveCells, MeasuresGiveWayWhenRoomIsShort) {
    plx_i18n::set_language(QStringLiteral("en"));
    // Joins key and kind, so a cell without a kind ends in a bare slash.
    const auto keys = [](const std::vector<NumberCellText>& cells) {
        QStringList out;
        for (const auto& c : cells) out << c.key + QLatin1Char('/') + c.kind;
        return out;
    };
    CellFacts idle{.folders = 2, .free_bytes = 1'073'741'824};
    EXPECT_EQ(keys(num_cells(idle)), (QStringList{"Folders/", "Free space/"}));
    // An unknown free space drops its cell instead of showing a zero.
    idle.free_bytes.reset();
    EXPECT_EQ(keys(num_cells(idle)), (QStringList{"Folders/"}));

    CellFacts busy{.sets = 10, .shown = 4, .photos = 50, .dupes = 12, .reviewed = 2, .unreadable = 3, .marked = 5,
                   .marked_bytes = 2048};
    // Unreadable, marked and will-free take three of the four places, which leaves one for the
    // measures. Shown wins it while it differs from the number of sets; the next two checks hand
    // the place to photos and then to duplicates.
    EXPECT_EQ(keys(num_cells(busy)), (QStringList{"Shown/", "Unreadable/d", "Marked/n", "Will free/a"}));
    busy.shown = 10;   // as many cards as sets
    EXPECT_EQ(keys(num_cells(busy)), (QStringList{"Photos/", "Unreadable/d", "Marked/n", "Will free/a"}));
    busy.photos = 0;
    EXPECT_EQ(keys(num_cells(busy)), (QStringList{"Duplicates/", "Unreadable/d", "Marked/n", "Will free/a"}));

    // With nothing unreadable or marked, photos and duplicates both fit and the reclaimable size
    // follows.
    const CellFacts calm{.sets = 3, .photos = 9, .dupes = 4, .reclaim = 1'048'576};
    const auto cells = num_cells(calm);
    EXPECT_EQ(keys(cells), (QStringList{"Photos/", "Duplicates/", "Reclaimable/a"}));
    EXPECT_EQ(cells[1].value, "4");
}

TEST(LivePill, PrecedenceAndSilenceAboutMarksDuringAScan) {
    plx_i18n::set_language(QStringLiteral("en"));
    // Every reason for a pill is present at once; the steps below take away the winner each time
    // to uncover the next one.
    const PillFacts all{.unreadable = 2, .shows_sets = true, .scan_complete = false, .protected_files = 1,
                        .deep_pending = true, .marked = 3, .marked_bytes = 1024};
    EXPECT_EQ(bar_pill_state(all), (std::pair<QString, QString>{"2 files could not be read", "warn"}));
    // The second argument puts the partial notice ahead of even the unreadable files.
    EXPECT_EQ(bar_pill_state(all, true).first, "Partial — the rest was never looked at");
    PillFacts f = all;
    f.unreadable = 0;
    f.scan_complete = true;
    EXPECT_EQ(bar_pill_state(f), (std::pair<QString, QString>{"1 file is protected", "scope"}));
    f.protected_files = 0;
    EXPECT_EQ(bar_pill_state(f).second, "good");
    // The pending deep pass outranked the marks; once it is gone they show, with 1024 bytes as 1.0
    // KB.
    f.deep_pending = false;
    EXPECT_EQ(bar_pill_state(f), (std::pair<QString, QString>{QStringLiteral("\U0001F5D1  3 marked  ·  1.0 KB will free up"),
                                                              "mark"}));
    f.scanning = true;
    // The marks are still set, yet a running scan leaves both text and kind empty.
    EXPECT_EQ(bar_pill_state(f), (std::pair<QString, QString>{}));
}

TEST(LiveDisplay, ClearingTheChipsTakesTheMoreLabelAndHidesTheStrip) {
    QWidget strip;
    auto* row = new QHBoxLayout(&strip);
    // The stretch is a layout item without a widget, so it does not count as a chip.
    row->addStretch(1);
    ScanChrome chrome;
    chrome.phase_strip = &strip;
    chrome.drive_chip_row = row;
    ScanLive live;
    double now = 0.0;
    LiveDisplayDeps deps;
    deps.monotonic = [&now] { return now; };
    LiveScanDisplay display(chrome, live, nullptr, std::move(deps));
    std::vector<std::pair<QString, std::int64_t>> drives;
    for (int i = 0; i < 8; ++i) drives.emplace_back(QStringLiteral("D%1:").arg(i), 10 * (i + 1));
    display._note_drive_counts(drives);
    EXPECT_FALSE(strip.isHidden());
    EXPECT_GT(_row_widget_count(row), 0);
    // A rung left over from an earlier scan would hold back the next estimate: with 600 shown, a
    // raw 740 stays at 600 in the wobbly band. Clearing has to reset it to 0.
    display._eta_shown = 600;
    display._clear_drive_chips();
    // Lets queued events run before the row is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(_row_widget_count(row), 0);
    EXPECT_TRUE(strip.isHidden());
    EXPECT_EQ(display._eta_shown, 0);
    EXPECT_TRUE(display.drives.rate.empty());
}

TEST(LiveDisplay, FreeSpaceIsReadOncePerFolderAndNeverOnAnOfflineDrive) {
    ScanChrome chrome;
    ScanLive live;
    int asked = 0;
    bool offline = true;
    QStringList folders = {QStringLiteral("/mnt/gone")};
    LiveDisplayDeps deps;
    deps.folders = [&folders] { return folders; };
    deps.offline = [&offline](const QString&) { return offline; };
    // Counts the reads, so the checks can tell a cached answer from a new one.
    deps.free_bytes_of = [&asked](const QString&) -> std::optional<std::int64_t> {
        ++asked;
        return 4096;
    };
    LiveScanDisplay display(chrome, live, nullptr, std::move(deps));
    // The offline test comes before the read, hence no call. The empty result is not remembered
    // either, since the same folder gives 4096 once the drive is back.
    EXPECT_FALSE(display._free_space_bytes().has_value());
    EXPECT_EQ(asked, 0);
    offline = false;   // the drive is back
    EXPECT_EQ(display._free_space_bytes(), 4096);
    EXPECT_EQ(display._free_space_bytes(), 4096);
    EXPECT_EQ(asked, 1);
    // Without folders there is no answer, even though a value was read for the earlier one.
    folders.clear();
    EXPECT_FALSE(display._free_space_bytes().has_value());
}
