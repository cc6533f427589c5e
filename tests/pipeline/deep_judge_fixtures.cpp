/*
 * Feeds the deep judge real files with made-up verdicts, so a test controls what a pair scores and
 * what ORB says while byte identity still reads the disk. Records come from files written to the
 * temporary tree; scores go into a table keyed by unordered name pairs. The judge is built with
 * callbacks that look up this table and the fake ORB and count their calls. Set scores, answers
 * and budget before a run, then turn the refined sets into short text to compare.
 */
#include "deep_judge_fixtures.h"

#include "pipeline/orb_prefetch.h"
#include "pipeline/scan_worker.h"

#include <QFileInfo>

namespace plx_test {

namespace {
// Sorts the two names, so b=a and a=b reach one entry. Storing and looking up both go through
// here; otherwise a pair asked for in the other order would score 0.
QString pair_key(const QString& a, const QString& b) { return a < b ? a + u'=' + b : b + u'=' + a; }
}  // namespace

plx_models::PhotoPtr JudgeBench::rec(const QString& name, qint64 size, plx_models::OptReal sharpness,
                                     plx_models::HashList phash, plx_models::HashList dhash) {
    const QString path = tree.write(name, patterned_bytes(size, quint32(qHash(name))));
    return plx_models::make_photo({.path = path, .size = size, .phash_ints = std::move(phash),
                                   .dhash_ints = std::move(dhash), .sharpness = sharpness});
}

plx_models::PhotoList JudgeBench::members(const std::vector<const char*>& specs, int sharp_at) {
    plx_models::PhotoList out;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const QString spec = QString::fromUtf8(specs[i]);
        const qsizetype colon = spec.lastIndexOf(u':');
        QString cls = spec.mid(colon + 1);
        const bool twin = cls.endsWith(u'!');
        if (twin) cls.chop(1);
        const QString file = spec.left(colon);
        const qint64 size = 100 + cls.toInt();
        // Bit 20 keeps the seeds made from names at 1048576 or more, apart from the small twin
        // seeds. c.jpg:1! gets size 101 and seed 8, like any other twin of class 1; c.jpg:1 has
        // the same size but bytes seeded by its name.
        const quint32 seed = twin ? quint32(cls.toInt() + 7) : quint32(qHash(file) | 1u << 20);
        const QString path = tree.write(file, patterned_bytes(size, seed));
        plx_models::OptReal sharp = int(i) == sharp_at ? plx_models::OptReal(100.0) : plx_models::OptReal(1.0);
        out.push_back(plx_models::make_photo({.path = path, .size = size, .sharpness = sharp}));
    }
    return out;
}

void JudgeBench::score(const plx_models::PhotoPtr& a, const plx_models::PhotoPtr& b, double s) {
    scores_.insert(pair_key(name(*a), name(*b)), s);
}

void JudgeBench::score_named(const char* pair, double s) {
    const QStringList two = QString::fromUtf8(pair).split(u'=');
    scores_.insert(pair_key(two[0], two[1]), s);
}

// The callbacks hold `this`, so the judge must not outlive the bench.
plx_workers::DeepJudge JudgeBench::judge(double strength) {
    plx_workers::JudgeSeams seams;
    seams.score = [this](const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b) {
        ++score_calls;
        return scores_.value(pair_key(name(a), name(b)), 0.0);
    };
    seams.orb_judge_cached = [this](const QString& a, const QString& b, plx_media::MediaSigStore*) {
        ++orb_asked;
        return orb_for(a, b);
    };
    return plx_workers::DeepJudge(strength, ai_cos, has_opencv, nullptr, budget, seams);
}

std::optional<plx_workers::JudgeOutcome> JudgeBench::run(const plx_models::ScanResult& sets, bool prefetch) {
    plx_workers::DeepJudge j = judge(90);
    plx_workers::OrbVerdictsFactory source =
        prefetch ? plx_workers::prefetched_orb_verdicts(nullptr, 2,
                                                        [this](const QString& a, const QString& b) {
                                                            // This callback bypasses the judge's own ORB hook,
                                                            // so it has to count for itself.
                                                            ++orb_asked;
                                                            return orb_for(a, b);
                                                        })
                 : plx_workers::sequential_orb_verdicts(j);
    return plx_workers::judge_sets(sets, j, digests, abort, source);
}

plx_hashing::OrbVerdict JudgeBench::orb_for(const QString& a, const QString& b) const {
    return orb_named.value(pair_key(QFileInfo(a).completeBaseName(), QFileInfo(b).completeBaseName()), orb_answer);
}

QString JudgeBench::name(const plx_models::PhotoInfo& p) { return QFileInfo(p.path).completeBaseName(); }

QString JudgeBench::names(const plx_models::PhotoList& list) {
    QStringList out;
    for (const auto& p : list) out << name(*p);
    return out.join(u',');
}

QString JudgeBench::describe(const plx_models::ScanResult& sets) {
    QStringList out;
    for (const plx_models::PhotoSet& s : sets) {
        QString prefix;
        // Plain sets get no prefix, so copies read as a,b and an unverified set as U:a,b; no sets
        // at all give an empty string.
        if (s.is_related) prefix = s.label == QLatin1String(plx_workers::DEEP_UNSURE_LABEL) ? "U:" : "R:";
        out << prefix + names(s.members);
    }
    return out.join(u'|');
}

}  // namespace plx_test
