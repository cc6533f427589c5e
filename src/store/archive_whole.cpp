// The one-pass member store and the member digests of sequential archives
// (7z and compressed TAR): one decompression serves every member.

#include "store/archive_detail.h"

#include "core/log.h"
#include "core/probes.h"
#include "platform/memory_advice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>

namespace plx_archive {

// Both whole-archive passes report through this one slot, before they open the archive stream.
ProgressSlot PROGRESS;

// Passing an empty hook turns the reports off, since call() tests the copy before it runs it.
void ProgressSlot::set(ProgressHook hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
}

// Both passes call this outside their try blocks and while they hold the WholeState lock. An
// exception must therefore end here, and a hook must not call back on the same thread into
// anything that takes that lock, such as member_digest or release_whole.
void ProgressSlot::call(const QString& archive, int wanted) const noexcept {
    try {
        ProgressHook hook;
        {
            // The hook is copied under the lock and run after its release, so a slow hook does not
            // hold up set() and a hook may itself call set(). A copy already taken can still run
            // after set() has replaced it.
            std::lock_guard guard(lock_);
            hook = hook_;
        }
        if (hook) hook(archive, wanted);
    } catch (...) {   // the hook's failures are not ours to report
    }
}

using namespace detail;

namespace {

struct WholeEntry {
    IndexKey key;
    MemberMapPtr members;
    // The size of the member block as added to `held`, not the sum of the member data; eviction
    // has to subtract exactly what was added.
    std::int64_t bytes = 0;
};
// Kept apart from the blocks, so the digests of an archive can still be answered after its much
// larger member block has been evicted or released.
struct DigestEntry {
    IndexKey key;
    DigestMapPtr digests;
};

// Guarded by `lock`, which is held for a whole one-pass read or digest pass.
struct WholeState {
    // Holding it through a pass makes a second caller for the same archive wait and then find the
    // result instead of decompressing again. It is not recursive, so the functions ending in
    // _locked expect it to be held already.
    std::mutex lock;
    std::list<WholeEntry> whole;        // least recently used first
    // Must change together with `whole`: the eviction loop trusts it to decide how many blocks
    // have to go.
    std::int64_t held = 0;              // bytes in `whole`
    std::deque<DigestEntry> digests;    // oldest first, at most DIGEST_MAX
};

// Never destroyed: a pass may still run on a worker thread while the process ends.
WholeState& state() {
    static auto* s = new WholeState;
    return *s;
}

struct Wanted {
    QHash<QString, std::int64_t> names;   // name → declared size
    std::int64_t total = 0;
};

// Safe names (the index holds no others) declared above 0 and within the cap.
Wanted wanted_members(const Index& index) {
    Wanted w;
    for (const MemberEntry& e : index.entries) {
        if (e.size <= 0 || e.size > MAX_MEMBER_BYTES) continue;
        // A repeated name replaces its earlier size here while both sizes go into `total`, so
        // `total` is never below the sum over `names`.
        w.names.insert(e.name, e.size);
        w.total += e.size;
    }
    return w;
}

MemberMapPtr whole_lookup(WholeState& s, const IndexKey& key) {
    for (auto it = s.whole.begin(); it != s.whole.end(); ++it)
        if (it->key == key) {
            // splice relinks the list node without copying the entry. Eviction takes from the
            // front, so a block just used is the last to go.
            s.whole.splice(s.whole.end(), s.whole, it);   // now most recently used
            return s.whole.back().members;
        }
    return nullptr;
}

// Unlike whole_lookup this leaves the order alone: digests are dropped by age, however often they
// are read.
DigestMapPtr digest_lookup(WholeState& s, const IndexKey& key) {
    for (const DigestEntry& e : s.digests)
        if (e.key == key) return e.digests;
    return nullptr;
}

// Adds at the back and trims at the front, so it is the oldest entries that make room for the new
// one.
void digest_put(WholeState& s, const IndexKey& key, DigestMapPtr digests) {
    s.digests.push_back({key, std::move(digests)});
    while (s.digests.size() > std::size_t(DIGEST_MAX)) s.digests.pop_front();
}

// Hashes members straight from the held block, with no decompression. A span's length is what was
// really read, so unused room after a short member never enters its digest.
DigestMapPtr digests_of(const MemberMap& members) {
    auto out = std::make_shared<DigestMap>();
    out->reserve(members.size());
    for (auto it = members.spans.cbegin(); it != members.spans.cend(); ++it) {
        // A fresh sink for each member, because finish() empties the sink's buffers and the
        // running MD5 belongs to one member.
        DigestIO sink;
        const QByteArrayView bytes = members.view(it->first, it->second);
        sink.write(bytes.data(), std::size_t(bytes.size()));
        out->insert(it.key(), sink.finish());
    }
    return out;
}

void log_unreadable(const QString& archive, const QString& why) {
    PLX_INFO("[archive] %1: members unreadable in one pass (%2)", archive, why);
}

// The one-pass read; the caller holds the lock.
MemberMapPtr whole_members_locked(WholeState& s, const QString& archive, const IndexKey& key, const IndexPtr& index) {
    if (!index || index->entries.empty()) return nullptr;
    const Wanted wanted = wanted_members(*index);
    if (wanted.names.isEmpty() || wanted.total > MAX_TOTAL_BYTES) return nullptr;
    const std::int64_t budget = _whole_budget();
    // Tested before the eviction loop: an archive larger than the budget by itself would otherwise
    // empty the store and still not fit.
    if (wanted.total > budget) return nullptr;
    // With a budget of 1000, blocks of 500 and 400 held and 300 wanted, 900 + 300 is too much;
    // dropping the 500 leaves 400 + 300 = 700, which fits. An evicted block's memory lives on
    // while another holder still has its shared pointer.
    while (!s.whole.empty() && s.held + wanted.total > budget) {
        s.held -= s.whole.front().bytes;
        s.whole.pop_front();
    }
    PROGRESS.call(archive, int(wanted.names.size()));
    try {
        QString why;
        auto stream = ArchiveStream::open(archive, index->kind, &why);
        if (!stream) {
            log_unreadable(archive, why);
            return nullptr;
        }
        // One block for every member: sizes in TAR and 7z headers are exact,
        // and one allocation is far cheaper to fill than thousands.
        auto members = std::make_shared<MemberMap>();
        // The block gets its final size here and is not resized later, so offsets stay valid and
        // the pointers handed to read_into do not move. The page advice comes before the reads
        // that fill the block, because it helps most on memory not yet touched.
        members->slab.resize(qsizetype(wanted.total));
        plx_platform::advise_huge_pages(members->slab.data(), std::size_t(wanted.total));
        members->spans.reserve(wanted.names.size());
        // The end of the room handed out so far. It grows by declared sizes, not by the bytes
        // really read.
        qsizetype used = 0;
        StreamEntry entry;
        for (;;) {
            const auto next = stream->next(&entry, &why);
            if (next == ArchiveStream::Next::End) break;
            if (next == ArchiveStream::Next::Failed) {
                log_unreadable(archive, why);
                return nullptr;
            }
            if (!entry.is_regular || !entry.name_ok) continue;
            const auto declared = wanted.names.constFind(entry.name);
            if (declared == wanted.names.cend()) continue;
            // A name met again takes its earlier place when it fits there.
            qsizetype at = used;
            if (const auto seen = members->spans.constFind(entry.name); seen != members->spans.cend())
                if (*declared <= seen->second) at = seen->first;
            // Repeated names can use up more room than the index promised. This check keeps a read
            // of up to the declared size inside the block.
            if (at == used && *declared > members->slab.size() - used) {
                log_unreadable(archive, QStringLiteral("members do not fit their declared sizes"));
                return nullptr;
            }
            std::int64_t got = 0;
            switch (stream->read_into(members->slab.data() + at, *declared, &got, &why)) {
            case ArchiveStream::Data::Ok:
                // The span records the bytes received, which may be fewer than declared, while
                // `used` moves on by the declared size; a short member just leaves a gap. A reused
                // place does not move `used`.
                members->spans.insert(entry.name, {at, qsizetype(got)});
                if (at == used) used += qsizetype(*declared);
                break;
            case ArchiveStream::Data::OverLimit:
                // More data than declared: a 7z member spoils the pass; a TAR
                // member is left out (read alone, it is checked against the cap).
                if (index->kind == ArchiveKind::SevenZip) {
                    log_unreadable(archive, QStringLiteral("%1 holds more than its declared size").arg(entry.name));
                    return nullptr;
                }
                // An earlier copy under this name goes too, since the failed read may have
                // overwritten it. `used` has not moved, so the next new member is written over the
                // partial data.
                members->spans.remove(entry.name);
                break;
            case ArchiveStream::Data::Failed:
                log_unreadable(archive, why);
                return nullptr;
            }
        }
        std::int64_t bytes = 0;
        for (const auto& span : std::as_const(members->spans)) bytes += span.second;
        s.whole.push_back({key, members, std::int64_t(members->slab.size())});   // the block counts whole
        s.held += members->slab.size();
        // Hashing now, with the data in memory, spares a later digest pass. member_digest relies
        // on it: after a successful read it only looks the digests up.
        if (!digest_lookup(s, key)) digest_put(s, key, digests_of(*members));
        PLX_INFO("[archive] %1: %2 member(s) read in one pass (%3 MB)", archive, members->size(),
                 fixed(double(bytes) / 1e6, 0));
        return members;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure reading the members in one pass", archive);
        return nullptr;
    }
}

// The way for archives whose members cannot be held together: data goes through one sink at a
// time, so neither the total nor the memory budget is checked.
DigestMapPtr digest_pass_locked(WholeState& s, const QString& archive, const IndexKey& key, const IndexPtr& index) {
    if (!index) return nullptr;
    const Wanted wanted = wanted_members(*index);
    if (wanted.names.isEmpty()) return nullptr;
    // When member_digest falls back to this pass after a one-pass read that failed midway, the
    // hook is called a second time for the same archive.
    PROGRESS.call(archive, int(wanted.names.size()));
    try {
        QString why;
        auto stream = ArchiveStream::open(archive, index->kind, &why);
        if (!stream) {
            log_unreadable(archive, why);
            return nullptr;
        }
        DigestFactory factory;
        StreamEntry entry;
        for (;;) {
            const auto next = stream->next(&entry, &why);
            if (next == ArchiveStream::Next::End) break;
            if (next == ArchiveStream::Next::Failed) {
                log_unreadable(archive, why);
                return nullptr;
            }
            if (!entry.is_regular || !entry.name_ok || !wanted.names.contains(entry.name)) continue;
            DigestIO& sink = factory.sink_for(entry.name);
            // Counting stops one byte past the cap: such a member is dropped.
            const bool streamed = stream->stream(DIGEST_BLOCK, [&](const char* data, std::size_t n) {
                // With a cap of 100 and 90 bytes counted, a block of 64 gives min(64, 101 - 90) =
                // 11 bytes; the size becomes 101 and the callback returns false. A further call
                // would take 0 bytes, so the subtraction cannot go negative.
                sink.write(data, std::min<std::size_t>(n, std::size_t(MAX_MEMBER_BYTES + 1 - sink.size())));
                return sink.size() <= MAX_MEMBER_BYTES;
            }, &why);
            note_read_size(sink.size());
            if (!streamed) {
                log_unreadable(archive, why);
                return nullptr;
            }
        }
        auto digests = std::make_shared<DigestMap>();
        const QHash<QString, MemberDigest> done = factory.finish();
        for (auto it = done.cbegin(); it != done.cend(); ++it)
            if (index->find(it.key()) && it->size <= MAX_MEMBER_BYTES) digests->insert(it.key(), *it);
        // Stored only after the stream has reached its end, so a pass that broke off leaves no
        // partial set behind.
        digest_put(s, key, digests);
        PLX_INFO("[archive] %1: %2 member(s) digested in one pass", archive, digests->size());
        return digests;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure digesting the members in one pass", archive);
        return nullptr;
    }
}

}  // namespace

namespace detail {

// The bytes are copied out of the block, so the result outlives the map. A member that was read
// but held no data gives an empty array, not nullopt.
std::optional<QByteArray> MemberMap::copy(const QString& name) const {
    const auto it = spans.constFind(name);
    if (it == spans.cend()) return std::nullopt;
    return QByteArray(slab.constData() + it->first, it->second);
}

// A quarter of the free memory in bytes: 0.5 GB gives 125,000,000, unless the maximum is lower.
// The comparison is made in double before the cast, because a huge value would not fit the
// integer.
std::int64_t whole_budget_for(double available_gb) {
    if (!std::isfinite(available_gb) || available_gb <= 0) return WHOLE_BUDGET_UNKNOWN;
    const double quarter = std::trunc(available_gb * 1e9 / 4.0);
    return quarter >= double(WHOLE_BUDGET_MAX) ? WHOLE_BUDGET_MAX : std::int64_t(quarter);
}

std::int64_t _whole_budget() { return whole_budget_for(plx_const::available_ram_gb()); }

// Lookup and read happen under one lock, so two threads asking for the same archive cause one
// decompression. The returned map stays usable after eviction or release_whole.
MemberMapPtr _whole_members(const QString& archive, const IndexKey& key, const IndexPtr& index) {
    WholeState& s = state();
    std::lock_guard guard(s.lock);
    if (MemberMapPtr held = whole_lookup(s, key)) return held;
    return whole_members_locked(s, archive, key, index);
}

// Runs a full pass on each call without looking for digests already stored; member_digest is the
// entry point that looks first.
DigestMapPtr _digest_pass(const QString& archive) {
    const auto st = stat_archive(archive);
    if (!st) return nullptr;
    const auto key = index_key(archive, *st);
    if (!key) return nullptr;
    const IndexPtr index = _seq_index(archive, key, st->size);
    WholeState& s = state();
    std::lock_guard guard(s.lock);
    return digest_pass_locked(s, archive, *key, index);
}

DigestIO::DigestIO() { ring_.reserve(DIGEST_HEAD); }

void DigestIO::write(const char* data, std::size_t n) {
    // The quick signature starts with the MD5 of the first DIGEST_HEAD bytes:
    // the running digest is copied at that point instead of hashing them twice.
    if (count_ < DIGEST_HEAD && std::int64_t(n) > DIGEST_HEAD - count_) {
        const std::size_t first = std::size_t(DIGEST_HEAD - count_);
        take(data, first);
        data += first;
        n -= first;
    }
    take(data, n);
}

void DigestIO::take(const char* data, std::size_t n) {
    if (n == 0) return;
    md5_.update(data, n);
    if (head_.size() < DIGEST_HEAD)
        head_.append(data, qsizetype(std::min<std::size_t>(n, std::size_t(DIGEST_HEAD - head_.size()))));
    // The ring holds the last DIGEST_HEAD bytes; its oldest byte sits at
    // count_ % DIGEST_HEAD once it is full.
    const std::size_t keep = std::min<std::size_t>(n, std::size_t(DIGEST_HEAD));
    const char* from = data + (n - keep);
    std::int64_t at = (count_ + std::int64_t(n - keep)) % DIGEST_HEAD;
    if (ring_.size() < DIGEST_HEAD) ring_.resize(DIGEST_HEAD);
    for (std::size_t left = keep; left > 0;) {
        const std::size_t run = std::min<std::size_t>(left, std::size_t(DIGEST_HEAD - at));
        std::memcpy(ring_.data() + at, from, run);
        from += run;
        left -= run;
        at = (at + std::int64_t(run)) % DIGEST_HEAD;
    }
    count_ += std::int64_t(n);
    // The equality is met only because write() splits at this mark. finish() hashes `head_`
    // instead when no copy was kept.
    if (count_ == DIGEST_HEAD) at_head_ = md5_.snapshot();
}

// Call once, after the last write, as it gives up the buffers. For a DIGEST_HEAD of 8, a member of
// 20 bytes is signed by its first 8 and last 8, one of 12 by its first 8 alone, and one of 5 by
// its full MD5.
MemberDigest DigestIO::finish() {
    MemberDigest d;
    d.size = count_;
    if (count_ > 2 * DIGEST_HEAD) {
        plx_const::Md5 quick = at_head_ ? std::move(*at_head_) : plx_const::Md5();
        if (!at_head_) quick.update(head_);
        const qsizetype start = qsizetype(count_ % DIGEST_HEAD);   // the oldest byte of the last 64 KiB
        // Two updates put the ring back into stream order. With 19 bytes counted and a ring of 8,
        // places 3 to 7 come first, then 0 to 2; when start is 0 the second update adds nothing.
        quick.update(ring_.constData() + start, std::size_t(DIGEST_HEAD - start));
        quick.update(ring_.constData(), std::size_t(start));
        d.quick_sig = quick.hexdigest();
        d.md5 = md5_.hexdigest();
    } else if (count_ > DIGEST_HEAD) {
        d.quick_sig = at_head_ ? at_head_->hexdigest() : plx_const::md5_hex(head_);
        d.md5 = md5_.hexdigest();
    } else {
        d.md5 = md5_.hexdigest();
        d.quick_sig = d.md5;   // the whole member is its own head
    }
    at_head_.reset();
    ring_ = QByteArray();
    head_ = QByteArray();
    return d;
}

// Opening a sink finishes the one before it, so the returned reference is valid only until the
// next call to sink_for or finish.
DigestIO& DigestFactory::sink_for(const QString& name) {
    close_current();
    current_name_ = name;
    current_ = std::make_unique<DigestIO>();
    return *current_;
}

void DigestFactory::close_current() {
    // insert replaces an earlier result under the same name, so the last copy in the archive
    // counts.
    if (current_) done_.insert(current_name_, current_->finish());
    current_.reset();
}

// The last member has no following sink_for to close it, so it is closed here. The results are
// moved out, which ends the factory's use.
QHash<QString, MemberDigest> DigestFactory::finish() {
    close_current();
    return std::move(done_);
}

void reset_caches_for_tests() {
    WholeState& s = state();
    std::lock_guard guard(s.lock);
    s.whole.clear();
    s.held = 0;
    s.digests.clear();
    reset_index_cache_for_tests();
}

}  // namespace detail

std::optional<MemberDigest> member_digest(const QString& archive, const QString& name, qsizetype head) {
    try {
        // Stored digests are built with DIGEST_HEAD, so a quick signature over another head length
        // cannot be answered from them.
        if (head != DIGEST_HEAD || !_is_sequential(archive)) return std::nullopt;
        const auto st = stat_archive(archive);
        if (!st || st->size > MAX_ARCHIVE_BYTES) return std::nullopt;
        const auto key = index_key(archive, *st);
        if (!key) return std::nullopt;
        WholeState& s = state();
        std::lock_guard guard(s.lock);
        DigestMapPtr digests = digest_lookup(s, *key);
        if (!digests) {
            const IndexPtr index = _seq_index(archive, key, st->size);
            // Members already held give their digests without another pass.
            if (const MemberMapPtr held = whole_lookup(s, *key)) {
                digests = digests_of(*held);
                digest_put(s, *key, digests);
            } else if (whole_members_locked(s, archive, *key, index)) {
                digests = digest_lookup(s, *key);
            }
            // Reached when the members do not fit the budget or the one-pass read failed. If this
            // fails as well, nothing is stored and the next call tries again.
            if (!digests) digests = digest_pass_locked(s, archive, *key, index);
            if (!digests) return std::nullopt;
        }
        const auto it = digests->constFind(name);
        // A name can be missing although the pass succeeded: members declared empty or above the
        // cap are not digested.
        if (it == digests->cend()) return std::nullopt;
        return *it;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure digesting member %2", archive, name);
        return std::nullopt;
    }
}

// Frees the large blocks but keeps the digests, which stay cheap to answer from. It waits for a
// running pass, since that holds the lock.
void release_whole() {
    WholeState& s = state();
    std::lock_guard guard(s.lock);
    s.whole.clear();
    s.held = 0;
}

}  // namespace plx_archive
