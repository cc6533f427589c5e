/*
 * Turns the events of a change notifier into a bare signal. start() reduces the folders to roots
 * that do not nest, then schedules each with its own copy of the filter and a prune test, so the
 * reader thread reads no filter data that the owner could change later. The notifier is kept in
 * observer_ once it has started; stop() moves it out again, and arming() and is_active() answer
 * from it.
 */
#include "pipeline/folder_watcher.h"

#include "core/capabilities.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/probes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace plx_workers {

namespace {

// The size test keeps a lone "/" intact, while "/p/a//" becomes "/p/a".
QString strip_separators(QString key) {
    while (key.size() > 1 && (key.endsWith(u'/') || key.endsWith(QDir::separator()))) key.chop(1);
    return key;
}

// The closing slash makes prefix tests end at a folder boundary: "/p/a/" matches "/p/a/x" but not
// "/p/ab". The root is handled apart, as it would otherwise become "//".
QString as_prefix(const QString& key) { return strip_separators(key) == u"/" ? QStringLiteral("/") : strip_separators(key) + u'/'; }

}  // namespace

const QStringList& FolderWatcher::_NOISE_EXTS() {
    // Built on first use. The language lets one thread alone run the initialiser, which counts
    // here because passes() reaches it from the reader thread.
    static const QStringList exts = [] {
        QStringList all = plx_const::PARTIAL_EXTS();
        all << QStringLiteral(".lnk~") << QStringLiteral(".swp");
        return all;
    }();
    return exts;
}

FolderWatcher::FolderWatcher(QObject* parent, MakeObserver make) : QObject(parent), make_(std::move(make)) {
    if (!make_) make_ = [] { return plx_platform::make_change_observer(); };
}

FolderWatcher::~FolderWatcher() { stop(); }

QStringList FolderWatcher::_distinct_roots(const QStringList& folders) {
    std::vector<std::pair<QString, QString>> pairs;   // (key, entry)
    for (const QString& entry : folders) {
        // A throw drops this entry alone; the other folders are still considered.
        try {
            if (entry.isEmpty() || !QFileInfo(entry).isDir()) continue;
            const QString key = plx_const::normpath_key(entry);
            if (std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; })) continue;
            pairs.emplace_back(key, entry);
        } catch (...) {
        }
    }
    // Shorter keys come first, so a folder is kept before anything inside it is tested and one
    // pass is enough: "/p/a/b", "/p", "/q" sort to "/p", "/q", "/p/a/b", and the last is dropped.
    // Equal lengths keep the caller's order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
    std::vector<std::pair<QString, QString>> kept;
    for (const auto& pair : pairs) {
        const bool inside = std::any_of(kept.begin(), kept.end(),
                                        [&](const auto& k) { return pair.first.startsWith(as_prefix(k.first)); });
        if (!inside) kept.push_back(pair);
    }
    QStringList out;
    // The caller's spelling is returned; the key served only for comparing.
    for (const auto& [key, entry] : kept) out << entry;
    return out;
}

bool FolderWatcher::Filter::passes(const plx_platform::FsEvent& event) const {
    using Kind = plx_platform::FsEvent::Kind;
    try {
        if (event.kind == Kind::overflow) return true;   // changes were lost: one may matter
        if (event.is_dir) return false;
        // A move is judged by where it ends: a ".swp" file renamed to "x.jpg" passes, the reverse
        // does not.
        const QString& path = event.kind == Kind::moved ? event.dest : event.path;
        if (path.isEmpty()) return false;
        const QString key = plx_const::normpath_key(path);
        for (const QString& prefix : ignored_prefixes)
            if (key.startsWith(prefix)) return false;
        const qsizetype slash = key.lastIndexOf(u'/');
        const QStringView name = QStringView(key).mid(slash + 1);
        if (name.startsWith(u"~$")) return false;
        for (const QString& ext : _NOISE_EXTS())
            if (key.endsWith(ext, Qt::CaseInsensitive)) return false;
        const QString base = as_prefix(root);
        if (!key.startsWith(base)) return false;
        // For root "/p" and key "/p/a/b/x.jpg" this is "a/b". For "/p/x.jpg" the length comes to 2
        // - 3 = -1, which mid() would read as "to the end", so without the clamp the file name
        // would be tested as a folder name.
        const QStringView between = QStringView(key).mid(base.size(), std::max<qsizetype>(0, slash - base.size()));
        if (!between.isEmpty()) {
            const plx_const::ExtSet& skip = plx_const::SKIP_DIR_NAMES();
            for (const QStringView part : between.split(u'/', Qt::SkipEmptyParts))
                if (skip.contains(part.toString().toLower())) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool FolderWatcher::start(const QStringList& folders, const QStringList& ignore_dirs) {
    // Runs before any early return, so a start that fails also ends the earlier watch.
    stop();
    if (!plx_const::capabilities().HAS_FSNOTIFY) return false;
    std::unique_ptr<plx_platform::ChangeObserver> observer;
    try {
        observer = make_();
    } catch (...) {
    }
    if (!observer) {
        PLX_WARNING("[watch] the change notifier cannot be used here — the timer alone will serve");
        return false;
    }
    QStringList prefixes;
    for (const QString& dir : ignore_dirs)
        if (!dir.isEmpty()) prefixes << as_prefix(plx_const::normpath_key(dir));
    const plx_const::ExtSet& skip = plx_const::SKIP_DIR_NAMES();
    int scheduled = 0;
    const QStringList roots = _distinct_roots(folders);
    for (const QString& root : roots) {
        Filter filter{strip_separators(plx_const::normpath_key(root)), prefixes};
        // Folders whose every event the filter drops are not worth a watch.
        auto prune = [prefixes, skip](const QString& dir) {
            // With the slash appended, an ignored folder matches its own prefix and is pruned
            // itself, not just the folders below it.
            const QString key = as_prefix(plx_const::normpath_key(dir));
            if (std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return key.startsWith(p); }))
                return true;
            return skip.contains(QFileInfo(dir).fileName().toLower());
        };
        auto handler = [this, filter](const plx_platform::FsEvent& event) {
            if (filter.passes(event)) emit changed();
        };
        const QString watched_root = filter.root;
        if (const std::optional<QString> error = observer->schedule(watched_root, handler, prune)) {
            PLX_WARNING("[watch] cannot watch %1 in real time: %2", root, *error);
            continue;
        }
        ++scheduled;
    }
    if (!scheduled) return false;
    // Runs on the reader thread, never once stop() has unscheduled it.
    if (!observer->start([this] { emit armed(); })) {
        PLX_WARNING("[watch] the change notifier did not start — the timer alone will serve");
        return false;
    }
    // Every return above destroys the local observer and leaves observer_ null.
    observer_ = std::move(observer);
    PLX_INFO("[watch] %1 folder(s) receive real-time change notices", scheduled);
    // False here does not mean stopped: with partial cover the observer stays in place and goes on
    // reporting changes.
    const bool whole = scheduled == roots.size() && is_active();
    if (!whole) PLX_WARNING("[watch] not every watched folder is covered in real time — timed checks cover the rest");
    return whole;
}

void FolderWatcher::stop() {
    // Taking the observer out first makes a second call return at once.
    std::unique_ptr<plx_platform::ChangeObserver> observer = std::move(observer_);
    if (!observer) return;
    try {
        observer->unschedule_all();
    } catch (...) {
    }
    // A separate try, so that a throw while unscheduling does not skip stopping and joining the
    // reader.
    try {
        observer->stop();
        observer->join(STOP_WAIT_MS);
    } catch (...) {
    }
}

bool FolderWatcher::arming() const {
    try {
        return observer_ && observer_->is_alive() && !observer_->armed();
    } catch (...) {
        return false;
    }
}

bool FolderWatcher::is_active() const {
    try {
        if (!observer_ || !observer_->is_alive()) return false;
        const std::vector<bool> emitters = observer_->emitters_alive();
        // all_of is true for an empty list, hence the test for emptiness.
        return !emitters.empty() && std::all_of(emitters.begin(), emitters.end(), [](bool a) { return a; });
    } catch (...) {
        return false;
    }
}

}  // namespace plx_workers
