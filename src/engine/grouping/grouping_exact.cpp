// The exact stage of grouping: size buckets, then signatures over the quick
// signature's bytes (head and tail), then MD5 digests, each step only for
// files that still share everything before it. Nothing is read before the
// sizes are grouped; a file of a size no other file has is never opened.
//
// The reads run on a small pool, one task per size bucket, a bounded window
// of buckets ahead of the calling thread; the calling thread takes the
// buckets' results in their first-met order, unites and writes the digest
// dictionary, so neither the sets nor the dictionary depend on timing.

#include "engine/grouping/grouping_detail.h"

#include "core/budgets.h"
#include "core/executor.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "core/md5.h"
#include "core/member_key.h"
#include "core/size_order.h"
#include "engine/hashes/md5_lanes.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/process_stats.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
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
constexpr std::size_t WINDOW_BUCKETS = 4096;
constexpr std::size_t WINDOW_MEMBERS = 65536;
// Buckets read by one task: enough files for the digest lanes.
constexpr std::size_t BATCH_BUCKETS = 64;
constexpr std::size_t BATCH_MEMBERS = 96;
constexpr int ABORT_EVERY = 64;
constexpr std::size_t LANE_SHARE_MIN = 8;
// Files at least this large are read before their turn (match_exact).
constexpr std::int64_t HEAVY_BYTES = std::int64_t(1) << 20;
// Buckets up to this many members are compared pair by pair.
constexpr std::size_t SMALL_BUCKET = 32;
constexpr int STATUS_EVERY_BUCKETS = 16;
constexpr int STATUS_EVERY_MEMBERS = 4096;
constexpr auto WAIT_SLICE = std::chrono::milliseconds(25);

// What the stage read and the processor time its threads took, by step, for
// one line of the debug log: where the time of a large scan goes.
struct ExactMeter {
    std::atomic<std::int64_t> sig_files{0}, sig_bytes{0}, sig_cpu_us{0};
    std::atomic<std::int64_t> digest_files{0}, digest_bytes{0}, digest_cpu_us{0};
    // Adds the calling thread's processor time since `since` to `slot`.
    static void add_cpu(std::atomic<std::int64_t>& slot, double since) {
        slot += std::int64_t((plx_platform::thread_cpu_seconds() - since) * 1e6);
    }
};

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

SizeBuckets bucket_by_size(std::span<const ExactItem> infos) {
    std::vector<plx_const::SizeAt> by_size;
    by_size.reserve(infos.size());
    for (Index i = 0; i < infos.size(); ++i)
        if (infos[i].path) by_size.emplace_back(infos[i].size, i);
    plx_const::sort_by_size(by_size);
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

// The item's whole path: its own text when it has no name, else made in
// `scratch`, whose room is kept for the next one.
const QString& path_in(const ExactItem& item, QString& scratch) {
    if (item.name.isEmpty()) return *item.path;
    scratch.resize(0);
    scratch.append(*item.path);
    scratch.append(item.name);
    return scratch;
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

// A whole file's digest read a megabyte at a time, so that a stop is heard
// within one even in a file of gigabytes; nothing when the file cannot be
// read, no longer has the size it was grouped by, changes while it is read,
// or the stage stops.
std::optional<Digest> md5_stoppable(const QString& path, std::int64_t size, const std::atomic_bool& aborted) {
    if (plx_const::is_member_key(path)) return md5_of(path);
    constexpr std::size_t PIECE = 1 << 20;
    thread_local const std::unique_ptr<char[]> buffer(new char[PIECE]);
    plx_platform::PositionedFile file;
    if (!file.open(path) || file.size() != size) return std::nullopt;
    plx_const::Md5 md5;
    for (std::int64_t at = 0; at < size;) {
        if (aborted.load(std::memory_order_relaxed)) return std::nullopt;
        const std::size_t n = std::size_t(std::min<std::int64_t>(PIECE, size - at));
        if (!file.read_at(at, {buffer.get(), n})) return std::nullopt;
        md5.update(buffer.get(), n);
        at += std::int64_t(n);
    }
    if (!file.unchanged()) return std::nullopt;
    return md5.digest();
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
    std::vector<std::optional<Digest>> known;    // signatures from the memo; empty: none
    std::vector<Digest> fresh_sig;               // signatures read now (fresh_read), for the memo
    std::vector<std::uint8_t> fresh_read;
    std::vector<std::optional<Digest>> digest;   // final; nothing: left out
    std::vector<std::uint8_t> computed;          // digest read now, to write back
    std::exception_ptr error;
    bool done = false;                           // under the stage's lock
    bool needs_reads = true;
    // Digests read by the lanes (lane mode only): the files still out,
    // under the stage's lock, and what came back.
    std::vector<Index> leader, wanted;
    std::vector<std::optional<Digest>> read;
    std::size_t outstanding = 0;
};

// The file under each position: names that reach one file (hard links, a
// path listed twice) share the first position that names it, so the file is
// read once. Member keys are told apart by their key.
std::vector<Index> file_leaders(std::span<const ExactItem> infos, std::span<const Index> members) {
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
        const QString path = infos[members[p]].whole();
        std::optional<plx_platform::EntryStatus> st;
        if (!plx_const::is_member_key(path)) st = plx_platform::entry_status(path, true);
        if (st && st->type == plx_platform::EntryType::Regular)
            keys[p] = {false, st->id.device, st->id.inode, {}};
        else
            keys[p] = {true, 0, 0, path};
    }
    return first_of_equal(keys, std::vector<std::uint8_t>(members.size(), 1));
}

// A bucket's reads between its signatures and its digests: the files whose
// digest is still to be read (by their first position) and whose answer
// every other position of the same file shares.
struct PendingDigests {
    std::vector<Index> leader;
    std::vector<Index> wanted;   // positions whose file is to be digested
};

// The quick signatures of one bucket's files.
struct BucketSignatures {
    std::vector<Index> leader;           // the first position naming the same file
    std::vector<Digest> sig;
    std::vector<std::uint8_t> readable;  // an unreadable file's signature meets nothing
    explicit BucketSignatures(std::size_t m) : leader(m), sig(m), readable(m, 0) {}
};

// Positions by file identity, for one bucket: open addressing in one
// allocation, so that a large bucket costs no allocation per file.
class IdentityTable {
public:
    explicit IdentityTable(std::size_t m) {
        std::size_t n = 16;
        while (n < 2 * m) n *= 2;
        slots_.assign(n, Slot{});
    }
    // The first position seen with this identity; `p` when it is new.
    Index first(const plx_platform::FileIdentity& id, Index p) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::size_t((id.inode * 0x9E3779B97F4A7C15ull) ^ id.device) & mask;
        for (;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.position == EMPTY) {
                s = {id.device, id.inode, p};
                return p;
            }
            if (s.device == id.device && s.inode == id.inode) return s.position;
        }
    }

private:
    static constexpr Index EMPTY = std::numeric_limits<Index>::max();
    struct Slot {
        std::uint64_t device = 0, inode = 0;
        Index position = EMPTY;
    };
    std::vector<Slot> slots_;
};

// A 64-bit hash of a signature's bytes in four streams of multiply-rotate
// rounds (several bytes a cycle, against MD5's dependent chain): files are
// digested only when their hashes agree and the digest alone decides, so a
// collision costs one digest, never a wrong set.
Digest signature_hash(const char* p, std::size_t n) {
    constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                            P4 = 0x85EBCA77C2B2AE63ull, P5 = 0x27D4EB2F165667C5ull;
    const auto round = [](std::uint64_t acc, std::uint64_t in) { return std::rotl(acc + in * P2, 31) * P1; };
    const auto word = [](const char* q) {
        std::uint64_t v;
        std::memcpy(&v, q, 8);
        return v;
    };
    const char* const end = p + n;
    std::uint64_t h = P5;
    if (n >= 32) {
        std::uint64_t v[4] = {P1 + P2, P2, 0, 0 - P1};
        for (; end - p >= 32; p += 32)
            for (int k = 0; k < 4; ++k) v[k] = round(v[k], word(p + 8 * k));
        h = std::rotl(v[0], 1) + std::rotl(v[1], 7) + std::rotl(v[2], 12) + std::rotl(v[3], 18);
        for (const std::uint64_t x : v) h = (h ^ round(0, x)) * P1 + P4;
    }
    h += n;
    for (; end - p >= 8; p += 8) h = std::rotl(h ^ round(0, word(p)), 27) * P1 + P4;
    for (; p < end; ++p) h = std::rotl(h ^ (std::uint64_t(std::uint8_t(*p)) * P5), 11) * P1;
    h = (h ^ (h >> 33)) * P2;
    h = (h ^ (h >> 29)) * P3;
    h ^= h >> 32;
    Digest d;
    std::memcpy(d.bytes.data(), &h, sizeof h);
    return d;
}

// Signatures of the bucket's files read here, each file opened once: the
// identity from its descriptor tells whether an earlier name (a hard link,
// the path listed twice) already read it; a file that no longer holds the
// size it was grouped by has changed since the walk and meets nothing, as
// does one whose size or time changes while it is read. The signature covers
// the quick signature's bytes (the head, and the tail past twice the head);
// an archive member takes its quick signature.
void read_signatures(std::span<const ExactItem> infos, std::span<const Index> members, BucketSignatures& out,
                     const std::vector<std::optional<Digest>>& known, const std::atomic_bool& aborted,
                     ExactMeter* meter) {
    constexpr std::size_t HEAD = std::size_t(plx_const::QUICK_SIG_HEAD);
    thread_local const std::unique_ptr<char[]> buffer(new char[2 * HEAD]);
    const std::size_t m = members.size();
    IdentityTable ids(m);
    plx_platform::PositionedFile file;
    thread_local QString scratch;
    for (Index p = 0; p < m; ++p) {
        if (aborted.load(std::memory_order_relaxed)) return;
        out.leader[p] = p;
        // Unchanged since a run that read it: not read again.
        if (!known.empty() && known[p]) {
            out.sig[p] = *known[p];
            out.readable[p] = 1;
            continue;
        }
        const ExactItem& info = infos[members[p]];
        const QString& path = path_in(info, scratch);
        if (plx_const::is_member_key(path)) {
            if (const auto d = Digest::from_hex(quick_sig_of(path, info.size))) {
                out.sig[p] = *d;
                out.readable[p] = 1;
            }
            continue;
        }
        if (!file.open(path)) continue;
        if (const Index first = ids.first(file.identity(), p); first != p) {
            out.leader[p] = first;
            file.close();
            continue;
        }
        if (file.size() != info.size || info.size < 0) {
            file.close();
            continue;
        }
        const std::size_t size = std::size_t(info.size);
        const std::size_t head = std::min(size, HEAD), tail = size > 2 * HEAD ? HEAD : 0;
        char* bytes = buffer.get();
        const bool read = file.read_at(0, {bytes, head}) &&
                          (tail == 0 || file.read_at(std::int64_t(size - HEAD), {bytes + head, tail})) &&
                          file.unchanged();
        file.close();
        if (meter) {
            ++meter->sig_files;
            meter->sig_bytes += std::int64_t(head + tail);
        }
        if (!read) continue;
        out.sig[p] = signature_hash(bytes, head + tail);
        out.readable[p] = 1;
    }
    for (Index p = 0; p < m; ++p) {
        const Index f = out.leader[p];
        if (f == p) continue;
        out.sig[p] = out.sig[f];
        out.readable[p] = out.readable[f];
    }
}

// Signatures through the reader seam (tests), identities by status first.
void seam_signatures(std::span<const ExactItem> infos, std::span<const Index> members, BucketSignatures& out,
                     const std::vector<std::optional<Digest>>& known, const std::atomic_bool& aborted) {
    out.leader = file_leaders(infos, members);
    for (std::size_t p = 0; p < members.size(); ++p) {
        if (aborted.load(std::memory_order_relaxed)) return;
        if (!known.empty() && known[p]) {
            out.sig[p] = *known[p];
            out.readable[p] = 1;
            continue;
        }
        if (out.leader[p] != p) {
            out.sig[p] = out.sig[out.leader[p]];
            out.readable[p] = out.readable[out.leader[p]];
            continue;
        }
        const ExactItem& info = infos[members[p]];
        if (const auto d = Digest::from_hex(quick_sig_of(info.whole(), info.size))) {
            out.sig[p] = *d;
            out.readable[p] = 1;
        }
    }
}

// The signatures of a task's buckets.
std::vector<BucketSignatures> sign_buckets(std::span<const ExactItem> infos, const std::vector<BucketWork*>& batch,
                                           const std::atomic_bool& aborted, ExactMeter* meter = nullptr) {
    std::vector<BucketSignatures> signs;
    signs.reserve(batch.size());
    for (BucketWork* w : batch) {
        signs.emplace_back(w->members.size());
        BucketSignatures& sign = signs.back();
        if (readers_slot().quick_sig) seam_signatures(infos, w->members, sign, w->known, aborted);
        else read_signatures(infos, w->members, sign, w->known, aborted, meter);
        // What was read now, for the memo: a file's first name, readable,
        // not known before.
        w->fresh_sig = sign.sig;
        w->fresh_read.assign(w->members.size(), 0);
        for (std::size_t p = 0; p < w->members.size(); ++p)
            w->fresh_read[p] = sign.readable[p] && (w->known.empty() || !w->known[p]) ? 1 : 0;
    }
    return signs;
}

// The digests a bucket's signature buckets of two or more can take from the
// dictionary or from their signatures, and the files still to be read.
PendingDigests pending_digests(BucketWork& w, BucketSignatures& signs) {
    const std::size_t m = w.members.size();
    w.digest.assign(m, std::nullopt);
    w.computed.assign(m, 0);
    PendingDigests pending{std::move(signs.leader), {}};
    const std::vector<Index>& leader = pending.leader;
    const std::vector<Digest>& sig = signs.sig;
    const std::vector<std::uint8_t>& readable = signs.readable;

    const std::vector<Index> sig_first = first_of_equal(sig, readable);
    std::vector<Index> run_size(m, 0);
    for (std::size_t p = 0; p < m; ++p)
        if (readable[p]) ++run_size[sig_first[p]];
    std::vector<std::uint8_t> wanted(m, 0);
    for (std::size_t p = 0; p < m; ++p) {
        if (!readable[p] || run_size[sig_first[p]] < 2) continue;
        if (w.cached[p]) {
            w.digest[p] = w.cached[p];
            continue;
        }
        // Another name of the file may know its digest.
        const Index f = leader[p];
        if (w.cached[f]) {
            w.digest[p] = w.cached[f];
            w.computed[p] = 1;
        } else if (!wanted[f]) {
            wanted[f] = 1;
            pending.wanted.push_back(f);
        }
    }
    return pending;
}

// Hands the digests read to every position of their files.
void settle_bucket(BucketWork& w, const PendingDigests& pending, const std::vector<std::optional<Digest>>& read,
                   std::size_t first_read) {
    std::vector<std::optional<Digest>> of_file(w.members.size());
    for (std::size_t k = 0; k < pending.wanted.size(); ++k) of_file[pending.wanted[k]] = read[first_read + k];
    for (std::size_t p = 0; p < w.members.size(); ++p) {
        const Index f = pending.leader.empty() ? Index(p) : pending.leader[p];
        if (w.digest[p] || !of_file[f]) continue;
        w.digest[p] = of_file[f];
        w.computed[p] = 1;
    }
}

// The reads of consecutive buckets in one task, so that their files can
// share the digest lanes (md5_lanes.h).
void read_batch(std::span<const ExactItem> infos, const std::vector<BucketWork*>& batch, const std::atomic_bool& aborted,
                ExactMeter& meter) {
    double cpu = plx_platform::thread_cpu_seconds();
    std::vector<BucketSignatures> signs = sign_buckets(infos, batch, aborted, &meter);
    ExactMeter::add_cpu(meter.sig_cpu_us, cpu);
    cpu = plx_platform::thread_cpu_seconds();
    if (aborted.load(std::memory_order_relaxed)) return;
    std::vector<PendingDigests> pending;
    pending.reserve(batch.size());
    QStringList paths;
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        BucketWork* w = batch[i];
        pending.push_back(pending_digests(*w, signs[i]));
        for (const Index f : pending.back().wanted) {
            paths << infos[w->members[f]].whole();
            sizes.push_back(infos[w->members[f]].size);
        }
    }
    if (aborted.load(std::memory_order_relaxed)) return;
    std::vector<std::optional<Digest>> read(std::size_t(paths.size()));
    if (readers_slot().md5) {
        for (qsizetype k = 0; k < paths.size() && !aborted.load(std::memory_order_relaxed); ++k)
            read[std::size_t(k)] = md5_of(paths[k]);
    } else if (md5_lanes_available()) {
        // Largest first, so that the lanes end together.
        std::vector<std::size_t> order(read.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return sizes[x] > sizes[y]; });
        QStringList sorted;
        for (const std::size_t k : order) sorted << paths[qsizetype(k)];
        const auto got = md5_files(sorted, &aborted);
        for (std::size_t k = 0; k < order.size(); ++k) read[order[k]] = got[k];
    } else {
        for (qsizetype k = 0; k < paths.size() && !aborted.load(std::memory_order_relaxed); ++k)
            read[std::size_t(k)] = md5_stoppable(paths[k], sizes[std::size_t(k)], aborted);
    }
    std::size_t first = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        settle_bucket(*batch[i], pending[i], read, first);
        first += pending[i].wanted.size();
    }
    meter.digest_files += std::int64_t(sizes.size());
    for (const std::int64_t size : sizes) meter.digest_bytes += size;
    ExactMeter::add_cpu(meter.digest_cpu_us, cpu);
}

// The files of many buckets digested by a few threads, MD5_LANES files per
// thread in vector lanes (md5_lanes.h). Lanes are refilled from one queue
// in bucket order as files end, so they stay full whatever the sizes.
struct DigestQueue {
    struct Entry {
        BucketWork* w;
        std::size_t k;   // index into w->wanted
    };
    std::mutex& lock;                         // the stage's lock
    std::condition_variable& bucket_done;     // the stage's wake-up
    std::condition_variable has_work;
    std::deque<Entry> queue;
    std::size_t workers = 1;
    bool closing = false;
    std::atomic_bool stopping{false};
    std::exception_ptr error;
    ExactMeter* meter = nullptr;

    // Sign-task side: queues what a bucket still needs, or settles it.
    void add(BucketWork& w, PendingDigests pending) {
        if (pending.wanted.empty()) {
            settle_bucket(w, pending, {}, 0);
            std::lock_guard g(lock);
            w.done = true;
            bucket_done.notify_all();
            return;
        }
        w.leader = std::move(pending.leader);
        w.wanted = std::move(pending.wanted);
        w.read.assign(w.wanted.size(), std::nullopt);
        std::lock_guard g(lock);
        w.outstanding = w.wanted.size();
        for (std::size_t k = 0; k < w.wanted.size(); ++k) queue.push_back({&w, k});
        has_work.notify_all();
    }

    void finish(const Entry& e, std::optional<Digest> digest) {
        BucketWork& w = *e.w;
        w.read[e.k] = digest;
        std::unique_lock g(lock);
        if (--w.outstanding > 0) return;
        g.unlock();
        settle_bucket(w, PendingDigests{std::move(w.leader), std::move(w.wanted)}, w.read, 0);
        g.lock();
        w.done = true;
        bucket_done.notify_all();
    }

    // One digest thread: keeps its lanes full until the stage closes.
    void work(std::span<const ExactItem> infos) {
        // Waiting takes no processor time: the thread's whole time is its digests'.
        const double cpu = plx_platform::thread_cpu_seconds();
        struct Metered {
            ExactMeter* meter;
            double cpu;
            ~Metered() {
                if (meter) ExactMeter::add_cpu(meter->digest_cpu_us, cpu);
            }
        } metered{meter, cpu};
        try {
            Md5LaneSet lanes;
            QString scratch;
            std::vector<Entry> in_lane;
            std::vector<std::size_t> free_slots;
            std::vector<Md5LaneSet::Finished> finished;
            for (;;) {
                if (stopping.load(std::memory_order_relaxed)) return;
                std::vector<Entry> taken;
                {
                    std::unique_lock g(lock);
                    if (lanes.active() == 0 && queue.empty()) {
                        if (closing) return;
                        has_work.wait_for(g, std::chrono::milliseconds(20));
                        continue;
                    }
                    // A fair share of what is queued, but never fewer than
                    // LANE_SHARE_MIN files: the lanes cost the same however
                    // few of them hold a file, so a thread with one or two
                    // files spends its vector work on empty lanes.
                    const std::size_t share =
                        std::max<std::size_t>(LANE_SHARE_MIN, (queue.size() + workers - 1) / workers);
                    while (int(taken.size()) < lanes.free_lanes() && taken.size() < share && !queue.empty()) {
                        taken.push_back(queue.front());
                        queue.pop_front();
                    }
                }
                for (const Entry& e : taken) {
                    std::size_t slot;
                    if (free_slots.empty()) {
                        slot = in_lane.size();
                        in_lane.push_back(e);
                    } else {
                        slot = free_slots.back();
                        free_slots.pop_back();
                        in_lane[slot] = e;
                    }
                    const ExactItem& info = infos[e.w->members[e.w->wanted[e.k]]];
                    lanes.start(path_in(info, scratch), slot, info.size);
                    if (meter) {
                        ++meter->digest_files;
                        meter->digest_bytes += info.size;
                    }
                }
                finished.clear();
                lanes.run(4096, finished);
                for (const auto& f : finished) {
                    free_slots.push_back(std::size_t(f.tag));
                    finish(in_lane[std::size_t(f.tag)], f.digest);
                }
            }
        } catch (...) {
            std::lock_guard g(lock);
            error = std::current_exception();
            bucket_done.notify_all();
        }
    }
};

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

// A bucket whose every member has a signature from an earlier run and whose
// every digest it needs is in the dictionary: settled here, since handing it
// to the pool would cost more than the work. Leaves any other bucket as it was.
bool settles_without_reads(std::span<const ExactItem> infos, BucketWork& w, const std::atomic_bool& aborted) {
    if (w.known.empty() || readers_slot().quick_sig) return false;
    for (const std::optional<Digest>& k : w.known)
        if (!k) return false;
    const std::size_t m = w.members.size();
    if (m <= SMALL_BUCKET) {
        // What sign_buckets and pending_digests give for known signatures,
        // without their tables: a member whose signature another member
        // shares takes its digest from the dictionary; one alone needs none.
        std::vector<std::optional<Digest>> digest(m);
        for (std::size_t p = 0; p < m; ++p) {
            bool shared = false;
            for (std::size_t q = 0; q < m && !shared; ++q) shared = q != p && *w.known[q] == *w.known[p];
            if (!shared) continue;
            if (!w.cached[p]) return false;
            digest[p] = w.cached[p];
        }
        w.digest = std::move(digest);
        w.computed.assign(m, 0);
        w.done = true;
        return true;
    }
    std::vector<BucketSignatures> signs = sign_buckets(infos, {&w}, aborted);
    PendingDigests pending = pending_digests(w, signs.front());
    if (!pending.wanted.empty()) return false;
    w.done = true;
    return true;
}

QString exact_text(std::int64_t done, std::int64_t total) {
    return plx_i18n::tr("w_group_exact") + QLatin1Char(' ') + plx_i18n::group_num(done) + QLatin1Char('/') +
           plx_i18n::group_num(total);
}

}  // namespace

const ExactReaders& exact_readers() { return readers_slot(); }

}  // namespace plx_grouping::detail

namespace plx_grouping {

QString ExactItem::whole() const {
    if (name.isEmpty()) return *path;
    QString out;
    out.reserve(path->size() + name.size());
    out += *path;
    out += name;
    return out;
}

}  // namespace plx_grouping

namespace plx_grouping::detail {

bool match_exact(std::span<const ExactItem> infos, plx_const::UnionFind& uf, Md5Cache& md5_cache, const AbortCallback& abort,
                 const StatusCallback& status, const ExactMemo* memo) {
    const auto began = std::chrono::steady_clock::now();
    const SizeBuckets buckets = bucket_by_size(infos);
    const std::size_t nb = buckets.count();
    const auto sized = std::chrono::steady_clock::now();
    if (nb == 0) return true;
    ExactMeter meter;
    // Told once the stage's threads have ended (they are joined before this
    // goes), so that their whole time is in it.
    struct Told {
        const ExactMeter& m;
        std::chrono::steady_clock::time_point began, sized;
        std::size_t buckets, files;
        ~Told() {
            const auto ms = [](auto d) { return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
            const auto mib = [](std::int64_t bytes) { return qint64(bytes >> 20); };
            PLX_DEBUG("[grouping] exact: %1 ms · sizes %2 ms (%3 buckets, %4 files) · signatures %5 files, %6 MiB, "
                      "%7 ms of processor · digests %8 files, %9 MiB, %10 ms of processor",
                      ms(std::chrono::steady_clock::now() - began), ms(sized - began), qint64(buckets), qint64(files),
                      m.sig_files.load(), mib(m.sig_bytes.load()), m.sig_cpu_us.load() / 1000, m.digest_files.load(),
                      mib(m.digest_bytes.load()), m.digest_cpu_us.load() / 1000);
        }
    } told{meter, began, sized, nb, buckets.members.size()};

    // Declared before the pool: the pool's destructor joins its threads,
    // which still hold references into these.
    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::unique_ptr<BucketWork>> work(nb);
    const int threads = readers_slot().threads > 0
                            ? readers_slot().threads
                            : std::clamp(plx_const::usable_cores(), 1, EXACT_MAX_THREADS);
    // With vector lanes, digests are read by their own threads from one
    // queue (DigestQueue); without, each batch reads its own.
    std::optional<DigestQueue> digest_queue;
    if (!readers_slot().md5 && md5_lanes_available()) {
        digest_queue.emplace(lock, finished);
        digest_queue->workers = std::size_t(threads);
        digest_queue->meter = &meter;
    }
    DigestQueue* const digests = digest_queue ? &*digest_queue : nullptr;
    plx_const::Executor digest_pool({QStringLiteral("plx-md5"), threads, threads});
    if (digests)
        for (int t = 0; t < threads; ++t) digest_pool.submit([&infos, digests] { digests->work(infos); });
    // Ends the digest threads on every way out, before the pools join.
    struct Closer {
        DigestQueue* q;
        std::mutex& lock;
        ~Closer() {
            if (!q) return;
            // Every bucket consumed leaves nothing queued; any other way
            // out drops what is.
            q->stopping = true;
            std::lock_guard g(lock);
            q->closing = true;
            q->has_work.notify_all();
        }
    } closer{digests, lock};
    plx_const::Executor pool({QStringLiteral("plx-exact"), threads, int(WINDOW_BUCKETS)});
    const std::atomic_bool& pool_aborted = pool.abort_flag();

    std::size_t next = 0, members_ahead = 0;
    // A bucket's work as this thread readies it, from what the dictionary
    // and the memo know; true when it still needs a reading task.
    const auto make_work = [&](std::size_t b) {
        auto w = std::make_unique<BucketWork>();
        w->members = buckets[b];
        w->cached.resize(w->members.size());
        bool all_cached = true;
        for (std::size_t p = 0; p < w->members.size(); ++p) {
            if (memo && memo->digest)
                if ((w->cached[p] = memo->digest(w->members[p]))) continue;
            // The exact road of the command line hands none: no path is made.
            const auto it =
                md5_cache.isEmpty() ? md5_cache.cend() : md5_cache.constFind(infos[w->members[p]].whole());
            if (it != md5_cache.cend()) w->cached[p] = *it;
            else all_cached = false;
        }
        if (all_cached) {
            w->needs_reads = false;
            w->digest = w->cached;
            w->done = true;
            return std::pair{std::move(w), false};
        }
        if (memo && memo->known) {
            w->known.resize(w->members.size());
            for (std::size_t p = 0; p < w->members.size(); ++p) w->known[p] = memo->known(w->members[p]);
        }
        if (settles_without_reads(infos, *w, pool_aborted)) {
            members_ahead += w->members.size();
            return std::pair{std::move(w), false};
        }
        return std::pair{std::move(w), true};
    };
    // One task for the buckets of `batch`; false when the pool is full. A
    // task of large files digests them itself, side by side in the lanes of
    // one thread, where no stream of small files holds them back.
    const auto submit = [&](const std::vector<BucketWork*>& batch, bool own_digests) {
        return pool.try_submit([&infos, batch, own_digests, &pool_aborted, &lock, &finished, digests, &meter] {
            std::exception_ptr error;
            std::size_t handed = 0;   // buckets the digest queue owns now
            try {
                if (digests && !own_digests) {
                    const double cpu = plx_platform::thread_cpu_seconds();
                    std::vector<BucketSignatures> signs = sign_buckets(infos, batch, pool_aborted, &meter);
                    ExactMeter::add_cpu(meter.sig_cpu_us, cpu);
                    if (pool_aborted.load(std::memory_order_relaxed)) return;
                    for (std::size_t i = 0; i < batch.size(); ++i) {
                        digests->add(*batch[i], pending_digests(*batch[i], signs[i]));
                        ++handed;
                    }
                    return;
                }
                read_batch(infos, batch, pool_aborted, meter);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard g(lock);
            for (std::size_t i = handed; i < batch.size(); ++i) {
                batch[i]->error = error;
                batch[i]->done = true;
            }
            finished.notify_all();
        });
    };
    // Files of a megabyte and more take longest to digest: their buckets are
    // read first, largest first, whatever their place, so that those digests
    // run beside the many small reads instead of after them. Their results
    // are still taken in bucket order.
    {
        std::vector<std::size_t> heavy;
        for (std::size_t b = 0; b < nb; ++b)
            if (infos[buckets[b][0]].size >= HEAVY_BYTES) heavy.push_back(b);
        std::stable_sort(heavy.begin(), heavy.end(), [&](std::size_t x, std::size_t y) {
            return infos[buckets[x][0]].size > infos[buckets[y][0]].size;
        });
        for (const std::size_t b : heavy) {
            auto [w, needs_task] = make_work(b);
            if (needs_task) {
                if (!submit({w.get()}, true)) break;   // the pool is full: the rest come in their turn
                members_ahead += w->members.size();
            }
            work[b] = std::move(w);
        }
    }
    // Hands the next buckets to the pool, in batches, while the window has
    // room. Buckets readied already (the heavy ones) are passed over.
    const auto pump = [&](std::size_t current) {
        while (next < nb && next - current < WINDOW_BUCKETS &&
               (members_ahead < WINDOW_MEMBERS || next == current)) {
            std::vector<BucketWork*> batch;
            std::vector<std::size_t> made;
            std::size_t batch_members = 0;
            while (next < nb && made.size() < BATCH_BUCKETS && batch_members < BATCH_MEMBERS) {
                if (work[next]) {
                    ++next;
                    continue;
                }
                auto [w, needs_task] = make_work(next);
                if (needs_task) {
                    batch.push_back(w.get());
                    batch_members += w->members.size();
                }
                made.push_back(next);
                work[next++] = std::move(w);
            }
            if (batch.empty()) continue;
            if (!submit(batch, false)) {   // the pool is full: these buckets go again
                for (const std::size_t b : made) work[b].reset();
                next = made.front();
                return;
            }
            members_ahead += batch_members;
        }
    };
    const auto give_up = [&] {
        pool.abort();
        if (digests) digests->stopping = true;
        return false;
    };

    for (std::size_t b = 0; b < nb; ++b) {
        if (stop(abort)) return give_up();
        if (b % STATUS_EVERY_BUCKETS == 0) {
            // The texts only for a caller that shows them: they load the
            // translation tables.
            if (status) say(status, exact_text(std::int64_t(b), std::int64_t(nb)));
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
                if (finished.wait_for(g, WAIT_SLICE, [&] { return w.done || (digests && digests->error); })) {
                    if (digests && digests->error && !w.done) {
                        const std::exception_ptr error = digests->error;
                        g.unlock();
                        give_up();
                        std::rethrow_exception(error);
                    }
                    break;
                }
            }
            if (stop(abort)) return give_up();
            pump(b);
        }
        if (w.error) {
            give_up();
            std::rethrow_exception(w.error);
        }
        const std::size_t m = w.members.size();
        if (w.needs_reads) {
            members_ahead -= m;
            for (std::size_t p = STATUS_EVERY_MEMBERS; status && p < m; p += STATUS_EVERY_MEMBERS)
                say(status, exact_text(std::int64_t(b), std::int64_t(nb)) + QStringLiteral(" · ") +
                                plx_i18n::group_num(std::int64_t(p)) + QLatin1Char('/') +
                                plx_i18n::group_num(std::int64_t(m)));
        }
        for (std::size_t p = 0; p < m; ++p) {
            if (p % ABORT_EVERY == ABORT_EVERY - 1 && stop(abort)) return give_up();
            if (!w.needs_reads || !w.computed[p]) continue;
            if (memo && memo->read) memo->read(w.members[p], *w.digest[p]);
            else md5_cache.insert(infos[w.members[p]].whole(), *w.digest[p]);
        }
        if (memo && memo->learned && w.needs_reads)
            for (std::size_t p = 0; p < m && p < w.fresh_read.size(); ++p)
                if (w.fresh_read[p]) memo->learned(w.members[p], w.fresh_sig[p]);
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
