/*
 * Pins the size scale and the input handling of KitRangeSlider. The scale tests call its static
 * functions, which turn a knob position from 0 to 1000 into a size in bytes and back, with 0 bytes
 * standing for no limit. The other tests build a Slider, send it mouse and key events, and compare
 * knob positions, the recorded rangeChanged pairs and the number of rangeCommitted signals. Steps
 * inside a test build on the state the earlier ones left, so their order matters.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/range_slider.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

using namespace plx_ui;
using Knob = KitRangeSlider::Knob;

namespace {

constexpr qint64 KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// A slider whose track is exactly 1000 px (x = 8 + position), shown in an
// active window, recording its signals.
struct Slider {
    KitRangeSlider s{QStringLiteral("No min"), QStringLiteral("No max")};
    std::vector<std::pair<qint64, qint64>> changed;
    int committed = 0;
    explicit Slider(Qt::LayoutDirection direction = Qt::LeftToRight) {
        s.setLayoutDirection(direction);
        // 1016 is the 1000 px track plus 8 px on either side, which makes one pixel equal one
        // position.
        s.resize(1016, 50);
        QObject::connect(&s, &KitRangeSlider::rangeChanged, [this](qint64 lo, qint64 hi) { changed.emplace_back(lo, hi); });
        QObject::connect(&s, &KitRangeSlider::rangeCommitted, [this] { ++committed; });
        s.show();
        // Qt gives keyboard focus only inside the active window; without this the hasFocus() check
        // would fail.
        QApplication::setActiveWindow(&s);
    }
    // Asks x_of() for the pixel, so a position means the same knob place in both layout
    // directions.
    QPoint at(int position) const { return QPoint(int(s.x_of(position)), 11); }
    void press(int position) { plx_test::send_mouse(&s, QEvent::MouseButtonPress, Qt::LeftButton, at(position)); }
    void move(int position) { plx_test::send_mouse(&s, QEvent::MouseMove, Qt::LeftButton, at(position)); }
    // Released at position 0 wherever the knob is, so a slider that moved its knob on release
    // would fail the checks that follow.
    void release() { plx_test::send_mouse(&s, QEvent::MouseButtonRelease, Qt::LeftButton, at(0)); }
    void key(int k) { plx_test::press_key(&s, k); }
    void forget() {
        changed.clear();
        committed = 0;
    }
};

}  // namespace

TEST(KitRangeSliderScale, StopsAreTheRoundSizesOfTheSpan) {
    const auto& stops = KitRangeSlider::stops();
    ASSERT_EQ(stops.size(), 41u);
    EXPECT_EQ(stops.front(), KiB);
    EXPECT_EQ(stops.back(), 5 * GiB);
    EXPECT_EQ(stops[1], 1536);
    // The KiB sizes fill indexes 0 to 17, so 1 MiB comes next at 18.
    EXPECT_EQ(stops[17], 750 * KiB);
    EXPECT_EQ(stops[18], MiB);
    EXPECT_EQ(stops[39], 3 * GiB);
    EXPECT_TRUE(std::is_sorted(stops.begin(), stops.end()));
    EXPECT_EQ(&KitRangeSlider::stops(), &stops) << "built once";
}

TEST(KitRangeSliderScale, PositionsToSizes) {
    // Both ends and positions beyond them read 0, no limit. In between, the nearest stop wins: 1
    // KiB sits at 1 and 1.5 KiB at 27, so the switch falls halfway, between 14 and 15.
    const std::pair<int, qint64> rows[] = {
        {-5, 0},         {0, 0},         {1000, 0},       {1200, 0},       {1, KiB},      {14, KiB},
        {15, 1536},      {500, 2 * MiB}, {750, 100 * MiB}, {982, 3 * GiB}, {983, 5 * GiB}, {999, 5 * GiB},
    };
    for (const auto& [pos, bytes] : rows) EXPECT_EQ(KitRangeSlider::pos_to_bytes(pos), bytes) << pos;
    // Sizes never fall as the knob moves right.
    for (int p = 2; p < 1000; ++p)
        EXPECT_LE(KitRangeSlider::pos_to_bytes(p - 1), KitRangeSlider::pos_to_bytes(p)) << p;
}

TEST(KitRangeSliderScale, SizesToPositions) {
    struct Row {
        std::optional<qint64> bytes;
        bool high;
        int pos;
    };
    // Without a size, the flag picks the end: 0 for the low knob, 1000 for the high one. A real
    // size stays within 1 to 999, even 500 bytes or 6 GiB, so it cannot be confused with no limit.
    // Positions follow the logarithm: 1 MiB lands at 1 + 998 * ln(1024) / ln(5 * 1024 * 1024),
    // about 448.
    const Row rows[] = {
        {std::nullopt, false, 0}, {std::nullopt, true, 1000}, {0, false, 0},        {0, true, 1000},
        {-7, true, 1000},         {MiB, false, 448},          {GiB, true, 895},     {5 * GiB, true, 999},
        {1536, false, 27},        {1'000'000, false, 445},    {500, false, 1},      {6 * GiB, true, 999},
        {1, true, 1},             {std::numeric_limits<qint64>::max(), false, 999},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KitRangeSlider::bytes_to_pos(r.bytes, r.high), r.pos) << (r.bytes ? *r.bytes : -1) << " " << r.high;
}

TEST(KitRangeSliderScale, EveryStopRoundTripsAndIsReached) {
    std::set<qint64> reached;
    // Collects what the inner positions can yield, to catch a stop squeezed so close to its
    // neighbours that no knob position selects it.
    for (int p = 1; p < 1000; ++p) reached.insert(KitRangeSlider::pos_to_bytes(p));
    for (qint64 stop : KitRangeSlider::stops()) {
        EXPECT_EQ(KitRangeSlider::pos_to_bytes(KitRangeSlider::bytes_to_pos(stop, false)), stop) << stop;
        EXPECT_TRUE(reached.count(stop)) << stop;
    }
    // Between stops: the nearest stop on the log scale.
    EXPECT_EQ(KitRangeSlider::pos_to_bytes(KitRangeSlider::bytes_to_pos(1'000'000, false)), MiB);
    EXPECT_EQ(KitRangeSlider::pos_to_bytes(KitRangeSlider::bytes_to_pos(400 * MiB, false)), 500 * MiB);
}

TEST(KitRangeSlider, NewAndSeatedKnobs) {
    Slider sl;
    EXPECT_EQ(sl.s.values(), (std::pair<qint64, qint64>(0, 0)));
    EXPECT_EQ(sl.s.lo_end()->text(), QStringLiteral("No min"));
    EXPECT_EQ(sl.s.hi_end()->objectName(), QStringLiteral("MiniLabel"));
    // The sizes read back come from the knob positions, so 500 bytes returns as 1 KiB and
    // 1'000'000 as 1 MiB.
    sl.s.set_bytes(500, 1'000'000);
    EXPECT_EQ(sl.s.low_pos(), 1);
    EXPECT_EQ(sl.s.high_pos(), 445);
    EXPECT_EQ(sl.s.values(), (std::pair<qint64, qint64>(KiB, MiB)));
    // 6 GiB lies above the top stop but is still a limit, so the high knob halts at 999; a size of
    // 0 seats it at 1000.
    sl.s.set_bytes(0, 6 * GiB);
    EXPECT_EQ(sl.s.low_pos(), 0);
    EXPECT_EQ(sl.s.high_pos(), 999);
    sl.s.set_bytes(0, 0);
    EXPECT_EQ(sl.s.high_pos(), 1000);
    // Seating the knobs from code emits nothing; the signals report user input.
    EXPECT_TRUE(sl.changed.empty());
    EXPECT_EQ(sl.committed, 0);
}

TEST(KitRangeSlider, PressTakesTheNearerKnobDragsWithoutCrossingAndCommitsOnRelease) {
    Slider sl;
    sl.press(500);   // exactly halfway: the low knob
    EXPECT_EQ(sl.s.active(), Knob::low);
    EXPECT_EQ(sl.s.low_pos(), 500);
    EXPECT_TRUE(sl.s.hasFocus());
    sl.move(1000);
    EXPECT_EQ(sl.s.low_pos(), 1000) << "the knobs may meet";
    sl.release();
    EXPECT_EQ(sl.committed, 1);
    // One change from the press, which took the knob from 0 to 500, and one from the move; the
    // release adds none.
    EXPECT_EQ(sl.changed.size(), 2u);

    sl.forget();
    sl.release();   // no press before it
    EXPECT_EQ(sl.committed, 0);

    // Both knobs at 1000: a press takes the low one, which cannot pass the high.
    sl.press(1000);
    sl.release();
    EXPECT_TRUE(sl.changed.empty()) << "nothing moved";
    EXPECT_EQ(sl.committed, 1) << "committed all the same";

    sl.s.set_bytes(MiB, 100 * MiB);   // 448 and 750
    sl.forget();
    // The low knob is 252 positions away at 448, so the high one is nearer.
    sl.press(700);
    EXPECT_EQ(sl.s.active(), Knob::high);
    sl.move(100);
    EXPECT_EQ(sl.s.high_pos(), 448) << "stops on the low knob";
    plx_test::send_mouse(&sl.s, QEvent::MouseMove, Qt::LeftButton, QPoint(-300, 11));
    EXPECT_EQ(sl.s.high_pos(), 448);
    sl.release();
    // Both knobs now stand at 448, and the tie again goes to the low one, which is free to travel
    // down.
    sl.press(200);
    plx_test::send_mouse(&sl.s, QEvent::MouseMove, Qt::LeftButton, QPoint(-300, 11));
    EXPECT_EQ(sl.s.low_pos(), 0) << "clamped at the end";
    sl.release();
    EXPECT_EQ(sl.changed.back(), (std::pair<qint64, qint64>(0, MiB)));
}

TEST(KitRangeSlider, KeysStepInPositionsAndUpDownSwapTheKnob) {
    Slider sl;
    sl.s.setFocus();
    sl.s.set_bytes(MiB, 0);   // low at 448
    struct Row {
        int key;
        int low;
        int high;
        Knob active;
        int changes;
        int commits;
    };
    // Arrows step by 10 positions, page keys by 100, and each row starts where the one before it
    // ended. A change is counted by position, not size: 448 to 458 emits although both read 1 MiB.
    // A stepping key commits even when its knob cannot move, while Up and Down only choose the
    // knob.
    const Row rows[] = {
        {Qt::Key_Right, 458, 1000, Knob::low, 1, 1},     // reads 1 MiB again
        {Qt::Key_Left, 448, 1000, Knob::low, 1, 1},
        {Qt::Key_PageUp, 548, 1000, Knob::low, 1, 1},    // 5 MiB
        {Qt::Key_PageDown, 448, 1000, Knob::low, 1, 1},
        {Qt::Key_Home, 0, 1000, Knob::low, 1, 1},
        {Qt::Key_Home, 0, 1000, Knob::low, 0, 1},        // already there
        {Qt::Key_Up, 0, 1000, Knob::high, 0, 0},
        {Qt::Key_Left, 0, 990, Knob::high, 1, 1},
        {Qt::Key_Down, 0, 990, Knob::low, 0, 0},
        {Qt::Key_End, 990, 990, Knob::low, 1, 1},        // meets the high knob
    };
    for (const Row& r : rows) {
        sl.forget();
        sl.key(r.key);
        EXPECT_EQ(sl.s.low_pos(), r.low) << r.key;
        EXPECT_EQ(sl.s.high_pos(), r.high) << r.key;
        EXPECT_EQ(sl.s.active(), r.active) << r.key;
        EXPECT_EQ(int(sl.changed.size()), r.changes) << r.key;
        EXPECT_EQ(sl.committed, r.commits) << r.key;
    }
    // The last row left the low knob active, and the Page Up below relies on that: 448 + 100 = 548
    // reads 5 MiB.
    sl.s.set_bytes(MiB, 0);
    sl.forget();
    sl.key(Qt::Key_PageUp);
    EXPECT_EQ(sl.changed.back().first, 5 * MiB);
}

TEST(KitRangeSlider, TheTopSizeTravelsBeyond32Bits) {
    Slider sl;
    // The high knob already stands at 1000, so the press changes nothing. The move to 999 yields 5
    // GiB, more than 2^32 = 4'294'967'296, so a value cut to 32 bits anywhere on the way would
    // show.
    sl.press(1000);
    sl.move(999);
    ASSERT_FALSE(sl.changed.empty());
    EXPECT_EQ(sl.changed.back().second, 5'368'709'120LL);
    EXPECT_EQ(sl.s.values().second, 5'368'709'120LL);
}

TEST(KitRangeSlider, RightToLeftMirrorsTheTrackUnderItsEndLabels) {
    Slider sl(Qt::RightToLeft);
    EXPECT_GT(sl.s.x_of(0), sl.s.x_of(1000));
    EXPECT_GT(sl.s.lo_end()->x(), sl.s.hi_end()->x()) << "labels follow the layout direction";
    sl.press(100);   // near the right edge
    EXPECT_EQ(sl.s.low_pos(), 100);
    sl.release();
    sl.s.setFocus();
    sl.key(Qt::Key_Left);   // toward the high end on screen
    EXPECT_EQ(sl.s.low_pos(), 110);
}
