#include "engine/deep/cnn_groups.h"

#include "core/budgets.h"
#include "core/log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>

using namespace plx_hashing;
using plx_models::PhotoList;

namespace {

struct CapturedLog : plx_log::Handler {
    plx_log::Level level() const override { return plx_log::Level::Debug; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock);
        messages << r.message;
    }
    std::mutex lock;
    QStringList messages;
};

struct LogCapture {
    std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();
    LogCapture() { plx_log::LOG().add_handler(log); }
    ~LogCapture() { plx_log::LOG().remove_handler(log); }
};

// Restores the process-wide threshold override.
struct CosineOverride {
    explicit CosineOverride(double v) { plx_const::USER_AI_COSINE = v; }
    ~CosineOverride() { plx_const::USER_AI_COSINE = 0.0; }
};

plx_models::PhotoPtr photo(const QString& path, std::vector<float> v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    for (float& x : v) x = float(x / std::sqrt(norm));
    plx_models::PhotoFields f;
    f.path = path;
    f.size = 1;
    f.cnn_emb = plx_models::FloatVec(v);
    return plx_models::make_photo(std::move(f));
}

// A point at `angle` radians on the circle of the first two axes of `dim`.
plx_models::PhotoPtr on_circle(const QString& path, double angle, std::size_t dim = 2) {
    std::vector<float> v(dim, 0.0f);
    v[0] = float(std::cos(angle));
    v[1] = float(std::sin(angle));
    return photo(path, v);
}

// A chain of `n` points 0.001 rad apart: each one's 16 nearest are the 8
// nearest on either side, so mutual neighbours link the whole chain.
PhotoList chain(const QString& prefix, int n, double start = 0.0) {
    PhotoList out;
    for (int i = 0; i < n; ++i) out.push_back(on_circle(prefix + QString::number(i), start + 0.001 * i));
    return out;
}

QStringList paths(const PhotoList& set) {
    QStringList out;
    for (const auto& p : set) out << p->path;
    return out;
}

std::vector<QStringList> paths(const std::vector<PhotoList>& sets) {
    std::vector<QStringList> out;
    for (const PhotoList& s : sets) out.push_back(paths(s));
    return out;
}

}  // namespace

// Against a plain full sort, across row and column block edges.
TEST(CnnTopk, KeepsTheKLargestOtherRowsAtOrAboveTheThreshold) {
    constexpr std::size_t n = 4100, dim = 12;
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> data(n, std::vector<float>(dim));
    std::vector<const float*> rows;
    for (auto& v : data) {
        double norm = 0;
        for (float& x : v) norm += double(x = normal(rng)) * x;
        for (float& x : v) x = float(x / std::sqrt(norm));
        rows.push_back(v.data());
    }
    const float thr = 0.5f;
    const auto got = _cnn_topk(rows, dim, 16, thr, {});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->kk, 16);
    for (std::size_t r : {std::size_t(0), std::size_t(1023), std::size_t(1024), std::size_t(4095), std::size_t(4099)}) {
        std::vector<std::pair<double, int>> all;
        for (std::size_t c = 0; c < n; ++c) {
            if (c == r) continue;
            double dot = 0;
            for (std::size_t d = 0; d < dim; ++d) dot += double(data[r][d]) * data[c][d];
            all.emplace_back(dot, int(c));
        }
        std::sort(all.begin(), all.end(), std::greater<>());
        std::vector<int> want;
        for (int j = 0; j < 16; ++j)
            if (all[std::size_t(j)].first >= thr) want.push_back(all[std::size_t(j)].second);
        std::vector<int> have;
        for (std::int32_t i : got->of(r))
            if (i >= 0) have.push_back(i);
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        EXPECT_EQ(have, want) << "row " << r;
    }

    // k is clamped to the other rows there are.
    const float a[2] = {1, 0}, b[2] = {0.6f, 0.8f};
    const float* two[] = {a, b};
    const auto pair = _cnn_topk(two, 2, 16, 0.0f, {});
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->kk, 1);
    EXPECT_EQ(pair->kept, (std::vector<std::int32_t>{1, 0}));
}

// B with many closer companions does not keep A among its 16 nearest, so A
// stays out although its cosine with all of them passes; with few companions
// the link is mutual and A joins.
TEST(CnnCosineGroups, OnlyMutualNeighboursAreJoined) {
    struct Case {
        int companions;
        bool a_joins;
    } cases[] = {{17, false}, {5, true}};
    for (const Case& c : cases) {
        constexpr std::size_t dim = 20;
        PhotoList records;
        std::vector<float> b(dim, 0.0f);
        b[0] = 1;
        std::vector<float> a = b;
        a[19] = 0.1f;   // cosine with B about 0.995
        records.push_back(photo(QStringLiteral("A"), a));
        records.push_back(photo(QStringLiteral("B"), b));
        for (int i = 1; i <= c.companions; ++i) {
            std::vector<float> p = b;
            p[std::size_t(i)] = 0.01f;
            records.push_back(photo(QStringLiteral("P%1").arg(i), p));
        }
        PairCosineMap cos;
        const auto sets = _cnn_cosine_groups(records, nullptr, {}, &cos);
        ASSERT_EQ(sets.size(), 1u) << c.companions;
        const QStringList got = paths(sets[0]);
        EXPECT_EQ(got.contains(QStringLiteral("A")), c.a_joins) << c.companions;
        EXPECT_EQ(got.size(), c.companions + 1 + (c.a_joins ? 1 : 0));
        // Every pair is above the threshold, joined or not.
        const int n = c.companions + 2;
        EXPECT_EQ(cos.size(), n * (n - 1) / 2);
        EXPECT_NEAR(cos.value(pair_cosine_key(QStringLiteral("B"), QStringLiteral("A"))), 1 / std::sqrt(1.01), 1e-6);
    }
}

TEST(CnnCosineGroups, SetsComeByLowestIndexAndTheUserThresholdReplacesTheDefault) {
    // X0, Y1, X2, Y3: X pairs and Y pairs at cosine 0.8, the two families far apart.
    PhotoList records{on_circle("X0", 0.0, 4), on_circle("Y1", 3.0, 4), on_circle("X2", std::acos(0.8), 4),
                      on_circle("Y3", 3.0 + std::acos(0.8), 4)};
    EXPECT_TRUE(_cnn_cosine_groups(records).empty());   // 0.8 is below the built-in 0.99
    CosineOverride low(0.75);
    EXPECT_EQ(paths(_cnn_cosine_groups(records)),
              (std::vector<QStringList>{{"X0", "X2"}, {"Y1", "Y3"}}));
    EXPECT_TRUE(_cnn_cosine_groups({records[0]}).empty());
}

TEST(CnnCosineGroups, CoveredPhotosAreNeitherEmittedNorRecordedInPairs) {
    // Three sets far apart on the circle: one with a single fresh member, one
    // of covered members only, one with two fresh members beside a covered one.
    PhotoList records;
    for (const PhotoList& part : {chain("one", 3, 0.0), chain("cov", 3, 2.0), chain("two", 3, 4.0)})
        records.insert(records.end(), part.begin(), part.end());
    const QSet<QString> covered{"one0", "one1", "cov0", "cov1", "cov2", "two1"};
    PairCosineMap cos;
    const auto sets = _cnn_cosine_groups(records, &covered, {}, &cos);
    EXPECT_EQ(paths(sets), (std::vector<QStringList>{{"two0", "two2"}}));
    // Three pairs per set; those of two covered photos are left out.
    EXPECT_EQ(cos.size(), 5);
    EXPECT_TRUE(cos.contains(pair_cosine_key("one0", "one2")));
    EXPECT_TRUE(cos.contains(pair_cosine_key("one1", "one2")));
    EXPECT_FALSE(cos.contains(pair_cosine_key("one0", "one1")));
    EXPECT_TRUE(cos.contains(pair_cosine_key("two0", "two1")));
    EXPECT_TRUE(cos.contains(pair_cosine_key("two1", "two2")));
    EXPECT_TRUE(cos.contains(pair_cosine_key("two0", "two2")));
}

TEST(CnnCosineGroups, OverMergedSetsAreDroppedAndLogged) {
    struct Case {
        int size;
        bool kept;
    } cases[] = {{250, true}, {251, false}};
    for (const Case& c : cases) {
        LogCapture capture;
        PhotoList records = chain("p", c.size);
        const PhotoList small = chain("s", 2, 3.0);
        records.insert(records.end(), small.begin(), small.end());
        const auto sets = _cnn_cosine_groups(records);
        ASSERT_EQ(sets.size(), c.kept ? 2u : 1u) << c.size;
        EXPECT_EQ(sets.back().size(), 2u);
        if (c.kept) EXPECT_EQ(sets.front().size(), 250u);
        const bool logged = capture.log->messages.contains(
            QStringLiteral("AI discovery discarded 1 over-merged set(s) larger than 250 photos"));
        EXPECT_EQ(logged, !c.kept) << c.size;
    }
}

TEST(CnnCosineGroups, PairCosineMapStopsAtItsCap) {
    // 700 near-identical photos: 244,650 pairs above the threshold.
    PhotoList records;
    for (int i = 0; i < 700; ++i) records.push_back(on_circle(QStringLiteral("p%1").arg(i), 1e-5 * i));
    PairCosineMap cos;
    _cnn_cosine_groups(records, nullptr, {}, &cos);
    EXPECT_EQ(std::size_t(cos.size()), AI_PAIR_COSINE_CAP);
}

// 3,073 rows make four row blocks for the neighbour lists and four for the
// grouping: an abort at any of the eight polls ends the run there, empty.
TEST(CnnCosineGroups, AbortAtAnyRowBlockGivesTheEmptyResultAtOnce) {
    constexpr std::size_t dim = 16;
    PhotoList records;
    std::mt19937 rng(3);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 3 * CNN_ROW_BLOCK - 1; ++i) {
        std::vector<float> v(dim);
        for (float& x : v) x = normal(rng);
        records.push_back(photo(QStringLiteral("r%1").arg(i), v));
    }
    for (int i = 0; i < 2; ++i) records.push_back(on_circle(QStringLiteral("twin%1").arg(i), 1e-3 * i, dim));
    ASSERT_FALSE(_cnn_cosine_groups(records).empty());
    for (int stop_at = 1; stop_at <= 8; ++stop_at) {
        int polls = 0;
        PairCosineMap cos;
        const auto sets = _cnn_cosine_groups(records, nullptr, [&] { return ++polls == stop_at; }, &cos);
        EXPECT_TRUE(sets.empty()) << stop_at;
        EXPECT_EQ(polls, stop_at) << "polled on after the abort";
    }
    int polls = 0;
    std::vector<const float*> rows;
    std::vector<plx_models::FloatVec> held;
    for (const auto& p : records) rows.push_back((held.emplace_back(p->cnn_emb())).data());
    EXPECT_FALSE(_cnn_topk(rows, dim, 16, 0.99f, [&] { return ++polls == 2; }));
    EXPECT_EQ(polls, 2);
}
