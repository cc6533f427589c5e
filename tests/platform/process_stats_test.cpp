// The readers of the process's own figures: the /proc texts, and the
// system's answers for this very process.

#include "platform/process_stats.h"

#include <gtest/gtest.h>

TEST(ProcessStats, ParsesTheProcTexts) {
    using namespace plx_platform::detail;
    EXPECT_EQ(parse_statm_resident("1000 250 30 1 0 200 0\n", 4096), 250u * 4096u);
    EXPECT_EQ(parse_statm_resident("1000\n", 4096), std::nullopt);
    // A command name with blanks and parentheses of its own.
    const QByteArray stat = "42 (a) b (c) S 1 42 42 0 -1 4194560 100 0 0 0 250 150 0 0 20 0 9 0 100 0 0\n";
    EXPECT_EQ(parse_stat_cpu_seconds(stat, 100), 4.0);
    EXPECT_EQ(parse_stat_cpu_seconds("42 (x) S 1\n", 100), std::nullopt);
    EXPECT_EQ(parse_io_read_bytes("rchar: 10\nread_bytes: 8192\nwrite_bytes: 0\n"), 8192u);
    EXPECT_EQ(parse_io_read_bytes("rchar: 10\n"), std::nullopt);
    EXPECT_EQ(parse_status_threads("Name:\tx\nThreads:\t12\n"), 12);
    EXPECT_EQ(parse_status_threads("Threads:\tmany\n"), std::nullopt);
}

TEST(ProcessStats, AnswersForThisProcess) {
    const plx_platform::ProcessSnapshot s = plx_platform::process_stats().snapshot();
    ASSERT_TRUE(s.resident_bytes);
    EXPECT_GT(*s.resident_bytes, 0u);
    ASSERT_TRUE(s.cpu_seconds);
    EXPECT_GE(*s.cpu_seconds, 0.0);
    ASSERT_TRUE(s.open_handles);
    EXPECT_GE(*s.open_handles, 3);   // at least the standard streams
    ASSERT_TRUE(s.threads);
    EXPECT_GE(*s.threads, 1);
}
