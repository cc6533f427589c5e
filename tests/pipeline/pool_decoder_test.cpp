// A pool worker decodes video on one thread: the pool keeps every processor
// busy already. The engine's tests show that the limit reaches the decoder.

#include "engine/video/video_decoder_threads.h"
#include "pipeline/pool_serve.h"
#include "pipeline/process_pool.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr char DECODER_THREADS_TASK[] = "decoder-threads";

[[maybe_unused]] const bool REGISTERED = [] {
    plx_workers::register_pool_task(QString::fromLatin1(DECODER_THREADS_TASK), [](const QCborValue&) {
        return QCborValue(plx_hashing::video_decoder_threads());
    });
    return true;
}();

TEST(PoolWorkerInit, WorkersDecodeVideoOnOneThread) {
    EXPECT_EQ(plx_hashing::video_decoder_threads(), 0);   // this process keeps OpenCV's choice
    plx_workers::ProcessPool pool({.workers = 2});
    pool.submit(QString::fromLatin1(DECODER_THREADS_TASK), {});
    std::vector<plx_workers::PoolOutcome> outcomes;
    const auto until = std::chrono::steady_clock::now() + plx_test::BROKEN_BUILD_WAIT;   // only a broken build waits that long
    while (outcomes.empty() && std::chrono::steady_clock::now() < until) outcomes = pool.wait(1s);
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_EQ(outcomes[0].kind, plx_workers::PoolOutcome::Kind::Result) << outcomes[0].error.toStdString();
    EXPECT_EQ(outcomes[0].result.toInteger(), 1);
    pool.shutdown();
}

}  // namespace
