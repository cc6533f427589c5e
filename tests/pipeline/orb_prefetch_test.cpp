// The ORB prefetcher with a fake verification: what reaches the verdict
// cache, on which thread, and that nothing does after close.

#include "pipeline/orb_prefetch.h"

#include "engine/orb/orb_cache.h"
#include "platform/thread_name.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <QHash>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using plx_workers::OrbPrefetch;

// Signatures in memory, written only by the test's own thread (checked).
class MemorySigs final : public plx_media::MediaSigStore {
public:
    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t, double, const QString& kind) override {
        EXPECT_TRUE(std::this_thread::get_id() == owner_) << "the cache is touched off its owner's thread";
        return rows_.contains(path + kind) ? std::optional(rows_.value(path + kind)) : std::nullopt;
    }
    void set_media_sig(const QString& path, std::int64_t, double, const QString& kind, const QByteArray& sig) override {
        EXPECT_TRUE(std::this_thread::get_id() == owner_) << "the cache is touched off its owner's thread";
        rows_.insert(path + kind, sig);
    }
    qsizetype size() const { return rows_.size(); }

private:
    std::thread::id owner_ = std::this_thread::get_id();
    QHash<QString, QByteArray> rows_;
};

// Pairs of real files (the cache keys verdicts by the files' size and time).
std::vector<OrbPrefetch::Pair> make_pairs(plx_test::TempTree& tree, int n) {
    std::vector<OrbPrefetch::Pair> pairs;
    for (int i = 0; i < n; ++i)
        pairs.emplace_back(tree.write(QStringLiteral("a%1.jpg").arg(i), "a"), tree.write(QStringLiteral("b%1.jpg").arg(i), "bb"));
    return pairs;
}

TEST(OrbPrefetch, StoredVerdictsServeAndNewOnesAreStoredOnTheOwnersThread) {
    plx_test::TempTree tree;
    MemorySigs sigs;
    const auto pairs = make_pairs(tree, 3);
    const auto ctx = plx_hashing::_orb_cache_probe(pairs[0].first, pairs[0].second, &sigs).context;
    ASSERT_TRUE(ctx);
    plx_hashing::_orb_cache_store(*ctx, &sigs, false);   // pair 0 known: no

    std::mutex lock;
    QStringList thread_names;
    std::atomic<int> calls{0};
    {
        OrbPrefetch orb(pairs, &sigs, 2, 0, [&](const QString&, const QString&) {
            ++calls;
            std::lock_guard guard(lock);
            thread_names << plx_platform::current_thread_name();
            return true;
        });
        EXPECT_FALSE(orb.verdict(0));
        EXPECT_TRUE(orb.verdict(1));
        EXPECT_TRUE(orb.verdict(2));
        orb.close();
    }
    EXPECT_EQ(calls.load(), 2);
    for (const QString& name : thread_names) EXPECT_TRUE(name.startsWith(QLatin1String("plx-orb"))) << name.toStdString();
    // Asked again, every verdict now comes from the cache.
    OrbPrefetch again(pairs, &sigs, 1, 0, [](const QString&, const QString&) -> bool { throw std::logic_error("asked"); });
    EXPECT_FALSE(again.verdict(0));
    EXPECT_TRUE(again.verdict(1));
    EXPECT_EQ(sigs.size(), 3);
}

TEST(OrbPrefetch, NoJobWritesAfterCloseAndQueuedJobsNeverRun) {
    plx_test::TempTree tree;
    MemorySigs sigs;
    std::mutex lock;
    std::condition_variable opened;
    bool gate = false;
    std::atomic<int> started{0}, finished{0};
    {
        OrbPrefetch orb(make_pairs(tree, 8), &sigs, 1, 4, [&](const QString&, const QString&) {
            ++started;
            std::unique_lock guard(lock);
            opened.wait(guard, [&] { return gate; });
            ++finished;
            return true;
        });
        orb.prefetch(0);   // pairs 0..4 handed to the one thread
        EXPECT_EQ(orb.submitted(), 5);
        orb.close();
        {
            std::lock_guard guard(lock);
            gate = true;
        }
        opened.notify_all();
    }   // waits for the one running job
    EXPECT_LE(started.load(), 1);
    EXPECT_EQ(finished.load(), started.load()) << "a job outlived its prefetcher";
    EXPECT_EQ(sigs.size(), 0);
}

TEST(OrbPrefetch, AFailedJobIsANoThatIsNotStored) {
    plx_test::TempTree tree;
    MemorySigs sigs;
    OrbPrefetch orb(make_pairs(tree, 2), &sigs, 2, 0,
                    [](const QString& a, const QString&) -> bool {
                        if (a.contains(QLatin1String("a0"))) throw std::runtime_error("decoder died");
                        return true;
                    });
    EXPECT_FALSE(orb.verdict(0));
    EXPECT_TRUE(orb.verdict(1));
    EXPECT_EQ(sigs.size(), 1);
}

TEST(OrbPrefetch, WithoutACacheVerdictsAreComputedAndNothingIsKept) {
    plx_test::TempTree tree;
    std::atomic<int> calls{0};
    OrbPrefetch orb(make_pairs(tree, 3), nullptr, 2, 0, [&](const QString&, const QString&) {
        ++calls;
        return false;
    });
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(orb.verdict(i));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(orb.window(), 4);
}

// A pair joined before its turn is never verified; one joined while its job
// ran keeps the job's verdict, so the next run does not verify it again.
TEST(OrbPrefetch, PairsPassedOverAreNotVerifiedAndFinishedOnesAreKept) {
    plx_test::TempTree tree;
    MemorySigs sigs;
    const auto pairs = make_pairs(tree, 4);
    std::atomic<int> calls{0};
    {
        OrbPrefetch orb(pairs, &sigs, 1, 0, [&](const QString& a, const QString&) {
            EXPECT_FALSE(a.endsWith(QLatin1String("a2.jpg"))) << "a settled pair was verified";
            ++calls;
            return true;
        });
        orb.pass_over([](std::size_t k) { return k == 2; });
        EXPECT_TRUE(orb.verdict(0));
        EXPECT_TRUE(orb.verdict(3));   // pair 1 passed over; one thread ran its job before this one
        orb.close();
    }
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(sigs.size(), 3);
    OrbPrefetch again(pairs, &sigs, 1, 0, [](const QString&, const QString&) -> bool { throw std::logic_error("asked"); });
    EXPECT_TRUE(again.verdict(1));
}

}  // namespace
