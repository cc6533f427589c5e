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

// The folder a path names a file in, and the file's name there.
std::pair<QStringView, QStringView> split_path(const QString& path) {
    const qsizetype cut = path.lastIndexOf(u'/');
    return {QStringView(path).left(cut), QStringView(path).mid(cut + 1)};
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

QStringView TextPieces::add_utf8(QByteArrayView bytes) {
    constexpr qsizetype PIECE = 1 << 16;   // UTF-16 units
    // As QString::fromUtf8 reads it; text in ASCII needs no decoder.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::uint8_t(c) < 0x80; });
    const QString decoded = ascii ? QString() : QString::fromUtf8(bytes);
    const qsizetype n = ascii ? bytes.size() : decoded.size();
    if (n > left_) {
        left_ = std::max(PIECE, n);
        blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(std::size_t(left_)));
        room_ = blocks_.back().get();
    }
    if (ascii)
        for (qsizetype i = 0; i < n; ++i) room_[i] = char16_t(std::uint8_t(bytes[i]));
    else
        std::copy_n(decoded.utf16(), n, room_);
    const QStringView out(room_, n);
    room_ += n;
    left_ -= n;
    return out;
}

void TextPieces::take(TextPieces&& other) {
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    other.blocks_.clear();
    other.room_ = nullptr;
    other.left_ = 0;
}

ExactCacheRows ExactCacheRows::read(HashCache& cache, const QStringList& roots, const std::atomic_bool* stop) {
    ExactCacheRows out;
    out.read_digests(cache, roots, stop);
    out.read_sigs(cache, roots, stop);
    return out;
}

void ExactCacheRows::read_digests(HashCache& cache, const QStringList& roots, const std::atomic_bool* stop) {
    // Room for every row at once: a list that grows by doubling is given
    // fresh memory, and touches it, twice over. Room not filled is never
    // touched.
    constexpr std::int64_t ROOM_MAX = 1 << 20;
    digests.reserve(std::size_t(std::min(cache.file_rows_bound(), ROOM_MAX)));
    const auto take = [&](const HashCache::DigestRowBytes& row) {
        digests.push_back({text.add_utf8(row.path), row.size, row.mtime, row.md5});
    };
    for (const QString& root : roots) {
        if (cache.each_digest_under(root, take, stop)) continue;
        digests.clear();   // a store that fails part way: none of its rows
        return;
    }
    // The store's order is its bytes' (code points); a name past the basic
    // plane can put a row out of this order, and nested roots give some rows
    // twice (the same row).
    const auto by_path = [](const Digest& a, const Digest& b) { return a.path < b.path; };
    if (!std::is_sorted(digests.begin(), digests.end(), by_path))
        std::stable_sort(digests.begin(), digests.end(), by_path);
    if (roots.size() > 1) {
        const auto same = [](const Digest& a, const Digest& b) { return a.path == b.path; };
        digests.erase(std::unique(digests.begin(), digests.end(), same), digests.end());
    }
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
    if (rows.digests.empty() && rows.sigs.isEmpty()) return;
    if (!rows.digests.empty()) {
        visual_.md5.resize(walk_.files.size());
        media_.md5.resize(walk_.media_files.size());
    }
    // One stretch of a list, on a thread of its own: the rows are only read,
    // and each file's entry is written by the one thread its stretch is on.
    const auto match_part = [&rows](const std::vector<WalkedFile>& files, List& list, std::size_t from,
                                    std::size_t to) {
        // The walk lists a folder's files one after another: its records are
        // looked up once for the run of them.
        QStringView folder_now;
        const std::vector<ExactCacheRows::Sig>* records = nullptr;
        const auto record_of = [&](const QString& path) -> const ExactCacheRows::Sig* {
            const auto [folder, name] = split_path(path);
            if (!records || folder != folder_now) {
                folder_now = folder;
                const auto it = rows.sigs.constFind(folder.toString());
                records = it == rows.sigs.cend() ? nullptr : &*it;
            }
            if (!records) return nullptr;
            const auto at = std::lower_bound(records->begin(), records->end(), name,
                                             [](const ExactCacheRows::Sig& r, QStringView n) { return r.name < n; });
            return at != records->end() && at->name == name ? &*at : nullptr;
        };
        // The walk asks in about the rows' order: the row after the last
        // one found is tried first, and a path that falls just before it
        // has none.
        const std::vector<ExactCacheRows::Digest>& digests = rows.digests;
        std::size_t next = 0;
        const auto digest_of = [&](const QString& path) -> const ExactCacheRows::Digest* {
            if (next < digests.size()) {
                const int c = digests[next].path.compare(path);
                if (c == 0) return &digests[next++];
                if (c > 0 && (next == 0 || digests[next - 1].path < path)) return nullptr;
            } else if (next > 0 && digests[next - 1].path < path) {
                return nullptr;
            }
            const auto at = std::lower_bound(digests.begin(), digests.end(), path,
                                             [](const ExactCacheRows::Digest& d, QStringView p) { return d.path < p; });
            next = std::size_t(at - digests.begin());
            if (at == digests.end() || at->path != path) return nullptr;
            ++next;
            return &*at;
        };
        for (std::size_t i = from; i < to; ++i) {
            const WalkedFile& f = files[i];
            std::uint8_t& flags = list.flags[i];
            if (const ExactCacheRows::Digest* it = digest_of(f.path))
                if (it->size && *it->size == double(f.size) && plx_const::mtime_same(it->mtime, f.mtime)) {
                    list.md5[i] = it->md5;
                    flags |= HAS_MD5;
                }
            const ExactCacheRows::Sig* r = record_of(f.path);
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
        const std::vector<WalkedFile>& files = media ? walk_.media_files : walk_.files;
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
            const std::vector<WalkedFile>& files = media ? walk_.media_files : walk_.files;
            const std::vector<std::uint8_t>& flags = (media ? media_ : visual_).flags;
            for (std::size_t i = 0; i < files.size(); ++i)
                if ((flags[i] & WANTS) && !plx_const::is_member_key(files[i].path)) fn(media, i, files[i], flags[i]);
        }
    };
    // A folder's files follow one another in each list: a run of them is
    // looked up once.
    bool in_run = false;
    QStringView run_folder;
    const auto starts_run = [&](const WalkedFile& f) {
        const QStringView folder = split_path(f.path).first;
        if (in_run && folder == run_folder) return false;
        in_run = true;
        run_folder = folder;
        return true;
    };
    // The folders that gained a signature, each once.
    QHash<QString, std::uint32_t> folder_ids;
    each([&](bool, std::size_t, const WalkedFile& f, std::uint8_t wants) {
        if (!(wants & LEARNED) || !starts_run(f)) return;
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
        each([&](bool media, std::size_t i, const WalkedFile& f, std::uint8_t flags) {
            if (!(flags & HAS_SIG)) return;
            if (starts_run(f)) {
                const auto it = folder_ids.constFind(run_folder.toString());
                run_id = it == folder_ids.cend() ? std::nullopt : std::optional<std::uint32_t>(*it);
            }
            if (run_id) fn(*run_id, f, sig_digest((media ? media_ : visual_).sig[i]));
        });
    };
    std::vector<std::uint32_t> left(folders.size(), 0);
    each_kept([&](std::uint32_t id, const WalkedFile&, const plx_const::Digest&) { ++left[id]; });
    std::unordered_map<std::uint32_t, std::vector<ExactSigRecord>> under_way;
    each_kept([&](std::uint32_t id, const WalkedFile& f, const plx_const::Digest& sig) {
        std::vector<ExactSigRecord>& records = under_way[id];
        records.push_back({split_path(f.path).second.toString(), f.size, f.mtime, f.inode, f.device, sig});
        if (--left[id] > 0) return;
        // In the order the reader keeps them in, so that it has none to make.
        std::sort(records.begin(), records.end(), by_name);
        // Not tied to one size or time: each record carries its file's own.
        cache.set_media_sig(folders[id], 0, 0.0, kind(), exact_sig_row(records));
        under_way.erase(id);
    });
}

}  // namespace plovex
