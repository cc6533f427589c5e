/*
 * Cuts over-long thread names at 15 bytes without splitting a UTF-8 character, checked on a
 * short-lived thread by setting a name and reading it back.
 */
#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadName, LongNamesAreCutAtACharacterBoundary) {
    std::thread([] {
        plx_platform::set_current_thread_name(QStringLiteral("plx-verylongname-12"));
        EXPECT_EQ(plx_platform::current_thread_name(), QStringLiteral("plx-verylongnam"));
        // 4 + 6 × 2 is 16 bytes, one too many, so the last é goes whole and 14 bytes remain.
        plx_platform::set_current_thread_name(QStringLiteral("plx-\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));   // 2 bytes each
        EXPECT_EQ(plx_platform::current_thread_name(), QStringLiteral("plx-\u00e9\u00e9\u00e9\u00e9\u00e9"));
    }).join();
}

}  // namespace
