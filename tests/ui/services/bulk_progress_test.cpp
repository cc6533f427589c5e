// The bulk operations' progress line: its parts and the time-left rule on a
// given clock reading.

#include "core/display_format.h"
#include "ui/services/bulk_progress.h"

#include <gtest/gtest.h>

namespace {

using plx_ui::BulkProgress;

// The progress is filled by position: done, total, bytes done, bytes total, skipped, start time.
// Empty braces leave a byte count unset, which is different from 0. The time now is on the same
// clock as the start.
struct LineCase {
    const char* what;
    BulkProgress p;
    double now;
    QString expected;
};

TEST(BulkProgressLine, ShowsEachPartOnlyWhenItApplies) {
    const QString dot = QStringLiteral("  \u00B7  ");
    // The time left is the elapsed time per finished item times the items remaining. Eight done in
    // 2 s leave 92 at 0.25 s, so 23 s; sixteen in 20 s leave 24 at 1.25 s, so 30 s. With 98 done
    // in 100 s about 2 s remain, below the 3 s limit, so that part is dropped.
    const LineCase cases[] = {
        {"count alone", {3, 10}, 0.0, QStringLiteral("3 of 10")},
        {"digits grouped", {1234, 56789}, 0.0, QStringLiteral("1,234 of 56,789")},
        {"7 done: too few for an estimate", {7, 100, {}, {}, 0, 0.0}, 2.0, QStringLiteral("7 of 100")},
        {"8 done after 2 s: 23 s left", {8, 100, {}, {}, 0, 10.0}, 12.0, QStringLiteral("8 of 100") + dot + "23s left"},
        {"98 done: under 3 s left is omitted", {98, 100, {}, {}, 0, 0.0}, 100.0, QStringLiteral("98 of 100")},
        {"no time passed: no estimate", {50, 100, {}, {}, 0, 5.0}, 5.0, QStringLiteral("50 of 100")},
        {"a zero byte total has no bytes part", {1, 2, 10, 0}, 0.0, QStringLiteral("1 of 2")},
        {"skipped in its plural form", {4, 9, {}, {}, 2}, 0.0, QStringLiteral("4 of 9") + dot + "2 skipped"},
        {"one skipped", {4, 9, {}, {}, 1}, 0.0, QStringLiteral("4 of 9") + dot + "1 skipped"},
        {"every part in order",
         {16, 40, 1'048'576, 4'194'304, 1, 0.0},
         20.0,
         QStringLiteral("16 of 40") + dot + plx_const::human_size(1'048'576LL) + " of " +
             plx_const::human_size(4'194'304LL) + dot + "1 skipped" + dot + "30s left"},
        {"bytes done unknown count as 0",
         {0, 5, {}, 2048},
         0.0,
         QStringLiteral("0 of 5") + dot + plx_const::human_size(0LL) + " of " + plx_const::human_size(2048LL)},
    };
    for (const LineCase& c : cases) EXPECT_EQ(plx_ui::_bulk_progress_line(c.p, c.now), c.expected) << c.what;
}

}  // namespace
