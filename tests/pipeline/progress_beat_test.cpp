/*
 * Drives a ProgressBeat by hand, on a clock the test moves, and checks which beats come out, when
 * and with what text. Bench holds the clock, the pause flag and the list of what was sent; the
 * beat reads the first two and fills the third through its callbacks. A test reports a count, says
 * how many items are at work, runs the clock on and then looks at the beats alone. No thread runs
 * and nothing waits, so the half-second steps fall on exact ticks.
 */
#include "pipeline/progress_beat.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using plx_workers::ProgressBeat;

namespace {

// Reports and beats land in one list, in the order sent; `beat` is true for those from the second
// sending callback.
struct Sent {
    bool beat;
    std::int64_t done, total;
    QString text;
};

struct Bench {
    int tenths = 1000;   // the clock in tenths of a second: no drift from summing 0.1
    bool paused = false;
    std::vector<Sent> sent;
    // The callbacks hold `this`, so a Bench must stay where it was made: a copy's beat would still
    // read and fill the first one.
    ProgressBeat beat{[this] { return tenths / 10.0; },
                      [this](std::int64_t d, std::int64_t t, const QString& x) { sent.push_back({false, d, t, x}); },
                      [this](std::int64_t d, std::int64_t t, const QString& x) { sent.push_back({true, d, t, x}); },
                      [this] { return paused; }};

    // Ticks every tenth of a second for `seconds`, as the beat thread does.
    void run_for(double seconds) {
        // Adding 0.5 before the cut to int rounds to the nearest tick, so 2.1 s gives 21 ticks
        // even if the product falls just short.
        for (int i = 0; i < int(seconds * 10.0 + 0.5); ++i) {
            ++tenths;
            beat.tick();
        }
    }
    std::vector<Sent> beats() const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.beat) out.push_back(s);
        return out;
    }
};

}  // namespace

// One slow item holds the count: beats every half second, each saying
// something new, each the count as it stands, never more.
TEST(ProgressBeat, ASlowItemBeatsWithTheStandingCountAndNewTextEveryHalfSecond) {
    Bench b;
    b.beat.report(505, 506, QStringLiteral("Deep analyzing 505/506…"));
    b.beat.at_work(1);
    b.run_for(0.4);
    EXPECT_TRUE(b.beats().empty());
    b.run_for(2.1);
    // The count has now stood for 0.4 + 2.1 = 2.5 s, so beats are due at 0.5, 1.0, 1.5, 2.0 and
    // 2.5 s.
    const std::vector<Sent> beats = b.beats();
    ASSERT_EQ(beats.size(), 5u);
    QStringList texts;
    for (const Sent& s : beats) {
        EXPECT_EQ(s.done, 505);
        EXPECT_EQ(s.total, 506);
        EXPECT_FALSE(texts.contains(s.text)) << s.text.toStdString();
        texts << s.text;
    }
    EXPECT_EQ(texts.front(), QStringLiteral("Deep analyzing 505/506… · 1 still in progress (0.5 s)"));
    EXPECT_EQ(texts.back(), QStringLiteral("Deep analyzing 505/506… · 1 still in progress (2.5 s)"));

    // A count that moves starts the standing time again and holds beats off.
    b.beat.report(506, 510, QStringLiteral("next"));
    b.run_for(0.4);
    EXPECT_EQ(b.beats().size(), 5u);
    b.run_for(0.1);
    EXPECT_EQ(b.beats().back().text, QStringLiteral("next · 1 still in progress (0.5 s)"));
}

TEST(ProgressBeat, NoBeatWithoutACountWorkInFlightOrTime) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> set_up;
    };
    const Case cases[] = {
        {"no count yet", [](Bench& b) { b.beat.at_work(2); }},
        {"nothing at work",
         [](Bench& b) {
             b.beat.report(3, 10, QStringLiteral("x"));
             b.beat.at_work(0);
         }},
        {"the count is full",
         [](Bench& b) {
             b.beat.report(10, 10, QStringLiteral("x"));
             b.beat.at_work(1);
         }},
        {"paused",
         [](Bench& b) {
             b.beat.report(3, 10, QStringLiteral("x"));
             b.beat.at_work(1);
             b.paused = true;
         }},
        {"the stage's count is over",
         [](Bench& b) {
             b.beat.report(3, 10, QStringLiteral("x"));
             b.beat.at_work(1);
             b.beat.stop_counting();
         }},
    };
    for (const Case& c : cases) {
        Bench b;
        c.set_up(b);
        // Three seconds would hold six beats, so silence comes from the set-up.
        b.run_for(3.0);
        EXPECT_TRUE(b.beats().empty()) << c.name;
    }
}
