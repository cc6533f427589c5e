// The command line's scan after the walk: cache, analysis, grouping, the
// summary and what the run hands back.

#include "app/cli_scan.h"

#include "app/cli_exact_memo.h"
#include "app/cli_interrupt.h"
#include "app/cli_report.h"
#include "app/cli_run.h"
#include "app/cli_streams.h"
#include "app/quoted.h"
#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/cpu_paths.h"
#include "core/crash_report.h"
#include "core/data_home.h"
#include "core/executor.h"
#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/kinds.h"
#include "core/member_key.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "core/size_order.h"
#include "engine/audio/audio_acoustic.h"
#include "engine/audio/audio_tags.h"
#include "engine/documents/document_pass.h"
#include "engine/grouping/grouping.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/media/media_sig_cache.h"
#include "engine/media/media_sig_kinds.h"
#include "pipeline/analysis_record.h"
#include "pipeline/cache_reuse.h"
#include "pipeline/pool_analysis.h"
#include "pipeline/failure_book.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_serve.h"
#include "pipeline/process_pool.h"
#include "pipeline/scan_worker.h"
#include "platform/files.h"
#include "store/cache_lifecycle.h"
#include "store/hash_cache.h"
#include "store/sqlite.h"
#include "store/store_state.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plovex {

namespace {

using plx_cache::CacheEntry;
using plx_cache::HashCache;
using plx_hashing::AnalysisRecord;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::ScanResult;
using plx_workers::PoolOutcome;
using plx_workers::ProcessPool;

// How long a wait for the next analysis lasts before Ctrl+C is looked at.
constexpr std::chrono::milliseconds COLLECT_WAIT{100};

// Hands freed heap back to the system: glibc keeps what other threads freed
// in their own arenas, where this thread's allocations cannot reuse it.
void hand_back_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The exception's own words, for the warnings that quote a failure.
QString reason_of(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The name of a store failure's kind, as the note tells it.
QString failure_kind(const std::exception& e) {
    if (const auto* db = dynamic_cast<const plx_store::DbError*>(&e))
        return db->is_operational() ? QStringLiteral("OperationalError") : QStringLiteral("DatabaseError");
    if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("MemoryError");
    return QStringLiteral("OSError");
}

// The store's pages a connection of the command line holds: it reads the
// rows under its roots once, in order, and writes what it learned once; a
// larger page cache only raises the scan's peak memory.
constexpr int CLI_CACHE_PAGES_KIB = 512;
// The pages it holds while the exact road writes the digests it reads, a
// slice at a time, each slice in path order: room for the index pages a few
// slices touch. More room writes fewer pages twice before the one commit,
// on the writer's thread, but adds to the scan's peak memory one for one.
constexpr int CLI_CACHE_PAGES_WRITING_KIB = 1024;

// Opens the hash cache; a cache that cannot be opened gives null and the
// note to tell (told by the caller, in its place among the others).
std::unique_ptr<HashCache> open_cache_quietly(QString* note) {
    const QString& path = plx_const::CACHE_DB_PATH();
    QString kind = QStringLiteral("OSError");
    QString reason;
    try {
        auto cache = std::make_unique<HashCache>(path);
        cache->limit_page_cache(CLI_CACHE_PAGES_KIB);
        // Owner-only, as the window's opening leaves it.
        plx_const::_restrict_perms(path);
        return cache;
    } catch (const std::exception& e) {
        kind = failure_kind(e);
        reason = reason_of(e);
    } catch (...) {
        reason = QStringLiteral("unknown failure");
    }
    *note = QStringLiteral("note: the hash cache could not be opened (%1: %2) — this run reuses nothing and keeps "
                           "nothing; the next one starts from scratch too")
                .arg(path, kind);
    PLX_WARNING("[cli] hash cache unavailable at %1: %2(%3)", path, kind, quoted(reason));
    return nullptr;
}

std::unique_ptr<HashCache> open_cache() {
    QString note;
    std::unique_ptr<HashCache> cache = open_cache_quietly(&note);
    if (!note.isEmpty()) cli_err(note);
    return cache;
}

// What the store only logged while opening: a cache it could not read,
// moved out of the way.
void tell_cache_set_aside() {
    for (const plx_cache::CacheSetAside& e : plx_cache::caches_set_aside()) {
        if (e.aside.isEmpty())
            cli_err(QStringLiteral("note: an unreadable hash cache at %1 was deleted (%2) — a fresh one was started, "
                                   "so every file is analysed again")
                        .arg(e.db_path, e.why));
        else
            cli_err(QStringLiteral("note: a hash cache that could not be read (%1) was kept aside as %2 — a fresh one "
                                   "was started, so every file is analysed again")
                        .arg(e.why, e.aside));
    }
}

// Writes the cache refused during the run (a full disk, say): the work is
// done, but the next run does it again.
void tell_cache_writes_failed() {
    if (!plx_cache::cache_writes_failed()) return;
    cli_err(QStringLiteral("warning: part of this run's work could not be saved in the hash cache (%1) — the next "
                           "run analyses those files again")
                .arg(plx_cache::cache_write_failure()));
}

// Every cache call after opening is absorbed: a failing store only costs
// reuse.
template <class Fn>
void absorbed(Fn&& fn) {
    try {
        fn();
    } catch (...) {
    }
}

plx_workers::FoundFile found_of(const WalkedFile& f) {
    plx_workers::FoundFile found;
    found.path = f.path;
    found.size = f.size;
    found.mtime = f.mtime;
    return found;
}

PhotoPtr bare_of(const WalkedFile& f) {
    return plx_workers::bare_record(f.path, f.size, f.mtime, {f.device, f.inode});
}

PhotoPtr bare_of(const WalkList& list, std::size_t i) {
    const WalkList::Entry& f = list[i];
    return plx_workers::bare_record(list.path(i), f.size, f.mtime, {f.device, f.inode});
}

// Each file of the list with its cache row (null: none), in list order; the
// rows are looked up a few thousand paths at a time, not one query a file.
template <class Fn>
void each_with_row(HashCache* cache, const WalkList& list, Fn&& fn) {
    constexpr std::size_t CHUNK = 4 * std::size_t(plx_cache::PATHS_PER_QUERY);
    std::unordered_map<QString, CacheEntry> rows;
    std::vector<WalkedFile> files;
    QStringList paths;
    for (std::size_t from = 0; from < list.size(); from += CHUNK) {
        const std::size_t to = std::min(list.size(), from + CHUNK);
        files.clear();
        for (std::size_t i = from; i < to; ++i) files.push_back(list.file(i));
        rows.clear();
        if (cache) {
            paths.clear();
            for (const WalkedFile& f : files) paths << f.path;
            absorbed([&] { rows = cache->get_many(paths); });
        }
        for (const WalkedFile& f : files) {
            throw_if_interrupted();
            const auto it = rows.find(f.path);
            fn(f, it == rows.end() ? nullptr : &it->second);
        }
    }
}

// For each file of the two lists (the visual one first), whether another
// file of either list has its size: only those can meet another by their
// bytes, so only their digests are looked up in the cache.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> sharing_a_size(const WalkList& visual,
                                                                             const WalkList& media) {
    const std::size_t n = visual.size() + media.size();
    const auto size_at = [&](std::size_t i) { return i < visual.size() ? visual[i].size : media[i - visual.size()].size; };
    std::vector<plx_const::SizeAt> by_size(n);
    for (std::size_t i = 0; i < n; ++i) by_size[i] = {size_at(i), std::uint32_t(i)};
    plx_const::sort_by_size(by_size);
    std::vector<std::uint8_t> shared(n, 0);
    for (std::size_t s = 0; s < n;) {
        std::size_t e = s + 1;
        while (e < n && by_size[e].first == by_size[s].first) ++e;
        if (e - s > 1)
            for (std::size_t k = s; k < e; ++k) shared[by_size[k].second] = 1;
        s = e;
    }
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> out;
    out.second.assign(shared.begin() + std::ptrdiff_t(visual.size()), shared.end());
    shared.resize(visual.size());
    out.first = std::move(shared);
    return out;
}

// Whether a file can be opened for reading now: what an analysis needs
// before it can give a record at all.
bool opens_for_reading(const QString& path) {
    if (plx_const::is_member_key(path)) return true;   // read through its archive
    plx_platform::PositionedFile file;
    return file.open(path);
}

// The analysis of the to-analyse list: records in list order, cache rows,
// the decode reasons and the failures.
class Analysis {
public:
    Analysis(const std::vector<WalkedFile>& files, bool find_similar, HashCache* cache, PhotoList& infos)
        : files_(files), find_similar_(find_similar), cache_(cache), infos_(infos), answered_(files.size(), 0) {}

    // Each file's record by its position in the list, null where it gave none.
    void keep_by_position(PhotoList* out) {
        by_position_ = out;
        out->assign(files_.size(), nullptr);
    }

    std::int64_t failures() const { return failures_; }
    // Files that changed while they were read, twice: unread, not failed.
    std::int64_t changed() const { return changed_; }
    const plx_workers::DecodeReasons& reasons() const { return reasons_; }

    void run() {
        if (files_.empty()) return;
        const int workers = std::max(1, std::min<int>(plx_const::adaptive_worker_count(), int(files_.size())));
        if (!run_pool(workers)) run_alone(workers);
        if (lost_.workers_lost > 0)
            cli_err(QStringLiteral("note: %1 worker process(es) stopped during the analysis and were replaced — "
                                   "%2 file(s) retried in a fresh worker")
                        .arg(cli_count(lost_.workers_lost), cli_count(lost_.tasks_retried)));
    }

private:
    QCborValue args_of(const QString& path) const {
        plx_hashing::AnalysisArgs a;
        a.path = path;
        a.find_similar = find_similar_;
        a.fast_thumb = true;
        return plx_workers::args_to_cbor(a);
    }

    // One answer, taken strictly in list order.
    void collect(std::size_t index, const std::optional<AnalysisRecord>& record) {
        answered_[index] = 1;
        const WalkedFile& f = files_[index];
        if (!record) {
            ++failures_;
            return;
        }
        infos_.push_back(plx_workers::_photoinfo_from_result(*record, f.path));
        if (by_position_) (*by_position_)[index] = infos_.back();
        if (cache_) {
            const CacheEntry row = plx_workers::cache_row_of(*record, find_similar_, false, false,
                                                             plx_persist::hash_version_for(f.path));
            plx_persist::store_row_keeping_hashes(*cache_, f.path, row);
        }
        if (!record->reason.isEmpty()) reasons_.note(record->reason, f.path);
    }

    // The record a finished task gave; nothing for a file without one.
    static std::optional<AnalysisRecord> record_of(const PoolOutcome& o) {
        if (o.kind != PoolOutcome::Kind::Result || o.result.isNull()) return std::nullopt;
        return plx_workers::record_from_cbor(o.result);
    }

    // A task's answer (none: its worker could not be had), in list order.
    void collect(std::size_t index, const PoolOutcome* o) {
        // A worker without its decoders fails every file with the reason;
        // the run tells it once.
        if (o && o->kind == PoolOutcome::Kind::Failed &&
            o->error.startsWith(QLatin1StringView(plx_const::DECODERS_UNAVAILABLE_PREFIX)))
            plx_const::report_decoders_unavailable(o->error);
        if (o && o->kind == PoolOutcome::Kind::Result && plx_workers::unreadable_reason_of(o->result)) {
            answered_[index] = 1;
            ++changed_;
            return;
        }
        collect(index, o ? record_of(*o) : std::nullopt);
    }

    // The whole list through one pool, in chunks; false when the pool broke
    // and files are left.
    bool run_pool(int workers) {
        const QString kind = QString::fromLatin1(plx_workers::POOL_TASK_ANALYSIS);
        plx_workers::PoolSettings settings;
        settings.workers = workers;
        ProcessPool pool(settings);
        std::size_t submitted = 0;
        std::size_t taken = 0;
        const auto top_up = [&] {
            // Two chunks ahead per worker keep every worker busy while results
            // are taken in order (a worker holds up to a chunk of quick tasks).
            const std::size_t ahead = std::size_t(CLI_TASK_CHUNK) * 2 * std::size_t(workers);
            while (submitted < files_.size() && submitted - taken < ahead) {
                const std::size_t end = std::min(files_.size(), submitted + std::size_t(CLI_TASK_CHUNK));
                for (; submitted < end; ++submitted) pool.submit(kind, args_of(files_[submitted].path));
            }
        };
        try {
            top_up();
            while (taken < files_.size()) {
                throw_if_interrupted();
                std::optional<PoolOutcome> o = pool.wait_in_order(COLLECT_WAIT);
                if (!o) continue;
                if (o->kind == PoolOutcome::Kind::Broken) {
                    if (o->killed) throw_if_interrupted();
                    PLX_WARNING("[cli] analysis pool failed: %1", o->error);
                    pool.kill();
                    lost_ = pool.stats();
                    return false;
                }
                collect(taken, &*o);
                ++taken;
                if (taken % CLI_PROGRESS_EVERY == 0)
                    cli_err(QStringLiteral("  analysed %1/%2").arg(cli_count(qint64(taken)), cli_count(qint64(files_.size()))));
                top_up();
            }
        } catch (const CliInterrupted&) {
            pool.kill();
            throw;
        } catch (const std::exception& e) {
            PLX_WARNING("[cli] analysis pool failed: %1", reason_of(e));
            pool.kill();
            lost_ = pool.stats();
            return false;
        }
        lost_ = pool.stats();
        pool.shutdown();
        return true;
    }

    // After a broken pool: each file not yet answered in a worker of its own,
    // so a file that kills its worker costs only itself, never this process.
    // As many run at once as the pool had workers; answers are still taken
    // in list order.
    void run_alone(int workers) {
        const QString kind = QString::fromLatin1(plx_workers::POOL_TASK_ANALYSIS);
        struct Alone {
            std::size_t index;
            std::unique_ptr<ProcessPool> pool;   // null: no worker could be started
        };
        std::deque<Alone> running;
        std::size_t next = 0;
        const auto start_more = [&] {
            while (running.size() < std::size_t(workers)) {
                while (next < files_.size() && answered_[next]) ++next;
                if (next >= files_.size()) return;
                Alone alone{next++, nullptr};
                try {
                    plx_workers::PoolSettings settings;
                    settings.workers = 1;
                    alone.pool = std::make_unique<ProcessPool>(settings);
                    alone.pool->submit(kind, args_of(files_[alone.index].path));
                } catch (const std::exception& e) {
                    PLX_WARNING("[cli] no worker for %1: %2", quoted(files_[alone.index].path), reason_of(e));
                    alone.pool.reset();
                }
                running.push_back(std::move(alone));
            }
        };
        start_more();
        while (!running.empty()) {
            throw_if_interrupted();
            Alone& front = running.front();
            std::optional<PoolOutcome> o;
            if (front.pool) {
                try {
                    o = front.pool->wait_in_order(COLLECT_WAIT);
                    if (!o) continue;
                } catch (const std::exception& e) {
                    PLX_WARNING("[cli] no worker for %1: %2", quoted(files_[front.index].path), reason_of(e));
                }
            }
            if (o && o->kind == PoolOutcome::Kind::Broken && o->killed) throw_if_interrupted();
            // No answer from its own worker: a failed analysis, counted once.
            collect(front.index, o ? &*o : nullptr);
            running.pop_front();
            start_more();
        }
    }

    const std::vector<WalkedFile>& files_;
    bool find_similar_;
    HashCache* cache_;
    PhotoList& infos_;
    PhotoList* by_position_ = nullptr;
    std::vector<char> answered_;
    std::int64_t failures_ = 0;
    std::int64_t changed_ = 0;
    plx_workers::DecodeReasons reasons_;
    plx_workers::PoolStats lost_;   // of the one pool, for the note
};

std::int64_t extra_copies(const ScanResult& sets) {
    std::int64_t n = 0;
    for (const auto& s : sets) n += std::int64_t(s.size()) - 1;
    return n;
}

// The identities of the members of the removable sets: what the walk saw
// where the record holds it, else read a few at a time on several threads
// (a status read each), the same answers as file_link_id one after the other.
std::vector<std::vector<std::optional<plx_platform::FileIdentity>>> member_identities(const ScanResult& sets) {
    std::vector<std::vector<std::optional<plx_platform::FileIdentity>>> ids(sets.size());
    std::vector<std::pair<std::size_t, std::size_t>> unknown;   // (set, member)
    for (std::size_t s = 0; s < sets.size(); ++s) {
        if (sets[s].is_related) continue;
        ids[s].resize(sets[s].size());
        for (std::size_t m = 0; m < sets[s].size(); ++m) {
            const plx_models::FileKey seen = sets[s][m]->identity;
            if (seen.known()) ids[s][m] = plx_platform::FileIdentity{seen.device, seen.inode, 1};
            else unknown.emplace_back(s, m);
        }
    }
    if (unknown.empty()) return ids;
    constexpr std::size_t PER_TASK = 256;
    const int threads = std::clamp(plx_const::usable_cores(), 1, 8);
    plx_const::Executor pool({QStringLiteral("plx-identity"), threads});
    for (std::size_t from = 0; from < unknown.size(); from += PER_TASK) {
        const std::size_t to = std::min(unknown.size(), from + PER_TASK);
        pool.submit([&sets, &ids, &unknown, from, to] {
            for (std::size_t k = from; k < to; ++k) {
                const auto [s, m] = unknown[k];
                ids[s][m] = plx_const::file_link_id(sets[s][m]->path);
            }
        });
    }
    pool.wait_idle();
    return ids;
}

// The members of a set that are distinct files by their identities
// (`id_of` of a member's position): a member without one, or with inode 0,
// stays; of several sharing device and inode only the first does.
template <class IdOf>
PhotoList per_physical(const plx_models::PhotoSet& set, IdOf&& id_of) {
    // A set's members are few: looked through in a list, a tree only past
    // a few dozen.
    constexpr std::size_t LISTED = 32;
    PhotoList kept;
    kept.reserve(set.size());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
    std::set<std::pair<std::uint64_t, std::uint64_t>> tree;
    const auto first_time = [&](std::pair<std::uint64_t, std::uint64_t> key) {
        if (set.size() > LISTED) return tree.insert(key).second;
        if (std::find(listed.begin(), listed.end(), key) != listed.end()) return false;
        listed.push_back(key);
        return true;
    };
    for (std::size_t m = 0; m < set.size(); ++m) {
        const std::optional<plx_platform::FileIdentity> id = id_of(m);
        if (!id || id->inode == 0 || first_time({id->device, id->inode})) kept.push_back(set[m]);
    }
    return kept;
}

std::int64_t reclaimable_bytes(const ScanResult& sets) {
    const auto ids = member_identities(sets);
    std::int64_t total = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        if (sets[s].is_related) continue;
        const PhotoList kept = per_physical(sets[s], [&](std::size_t m) { return ids[s][m]; });
        if (kept.size() < 2) continue;
        std::int64_t sum = 0, largest = 0;
        for (const PhotoPtr& p : kept) {
            sum += p->size;
            largest = std::max(largest, p->size);
        }
        total += sum - largest;
    }
    return total;
}

// Step 8: the audio and document passes, each seeing what the earlier ones
// covered.
void run_media_passes(const CliOptions& o, const PhotoList& infos, ScanResult& sets, HashCache* cache) {
    QSet<QString> covered;
    for (const auto& s : sets)
        for (const PhotoPtr& p : s) covered.insert(p->path);
    const auto abort = [] { return interrupted(); };
    std::unique_ptr<plx_media::HashCacheSigStore> sigs;
    if (cache) sigs = std::make_unique<plx_media::HashCacheSigStore>(*cache);
    const auto cap_warn = [](const QString& kind) {
        return [kind](std::int64_t n, std::int64_t cap) {
            cli_err(QStringLiteral("warning: %1 near-duplicate matching skipped — %2 candidates exceed the %3 cap")
                        .arg(kind, cli_count(n), cli_count(cap)));
        };
    };
    const auto add = [&](std::vector<plx_models::PhotoSet> found, const PhotoList& attached) {
        for (auto& s : found) {
            for (const PhotoPtr& p : s) covered.insert(p->path);
            sets.push_back(std::move(s));
        }
        for (const PhotoPtr& p : attached) covered.insert(p->path);
    };
    try {
        if (o.audio) {
            PhotoList attached;
            plx_media::AudioTagOptions tag;
            tag.abort_cb = abort;
            tag.result_groups = &sets;
            tag.attached_out = &attached;
            add(plx_media::_audio_tag_groups(infos, covered, tag), attached);
            attached.clear();
            plx_media::AcousticOptions ac;
            ac.cap = plx_media::AUDIO_ACOUSTIC_MAX;
            ac.cache = sigs.get();
            ac.cap_cb = cap_warn(QStringLiteral("audio"));
            ac.abort_cb = abort;
            ac.result_groups = &sets;
            ac.attached_out = &attached;
            if (plx_media::acoustic_available()) add(plx_media::_audio_acoustic_groups(infos, covered, ac), attached);
        }
        if (o.documents) {
            PhotoList attached;
            plx_media::DocSimilarOptions doc;
            doc.cap = plx_media::DOC_SIMILAR_MAX;
            doc.cache = sigs.get();
            doc.cap_cb = cap_warn(QStringLiteral("document"));
            doc.abort_cb = abort;
            doc.result_groups = &sets;
            doc.attached_out = &attached;
            add(plx_media::_doc_similar_groups(infos, covered, doc), attached);
        }
    } catch (const std::exception& e) {
        cli_err(QStringLiteral("warning: audio/document pass failed: %1").arg(reason_of(e)));
    }
}

void tell_visual_notes(const PhotoList& infos) {
    std::int64_t unhashed = 0;
    const plx_const::ExtSet& perceptual = plx_workers::_PERCEPTUAL_EXTS();
    for (const PhotoPtr& p : infos)
        if (p->phash_ints.empty() && perceptual.contains(plx_const::lower_ext(p->path))) ++unhashed;
    if (unhashed > 0) {
        cli_err(QStringLiteral("note: %1 image(s) couldn't be read for visual matching — matched by exact bytes only")
                    .arg(cli_count(unhashed)));
        PLX_INFO("[cli] %1 image(s) could not be decoded for visual matching — byte-exact only", unhashed);
    }
    const std::map<QString, std::int64_t> exact = plx_workers::_count_exact_only_images(infos);
    std::int64_t total = 0;
    QStringList exts;
    for (const auto& [ext, n] : exact) {
        if (n <= 0) continue;
        total += n;
        exts << ext;
    }
    if (total > 0) {
        std::sort(exts.begin(), exts.end());
        const QString joined = exts.join(QStringLiteral(", "));
        cli_err(QStringLiteral("note: %1 image(s) in a format this build matches by exact bytes only (%2)")
                    .arg(cli_count(total), joined));
        PLX_INFO("[cli] %1 image(s) in formats matched by exact bytes only: %2", total, joined);
    }
}

// The report keeps every file of a labelled set; the listing names one
// keeper in every set, by the same rule as a removable set's.
void print_listing(const ScanResult& sets) {
    const CliOutBatch batch;
    std::int64_t group = 0;
    std::optional<QString> labelled_keeper;   // the key of the current labelled set's keeper
    QString group_text;
    for_each_report_row(sets, true, [&](const ReportRow& row) {
        if (row.group != group) {
            group = row.group;
            group_text = QString::number(group);
            const plx_models::PhotoSet& set = sets[std::size_t(group - 1)];
            labelled_keeper.reset();
            if (set.is_related) labelled_keeper = plx_const::normpath_key(set[cli_keeper_index(set)]->path);
        }
        const bool keep =
            labelled_keeper ? plx_const::normpath_key(row.path.toString()) == *labelled_keeper : row.keeper;
        // "[group] KEEP  path" or "[group] dup   path": a line a member, its
        // parts written as they are (a path escaped only where it must be).
        const QStringView mark = keep ? QStringView(u"] KEEP  ") : QStringView(u"] dup   ");
        if (plx_const::needs_listing_escape(row.path))
            cli_out({u"[", group_text, mark, plx_const::listing_text(row.path)});
        else
            cli_out({u"[", group_text, mark, row.path});
    });
}

}  // namespace

std::optional<plx_const::Digest> _cli_md5_from_row(const CacheEntry& row, std::int64_t size, double mtime) {
    if (!row.md5 || !row.size || *row.size != double(size) || !plx_const::mtime_same(row.mtime.to_optional(), mtime))
        return std::nullopt;
    return row.md5;
}

PhotoPtr _cli_reused_record(const CacheEntry& row, const WalkedFile& file) {
    if (!row.size || *row.size != double(file.size)) return nullptr;
    if (!plx_const::mtime_same(row.mtime.to_optional(), file.mtime)) return nullptr;
    if (row.hv.isNull() || row.hv != plx_persist::hash_version_for(file.path)) return nullptr;
    if (!row.sim || row.rot || row.crop) return nullptr;
    if (row.ph.empty() || row.dh.empty()) return nullptr;
    if (!row.w || !row.h || !std::isfinite(*row.w) || !std::isfinite(*row.h)) return nullptr;
    if (plx_const::VIDEO_EXTS().contains(plx_const::lower_ext(file.path)) &&
        (row.vid_temporal.is_null() || row.vcolor.is_null() || !row.vsecs))
        return nullptr;
    // Only what the command line's own analysis would have given.
    CacheEntry kept = row;
    kept.face_count.reset();
    kept.ssh.reset();
    kept.mrch = plx_models::HashList::null_list();
    kept.pbhf.reset();
    kept.emb = plx_models::FloatVec::null_list();
    kept.cnn = plx_models::FloatVec::null_list();
    return plx_workers::record_from_row(found_of(file), kept, row.ph, row.dh, true);
}

PhotoList _per_physical_file(const plx_models::PhotoSet& set) {
    return per_physical(set, [&](std::size_t m) { return plx_const::file_link_id(set[m]->path); });
}

long long _share_percent(std::int64_t part, std::int64_t whole) {
    return std::llrint(100.0 * double(part) / double(std::max<std::int64_t>(1, whole)));
}

// How long each stage of a run took, for the debug log (one line a run):
// where the time of a large scan goes, without a profiler.
class StageTimes {
public:
    void mark(const char* stage) {
        const auto now = std::chrono::steady_clock::now();
        parts_ << QStringLiteral("%1 %2 ms").arg(QLatin1StringView(stage)).arg(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count());
        last_ = now;
    }
    ~StageTimes() {
        if (!parts_.isEmpty()) PLX_DEBUG("[cli] stages: %1", parts_.join(QStringLiteral(" · ")));
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    QStringList parts_;
};

StageTimes* g_stages = nullptr;

void stage_done(const char* stage) {
    if (g_stages) g_stages->mark(stage);
}

namespace {

// The hash cache opened, and what the exact scan takes from it read, on a
// thread of its own while the walk runs. What the opening has to tell waits
// for the walk's own notes.
class CacheAhead {
public:
    CacheAhead() = default;
    CacheAhead(const CacheAhead&) = delete;
    CacheAhead& operator=(const CacheAhead&) = delete;
    ~CacheAhead() {
        if (thread_.joinable()) thread_.join();
        if (freeing_.joinable()) freeing_.join();
    }

    void start(const QStringList& roots, bool rows) {
        thread_ = std::thread([this, roots, rows] {
            plx_log::guard_thread([&] {
                const auto began = std::chrono::steady_clock::now();
                const auto ms_since = [](std::chrono::steady_clock::time_point t) {
                    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - t)
                                      .count());
                };
                cache_ = open_cache_quietly(&note_);
                if (!cache_ || !rows) return;
                std::atomic<qint64> sigs_ms{0};
                // The signature rows on a second connection of their own: the
                // store reads a small page at a time, and the two halves
                // together take longer than the walk.
                ExactCacheRows sig_rows;
                std::thread sigs([&] {
                    plx_log::guard_thread([&] {
                        absorbed([&] {
                            HashCache second(plx_const::CACHE_DB_PATH());
                            second.limit_page_cache(CLI_CACHE_PAGES_KIB);
                            sig_rows.read_sigs(second, roots, &interrupt_flag());
                        });
                        sigs_ms = ms_since(began);
                    });
                });
                ExactCacheRows read;
                // Ctrl+C ends the reading too: the run waits for this thread.
                absorbed([&] { read.read_digests(*cache_, roots, &interrupt_flag()); });
                const qint64 digests_ms = ms_since(began);
                sigs.join();
                PLX_DEBUG("[cli] cache rows: digests at %1 ms, signatures at %2 ms", digests_ms, sigs_ms.load());
                read.take_sigs(std::move(sig_rows));
                rows_ = std::move(read);
            });
        });
    }
    // Waits for the thread; tells what the opening found.
    std::unique_ptr<HashCache> take(std::optional<ExactCacheRows>* rows) {
        if (thread_.joinable()) thread_.join();
        if (!note_.isEmpty()) cli_err(note_);
        *rows = std::move(rows_);
        return std::move(cache_);
    }

    // Frees rows no longer needed on a thread of their own: a hundred
    // thousand paths take a while to free, and nothing waits for it.
    void dispose(std::optional<ExactCacheRows>& rows) {
        if (!rows) return;
        if (freeing_.joinable()) freeing_.join();
        freeing_ = std::thread([gone = std::move(*rows)] {});
        rows.reset();
    }

private:
    std::thread thread_;
    std::thread freeing_;
    std::unique_ptr<HashCache> cache_;
    QString note_;
    std::optional<ExactCacheRows> rows_;
};

bool takes_exact_rows(const CliOptions& o) { return o.exact_only && o.min_pixels <= 0; }

// The cache's writes, on a thread of their own, in the order posted: the
// exact road hands its digests over while the comparison still reads, so
// that little is left to write once it ends. The run waits for them before
// it says anything more (a failed write is told before the summary, as
// ever); after Ctrl+C the jobs not yet begun are dropped.
class CacheWrites {
public:
    using Job = std::function<void(HashCache&)>;
    explicit CacheWrites(HashCache* store) : store_(store) {}
    CacheWrites(const CacheWrites&) = delete;
    CacheWrites& operator=(const CacheWrites&) = delete;
    // Joined on every way out: the thread holds the cache.
    ~CacheWrites() { finish(); }

    void post(Job job) {
        if (!store_) return;
        {
            std::lock_guard g(lock_);
            jobs_.push_back(std::move(job));
            ++posted_;
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_all();
    }
    // Until every job posted so far has run.
    void wait() {
        std::unique_lock g(lock_);
        idle_.wait(g, [&] { return done_ == posted_; });
    }
    void finish() {
        {
            std::lock_guard g(lock_);
            closing_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock g(lock_);
                wake_.wait(g, [&] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            if (!interrupted())
                plx_log::guard_thread([&] { absorbed([&] { job(*store_); }); });
            {
                std::lock_guard g(lock_);
                ++done_;
            }
            idle_.notify_all();
        }
    }

    HashCache* const store_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    std::size_t posted_ = 0, done_ = 0;
    bool closing_ = false;
};

int run_after_walk(const CliOptions& o, const CliWalk& walk, CacheAhead* ahead);

}  // namespace

namespace {

bool g_ends_the_process = false;

// Moves `v` where nothing frees it: the process is about to end, and the
// exit takes the memory back at once.
template <class T>
void leave_to_exit(T& v) {
    if (!g_ends_the_process) return;
    static auto* const left = new std::vector<std::shared_ptr<void>>();
    left->push_back(std::make_shared<T>(std::move(v)));
}

}  // namespace

void scan_ends_the_process() { g_ends_the_process = true; }

int scan_for_cli(const CliOptions& options) {
    StageTimes stages;
    g_stages = &stages;
    struct Reset {
        ~Reset() { g_stages = nullptr; }
    } reset;
    CacheAhead ahead;
    CliWalk walk;
    const auto before_walk = [&](const QStringList& roots) { ahead.start(roots, takes_exact_rows(options)); };
    if (const int refused = walk_for_cli(options, walk, before_walk)) return refused;
    stage_done("walk");
    const int status = run_after_walk(options, walk, &ahead);
    leave_to_exit(walk);
    return status;
}

int scan_after_walk(const CliOptions& o, const CliWalk& walk) { return run_after_walk(o, walk, nullptr); }

namespace {

int run_after_walk(const CliOptions& o, const CliWalk& walk, CacheAhead* ahead) {
    const bool find_similar = walk.find_similar;
    // Which files share a size needs no cache: worked out while the cache's
    // rows are still being read.
    std::vector<std::uint8_t> visual_shared, media_shared;
    if (takes_exact_rows(o)) {
        std::tie(visual_shared, media_shared) = sharing_a_size(walk.files, walk.media_files);
        stage_done("sharing");
    }
    std::optional<ExactCacheRows> rows;
    std::unique_ptr<HashCache> cache = ahead ? ahead->take(&rows) : open_cache();
    tell_cache_set_aside();
    stage_done("cache open");
    plx_grouping::Md5Cache md5s;
    // The digests that came from the cache as it is: not written back. The
    // exact road asks its memo for them instead and keeps none here.
    QSet<QString> cached_md5s;
    std::int64_t reused_md5s = 0;
    // The exact road's digests read now, by item, kept apart from md5s: in
    // the order read, then by item once the comparison has ended.
    std::vector<std::pair<std::size_t, plx_const::Digest>> fresh;
    bool fresh_by_item = false;
    // The exact road's readable visual files, by their positions in
    // walk.files (its items are these, then the exact-only list), what the
    // cache kept for it, and the signatures it read, to keep.
    std::vector<std::size_t> visual_at;
    std::optional<ExactCacheMemo> kept;
    bool learned_sigs = false;
    // What the cache's writes took, for the debug log (written by their thread).
    std::atomic<qint64> digests_write_ms{0}, sigs_write_ms{0};
    std::atomic<std::int64_t> digest_rows{0};
    const auto timed = [](std::atomic<qint64>& slot, auto&& body) {
        const auto began = std::chrono::steady_clock::now();
        body();
        slot += qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                           .count());
    };
    // Declared after what its jobs read: it ends before them.
    CacheWrites writes(cache.get());
    PhotoList infos;
    std::int64_t failures = 0, changed = 0;
    // Records grouped (the analysed files and the exact-only ones).
    std::int64_t records = 0;
    ScanResult sets;
    const auto abort = [] { return interrupted(); };
    const QString changed_reason = QString::fromLatin1(plx_workers::CHANGED_FAIL_REASON);
    const auto tell_changed = [&] {
        if (changed > 0)
            cli_err(QStringLiteral("note: %1 file(s) could not be read — %1 %2").arg(cli_count(changed), changed_reason));
    };
    const auto tell_grouping = [&] {
        cli_err(QStringLiteral("Grouping %1 analysed photos…").arg(cli_count(records)));
        if (reused_md5s > 0) cli_err(QStringLiteral("  reusing %1 cached checksum(s)").arg(cli_count(reused_md5s)));
    };

    if (takes_exact_rows(o)) {
        // Only bytes decide, so nothing is read or analysed before the sizes
        // are grouped: a visual file is analysed (for its dimensions in the
        // listing and the report) only once it is a member of a set. One
        // that cannot be opened counts as a failed analysis, as before.
        // A file of a size no other file has is never read: no signature is
        // looked up or read for it (its cached digest still counts among
        // those reused).
        if (rows) kept.emplace(*rows, walk, std::move(visual_shared), std::move(media_shared));
        else kept.emplace(cache.get(), walk, std::move(visual_shared), std::move(media_shared));
        if (ahead) ahead->dispose(rows);
        rows.reset();
        stage_done("memo");
        const auto count_md5 = [&](const ExactCacheMemo::Kept& k) {
            if (k.md5) ++reused_md5s;
        };
        for (std::size_t i = 0; i < walk.files.size(); ++i) {
            throw_if_interrupted();
            count_md5(kept->visual(i));
            if (opens_for_reading(walk.files.path(i))) visual_at.push_back(i);
            else ++failures;
        }
        for (std::size_t i = 0; i < walk.media_files.size(); ++i) count_md5(kept->media(i));
        stage_done("cache lookups");
        // An item is a folder's text and a name: no path is made for it.
        std::vector<plx_grouping::ExactItem> items;
        items.reserve(visual_at.size() + walk.media_files.size());
        for (const std::size_t i : visual_at)
            items.push_back({&walk.files.folder(i), walk.files[i].size, walk.files.name(i)});
        for (std::size_t i = 0; i < walk.media_files.size(); ++i)
            items.push_back({&walk.media_files.folder(i), walk.media_files[i].size, walk.media_files.name(i)});
        const std::size_t visual_n = visual_at.size();
        records = std::int64_t(items.size());
        tell_grouping();
        // Whether the byte comparison read any file so far (a signature or
        // a digest the cache did not have).
        const auto read_files = [&] { return learned_sigs || !fresh.empty() || md5s.size() > cached_md5s.size(); };
        plx_grouping::ExactMemo memo;
        memo.known = [&](std::size_t i) {
            return i < visual_n ? kept->visual(visual_at[i]).sig : kept->media(i - visual_n).sig;
        };
        memo.digest = [&](std::size_t i) {
            std::optional<plx_const::Digest> d =
                i < visual_n ? kept->visual(visual_at[i]).md5 : kept->media(i - visual_n).md5;
            if (d || !fresh_by_item) return d;
            const auto it = std::lower_bound(fresh.begin(), fresh.end(), i,
                                             [](const auto& read, std::size_t item) { return read.first < item; });
            if (it != fresh.end() && it->first == i) d = it->second;
            return d;
        };
        // The digests read go to the cache a slice at a time while the
        // comparison goes on, in one transaction committed once the
        // signatures are written too.
        constexpr std::size_t SLICE = 2048;
        std::vector<std::pair<std::size_t, plx_const::Digest>> slice;
        bool writing = false;
        const auto post_slice = [&] {
            if (slice.empty() || !cache) return;
            if (!std::exchange(writing, true))
                writes.post([](HashCache& store) { store.limit_page_cache(CLI_CACHE_PAGES_WRITING_KIB); });
            // Run after this block has ended: what is its own goes by value.
            writes.post([&, visual_n, rows = std::move(slice)](HashCache& store) {
                timed(digests_write_ms, [&] {
                    std::vector<plx_cache::Md5Item> items;
                    items.reserve(rows.size());
                    for (const auto& [i, digest] : rows) {
                        const bool media = i >= visual_n;
                        const WalkList& list = media ? walk.media_files : walk.files;
                        const std::size_t at = media ? i - visual_n : visual_at[i];
                        items.push_back({list.path(at), list[at].size, list[at].mtime, digest});
                    }
                    // In the store's order: the rows a rescan reads by path
                    // then lie together on its pages (rows written in the
                    // comparison's order cost it a page read a row).
                    std::sort(items.begin(), items.end(),
                              [](const plx_cache::Md5Item& a, const plx_cache::Md5Item& b) { return a.path < b.path; });
                    store.store_md5s(items, false);
                    digest_rows += std::int64_t(items.size());
                });
            });
            slice.clear();
        };
        memo.read = [&](std::size_t i, const plx_const::Digest& digest) {
            fresh.emplace_back(i, digest);
            slice.emplace_back(i, digest);
            if (slice.size() == SLICE) post_slice();
        };
        memo.learned = [&](std::size_t i, const plx_const::Digest& sig) {
            if (i < visual_n) kept->learn(false, visual_at[i], sig);
            else kept->learn(true, i - visual_n, sig);
            learned_sigs = true;
        };
        // Once the comparison has ended: the last digests, then each
        // folder's signatures, written while the sets are made and summed up.
        bool rest_posted = false;
        const auto post_writes = [&] {
            if (std::exchange(rest_posted, true)) return;
            std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            fresh_by_item = true;
            if (!cache) return;
            post_slice();
            if (learned_sigs) writes.post([&](HashCache& store) { timed(sigs_write_ms, [&] { kept->keep(store); }); });
            if (!fresh.empty() || learned_sigs) writes.post([](HashCache& store) { store.commit(); });
            if (writing) writes.post([](HashCache& store) { store.limit_page_cache(CLI_CACHE_PAGES_KIB); });
        };

        const auto members = [&](std::span<const std::size_t> indexes) {
            post_writes();
            // Asked once the byte comparison has ended: what its reader
            // threads freed goes back before the records are made (none
            // to speak of when the cache answered for every file).
            if (read_files()) hand_back_heap();
            std::vector<WalkedFile> to_analyse;
            for (const std::size_t i : indexes)
                if (i < visual_n) to_analyse.push_back(walk.files.file(visual_at[i]));
            // The analysis keeps its rows in the cache too: one writer at a time.
            if (!to_analyse.empty()) writes.wait();
            PhotoList analysed, by_position;
            Analysis analysis(to_analyse, false, cache.get(), analysed);
            analysis.keep_by_position(&by_position);
            analysis.run();
            if (analysis.reasons()) analysis.reasons().log_line(QStringLiteral("cli"));
            if (cache) absorbed([&] { cache->commit(); });
            failures += analysis.failures();
            changed = analysis.changed();
            records -= analysis.failures() + analysis.changed();
            PhotoList out;
            out.reserve(indexes.size());
            std::size_t k = 0;
            for (const std::size_t i : indexes)
                out.push_back(i < visual_n ? by_position[k++] : bare_of(walk.media_files, i - visual_n));
            return out;
        };
        throw_if_interrupted();
        sets = plx_grouping::build_exact_groups(items, members, o.similarity, &md5s, abort, {}, &memo);
        throw_if_interrupted();
        post_writes();
        // The grouping's own tables are gone: their room goes back before
        // the cache writer and the summary take theirs.
        if (read_files()) hand_back_heap();
        throw_if_interrupted();
        stage_done("exact stage");
        tell_changed();
    } else {
        infos.reserve(walk.files.size() + walk.media_files.size());

        // Reuse.
        std::vector<WalkedFile> to_analyse;
        std::int64_t hits = 0;
        each_with_row(cache.get(), walk.files, [&](const WalkedFile& f, const CacheEntry* row) {
            PhotoPtr reused;
            if (row) {
                if (auto md5 = _cli_md5_from_row(*row, f.size, f.mtime)) {
                    md5s.insert(f.path, *md5);
                    cached_md5s.insert(f.path);
                    ++reused_md5s;
                }
                if (!o.exact_only) reused = _cli_reused_record(*row, f);
            }
            if (reused) {
                infos.push_back(std::move(reused));
                ++hits;
            } else {
                to_analyse.push_back(f);
            }
        });
        if (cache && hits > 0)
            cli_err(QStringLiteral("  reused %1 cached / analysing %2")
                        .arg(cli_count(hits), cli_count(qint64(to_analyse.size()))));

        // Analysis.
        Analysis analysis(to_analyse, find_similar, cache.get(), infos);
        analysis.run();
        if (analysis.reasons()) analysis.reasons().log_line(QStringLiteral("cli"));
        if (cache) absorbed([&] { cache->commit(); });
        failures = analysis.failures();
        changed = analysis.changed();
        tell_changed();

        // Exact-only files.
        each_with_row(cache.get(), walk.media_files, [&](const WalkedFile& f, const CacheEntry* row) {
            infos.push_back(bare_of(f));
            if (row)
                if (auto md5 = _cli_md5_from_row(*row, f.size, f.mtime)) {
                    md5s.insert(f.path, *md5);
                    cached_md5s.insert(f.path);
                    ++reused_md5s;
                }
        });
        records = std::int64_t(infos.size());
        tell_grouping();

        // Pixel floor.
        if (o.min_pixels > 0) {
            const auto before = infos.size();
            std::erase_if(infos, [&](const PhotoPtr& p) {
                return p->width > 0 && p->height > 0 && std::int64_t(p->width) * p->height < o.min_pixels;
            });
            if (const auto removed = before - infos.size(); removed > 0)
                cli_err(QStringLiteral("note: %1 image(s) under %2 pixels were left out of the results (they were "
                                       "still read and cached)")
                            .arg(cli_count(qint64(removed)), cli_count(o.min_pixels)));
            records = std::int64_t(infos.size());
        }

        // Grouping.
        throw_if_interrupted();
        const bool use_disk = find_similar && std::int64_t(infos.size()) > plx_const::ram_safe_photos();
        sets = plx_grouping::build_groups(infos, o.similarity, true, find_similar, &md5s, abort, {}, std::nullopt,
                                          nullptr, use_disk);
        throw_if_interrupted();
    }
    // The other road's digests go to the cache while the sets are filtered
    // and summed up. A digest read from the cache is not written again: the
    // row holds it already.
    if (md5s.size() > cached_md5s.size()) {
        // The digests go a slice at a time: a library's worth of rows is
        // never held at once.
        writes.post([&](HashCache& store) {
            timed(digests_write_ms, [&] {
                constexpr std::size_t SLICE = 4096;
                std::vector<plx_cache::Md5Item> items;
                items.reserve(std::min<std::size_t>(SLICE, std::size_t(md5s.size())));
                const auto flush = [&] {
                    if (!items.empty()) store.store_md5s(items);
                    digest_rows += std::int64_t(items.size());
                    items.clear();
                };
                for (const WalkList* list : {&walk.files, &walk.media_files}) {
                    for (std::size_t i = 0; i < list->size(); ++i) {
                        QString path = list->path(i);
                        const auto it = md5s.constFind(path);
                        if (it == md5s.constEnd() || cached_md5s.contains(path)) continue;
                        items.push_back({std::move(path), (*list)[i].size, (*list)[i].mtime, *it});
                        if (items.size() == SLICE) flush();
                    }
                }
                flush();
                store.commit();
            });
        });
    }

    // Pairs the user declared not duplicates.
    try {
        QString unreadable;
        sets = plx_grouping::_filter_ignored_groups(std::move(sets), &unreadable);
        if (!unreadable.isEmpty())
            cli_err(QStringLiteral("warning: the pairs you declared not duplicates could not be read (%1) — they are "
                                   "not applied in this run, so such files may be listed together")
                        .arg(unreadable));
    } catch (const std::exception& e) {
        cli_err(QStringLiteral("warning: ignore-pair filter failed: %1").arg(reason_of(e)));
    }

    // What the summary says, worked out while the digests are written.
    const bool passes = find_similar && (o.audio || o.documents);   // they add sets
    std::int64_t removable = 0, extras = 0, reclaimable = 0;
    const auto sum_up = [&] {
        removable = 0;
        for (const auto& s : sets) removable += s.is_related ? 0 : 1;
        extras = extra_copies(sets);
        reclaimable = reclaimable_bytes(sets);
    };
    if (!passes) sum_up();
    stage_done("summary");
    writes.wait();
    writes.finish();
    stage_done("cache writes");
    if (digest_rows > 0 || sigs_write_ms > 0)
        PLX_DEBUG("[cli] cache writes: %1 digest rows in %2 ms, signature rows in %3 ms", digest_rows.load(),
                  digests_write_ms.load(), sigs_write_ms.load());

    if (passes) run_media_passes(o, infos, sets, cache.get());
    if (cache) {
        absorbed([&] { cache->commit(); });
        absorbed([&] { cache->close(); });
        cache.reset();
    }
    tell_cache_writes_failed();
    throw_if_interrupted();

    // Summary.
    if (passes) sum_up();
    const QString size_text = cli_size(reclaimable);
    QString sets_text = QStringLiteral("%1 duplicate set(s)").arg(cli_count(qint64(sets.size())));
    if (removable != std::int64_t(sets.size())) sets_text += QStringLiteral(" (%1 removable)").arg(cli_count(removable));
    cli_err(QString());
    cli_err(QStringLiteral("Found %1 · %2 extra copies · %3 reclaimable.").arg(sets_text, cli_count(extras), size_text));
    PLX_INFO("[cli] done — %1 set(s), %2 extra copies, %3 reclaimable; %4 analysed, %5 unreadable",
             qint64(sets.size()), extras, size_text, qint64(records), failures);
    // Which vector paths this process took; pool workers inherit the same
    // allowed sets, so a benchmark reading the log knows what it measured.
    PLX_INFO("[cli] vector paths: %1; processor sets allowed: %2",
             QString::fromStdString(plx_const::vector_path_names(plx_const::vector_paths_run())),
             QString::fromStdString(plx_const::cpu_set_names()));

    if (!o.exact_only && !infos.empty()) tell_visual_notes(infos);

    // Failed analyses.
    if (failures > 0) {
        const std::int64_t walked = std::max<std::int64_t>(1, std::int64_t(walk.files.size()));
        cli_err(QStringLiteral("warning: %1 of %2 file(s) (%3%) could not be read or decoded — this result is "
                               "INCOMPLETE (drive disconnected? permissions? corrupt files?)")
                    .arg(cli_count(failures), cli_count(walked))
                    .arg(_share_percent(failures, walked)));
        if (records == 0) {
            cli_error(QStringLiteral("not one file could be read — refusing to report an empty result as a clean "
                                     "library"));
            return CLI_NOTHING_READ;
        }
    }

    // Output.
    if (o.report) {
        ReportScope scope;
        scope.unread_files = walk.unread_total();
        static const char* const reasons[] = {"locked", "broken", "gone"};
        for (std::size_t i = 0; i < 3; ++i)
            if (walk.unread[i] > 0) scope.unread_reasons.emplace_back(QString::fromLatin1(reasons[i]), walk.unread[i]);
        if (walk.capped_archives > 0)
            scope.unread_reasons.emplace_back(QString::fromLatin1(CAPPED_REASON), walk.capped_archives);
        if (changed > 0) {
            scope.unread_files += changed;
            scope.unread_reasons.emplace_back(changed_reason, changed);
        }
        scope.unreadable_folders = walk.counters.unreadable_folders;
        scope.cloud_skipped = walk.counters.cloud_skipped;
        scope.analyze_failed = failures;
        ReportOptions ro;
        ro.interrupted = &interrupt_flag();
        const ReportOutcome out = write_cli_report(*o.report, sets, scope, ro);
        if (out.status == ReportOutcome::Status::Interrupted) throw_if_interrupted();
        if (!out) {
            cli_error(QStringLiteral("could not write report '%1': %2").arg(*o.report, out.reason));
            return CLI_REPORT_FAILED;
        }
        cli_err(QStringLiteral("Report written: %1").arg(*o.report));
    } else {
        print_listing(sets);
    }

    stage_done("output");
    leave_to_exit(sets);
    leave_to_exit(visual_at);
    leave_to_exit(kept);
    leave_to_exit(infos);

    // Exit status.
    const std::int64_t incomplete = walk.counters.unreadable_folders + walk.unread_total() + changed + failures;
    if (incomplete > 0) {
        cli_err(QStringLiteral("warning: this scan was INCOMPLETE — %1 folder(s) or file(s) could not be read (see the "
                               "notes above); exiting 6 so a script does not read this as a clean library")
                    .arg(cli_count(incomplete)));
        return CLI_INCOMPLETE;
    }
    return CLI_OK;
}

}  // namespace

}  // namespace plovex
