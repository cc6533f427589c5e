// The pool loop shared by the deep refine, the deep-analysis worker and the
// AI embeddings: over a stand-in pool that hands outcomes out in batches, and
// over real worker processes of this test executable.

#include "pipeline/deep_pool.h"
#include "pipeline/pool_run.h"
#include "pipeline/process_pool.h"

#include <QCborMap>

#include <gtest/gtest.h>

#include <vector>

namespace plx_workers {
namespace {

using namespace std::chrono_literals;

// Hands out `batch` outcomes a wait, in submission order; counts how it ended.
class BatchPool final : public DeepPool {
public:
    explicit BatchPool(int batch) : batch_(batch) {}
    void submit(const QString& path) override { queue_.push_back(path); }
    // Ignores the timeout and never blocks; once the queue is empty it returns an empty batch.
    std::vector<DeepOutcome> wait(std::chrono::milliseconds) override {
        ++waits;
        std::vector<DeepOutcome> out;
        for (int i = 0; i < batch_ && !queue_.empty(); ++i) {
            // Carries the path and no result, as the path is enough to check the order.
            out.push_back({queue_.front(), std::nullopt, false});
            queue_.erase(queue_.begin());
        }
        return out;
    }
    std::size_t outstanding() const override { return queue_.size(); }
    // Both ways of ending drop the queue and count themselves, so a test can tell which one the
    // loop chose and that it came once.
    void shutdown() override {
        ++shutdowns;
        queue_.clear();
    }
    void kill() override {
        ++kills;
        queue_.clear();
    }

    int waits = 0, shutdowns = 0, kills = 0;

private:
    int batch_;
    std::vector<QString> queue_;
};

// The paths are the submission numbers from 0 to tasks - 1, so the order can be read back from the
// outcomes.
BatchPool filled(int tasks, int batch) {
    BatchPool pool(batch);
    for (int i = 0; i < tasks; ++i) pool.submit(QString::number(i));
    return pool;
}

struct CadenceCase {
    const char* name;
    int tasks, batch;
    std::int64_t every;
    // The handled counts at which progress must be reported, in order.
    std::vector<std::int64_t> ticks;
};
// With 25 tasks in batches of 7 the waits end at 7, 14, 21 and 25 outcomes, so 10 and 20 fall
// inside batches and the loop has to count single outcomes. With 20 tasks the last outcome is also
// a multiple of 10 and must be reported once.
const CadenceCase CADENCE_CASES[] = {
    {"every_ten_and_the_last", 25, 1, 10, {10, 20, 25}},
    {"batches_do_not_skip_a_tick", 25, 7, 10, {10, 20, 25}},
    {"last_is_a_multiple_once", 20, 3, 10, {10, 20}},
    {"every_twenty_five", 60, 4, 25, {25, 50, 60}},
    {"zero_means_only_the_last", 5, 2, 0, {5}},
    {"nothing_submitted_no_tick", 0, 1, 10, {}},
};

class PoolRunCadence : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(PoolRunCadence, HandsEveryOutcomeInOrderAndReportsOnTheCadence) {
    const CadenceCase& c = GetParam();
    BatchPool pool = filled(c.tasks, c.batch);
    QStringList seen;
    std::vector<std::int64_t> ticks;
    PoolRun<DeepOutcome> run;
    run.total = c.tasks;
    run.progress_every = c.every;
    run.on_outcome = [&](DeepOutcome& o) { seen << o.path; };
    run.on_progress = [&](std::int64_t handled) { ticks.push_back(handled); };
    EXPECT_TRUE(run_pool(pool, run));
    ASSERT_EQ(seen.size(), c.tasks);
    for (int i = 0; i < c.tasks; ++i) EXPECT_EQ(seen[i], QString::number(i));
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(pool.shutdowns, 1);
    EXPECT_EQ(pool.kills, 0);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PoolRunCadence, ::testing::ValuesIn(CADENCE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PoolRun, AStopEndsThePoolAsToldBeforeTheNextWait) {
    for (const PoolStop stop_by : {PoolStop::Shutdown, PoolStop::Kill}) {
        BatchPool pool = filled(10, 2);
        int handled = 0;
        PoolRun<DeepOutcome> run;
        run.total = 10;
        run.stop_by = stop_by;
        // Two waits of 2 outcomes bring handled to 4; the stop is then seen before a third wait,
        // with 6 tasks still queued.
        run.should_stop = [&] { return handled >= 4; };
        run.on_outcome = [&](DeepOutcome&) { ++handled; };
        EXPECT_FALSE(run_pool(pool, run));
        EXPECT_EQ(handled, 4) << "no outcome is handed out after the stop";
        EXPECT_EQ(pool.waits, 2);
        EXPECT_EQ(pool.kills, stop_by == PoolStop::Kill ? 1 : 0);
        EXPECT_EQ(pool.shutdowns, stop_by == PoolStop::Shutdown ? 1 : 0);
    }
}

TEST(PoolRun, DrainsRealWorkersAndLeavesNoneRunning) {
    ProcessPool pool({.workers = 2});
    for (int i = 0; i < 6; ++i) {
        QCborMap task;
        task.insert(QStringLiteral("do"), QStringLiteral("echo"));
        task.insert(QStringLiteral("value"), i);
        pool.submit(QStringLiteral("test"), task);
    }
    // -1 marks a task that was not answered, since 0 is the value the first one echoes.
    std::vector<qint64> echoed(6, -1);
    PoolRun<PoolOutcome> run;
    run.total = 6;
    run.wait_step = 1s;
    run.on_outcome = [&](PoolOutcome& o) {
        ASSERT_EQ(o.kind, PoolOutcome::Kind::Result) << o.error.toStdString();
        // Ids count from 1 in order of submission, while two workers may finish in another order;
        // the index puts each value back in its place.
        echoed[o.id - 1] = o.result.toInteger();
    };
    EXPECT_TRUE(run_pool(pool, run));
    EXPECT_EQ(echoed, (std::vector<qint64>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(pool.outstanding(), 0u);
    // run_pool has already shut the pool down, so no worker may be left even before the destructor
    // runs.
    EXPECT_TRUE(pool.pids().empty());
}

}  // namespace
}  // namespace plx_workers
