// The one-pass member store and the member digests of sequential archives
// (7z and compressed TAR): one decompression serves every member.

#include "store/archive_detail.h"

#include "core/log.h"
#include "core/probes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>

namespace plx_archive {

ProgressSlot PROGRESS;

void ProgressSlot::set(ProgressHook hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
}

void ProgressSlot::call(const QString& archive, int wanted) const noexcept {
    try {
        ProgressHook hook;
        {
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
    std::int64_t bytes = 0;
};
struct DigestEntry {
    IndexKey key;
    DigestMapPtr digests;
};

// Guarded by `lock`, which is held for a whole one-pass read or digest pass.
struct WholeState {
    std::mutex lock;
    std::list<WholeEntry> whole;        // least recently used first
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
        w.names.insert(e.name, e.size);
        w.total += e.size;
    }
    return w;
}

MemberMapPtr whole_lookup(WholeState& s, const IndexKey& key) {
    for (auto it = s.whole.begin(); it != s.whole.end(); ++it)
        if (it->key == key) {
            s.whole.splice(s.whole.end(), s.whole, it);   // now most recently used
            return s.whole.back().members;
        }
    return nullptr;
}

DigestMapPtr digest_lookup(WholeState& s, const IndexKey& key) {
    for (const DigestEntry& e : s.digests)
        if (e.key == key) return e.digests;
    return nullptr;
}

void digest_put(WholeState& s, const IndexKey& key, DigestMapPtr digests) {
    s.digests.push_back({key, std::move(digests)});
    while (s.digests.size() > std::size_t(DIGEST_MAX)) s.digests.pop_front();
}

DigestMapPtr digests_of(const MemberMap& members) {
    auto out = std::make_shared<DigestMap>();
    out->reserve(members.size());
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        DigestIO sink;
        sink.write(it->constData(), std::size_t(it->size()));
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
    if (wanted.total > budget) return nullptr;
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
        auto members = std::make_shared<MemberMap>();
        members->reserve(wanted.names.size());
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
            QByteArray bytes;
            switch (stream->read(MAX_MEMBER_BYTES, *declared, &bytes, &why)) {
            case ArchiveStream::Data::Ok:
                members->insert(entry.name, std::move(bytes));
                break;
            case ArchiveStream::Data::OverLimit:
                // A 7z member past its limit spoils the pass; a TAR member is
                // just left out (its read alone is refused too).
                if (index->kind == ArchiveKind::SevenZip) {
                    log_unreadable(archive, QStringLiteral("%1 expanded past its limit").arg(entry.name));
                    return nullptr;
                }
                members->remove(entry.name);
                break;
            case ArchiveStream::Data::Failed:
                log_unreadable(archive, why);
                return nullptr;
            }
        }
        std::int64_t bytes = 0;
        for (const QByteArray& b : std::as_const(*members)) bytes += b.size();
        s.whole.push_back({key, members, bytes});
        s.held += bytes;
        if (!digest_lookup(s, key)) digest_put(s, key, digests_of(*members));
        PLX_INFO("[archive] %1: %2 member(s) read in one pass (%3 MB)", archive, members->size(),
                 fixed(double(bytes) / 1e6, 0));
        return members;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure reading the members in one pass", archive);
        return nullptr;
    }
}

DigestMapPtr digest_pass_locked(WholeState& s, const QString& archive, const IndexKey& key, const IndexPtr& index) {
    if (!index) return nullptr;
    const Wanted wanted = wanted_members(*index);
    if (wanted.names.isEmpty()) return nullptr;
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
        for (auto it = factory.sinks().begin(); it != factory.sinks().end(); ++it)
            if (index->find(it.key()) && it.value()->size() <= MAX_MEMBER_BYTES) digests->insert(it.key(), it.value()->finish());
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

std::int64_t whole_budget_for(double available_gb) {
    if (!std::isfinite(available_gb) || available_gb <= 0) return WHOLE_BUDGET_UNKNOWN;
    const double quarter = std::trunc(available_gb * 1e9 / 4.0);
    return quarter >= double(WHOLE_BUDGET_MAX) ? WHOLE_BUDGET_MAX : std::int64_t(quarter);
}

std::int64_t _whole_budget() { return whole_budget_for(plx_const::available_ram_gb()); }

MemberMapPtr _whole_members(const QString& archive, const IndexKey& key, const IndexPtr& index) {
    WholeState& s = state();
    std::lock_guard guard(s.lock);
    if (MemberMapPtr held = whole_lookup(s, key)) return held;
    return whole_members_locked(s, archive, key, index);
}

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
}

MemberDigest DigestIO::finish() {
    MemberDigest d;
    d.md5 = md5_.hexdigest();
    d.size = count_;
    d.head = head_;
    if (count_ <= DIGEST_HEAD) {
        d.tail = head_;   // shares the bytes: the member is its own head and tail
    } else {
        const qsizetype start = qsizetype(count_ % DIGEST_HEAD);
        d.tail.reserve(DIGEST_HEAD);
        d.tail.append(ring_.constData() + start, DIGEST_HEAD - start);
        d.tail.append(ring_.constData(), start);
    }
    ring_ = QByteArray();
    head_ = QByteArray();
    return d;
}

DigestIO& DigestFactory::sink_for(const QString& name) {
    auto sink = std::make_shared<DigestIO>();
    sinks_.insert(name, sink);   // a later member of the same name replaces the earlier
    return *sink;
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
            if (!digests) digests = digest_pass_locked(s, archive, *key, index);
            if (!digests) return std::nullopt;
        }
        const auto it = digests->constFind(name);
        if (it == digests->cend()) return std::nullopt;
        return *it;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[archive] %1: unexpected failure digesting member %2", archive, name);
        return std::nullopt;
    }
}

void release_whole() {
    WholeState& s = state();
    std::lock_guard guard(s.lock);
    s.whole.clear();
    s.held = 0;
}

}  // namespace plx_archive
