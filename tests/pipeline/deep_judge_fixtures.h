#pragma once
// Records for the deep judge's tests and benchmark: real files in a temporary
// tree (byte identity reads them), unified scores from a table, ORB a
// counting fake.
//
//     JudgeBench bench;
//     PhotoList m = bench.members({"a.jpg:1!", "b.jpg:2", "c.jpg:1!"});   // size class, "!" same bytes
//     bench.score_named("a=b", 95);                                       // every other pair scores 0
//     auto out = bench.run({PhotoSet::plain(m)});
//     EXPECT_EQ(bench.describe(out->refined), "a,b,c");                   // "U:" unverified, "R:" related

#include "core/models.h"
#include "engine/deep/cnn_groups.h"
#include "pipeline/deep_judge.h"
#include "support/temp_tree.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <vector>

namespace plx_test {

class JudgeBench {
public:
    JudgeBench() = default;

    // A record of a file named `name` holding `size` bytes of its own.
    plx_models::PhotoPtr rec(const QString& name, qint64 size, plx_models::OptReal sharpness = {},
                             plx_models::HashList phash = plx_models::HashList::empty_list(),
                             plx_models::HashList dhash = plx_models::HashList::empty_list());
    // "a.jpg:3" is a.jpg of size class 3; "a.jpg:3!" has the bytes every "!"
    // member of class 3 has. The member at `sharp_at` is the sharpest.
    plx_models::PhotoList members(const std::vector<const char*>& specs, int sharp_at = -1);

    void score(const plx_models::PhotoPtr& a, const plx_models::PhotoPtr& b, double s);
    void score_named(const char* pair, double s);   // "a=b"

    plx_workers::DeepJudge judge(double strength = 90);
    // judge_sets at strength 90, ORB retries one by one or through an OrbPrefetch.
    std::optional<plx_workers::JudgeOutcome> run(const plx_models::ScanResult& sets, bool prefetch = false);

    // The fake ORB's answer for two paths.
    plx_hashing::OrbVerdict orb_for(const QString& a, const QString& b) const;
    static QString name(const plx_models::PhotoInfo& p);   // the file name without its extension
    static QString names(const plx_models::PhotoList& list);
    static QString describe(const plx_models::ScanResult& sets);

    plx_hashing::PairCosineMap ai_cos;
    bool has_opencv = true;
    int budget = plx_workers::DEEP_ORB_BUDGET;
    plx_hashing::OrbVerdict orb_answer = plx_hashing::OrbVerdict::OnePicture;
    QHash<QString, plx_hashing::OrbVerdict> orb_named;   // "a=b": that pair's answer instead
    int score_calls = 0;
    std::atomic<int> orb_asked{0};
    std::function<bool()> abort = [] { return false; };
    plx_workers::ByteDigests digests;
    TempTree tree;

private:
    QHash<QString, double> scores_;   // "a=b", names in order
};

}  // namespace plx_test
