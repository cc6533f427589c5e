/*
 * Answers the questions that come up before files are removed or moved: which cards must stay,
 * where the recycle bin falls short, what each folder loses, which volumes are offline, and
 * whether a destination folder suits. The functions do not call one another and keep no state
 * between calls; a cache or list that lives longer belongs to the caller. Folders are mostly
 * compared by normpath_key, so different spellings of one path can meet.
 */
#include "ui/removal/removal_checks.h"

#include "core/budgets.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "platform/recycle_bin.h"
#include "platform/system_probes.h"
#include "ui/kit/host/protection_host.h"
#include "ui/services/path_keys.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QTemporaryFile>

#include <algorithm>

namespace plx_ui {

using plx_const::normpath_key;

namespace {

// A negative size counts as 0, so it cannot lower a total.
std::int64_t size_of(const plx_models::PhotoInfo& info) { return std::max<std::int64_t>(0, info.size); }

// Creating a file is the real test, as permission flags alone do not settle it. Qt replaces the
// X's with a unique ending, so no existing file is opened.
bool real_write_probe(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QString::fromLatin1(WRITE_TEST_PREFIX) + QStringLiteral("XXXXXX")));
    if (!probe.open()) return false;
    probe.close();
    return true;   // removed with the object; a failing delete is ignored
}

}  // namespace

// Member keys are blocked even without a protection host. The continue after them keeps a card
// from being listed twice, and the result keeps the order of the cards.
std::vector<PhotoPtr> _excluded_from_removal(const std::vector<PhotoPtr>& cards, ProtectionHost* protection) {
    std::vector<PhotoPtr> blocked;
    for (const PhotoPtr& c : cards) {
        if (!c) continue;
        if (plx_const::is_member_key(c->path)) {
            blocked.push_back(c);
            continue;
        }
        if (!protection) continue;
        try {
            if (protection->_path_is_protected(c->path)) blocked.push_back(c);
        } catch (...) {
            PLX_DEBUG("protection check failed for %1", c->path);
        }
    }
    return blocked;
}

// Adds up the bytes per volume in two separate sums, so files the bin would not keep safely take
// no room in the comparison with its free space. One volume can therefore give two rows. Member
// keys and paths without a known volume are left out.
std::vector<BinShortfall> _bin_shortfalls(const std::vector<PhotoPtr>& cards) {
    QMap<QString, std::int64_t> wanted;   // sorted by root
    QMap<QString, std::int64_t> unsafe;   // the part the bin there would not keep from other users
    plx_platform::RecycleBin& bin = plx_platform::recycle_bin();
    QHash<QString, bool> safe_in;         // folder → its volume's trash keeps files safely
    for (const PhotoPtr& c : cards) {
        if (!c || plx_const::is_member_key(c->path)) continue;
        const QString root = plx_const::volume_mount_path(c->path, true);
        if (root.isEmpty()) continue;
        const QString folder = plx_const::folder_part(c->path);
        auto safe = safe_in.constFind(folder);
        // Asked once per folder, with the path of the first card met there; the answer then holds
        // for the folder's other cards.
        if (safe == safe_in.cend()) safe = safe_in.insert(folder, bin.keeps_safely(c->path));
        (*safe ? wanted : unsafe)[root] += size_of(*c);
    }
    std::vector<BinShortfall> rows;
    for (auto it = unsafe.cbegin(); it != unsafe.cend(); ++it) rows.push_back({it.key(), it.value(), 0, true});
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const plx_const::BinLimits limits = plx_const::recycle_bin_limits(it.key());
        if (limits.delete_immediately) {
            rows.push_back({it.key(), it.value(), 0});
            continue;
        }
        // Without a capacity, or without a usage figure below, there is nothing to compare, so the
        // volume gets no row.
        if (!limits.capacity_bytes || *limits.capacity_bytes == 0) continue;
        const std::optional<std::int64_t> usage = plx_const::recycle_bin_usage(it.key());
        if (!usage) continue;
        // With a capacity of 10 GB and 8 GB used, 2 GB are free: 3 GB wanted gives a row, exactly
        // 2 GB does not. A bin already over its capacity counts as 0 free.
        const std::int64_t free = std::max<std::int64_t>(0, *limits.capacity_bytes - *usage);
        if (it.value() > free) rows.push_back({it.key(), it.value(), free});
    }
    return rows;
}

std::vector<BreakdownRow> _folder_breakdown(const std::vector<PhotoPtr>& going, const std::vector<PhotoPtr>* infos) {
    QMap<QString, BreakdownRow> by_folder;
    std::vector<QString> order;
    for (const PhotoPtr& c : going) {
        if (!c) continue;
        const QString abs = path_keys().absolute(c->path);
        if (abs.isEmpty()) continue;
        const QString folder = plx_const::folder_part(abs);
        auto it = by_folder.find(folder);
        if (it == by_folder.end()) {
            it = by_folder.insert(folder, BreakdownRow{folder});
            order.push_back(folder);
        }
        ++it->goes;
        it->frees += size_of(*c);
    }
    if (order.empty()) return {};
    QHash<QString, QString> folder_of_key;
    // Only folders that lose something get a key, so the pass over infos skips the cards of other
    // folders.
    for (const QString& f : order) folder_of_key.insert(normpath_key(f), f);
    QHash<QString, int> scanned;
    if (infos)
        for (const PhotoPtr& info : *infos) {
            if (!info || info->path.isEmpty()) continue;
            const QString key = normpath_key(plx_const::folder_part(path_keys().absolute(info->path)));
            if (folder_of_key.contains(key)) ++scanned[key];
        }
    std::vector<BreakdownRow> rows;
    for (const QString& f : order) {
        BreakdownRow row = by_folder.value(f);
        const auto n = scanned.constFind(normpath_key(f));
        // With 12 scanned and 3 going, 9 stay. The floor of 0 covers going cards that infos does
        // not hold; with no count at all, stays keeps its default.
        if (n != scanned.cend()) row.stays = std::max(0, n.value() - row.goes);
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const BreakdownRow& a, const BreakdownRow& b) {
        if (a.goes != b.goes) return a.goes > b.goes;
        return a.folder < b.folder;
    });
    return rows;
}

// Groups by volume first, so each volume is probed once however many cards it holds. The result
// takes plain pointers, so the cards must outlive it.
OfflineSelection _offline_selection(const std::vector<PhotoPtr>& cards) {
    QMap<QString, std::vector<const plx_models::PhotoInfo*>> by_root;
    for (const PhotoPtr& c : cards) {
        if (!c) continue;
        const QString root = plx_const::volume_mount_path(c->path, true);
        if (root.isEmpty()) continue;
        by_root[root].push_back(c.get());
    }
    OfflineSelection out;
    for (auto it = by_root.cbegin(); it != by_root.cend(); ++it) {
        const auto st = plx_platform::system_probes().status(it.key());
        // No answer counts as offline, and so does a root that is not a directory.
        if (st && st->is_dir) continue;
        out.rows.push_back({it.key(), int(it.value().size())});
        for (const auto* info : it.value()) out.cards.insert(info);
    }
    return out;
}

void _remember_recent_dest(QStringList* recent, const QString& path) {
    if (!recent || path.isEmpty()) return;
    const QString key = normpath_key(path);
    // The new path goes first and its older entry is dropped: A, B, C with B used again becomes B,
    // A, C. Building a separate list keeps path valid even if it refers to an entry of recent.
    QStringList next{path};
    for (const QString& p : *recent)
        if (normpath_key(p) != key) next << p;
    *recent = next.mid(0, _RECENT_DEST_MAX);
}

bool dest_inside_scanned_folders(const QString& dest, const QStringList& folders) {
    if (dest.isEmpty()) return false;
    const QString d = normpath_key(dest);
    const QChar sep = path_keys().separator();
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        QString k = normpath_key(folder);
        if (k.isEmpty()) continue;
        if (d == k) return true;
        while (k.endsWith(u'/') || k.endsWith(u'\\')) k.chop(1);
        // The separator keeps /photos2 from passing as inside /photos. Trailing ones are cut first
        // so that a root works too: "/" becomes empty, and the prefix tested is "/" again.
        if (d.startsWith(k + sep)) return true;
    }
    return false;
}

bool folder_is_writable(const QString& path, QHash<QString, bool>* cache, const WritabilityProbe& probe) {
    if (path.isEmpty()) return true;
    const QString key = normpath_key(path);
    if (cache)
        if (auto it = cache->constFind(key); it != cache->cend()) return it.value();
    bool ok = true;
    // A path that is not an existing directory is not probed and counts as writable. That answer
    // is cached too, so it holds for as long as the cache does, even if the folder appears later.
    if (QFileInfo(path).isDir()) ok = probe ? probe(path) : real_write_probe(path);
    if (cache) cache->insert(key, ok);
    return ok;
}

}  // namespace plx_ui
