/*
 * Finds byte-identical images among the walked files while others still wait for analysis, and
 * announces them as early sets. Files pass through ever dearer tests, from equal size to equal
 * quick signature to equal MD5, and those left without a partner drop out on the way. Digests are
 * read from and added to the worker's md5_cache, so those computed before an abort or failure stay
 * there. The resulting groups are given photo records, filtered for ignored pairs and emitted
 * once. An abort emits nothing, and an exception is logged without stopping the scan.
 */
#include "pipeline/exact_preview.h"

#include "core/budgets.h"
#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/path_text.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "pipeline/cache_reuse.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace plx_workers {

using plx_i18n::group_num;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

// Status cadence and abort points.
constexpr std::size_t BUCKET_STATUS_EVERY = 16;
constexpr std::size_t FILE_CHECK_EVERY = 64;
constexpr std::size_t FILE_STATUS_EVERY = 4096;

// Built on the first call and shared by later ones, so the three sets are joined just once.
const plx_const::ExtSet& preview_exts() {
    static const plx_const::ExtSet s = plx_const::IMAGE_EXTS() | plx_const::RAW_EXTS() | plx_const::EXACT_IMAGE_EXTS();
    return s;
}

// The image files of the walk in buckets of equal size: buckets of two or
// more files, in the order each size first appears, files in walk order.
struct Buckets {
    std::vector<std::uint32_t> files;      // walk indices, bucket after bucket
    std::vector<std::uint32_t> offsets;    // bucket k is files[offsets[k] .. offsets[k + 1])
    std::size_t count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
};

// Counts first and places afterwards, so all buckets share one array. Sizes 5, 9, 9, 5, 7 get
// slots 0, 1, 1, 0, 2 with counts 2, 2, 1; the last slot is dropped, offsets become 0, 2, 4 and
// files become 0, 3, 1, 2.
Buckets bucket_by_size(const std::vector<FoundFile>& files) {
    const plx_const::ExtSet& exts = preview_exts();
    std::unordered_map<std::int64_t, std::uint32_t> slot_of;   // size → slot in first-seen order
    std::vector<std::uint32_t> slot;                           // per walk index; UINT32_MAX for none
    std::vector<std::uint32_t> counts;
    slot.assign(files.size(), UINT32_MAX);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Files of other kinds keep UINT32_MAX as their slot and are passed over when the buckets
        // are filled.
        if (!exts.contains(plx_const::lower_ext(files[i].path))) continue;
        const auto [it, added] = slot_of.try_emplace(files[i].size, std::uint32_t(counts.size()));
        if (added) counts.push_back(0);
        ++counts[it->second];
        slot[i] = it->second;
    }
    // Slots of one file get no bucket.
    std::vector<std::uint32_t> bucket_of(counts.size(), UINT32_MAX);
    Buckets out;
    // The leading 0 is the start of the first bucket. It also makes count() come out as 0 when no
    // size occurs twice.
    out.offsets.push_back(0);
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] < 2) continue;
        bucket_of[s] = std::uint32_t(out.offsets.size() - 1);
        out.offsets.push_back(out.offsets.back() + counts[s]);
    }
    out.files.resize(out.offsets.back());
    // One write position per bucket, starting at its offset. The last offset is left out because
    // it is only the end of the final bucket.
    std::vector<std::uint32_t> fill(out.offsets.begin(), out.offsets.end() - 1);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (slot[i] != UINT32_MAX)
            if (const std::uint32_t b = bucket_of[slot[i]]; b != UINT32_MAX) out.files[fill[b]++] = std::uint32_t(i);
    return out;
}

// The slot of `key` in `groups`, a new one when the key is new.
std::size_t slot_for(QHash<QString, std::size_t>& index, const QString& key,
                     std::vector<std::vector<std::uint32_t>>& groups) {
    // Gives back an index rather than a reference, because adding a group can move the others in
    // memory.
    if (const auto it = index.constFind(key); it != index.cend()) return *it;
    index.insert(key, groups.size());
    groups.emplace_back();
    return groups.size() - 1;
}

// One run over the walk's files. It keeps references to the lists and read functions it is given,
// so they must outlive it, and it appends new digests to the worker's md5_cache.
class Preview {
public:
    Preview(ScanWorker& w, const std::vector<FoundFile>& files, const plx_models::PhotoList& infos,
            const PreviewReads& reads)
        : w_(w), files_(files), infos_(infos), reads_(reads), base_(plx_i18n::tr("w_group_exact")) {}

    // The sets found; nothing when aborted.
    std::optional<ScanResult> run() {
        const Buckets buckets = bucket_by_size(files_);
        emit w_.status(base_);
        // No two images of equal size is a finished search with an empty result, unlike the
        // nothing returned on an abort. The memo is indexed only after this test, so that work is
        // spared when there is nothing to compare.
        if (buckets.count() == 0) return ScanResult{};
        index_memo();
        ScanResult sets;
        for (std::size_t k = 0; k < buckets.count(); ++k) {
            if (w_._wait_while_paused()) return std::nullopt;
            const std::size_t number = k + 1;
            // The first count appears at bucket 16, so a shorter run shows just the plain text.
            if (number % BUCKET_STATUS_EVERY == 0) emit w_.status(bucket_text(number, buckets.count()));
            const std::span<const std::uint32_t> bucket(buckets.files.data() + buckets.offsets[k],
                                                        buckets.offsets[k + 1] - buckets.offsets[k]);
            if (!bucket_sets(bucket, number, buckets.count(), sets)) return std::nullopt;
        }
        return sets;
    }

private:
    using Digested = std::vector<std::pair<std::uint32_t, QString>>;   // walk index, digest

    // Stores positions instead of pointers, so entries stay right while md5_cache grows. If a path
    // is in the cache twice, the later digest wins.
    void index_memo() {
        memo_.reserve(qsizetype(w_.md5_cache.size()));
        for (std::size_t i = 0; i < w_.md5_cache.size(); ++i) memo_.insert(w_.md5_cache[i].first, i);
    }
    // The pointer leads into md5_cache, which remember() appends to, so callers copy the digest
    // before anything is added.
    const QString* memo_digest(const QString& path) const {
        const auto it = memo_.constFind(path);
        return it == memo_.cend() ? nullptr : &w_.md5_cache[*it].second;
    }
    void remember(const QString& path, const QString& digest) {
        // The size before the append is the position the new entry will get, so this line has to
        // come first.
        memo_.insert(path, w_.md5_cache.size());
        w_.md5_cache.emplace_back(path, digest);
    }

    QString bucket_text(std::size_t number, std::size_t total) const {
        return base_ + u' ' + group_num(std::int64_t(number)) + u'/' + group_num(std::int64_t(total));
    }

    // Appends the sets of one bucket; false on abort.
    bool bucket_sets(std::span<const std::uint32_t> bucket, std::size_t number, std::size_t total, ScanResult& sets) {
        Digested digested;
        digested.reserve(bucket.size());
        // When every digest is known, the bucket is grouped without reading a file. A single
        // unknown one sends the whole bucket through quick signatures, where known digests are
        // still reused.
        const bool all_known = std::all_of(bucket.begin(), bucket.end(),
                                           [&](std::uint32_t i) { return memo_digest(files_[i].path) != nullptr; });
        if (all_known) {
            for (std::size_t n = 0; n < bucket.size(); ++n) {
                if (n % FILE_CHECK_EVERY == 0 && w_._wait_while_paused()) return false;
                digested.emplace_back(bucket[n], *memo_digest(files_[bucket[n]].path));
            }
        } else if (!digest_by_quick_sig(bucket, number, total, digested)) {
            return false;
        }
        add_sets(digested, files_[bucket.front()].size, sets);
        return true;
    }

    // Equal quick signatures only choose which files are worth a full digest; the sets themselves
    // are made from digests. In a bucket of four with signatures a, b, a, c, only the first and
    // third file go on. False means an abort.
    bool digest_by_quick_sig(std::span<const std::uint32_t> bucket, std::size_t number, std::size_t total,
                             Digested& digested) {
        // Quick signatures in first-seen order, each with its files.
        QHash<QString, std::size_t> group_of;
        std::vector<std::vector<std::uint32_t>> groups;
        for (std::size_t n = 0; n < bucket.size(); ++n) {
            // Skips the first file because run() has just checked before this bucket. Only an
            // abort is looked for here; a pause takes hold in the digest loop below.
            if (n > 0 && n % FILE_CHECK_EVERY == 0 && w_._abort()) return false;
            if (n > 0 && n % FILE_STATUS_EVERY == 0)
                emit w_.status(bucket_text(number, total) + QStringLiteral(" · ") + group_num(std::int64_t(n + 1)) +
                               u'/' + group_num(std::int64_t(bucket.size())));
            const FoundFile& f = files_[bucket[n]];
            groups[slot_for(group_of, reads_.quick_sig(f.path, f.size), groups)].push_back(bucket[n]);
        }
        for (const std::vector<std::uint32_t>& group : groups) {
            if (group.size() < 2) continue;
            for (const std::uint32_t i : group) {
                // Asked before each file, because a full digest can mean reading a large file to
                // its end.
                if (w_._wait_while_paused()) return false;
                const QString& path = files_[i].path;
                if (const QString* known = memo_digest(path)) {
                    digested.emplace_back(i, *known);
                } else if (std::optional<QString> d = reads_.md5(path)) {
                    // Copies the digest into the cache before the next line moves it away. A file
                    // whose digest could not be made is neither remembered nor put in a set.
                    remember(path, *d);
                    digested.emplace_back(i, std::move(*d));
                }
            }
        }
        return true;
    }

    // Digests arrive signature group by signature group, so walk order has to be restored. If one
    // signature covers files 1, 4, 7 with digests X, Y, Y and another covers 2, 3 with Z, Z, the
    // lone X goes and the sets come out as 2, 3 and then 4, 7.
    void add_sets(const Digested& digested, std::int64_t size, ScanResult& sets) {
        QHash<QString, std::size_t> group_of;
        std::vector<std::vector<std::uint32_t>> groups;
        for (const auto& [i, digest] : digested) {
            groups[slot_for(group_of, digest, groups)].push_back(i);
        }
        std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
        for (auto& g : groups) std::sort(g.begin(), g.end());
        std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) { return x.front() < y.front(); });
        for (const auto& g : groups) {
            std::vector<ExactMember> members;
            members.reserve(g.size());
            for (const std::uint32_t i : g) members.push_back({files_[i].path, files_[i].mtime, {files_[i].device, files_[i].inode}});
            plx_models::PhotoList records = _exact_group_infos(members, size, known_records());
            if (records.size() >= 2) sets.push_back(PhotoSet::plain(std::move(records)));
        }
    }

    // Built when the first set needs records and kept for later buckets, so a run that finds no
    // identical files does not pay for it. When a path is listed twice, the later record wins.
    const QHash<QString, PhotoPtr>& known_records() {
        if (!by_info_) {
            by_info_.emplace();
            by_info_->reserve(qsizetype(infos_.size()));
            for (const PhotoPtr& p : infos_) by_info_->insert(p->path, p);
        }
        return *by_info_;
    }

    ScanWorker& w_;
    const std::vector<FoundFile>& files_;
    const plx_models::PhotoList& infos_;
    const PreviewReads& reads_;
    const QString base_;
    QHash<QString, std::size_t> memo_;   // path → index in md5_cache
    std::optional<QHash<QString, PhotoPtr>> by_info_;
};

QString py_bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

void log_walk_done(ScanWorker& w, const ScanRun& run) {
    // Leaves before the texts are put together when they would not be logged.
    if (!plx_log::LOG().is_enabled(plx_log::Level::Info)) return;
    const ScanOptions& o = w.config().options;
    PLX_INFO("[scan] walk done in %1 s: %2 files (%3 videos, %4 GB); %5 from cache, %6 to analyse; memory %7, "
             "%8 workers; strength %9%; exact=%10 similar=%11 rotation=%12 crop=%13 raw+jpeg=%14 filename=%15 ai=%16",
             QString::number(w._now() - w._started_at(), 'f', 1), std::int64_t(run.walk.files.size()), w._stats.videos,
             QString::number(double(w._stats.bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2),
             std::int64_t(run.infos.size()), std::int64_t(run.to_analyse.size()),
             w._use_disk ? QStringLiteral("disk") : QStringLiteral("ram"), plx_const::adaptive_worker_count(),
             o.sim_percent, py_bool(o.find_exact), py_bool(o.find_similar), py_bool(o.detect_rotation),
             py_bool(o.detect_crop), py_bool(o.find_raw_jpeg), py_bool(o.fname_similar), py_bool(o.ai_similar));
}

}  // namespace

PreviewReads default_preview_reads() {
    return {[](const QString& path, qint64 size) { return plx_const::file_quick_sig(path, size); },
            [](const QString& path) { return plx_const::file_md5(path); }};
}

// Returns one record per member, in the members' order. If only b of a, b, c is known, b keeps its
// own shared record while a and c get copies of it; if none is known, all three get bare records,
// the only ones that use size. The representative is looked for first because the known member may
// come after unknown ones.
plx_models::PhotoList _exact_group_infos(const std::vector<ExactMember>& members, std::int64_t size,
                                         const QHash<QString, PhotoPtr>& by_info) {
    PhotoPtr representative;
    for (const ExactMember& m : members) {
        representative = by_info.value(m.path);
        if (representative) break;
    }
    plx_models::PhotoList out;
    out.reserve(members.size());
    for (const ExactMember& m : members) {
        if (PhotoPtr own = by_info.value(m.path)) {
            out.push_back(std::move(own));
        } else if (representative) {
            // Byte-identical files share dimensions and signatures.
            out.push_back(plx_models::copy_photo_with(*representative, [&](plx_models::PhotoInfo& p) {
                // These three belong to the file and not to its bytes, so they must not be taken
                // over from the representative.
                p.path = m.path;
                p.mtime = m.mtime;
                p.identity = m.identity;
            }));
        } else {
            out.push_back(bare_record(m.path, size, m.mtime, m.identity));
        }
    }
    return out;
}

void _exact_preview(ScanWorker& w, const std::vector<FoundFile>& files, const plx_models::PhotoList& infos,
                    const PreviewReads& reads) {
    std::optional<ScanResult> sets = Preview(w, files, infos, reads).run();
    // Sets found before an abort are not shown.
    if (!sets || sets->empty() || w._abort()) return;
    try {
        // A copy: the unfiltered sets must survive a failure half-way.
        *sets = plx_grouping::_filter_ignored_groups(ScanResult(*sets));
    } catch (...) {
        // After a failure the sets are still unfiltered and are emitted that way.
        PLX_LOG_EXC(plx_log::Level::Warning, "preview ignore-filter failed");
    }
    // The filter can remove every set, and then no signal goes out.
    if (!sets->empty()) emit w.exact_ready(*sets);
}

void exact_first_preview(ScanWorker& w, ScanRun& run) {
    const ScanOptions& o = w.config().options;
    // The preview needs both exact and similar search switched on, a walk within the comfortable
    // size, and at least _EXACT_PREVIEW_MIN files still to analyse.
    const bool wanted = o.find_exact && o.find_similar &&
                        std::int64_t(run.walk.files.size()) <= plx_const::COMFORTABLE_PHOTOS() &&
                        std::int64_t(run.to_analyse.size()) >= ScanWorker::_EXACT_PREVIEW_MIN;
    if (wanted) {
        try {
            _exact_preview(w, run.walk.files, run.infos);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "exact-first preview skipped");
        }
    }
    // Runs whether the preview was made, skipped or failed, so each call reaches the walk summary.
    log_walk_done(w, run);
}

}  // namespace plx_workers
