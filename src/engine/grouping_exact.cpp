// The exact stage of grouping: size buckets, then quick signatures, then MD5
// digests, each step only for files that still share everything before it.
//
// The reads run on a small pool, one task per size bucket, a bounded window
// of buckets ahead of the calling thread; the calling thread takes the
// buckets' results in their first-met order, unites and writes the digest
// dictionary, so neither the sets nor the dictionary depend on timing.

#include "engine/grouping_detail.h"

#include "core/budgets.h"
#include "core/executor.h"
#include "core/file_identity.h"
#include "core/member_key.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace plx_grouping::detail {

using plx_const::Digest;
using plx_models::PhotoList;
using Index = std::uint32_t;

namespace {

ExactReaders& readers_slot() {
    static ExactReaders r;
    return r;
}

// Buckets in flight ahead of the one the calling thread waits for, and the
// members they may hold: enough to keep every reader busy behind a slow
// bucket, little enough that memory follows the work.
constexpr std::size_t WINDOW_BUCKETS = 256;
constexpr std::size_t WINDOW_MEMBERS = 16384;
constexpr int ABORT_EVERY = 64;
constexpr int STATUS_EVERY_BUCKETS = 16;
constexpr int STATUS_EVERY_MEMBERS = 4096;
constexpr auto WAIT_SLICE = std::chrono::milliseconds(25);

// Size buckets of two or more records, in the order their size first comes
// up, each in record order: bucket b is members[offsets[b], offsets[b + 1]).
struct SizeBuckets {
    std::vector<Index> offsets{0};
    std::vector<Index> members;
    std::size_t count() const { return offsets.size() - 1; }
    std::span<const Index> operator[](std::size_t b) const {
        return {members.data() + offsets[b], offsets[b + 1] - offsets[b]};
    }
};

SizeBuckets bucket_by_size(const PhotoList& infos) {
    std::vector<std::pair<std::int64_t, Index>> by_size;
    by_size.reserve(infos.size());
    for (Index i = 0; i < infos.size(); ++i)
        if (infos[i]) by_size.emplace_back(infos[i]->size, i);
    std::sort(by_size.begin(), by_size.end());
    // Runs of one size; a run's first entry is its smallest record index,
    // which orders the buckets as their sizes first come up.
    std::vector<std::pair<Index, Index>> runs;   // (start in by_size, length)
    for (std::size_t s = 0; s < by_size.size();) {
        std::size_t e = s + 1;
        while (e < by_size.size() && by_size[e].first == by_size[s].first) ++e;
        if (e - s >= 2) runs.emplace_back(Index(s), Index(e - s));
        s = e;
    }
    std::sort(runs.begin(), runs.end(),
              [&](const auto& a, const auto& b) { return by_size[a.first].second < by_size[b.first].second; });
    SizeBuckets out;
    out.offsets.reserve(runs.size() + 1);
    std::size_t total = 0;
    for (const auto& r : runs) total += r.second;
    out.members.reserve(total);
    for (const auto& [start, length] : runs) {
        for (Index k = 0; k < length; ++k) out.members.push_back(by_size[start + k].second);
        out.offsets.push_back(Index(out.members.size()));
    }
    return out;
}

QString quick_sig_of(const QString& path, qint64 size) {
    const auto& r = readers_slot();
    return r.quick_sig ? r.quick_sig(path, size) : plx_const::file_quick_sig(path, size);
}

std::optional<Digest> md5_of(const QString& path) {
    const auto& r = readers_slot();
    const std::optional<QString> hex = r.md5 ? r.md5(path) : plx_const::file_md5(path);
    return hex ? Digest::from_hex(*hex) : std::nullopt;
}

// Positions of `keys` grouped by equal key: for each position, the first
// (smallest) position of its run; `skip` positions map to themselves.
template <class Key>
std::vector<Index> first_of_equal(const std::vector<Key>& keys, const std::vector<std::uint8_t>& usable) {
    std::vector<Index> order;
    order.reserve(keys.size());
    for (Index p = 0; p < keys.size(); ++p)
        if (usable[p]) order.push_back(p);
    std::sort(order.begin(), order.end(),
              [&](Index a, Index b) { return std::tie(keys[a], a) < std::tie(keys[b], b); });
    std::vector<Index> first(keys.size());
    for (Index p = 0; p < keys.size(); ++p) first[p] = p;
    for (std::size_t s = 0; s < order.size();) {
        std::size_t e = s + 1;
        while (e < order.size() && keys[order[e]] == keys[order[s]]) ++e;
        for (std::size_t k = s; k < e; ++k) first[order[k]] = order[s];
        s = e;
    }
    return first;
}

// One size bucket's reads. The calling thread fills `cached` and reads the
// results after `done`; the reading thread fills everything else.
struct BucketWork {
    std::span<const Index> members;
    std::vector<std::optional<Digest>> cached;   // from the dictionary
    std::vector<std::optional<Digest>> digest;   // final; nothing: left out
    std::vector<std::uint8_t> computed;          // digest read now, to write back
    std::exception_ptr error;
    bool done = false;                           // under the stage's lock
    bool needs_reads = true;
};

// The file under each position: names that reach one file (hard links, a
// path listed twice) share the first position that names it, so the file is
// read once. Member keys are told apart by their key.
std::vector<Index> file_leaders(const PhotoList& infos, std::span<const Index> members) {
    struct Key {
        bool by_path;
        std::uint64_t device, inode;
        QString path;
        bool operator==(const Key&) const = default;
        bool operator<(const Key& o) const {
            return std::tie(by_path, device, inode, path) < std::tie(o.by_path, o.device, o.inode, o.path);
        }
    };
    std::vector<Key> keys(members.size());
    for (std::size_t p = 0; p < members.size(); ++p) {
        const QString& path = infos[members[p]]->path;
        std::optional<plx_platform::EntryStatus> st;
        if (!plx_const::is_member_key(path)) st = plx_platform::entry_status(path, true);
        if (st && st->type == plx_platform::EntryType::Regular)
            keys[p] = {false, st->id.device, st->id.inode, {}};
        else
            keys[p] = {true, 0, 0, path};
    }
    return first_of_equal(keys, std::vector<std::uint8_t>(members.size(), 1));
}

void read_bucket(const PhotoList& infos, BucketWork& w, const std::atomic_bool& aborted) {
    const std::size_t m = w.members.size();
    w.digest.assign(m, std::nullopt);
    w.computed.assign(m, 0);
    const std::vector<Index> leader = file_leaders(infos, w.members);

    std::vector<Digest> sig(m);
    std::vector<std::uint8_t> readable(m, 0);
    for (std::size_t p = 0; p < m; ++p) {
        if (aborted.load(std::memory_order_relaxed)) return;
        if (leader[p] != p) {
            sig[p] = sig[leader[p]];
            readable[p] = readable[leader[p]];
            continue;
        }
        const auto& info = *infos[w.members[p]];
        // An unreadable file's signature is no digest, so it meets nothing.
        if (const auto d = Digest::from_hex(quick_sig_of(info.path, info.size))) {
            sig[p] = *d;
            readable[p] = 1;
        }
    }

    const std::vector<Index> sig_first = first_of_equal(sig, readable);
    std::vector<Index> run_size(m, 0);
    for (std::size_t p = 0; p < m; ++p)
        if (readable[p]) ++run_size[sig_first[p]];
    std::vector<std::optional<Digest>> file_digest(m);
    std::vector<std::uint8_t> file_tried(m, 0);
    for (std::size_t p = 0; p < m; ++p) {
        if (!readable[p] || run_size[sig_first[p]] < 2) continue;
        if (w.cached[p]) {
            w.digest[p] = w.cached[p];
            continue;
        }
        const Index f = leader[p];
        if (!file_tried[f]) {
            if (aborted.load(std::memory_order_relaxed)) return;
            file_tried[f] = 1;
            file_digest[f] = w.cached[f] ? w.cached[f] : md5_of(infos[w.members[f]]->path);
        }
        w.digest[p] = file_digest[f];
        w.computed[p] = file_digest[f].has_value();
    }
}

// Every member of a digest bucket goes under the first member of it.
void unite_by_digest(plx_const::UnionFind& uf, std::span<const Index> members,
                     const std::vector<std::optional<Digest>>& digest) {
    std::vector<Digest> keys(members.size());
    std::vector<std::uint8_t> usable(members.size(), 0);
    for (std::size_t p = 0; p < members.size(); ++p)
        if (digest[p]) {
            keys[p] = *digest[p];
            usable[p] = 1;
        }
    const std::vector<Index> first = first_of_equal(keys, usable);
    for (std::size_t p = 0; p < members.size(); ++p)
        if (usable[p] && first[p] != p) uf.unite(members[p], members[first[p]]);
}

QString exact_text(std::int64_t done, std::int64_t total) {
    return plx_i18n::tr("w_group_exact") + QLatin1Char(' ') + plx_i18n::group_num(done) + QLatin1Char('/') +
           plx_i18n::group_num(total);
}

}  // namespace

const ExactReaders& exact_readers() { return readers_slot(); }

bool match_exact(const PhotoList& infos, plx_const::UnionFind& uf, Md5Cache& md5_cache, const AbortCallback& abort,
                 const StatusCallback& status) {
    const SizeBuckets buckets = bucket_by_size(infos);
    const std::size_t nb = buckets.count();
    if (nb == 0) return true;

    // Declared before the pool: the pool's destructor joins its threads,
    // which still hold references into these.
    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::unique_ptr<BucketWork>> work(nb);
    const int threads = readers_slot().threads > 0
                            ? readers_slot().threads
                            : std::clamp(plx_const::usable_cores(), 1, EXACT_MAX_THREADS);
    plx_const::Executor pool({QStringLiteral("plx-exact"), threads, int(WINDOW_BUCKETS)});
    const std::atomic_bool& pool_aborted = pool.abort_flag();

    std::size_t next = 0, members_ahead = 0;
    // Hands the next buckets to the pool while the window has room.
    const auto pump = [&](std::size_t current) {
        while (next < nb && next - current < WINDOW_BUCKETS &&
               (members_ahead < WINDOW_MEMBERS || next == current)) {
            auto w = std::make_unique<BucketWork>();
            w->members = buckets[next];
            w->cached.resize(w->members.size());
            bool all_cached = true;
            for (std::size_t p = 0; p < w->members.size(); ++p) {
                const auto it = md5_cache.constFind(infos[w->members[p]]->path);
                if (it != md5_cache.cend()) w->cached[p] = *it;
                else all_cached = false;
            }
            if (all_cached) {
                w->needs_reads = false;
                w->digest = w->cached;
                w->done = true;
            } else {
                BucketWork* raw = w.get();
                const bool taken = pool.try_submit([&infos, raw, &pool_aborted, &lock, &finished] {
                    try {
                        read_bucket(infos, *raw, pool_aborted);
                    } catch (...) {
                        raw->error = std::current_exception();
                    }
                    std::lock_guard g(lock);
                    raw->done = true;
                    finished.notify_all();
                });
                if (!taken) return;
                members_ahead += w->members.size();
            }
            work[next++] = std::move(w);
        }
    };
    const auto give_up = [&] {
        pool.abort();
        return false;
    };

    for (std::size_t b = 0; b < nb; ++b) {
        if (stop(abort)) return give_up();
        if (b % STATUS_EVERY_BUCKETS == 0) {
            say(status, exact_text(std::int64_t(b), std::int64_t(nb)));
            std::this_thread::yield();
        }
        pump(b);
        while (!work[b]) {   // the pool was full
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stop(abort)) return give_up();
            pump(b);
        }
        BucketWork& w = *work[b];
        for (;;) {
            {
                std::unique_lock g(lock);
                if (finished.wait_for(g, WAIT_SLICE, [&] { return w.done; })) break;
            }
            if (stop(abort)) return give_up();
            pump(b);
        }
        if (w.error) std::rethrow_exception(w.error);
        const std::size_t m = w.members.size();
        if (w.needs_reads) {
            members_ahead -= m;
            for (std::size_t p = STATUS_EVERY_MEMBERS; p < m; p += STATUS_EVERY_MEMBERS)
                say(status, exact_text(std::int64_t(b), std::int64_t(nb)) + QStringLiteral(" · ") +
                                plx_i18n::group_num(std::int64_t(p)) + QLatin1Char('/') +
                                plx_i18n::group_num(std::int64_t(m)));
        }
        for (std::size_t p = 0; p < m; ++p) {
            if (p % ABORT_EVERY == ABORT_EVERY - 1 && stop(abort)) return give_up();
            if (w.needs_reads && w.computed[p]) md5_cache.insert(infos[w.members[p]]->path, *w.digest[p]);
        }
        unite_by_digest(uf, w.members, w.digest);
        work[b].reset();
    }
    return true;
}

ScopedExactReaders::ScopedExactReaders(ExactReaders readers) : previous_(std::move(readers_slot())) {
    readers_slot() = std::move(readers);
}

ScopedExactReaders::~ScopedExactReaders() { readers_slot() = std::move(previous_); }

}  // namespace plx_grouping::detail
