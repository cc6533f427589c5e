#include "app/cli_exact_memo.h"

#include "core/file_identity.h"
#include "core/member_key.h"
#include "engine/media/media_sig_kinds.h"
#include "store/hash_cache.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace plovex {

namespace {

using plx_cache::HashCache;

// name length, name, size, time, inode, device, signature
constexpr std::size_t FIXED_BYTES = 2 + 8 + 8 + 8 + 8 + 8;
constexpr std::size_t SIG_BYTES = 8;

QString kind() { return QString::fromLatin1(plx_media::EXACT_SIG_KIND); }

// A folder's key among the rows: its path without the final "/".
QStringView folder_key(QStringView folder) { return folder.endsWith(u'/') ? folder.chopped(1) : folder; }

// Whether the file at `i` is an archive's member (never read, so never kept):
// its key holds the separator, which a plain path seldom does.
bool is_member(const WalkList& files, std::size_t i) {
    return (files.folder(i).contains(plx_const::ARCHIVE_SEP) || files.name(i).contains(plx_const::ARCHIVE_SEP)) &&
           plx_const::is_member_key(files.path(i));
}

// The order of a folder's records: by name.
bool by_name(const ExactSigRecord& a, const ExactSigRecord& b) { return a.name < b.name; }

}  // namespace

QByteArray exact_sig_row(const std::vector<ExactSigRecord>& records) {
    QByteArray out;
    for (const ExactSigRecord& r : records) {
        const QByteArray name = r.name.toUtf8();
        if (name.size() > std::numeric_limits<std::uint16_t>::max()) continue;
        char fixed[FIXED_BYTES];
        qToLittleEndian<std::uint16_t>(std::uint16_t(name.size()), fixed);
        out.append(fixed, 2);
        out.append(name);
        qToLittleEndian<std::int64_t>(r.size, fixed);
        qToLittleEndian<double>(r.mtime, fixed + 8);
        qToLittleEndian<std::uint64_t>(r.inode, fixed + 16);
        qToLittleEndian<std::uint64_t>(r.device, fixed + 24);
        std::memcpy(fixed + 32, r.sig.bytes.data(), SIG_BYTES);
        out.append(fixed, qsizetype(FIXED_BYTES - 2));
    }
    return out;
}

namespace {

// A row's fields, record by record, up to the first that does not read
// cleanly; `fn(name_utf8, size, mtime, inode, device, sig_bytes)`. The
// number of records handed.
template <class Fn>
std::size_t each_sig_record(QByteArrayView row, Fn&& fn) {
    const std::size_t n = std::size_t(row.size());
    const char* p = row.data();
    std::size_t at = 0, count = 0;
    while (n - at >= 2) {
        const std::size_t name_bytes = qFromLittleEndian<std::uint16_t>(p + at);
        if (name_bytes > n - at - 2 || FIXED_BYTES - 2 > n - at - 2 - name_bytes) break;
        const char* fixed = p + at + 2 + name_bytes;
        fn(QByteArrayView(p + at + 2, qsizetype(name_bytes)), qFromLittleEndian<std::int64_t>(fixed),
           qFromLittleEndian<double>(fixed + 8), qFromLittleEndian<std::uint64_t>(fixed + 16),
           qFromLittleEndian<std::uint64_t>(fixed + 24), fixed + 32);
        at += FIXED_BYTES + name_bytes;
        ++count;
    }
    return count;
}

// How many records read cleanly: a folder's are made in one piece.
std::size_t sig_record_count(QByteArrayView row) {
    return each_sig_record(row, [](QByteArrayView, std::int64_t, double, std::uint64_t, std::uint64_t, const char*) {});
}

}  // namespace

std::vector<ExactSigRecord> exact_sig_records(QByteArrayView row) {
    std::vector<ExactSigRecord> out;
    out.reserve(sig_record_count(row));
    each_sig_record(row, [&](QByteArrayView name, std::int64_t size, double mtime, std::uint64_t inode,
                             std::uint64_t device, const char* sig) {
        ExactSigRecord r{QString::fromUtf8(name), size, mtime, inode, device, {}};
        std::memcpy(r.sig.bytes.data(), sig, SIG_BYTES);
        out.push_back(std::move(r));
    });
    return out;
}

ExactCacheRows ExactCacheRows::read(HashCache& cache, const QStringList& roots, const std::atomic_bool* stop) {
    ExactCacheRows out;
    out.read_digests(cache, roots, stop);
    out.read_sigs(cache, roots, stop);
    return out;
}

void ExactCacheRows::read_digests(HashCache& cache, const QStringList& roots, const std::atomic_bool* stop) {
    // The store gives the rows in path order: a folder's rows mostly come
    // one after another, and its path is decoded once for the run of them.
    QByteArray folder_now;
    std::vector<Digest>* rows = nullptr;
    const auto take = [&](const HashCache::DigestRowBytes& row) {
        const QByteArrayView path = row.path;
        const qsizetype cut = path.lastIndexOf('/');
        const QByteArrayView folder = path.first(std::max<qsizetype>(cut, 0));
        if (!rows || folder != folder_now) {
            folder_now = folder.toByteArray();
            rows = &digests[QString::fromUtf8(folder)];
        }
        rows->push_back({text.add_utf8(path.sliced(cut + 1)), row.size, row.mtime, row.md5});
    };
    for (const QString& root : roots) {
        if (cache.each_digest_under(root, take, stop)) continue;
        digests.clear();   // a store that fails part way: none of its rows
        return;
    }
    // The store's order is its bytes' (code points); a name past the basic
    // plane can put a row out of this order, and nested roots give some rows
    // twice (the same row).
    const auto by_name = [](const Digest& a, const Digest& b) { return a.name < b.name; };
    const auto same = [](const Digest& a, const Digest& b) { return a.name == b.name; };
    for (std::vector<Digest>& folder : digests) {
        if (!std::is_sorted(folder.begin(), folder.end(), by_name))
            std::stable_sort(folder.begin(), folder.end(), by_name);
        if (roots.size() > 1) folder.erase(std::unique(folder.begin(), folder.end(), same), folder.end());
    }
}

std::size_t ExactCacheRows::digest_count() const {
    std::size_t n = 0;
    for (const std::vector<Digest>& folder : digests) n += folder.size();
    return n;
}

void ExactCacheRows::read_sigs(HashCache& cache, const QStringList& roots, const std::atomic_bool* stop) {
    const auto take = [&](const QString& folder, QByteArrayView row) {
        std::vector<Sig> records;
        records.reserve(sig_record_count(row));
        each_sig_record(row, [&](QByteArrayView name, std::int64_t size, double mtime, std::uint64_t inode,
                                 std::uint64_t device, const char* sig) {
            Sig r{text.add_utf8(name), size, mtime, inode, device, 0};
            std::memcpy(&r.sig, sig, SIG_BYTES);
            records.push_back(r);
        });
        // Rows this program wrote lately are in order already.
        const auto by_name = [](const Sig& a, const Sig& b) { return a.name < b.name; };
        if (!std::is_sorted(records.begin(), records.end(), by_name))
            std::sort(records.begin(), records.end(), by_name);
        sigs.emplace(folder, std::move(records));
    };
    for (const QString& root : roots) {
        if (cache.each_media_sig_under(root, kind(), take, stop)) continue;
        sigs.clear();   // a store that fails part way: none of its rows
        return;
    }
}

ExactCacheMemo::ExactCacheMemo(HashCache* cache, const CliWalk& walk, std::vector<std::uint8_t> visual_wants_sig,
                               std::vector<std::uint8_t> media_wants_sig)
    : ExactCacheMemo(cache ? ExactCacheRows::read(*cache, walk.roots) : ExactCacheRows{}, walk,
                     std::move(visual_wants_sig), std::move(media_wants_sig)) {}

ExactCacheMemo::ExactCacheMemo(const ExactCacheRows& rows, const CliWalk& walk,
                               std::vector<std::uint8_t> visual_wants_sig, std::vector<std::uint8_t> media_wants_sig)
    : walk_(walk) {
    visual_.flags = std::move(visual_wants_sig);
    media_.flags = std::move(media_wants_sig);
    for (List* list : {&visual_, &media_}) {
        for (std::uint8_t& f : list->flags) f = f ? WANTS : 0;
        list->sig.assign(list->flags.size(), 0);
    }
    match(rows);
}

namespace {

std::uint64_t sig_bits(const plx_const::Digest& d) {
    std::uint64_t v;
    std::memcpy(&v, d.bytes.data(), sizeof v);
    return v;
}

plx_const::Digest sig_digest(std::uint64_t v) {
    plx_const::Digest d;
    std::memcpy(d.bytes.data(), &v, sizeof v);
    return d;
}

}  // namespace

ExactCacheMemo::Kept ExactCacheMemo::kept(bool media, std::size_t i) const {
    const List& list = media ? media_ : visual_;
    Kept k;
    if (list.flags[i] & HAS_MD5) k.md5 = list.md5[i];
    if (list.flags[i] & HAS_SIG) k.sig = sig_digest(list.sig[i]);
    return k;
}

void ExactCacheMemo::match(const ExactCacheRows& rows) {
    if (rows.digests.isEmpty() && rows.sigs.isEmpty()) return;
    if (!rows.digests.isEmpty()) {
        visual_.md5.resize(walk_.files.size());
        media_.md5.resize(walk_.media_files.size());
    }
    // One stretch of a list, on a thread of its own: the rows are only read,
    // and each file's entry is written by the one thread its stretch is on.
    const auto match_part = [&rows](const WalkList& files, List& list, std::size_t from, std::size_t to) {
        // The walk lists a folder's files one after another: its rows are
        // looked up once for the run of them.
        std::optional<std::uint32_t> folder_now;
        const std::vector<ExactCacheRows::Digest>* digests = nullptr;
        const std::vector<ExactCacheRows::Sig>* records = nullptr;
        const auto find = [](const auto* named, QStringView name) -> decltype(named->data()) {
            if (!named) return nullptr;
            const auto at = std::lower_bound(named->begin(), named->end(), name,
                                             [](const auto& r, QStringView n) { return r.name < n; });
            return at != named->end() && at->name == name ? &*at : nullptr;
        };
        for (std::size_t i = from; i < to; ++i) {
            const WalkList::Entry& f = files[i];
            if (f.folder != folder_now) {
                folder_now = f.folder;
                const QString key = folder_key(files.folder(i)).toString();
                const auto d = rows.digests.constFind(key);
                digests = d == rows.digests.cend() ? nullptr : &*d;
                const auto r = rows.sigs.constFind(key);
                records = r == rows.sigs.cend() ? nullptr : &*r;
            }
            const QStringView name = files.name(i);
            std::uint8_t& flags = list.flags[i];
            if (const ExactCacheRows::Digest* it = find(digests, name))
                if (it->size && *it->size == double(f.size) && plx_const::mtime_same(it->mtime, f.mtime)) {
                    list.md5[i] = it->md5;
                    flags |= HAS_MD5;
                }
            const ExactCacheRows::Sig* r = find(records, name);
            if (!r || r->size != f.size || !plx_const::mtime_same(r->mtime, f.mtime)) continue;
            // Another file under the name: nothing the cache says of it holds.
            if (r->inode != f.inode || r->device != f.device) {
                flags &= std::uint8_t(~(HAS_MD5 | HAS_SIG));
                continue;
            }
            if (flags & WANTS) {
                list.sig[i] = r->sig;
                flags |= HAS_SIG;
            }
        }
    };
    constexpr std::size_t STRETCH = 16384;
    std::vector<std::thread> threads;
    for (const bool media : {false, true}) {
        const WalkList& files = media ? walk_.media_files : walk_.files;
        List& list = media ? media_ : visual_;
        for (std::size_t from = 0; from < files.size(); from += STRETCH) {
            const std::size_t to = std::min(files.size(), from + STRETCH);
            try {
                threads.emplace_back([&, from, to] { match_part(files, list, from, to); });
            } catch (const std::system_error&) {
                match_part(files, list, from, to);   // no thread to be had: here, then
            }
        }
    }
    for (std::thread& t : threads) t.join();
}

void ExactCacheMemo::learn(bool media, std::size_t index, const plx_const::Digest& sig) {
    List& list = media ? media_ : visual_;
    list.sig[index] = sig_bits(sig);
    list.flags[index] |= LEARNED | HAS_SIG;
}

void ExactCacheMemo::keep(HashCache& cache) const {
    const auto each = [&](auto&& fn) {
        for (const bool media : {false, true}) {
            const WalkList& files = media ? walk_.media_files : walk_.files;
            const std::vector<std::uint8_t>& flags = (media ? media_ : visual_).flags;
            for (std::size_t i = 0; i < files.size(); ++i)
                if ((flags[i] & WANTS) && !is_member(files, i)) fn(media, i, files, flags[i]);
        }
    };
    // A folder's files follow one another in each list: a run of them is
    // looked up once.
    bool in_run = false;
    QStringView run_folder;
    const auto starts_run = [&](const WalkList& files, std::size_t i) {
        const QStringView folder = folder_key(files.folder(i));
        if (in_run && folder == run_folder) return false;
        in_run = true;
        run_folder = folder;
        return true;
    };
    // The folders that gained a signature, each once.
    QHash<QString, std::uint32_t> folder_ids;
    each([&](bool, std::size_t i, const WalkList& files, std::uint8_t wants) {
        if (!(wants & LEARNED) || !starts_run(files, i)) return;
        const QString key = run_folder.toString();
        if (!folder_ids.contains(key)) folder_ids.insert(key, std::uint32_t(folder_ids.size()));
    });
    if (folder_ids.isEmpty()) return;
    std::vector<QString> folders(std::size_t(folder_ids.size()));
    for (auto it = folder_ids.cbegin(); it != folder_ids.cend(); ++it) folders[*it] = it.key();
    // Then every file of those folders with a signature. A folder's row is
    // written once its last such file is met, so that only the folders under
    // way hold their records (the walk lists a folder's files one after
    // another: mostly one at a time), each folder's in list order.
    std::optional<std::uint32_t> run_id;
    const auto each_kept = [&](auto&& fn) {
        in_run = false;
        each([&](bool media, std::size_t i, const WalkList& files, std::uint8_t flags) {
            if (!(flags & HAS_SIG)) return;
            if (starts_run(files, i)) {
                const auto it = folder_ids.constFind(run_folder.toString());
                run_id = it == folder_ids.cend() ? std::nullopt : std::optional<std::uint32_t>(*it);
            }
            if (run_id) fn(*run_id, files, i, sig_digest((media ? media_ : visual_).sig[i]));
        });
    };
    std::vector<std::uint32_t> left(folders.size(), 0);
    each_kept([&](std::uint32_t id, const WalkList&, std::size_t, const plx_const::Digest&) { ++left[id]; });
    std::unordered_map<std::uint32_t, std::vector<ExactSigRecord>> under_way;
    each_kept([&](std::uint32_t id, const WalkList& files, std::size_t i, const plx_const::Digest& sig) {
        std::vector<ExactSigRecord>& records = under_way[id];
        const WalkList::Entry& f = files[i];
        records.push_back({files.name(i).toString(), f.size, f.mtime, f.inode, f.device, sig});
        if (--left[id] > 0) return;
        // In the order the reader keeps them in, so that it has none to make.
        std::sort(records.begin(), records.end(), by_name);
        // Not tied to one size or time: each record carries its file's own.
        cache.set_media_sig(folders[id], 0, 0.0, kind(), exact_sig_row(records));
        under_way.erase(id);
    });
}

}  // namespace plovex
