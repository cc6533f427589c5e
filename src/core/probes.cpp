/*
 * Answers questions about memory, disks, volumes, the Recycle Bin and user settings by asking the
 * platform backend and turning a missing answer into a fixed fallback. A volume lookup reduces the
 * path to a key folder, consults the shared memo and, on a miss, hands the system call to a helper
 * thread through bounded; the answer is stored unless the wait ran out. The path helpers work on
 * text alone, except that a relative path needs the current folder. The memos and the keep-awake
 * count each have their own lock, and the two are not held together.
 */
#include "core/probes.h"

#include "core/executor.h"
#include "core/log.h"
#include "platform/system_probes.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plx_const {

namespace {

plx_platform::SystemProbes& backend() { return plx_platform::system_probes(); }

constexpr double GIB = 1073741824.0;

// ---- calls bounded in time ---------------------------------------------------

// Probe calls that touch a volume run on the "plx-probe" pool so that the
// caller can stop waiting. Its threads stay up between calls: starting a
// thread per call costs far more than the call, a hand-over to a waiting one
// tens of microseconds (bench/probes_bench.cpp). A call that outlives its
// wait keeps its thread until the system answers; when every thread is stuck
// that way, probes answer their fallback at once instead of queueing.
constexpr int MAX_HELPERS = 8;
constexpr int MAX_QUEUED_CALLS = 64;
// At exit, idle helpers are joined; one stuck on a dead share is left to end
// on its own (what it can reach is never destroyed).
constexpr std::chrono::milliseconds EXIT_WAIT{250};
// Calls whose caller has stopped waiting and that have not finished, including those still queued.
// bounded adds one and run_job takes it off, both under the job's lock, so the subtraction cannot
// come before the addition.
std::atomic<int> g_stuck_calls{0};
std::atomic<long long> g_timeout_ms{2000};

// Shared by the waiting caller and the helper thread through a shared_ptr, so whichever leaves
// last frees it. `run` is set before the job is submitted and needs no lock; `lock` guards `done`
// and `abandoned`.
struct ProbeJob {
    std::function<void()> run;
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;   // the caller stopped waiting
};

// The pool is created on first use and held by reference, so no static destructor runs while a
// stuck helper still uses it. The exit handler is registered within the same one-time
// initialisation, so a process that never probes starts no pool at exit.
plx_const::Executor& helpers() {
    static plx_const::Executor& pool = [] () -> plx_const::Executor& {
        auto* made = new plx_const::Executor({QStringLiteral("plx-probe"), MAX_HELPERS, MAX_QUEUED_CALLS});
        std::atexit([] { helpers().shutdown(EXIT_WAIT); });
        return *made;
    }();
    return pool;
}

void run_job(ProbeJob& job) {
    bool skip = false;
    {
        std::lock_guard guard(job.lock);
        skip = job.abandoned;   // given up on before it started: nobody wants the answer
    }
    if (!skip) {
        try {
            job.run();
        } catch (...) {
            // The probe answers its fallback; the cause goes to the debug log.
            PLX_LOG_EXC(plx_log::Level::Debug, "[probe] a system query failed");
        }
    }
    // Reached after a skipped, failed or finished call alike: without `done` the caller would wait
    // out its whole timeout. `abandoned` is read again here because the caller may have given up
    // while the call was running.
    std::lock_guard guard(job.lock);
    job.done = true;
    if (job.abandoned) g_stuck_calls.fetch_sub(1);
    job.done_cv.notify_all();
}

// `*gave_up` (when given) tells a call that did not answer in time from one
// that answered "nothing": only real answers may be remembered.
template <class T>
std::optional<T> bounded(std::function<std::optional<T>()> call, std::chrono::milliseconds timeout,
                         bool* gave_up = nullptr) {
    // Set before anything can return, so a refused call and a timed-out one both read as "gave
    // up". Only the path where the job reported itself done clears it.
    if (gave_up) *gave_up = true;
    if (g_stuck_calls.load() >= MAX_HELPERS) return std::nullopt;
    // The result lives on the heap and is owned by the job as well, since a late call still writes
    // to it after this function has returned. For the same reason `call` must own or outlive
    // everything it uses; capturing a caller's local by reference would leave it dangling.
    auto result = std::make_shared<std::optional<T>>();
    auto job = std::make_shared<ProbeJob>();
    job->run = [result, call = std::move(call)] { *result = call(); };
    if (!helpers().try_submit([job] { run_job(*job); })) return std::nullopt;
    std::unique_lock guard(job->lock);
    // The predicate covers both a spurious wake-up and a job that finished before the wait began.
    // On a timeout the lock is held again, so `done` cannot change between this test and the
    // marking as abandoned.
    if (!job->done_cv.wait_for(guard, timeout, [&] { return job->done; })) {
        job->abandoned = true;
        g_stuck_calls.fetch_add(1);
        return std::nullopt;
    }
    if (gave_up) *gave_up = false;
    // Reading the result needs no lock of its own: the helper wrote it before setting `done` under
    // the job's lock, and does not touch it afterwards.
    return std::move(*result);
}

// ---- path text ------------------------------------------------------------------

bool is_sep(QChar c, bool windows) { return c == u'/' || (windows && c == u'\\'); }

// The drive and root of a normalised path ("C:\", "\\server\share\", "/").
QString anchor_of(const QString& path, bool windows) {
    const QString drive = detail::drive_part(path, windows);
    const QString rest = path.mid(drive.size());
    if (windows) return drive + (rest.startsWith(u'\\') ? QStringLiteral("\\") : QString());
    // On POSIX exactly two leading slashes are a root of their own, while three or more mean the
    // same as one: "//a" gives "//", "///a" gives "/".
    if (rest.startsWith(QStringLiteral("//")) && !rest.startsWith(QStringLiteral("///"))) return QStringLiteral("//");
    return rest.startsWith(u'/') ? QStringLiteral("/") : QString();
}

// On Windows a drive alone is not enough: "C:\x" is absolute, "C:x" and "\x" are not. A share
// always is. The share test looks for backslashes, so the caller converts forward slashes first.
bool is_absolute(const QString& path, bool windows) {
    if (!windows) return path.startsWith(u'/');
    const QString drive = detail::drive_part(path, true);
    if (drive.startsWith(QStringLiteral("\\\\"))) return true;
    return !drive.isEmpty() && path.size() > drive.size() && is_sep(path[drive.size()], true);
}

}  // namespace

// Completes a relative path from the current folder, then normalises it. With the current folder
// "D:\work", "x" becomes "D:\work\x" and "\x" becomes "D:\x". The current folder is asked for only
// when the path is not absolute already, so an absolute path cannot fail here.
std::optional<QString> detail::absolute_path(const QString& path, bool windows) {
    QString p = windows ? QString(path).replace(u'/', u'\\') : path;
    if (!is_absolute(p, windows)) {
        const std::optional<QString> cwd = backend().current_dir();
        if (!cwd || cwd->isEmpty()) return std::nullopt;
        const QString sep = windows ? QStringLiteral("\\") : QStringLiteral("/");
        const QString drive = detail::drive_part(p, windows);
        if (windows && !drive.isEmpty())
            p = drive + sep + p.mid(drive.size());              // "C:x": drive-relative
        else if (windows && p.startsWith(u'\\'))
            p = detail::drive_part(*cwd, true) + p;             // "\x": the cwd's drive
        else
            p = *cwd + sep + p;
    }
    return detail::normalise_path(p, windows);
}

namespace {

using detail::absolute_path;

// Expects normalised text. "C:\a\b" gives "C:\a", "C:\a" gives "C:\", and a root gives itself.
// Callers rely on that last case: volume_key recognises a root by it and volume_root ends its
// climb on it.
QString parent_of(const QString& normalised, bool windows) {
    const QString anchor = anchor_of(normalised, windows);
    const QString rest = normalised.mid(anchor.size());
    if (rest.isEmpty()) return normalised;
    const QChar sep = windows ? u'\\' : u'/';
    const qsizetype cut = rest.lastIndexOf(sep);
    return cut < 0 ? (anchor.isEmpty() ? QStringLiteral(".") : anchor) : anchor + rest.left(cut);
}

QString case_fold(const QString& path, bool windows) { return windows ? path.toLower() : path; }

QString strip_extended_prefix(const QString& path) {
    // The share form has to be tested first because it also begins with the shorter prefix.
    // "\\?\UNC\server\share\a" loses 8 characters and gets its two backslashes back:
    // "\\server\share\a".
    if (path.startsWith(QStringLiteral("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + path.mid(8);
    if (path.startsWith(QStringLiteral("\\\\?\\"))) return path.mid(4);
    return path;
}

// ---- volume memos ---------------------------------------------------------------

struct VolumeMemos {
    // Guards every field below. It is held only to read or change the containers, not during a
    // system call, so a slow volume does not block lookups of other volumes.
    std::mutex lock;
    std::unordered_map<QString, QString> roots;    // key folder → volume_root
    std::unordered_map<QString, QString> mounts;   // key folder → volume_mount_path
    std::vector<std::pair<QString, std::function<void()>>> extra;   // other modules' clearing actions
    std::map<QString, BinLimits> bin_limits;       // upper-cased root → limits
};

VolumeMemos& memos() {
    static VolumeMemos& m = *new VolumeMemos;   // never destroyed: probes may run while the process ends
    return m;
}

// `memo` must be one of the maps inside memos(), because that is the lock taken here. The value is
// returned as a copy, since the entry may be cleared as soon as the lock is released.
std::optional<QString> memo_get(std::unordered_map<QString, QString>& memo, const QString& key) {
    std::lock_guard guard(memos().lock);
    const auto it = memo.find(key);
    if (it == memo.end()) return std::nullopt;
    return it->second;
}

void memo_put(std::unordered_map<QString, QString>& memo, const QString& key, const QString& value) {
    std::lock_guard guard(memos().lock);
    // emplace keeps an existing entry, so when two threads look up the same folder at once the
    // first answer stored stays.
    if (memo.size() < VOLUME_MEMO_MAX) memo.emplace(key, value);
}

struct VolumeKey {
    QString key;                    // the folder whose answer is memoised
    QString drive;                  // its drive part
    std::optional<QString> known;   // the memo's answer, when it has one
};

// The key folder of a path and, when the memo has it, the answer. A memo hit
// costs no call into the system: a folder asked about before is its own key,
// so only a path the memo has never seen pays the bounded folder test.
std::optional<VolumeKey> volume_key(const QString& path, PathKind kind, bool windows,
                                    std::unordered_map<QString, QString>& memo) {
    const QString stripped = windows ? strip_extended_prefix(QString(path).replace(u'/', u'\\')) : path;
    const std::optional<QString> absolute = absolute_path(stripped, windows);
    if (!absolute) return std::nullopt;
    const QString parent = parent_of(*absolute, windows);
    QString key;
    // A root is its own key whatever kind the caller claims, as it has no parent folder to stand
    // for it. Otherwise a file "C:\a\b.txt" is looked up as "C:\a", so all files of one folder
    // share one entry.
    if (parent == *absolute || kind == PathKind::Folder) {
        key = *absolute;
    } else if (kind == PathKind::File) {
        key = parent;
    } else if (std::optional<QString> known = memo_get(memo, *absolute)) {
        // The drive is left empty here, which is fine only because callers return `known` before
        // they look at `drive`.
        return VolumeKey{*absolute, {}, std::move(known)};
    } else {
        // A folder on a dead share must not hang the caller: not knowing in
        // time counts as not a folder.
        const std::optional<bool> is_dir = bounded<bool>(
            [a = *absolute]() -> std::optional<bool> {
                const auto st = backend().status(a);
                return st ? std::optional<bool>(st->is_dir) : std::nullopt;
            },
            probe_timeout());
        key = is_dir.value_or(false) ? *absolute : parent;
    }
    std::optional<QString> known = memo_get(memo, key);
    return VolumeKey{key, detail::drive_part(key, windows), std::move(known)};
}

// A bare root loses its separator too: "/" becomes "". Code that builds paths from the result adds
// one separator back, which gives "/" again.
QString strip_trailing_seps(QString text, bool windows) {
    while (!text.isEmpty() && is_sep(text.back(), windows)) text.chop(1);
    return text;
}

// ---- keep-awake -----------------------------------------------------------------

std::mutex g_awake_lock;
int g_awake_depth = 0;   // holds currently open

}  // namespace

// ---- path helpers ---------------------------------------------------------------

namespace detail {

// "C:\a" gives "C:", "\\server\share\a" gives "\\server\share", and a share path with no separator
// after the server name is returned whole. Three leading separators do not start a share, so they
// give nothing. Both slash kinds are accepted, and the returned text keeps them as written.
QString drive_part(const QString& path, bool windows) {
    if (!windows) return {};
    if (path.size() >= 2 && is_sep(path[0], true) && is_sep(path[1], true)) {
        if (path.size() >= 3 && is_sep(path[2], true)) return {};
        qsizetype server_end = 2;
        while (server_end < path.size() && !is_sep(path[server_end], true)) ++server_end;
        if (server_end >= path.size()) return path;
        qsizetype share_end = server_end + 1;
        while (share_end < path.size() && !is_sep(path[share_end], true)) ++share_end;
        return path.left(share_end);
    }
    if (path.size() >= 2 && path[1] == u':') return path.left(2);
    return {};
}

// True when normalising would change nothing: one separator between
// components, no "." or ".." component and no trailing separator. Most paths
// the program compares are already so; checking is far cheaper than rebuilding.
static bool is_normal_already(const QString& path, bool windows) {
    const QChar sep = windows ? u'\\' : u'/';
    const qsizetype n = path.size();
    if (n == 0 || (windows && path.contains(u'/'))) return false;
    if (!windows && n >= 2 && path[0] == u'/' && path[1] == u'/') return false;   // "//" keeps its own rule
    // Shares and relative Windows paths go the long way round, so the scan below can start at a
    // fixed position after "C:\".
    if (windows && (n < 3 || path[1] != u':' || path[2] != sep)) return false;   // drive paths only
    qsizetype start = windows ? 3 : (path[0] == sep ? 1 : 0);
    if (start == n) return true;   // the root itself
    // `<=` gives a path with a trailing separator one more turn. For "C:\a\" (length 5) `start`
    // reaches 5, the component found is empty and the answer is false; for "C:\a" `start` jumps to
    // 5, past the length 4, and the loop ends.
    while (start <= n) {
        qsizetype end = path.indexOf(sep, start);
        if (end < 0) end = n;
        const qsizetype len = end - start;
        if (len == 0) return false;   // "//" or a trailing separator
        if (path[start] == u'.' && (len == 1 || (len == 2 && path[start + 1] == u'.'))) return false;
        start = end + 1;
    }
    return true;
}

QString normalise_path(const QString& path, bool windows) {
    if (is_normal_already(path, windows)) return path;
    const QString text = windows ? QString(path).replace(u'/', u'\\') : path;
    const QChar sep = windows ? u'\\' : u'/';
    const QString drive = drive_part(text, windows);
    QString anchor = anchor_of(text, windows);
    // Decides what happens to a ".." with nothing left to remove: below a root it is dropped, in a
    // relative path it must stay. "C:\..\x" becomes "C:\x", while "a\..\..\b" becomes "..\b".
    const bool rooted = anchor.size() > drive.size() || drive.startsWith(QStringLiteral("\\\\"));
    // A bare share gets a trailing separator, so "\\server\share" and "\\server\share\" normalise
    // to the same text.
    if (windows && drive.startsWith(QStringLiteral("\\\\")) && anchor == drive) anchor += sep;
    QStringList out;
    for (const QString& part : text.mid(drive.size()).split(sep, Qt::SkipEmptyParts)) {
        if (part == u'.') continue;
        if (part == QStringLiteral("..")) {
            if (!out.isEmpty() && out.back() != QStringLiteral("..")) out.pop_back();
            else if (!rooted) out << part;
            continue;
        }
        out << part;
    }
    QString result = anchor + out.join(sep);
    if (windows && drive.startsWith(QStringLiteral("\\\\")) && out.isEmpty()) result = drive + sep;
    // A relative path whose components cancel out, such as "a/..", and an empty path both end up
    // as the current folder ".".
    return result.isEmpty() ? QStringLiteral(".") : result;
}

void set_probe_timeout_for_tests(std::chrono::milliseconds timeout) { g_timeout_ms.store(timeout.count()); }

// Unlike forget_volume_caches, this drops the registered clearing actions without running them. It
// resets the awake count without telling the system, and leaves the timeout and the count of stuck
// calls as they are.
void reset_probe_state_for_tests() {
    {
        std::lock_guard guard(memos().lock);
        memos().roots.clear();
        memos().mounts.clear();
        memos().extra.clear();
        memos().bin_limits.clear();
    }
    std::lock_guard guard(g_awake_lock);
    g_awake_depth = 0;
}

int stuck_probe_calls() { return g_stuck_calls.load(); }

}  // namespace detail

std::chrono::milliseconds probe_timeout() { return std::chrono::milliseconds(g_timeout_ms.load()); }

// ---- cloud placeholders ---------------------------------------------------------

bool _is_cloud_placeholder(std::uint32_t attributes) {
    return backend().is_windows() && (attributes & CLOUD_ATTRS) != 0;
}

std::optional<std::uint64_t> _bytes_on_disk(const QString& path) {
    if (!backend().is_windows()) return std::nullopt;
    // Any extended prefix is taken off before normalising and put back below, so a path that
    // already has one does not get it twice. Windows takes extended-length paths literally, hence
    // the absolute, backslash-only text made here.
    const std::optional<QString> absolute = absolute_path(strip_extended_prefix(path), true);
    if (!absolute) return std::nullopt;
    // The extended-length form: "\\?\C:\…", or "\\?\UNC\server\share\…" for a share.
    const QString extended = absolute->startsWith(QStringLiteral("\\\\"))
                                 ? QStringLiteral("\\\\?\\UNC\\") + absolute->mid(2)
                                 : QStringLiteral("\\\\?\\") + *absolute;
    return backend().bytes_on_disk(extended);
}

// Only a file marked recall-on-open, and none of the other three attributes, can pass. The disk is
// asked last, once the cheap tests leave the question open. With a size of 10000 bytes, 12288 on
// disk answers true and 4096 answers false.
bool _cloud_data_is_local(const QString& path, std::uint32_t attributes, std::int64_t size) {
    if (!backend().is_windows()) return false;
    if (attributes & (FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_OFFLINE)) return false;
    if (!(attributes & FILE_ATTRIBUTE_RECALL_ON_OPEN)) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    // Must come before the comparison: a negative size would turn into a huge unsigned number, and
    // zero would be met by any answer.
    if (size <= 0) return false;
    const std::optional<std::uint64_t> on_disk = _bytes_on_disk(path);
    return on_disk && *on_disk >= std::uint64_t(size);
}

// ---- memory ---------------------------------------------------------------------

double total_ram_gb() {
    const std::optional<std::uint64_t> bytes = backend().total_memory_bytes();
    // Zero bytes of total memory counts as unknown, not as an answer.
    return bytes && *bytes > 0 ? double(*bytes) / GIB : 8.0;
}

double available_ram_gb() {
    if (const std::optional<std::uint64_t> bytes = backend().available_memory_bytes())
        return double(*bytes) / GIB;
    // When the total is unknown as well, this gives 0.4 × 8.0 = 3.2. The floor of 0.5 takes over
    // for totals below 1.25 GiB.
    return std::max(0.5, 0.4 * total_ram_gb());
}

// ---- storage type ---------------------------------------------------------------

QString _detect_storage_type(const QString& folder) {
    auto& be = backend();
    const bool windows = be.is_windows();
    // Typed as std::function because bounded deduces its result type from it; a bare lambda would
    // not match. `folder` is captured by copy, as the probe may still be running after this
    // function has returned.
    const std::function<std::optional<bool>()> probe = [&be, folder, windows]() -> std::optional<bool> {
        const std::optional<QStringList> names = be.list_names(folder, 32);
        if (!names) return std::nullopt;
        const QString sep = windows ? QStringLiteral("\\") : QStringLiteral("/");
        const QString base = strip_trailing_seps(folder, windows) + sep;
        std::vector<double> figures;
        for (const QString& name : *names) {
            const QString path = base + name;
            const std::optional<plx_platform::PathStatus> st = be.status(path);
            // The size limit also keeps the four read offsets below well apart.
            if (!st || !st->is_regular || st->size <= 10000) continue;
            // Reading a cloud placeholder could make the system download it, which would time the
            // network and not the disk.
            if (windows && (st->attributes & CLOUD_ATTRS)) continue;
            const auto size = std::uint64_t(st->size);
            const std::optional<double> ms = be.mean_read_ms(path, {0, size / 4, size / 2, 3 * size / 4}, 512);
            if (!ms || !std::isfinite(*ms)) continue;
            figures.push_back(*ms);
            if (int(figures.size()) >= PROBE_FILES) break;
        }
        if (figures.empty()) return false;
        std::sort(figures.begin(), figures.end());
        // The median, so that one slow or cached file does not decide. Means of 0.1, 0.2, 0.2, 9
        // and 12 ms give 0.2 and therefore "ssd". With an even number of figures this takes the
        // upper of the middle two.
        return figures[figures.size() / 2] > 2.5;
    };
    // Twenty small reads; a folder on a dead share gets a few probe waits.
    const std::optional<bool> is_hdd = bounded(probe, probe_timeout() * 3);
    return is_hdd.value_or(false) ? QStringLiteral("hdd") : QStringLiteral("ssd");
}

// ---- free space -----------------------------------------------------------------

double available_disk_gb(const QString& path) {
    auto& be = backend();
    QString target = path;
    if (target.isEmpty()) target = be.home_dir().value_or(QString());
    if (target.isEmpty()) return 10.0;
    // On Windows the question is put to the mount folder instead of the path itself. With nothing
    // memoised that can take three bounded waits in a row: the folder test, the volume lookup and
    // the free-space query.
    if (be.is_windows()) {
        target = volume_mount_path(target);
        if (target.isEmpty()) return 10.0;
        if (!target.endsWith(u'\\')) target += u'\\';
    }
    const std::optional<std::uint64_t> bytes =
        bounded<std::uint64_t>([&be, target] { return be.free_disk_bytes(target); }, probe_timeout());
    return bytes ? double(*bytes) / GIB : 10.0;
}

// ---- path identity --------------------------------------------------------------

QString normpath_key(const QString& p) {
    const bool windows = backend().is_windows();
    const std::optional<QString> absolute = absolute_path(p, windows);
    // When the current folder is unknown, a relative path is keyed by its normalised text, so the
    // key is still stable but not absolute. On Windows "C:/A/../B" gives "c:\b".
    return case_fold(absolute ? *absolute : detail::normalise_path(p, windows), windows);
}

// Answers false for every path on Windows, where the key is lower-cased. Elsewhere "/a/b" and
// "/.x" pass, while "//a", "/a/" and "/a/../b" do not. False only means that the key has to be
// made.
bool is_own_path_key(QStringView p) {
    if (backend().is_windows() || p.isEmpty() || p.front() != u'/') return false;
    if (p.size() == 1) return true;   // the root
    // Every component non-empty and neither "." nor "..": one pass over the text.
    const char16_t* c = p.utf16();
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i] != u'/') continue;
        // c[i] starts a component; it must hold something other than "." or "..".
        const qsizetype a = i + 1;
        if (a == n || c[a] == u'/') return false;
        // Each end-of-text test comes before the read it protects, because a view need not be
        // followed by a terminator. A name that merely begins with dots, such as "..." or ".x",
        // passes.
        if (c[a] == u'.' && (a + 1 == n || c[a + 1] == u'/' ||
                             (c[a + 1] == u'.' && (a + 2 == n || c[a + 2] == u'/'))))
            return false;
    }
    return true;
}

DirIdentity dir_identity(const QString& path) {
    auto& be = backend();
    const bool windows = be.is_windows();
    // An inode of 0 means the file system offers no file index; taking it as an identity would
    // make different folders equal. `by_id` takes part in the comparison, so an identity by number
    // never equals one by path.
    if (const auto st = be.status(path); st && st->inode != 0) return DirIdentity{true, st->device, st->inode, {}};
    if (const auto real = be.real_path(path)) return DirIdentity{false, 0, 0, case_fold(*real, windows)};
    return DirIdentity{false, 0, 0, normpath_key(path)};
}

// Hashes only the fields that the kind of identity fills in. dir_identity leaves the others at
// their defaults, so equal identities get equal hashes.
std::size_t qHash(const DirIdentity& id, std::size_t seed) {
    return id.by_id ? qHashMulti(seed, id.device, id.inode) : qHashMulti(seed, id.path);
}

// ---- volumes --------------------------------------------------------------------

QString volume_root(const QString& path, bool is_file) {
    return volume_root(path, is_file ? PathKind::File : PathKind::Unknown);
}

QString volume_root(const QString& path, PathKind kind) {
    auto& be = backend();
    const bool windows = be.is_windows();
    const std::optional<VolumeKey> key = volume_key(path, kind, windows, memos().roots);
    // Without a current folder there is no key to memoise under, so the lower-cased text itself is
    // the answer and nothing is stored.
    if (!key) return path.toLower();
    if (key->known) return *key->known;

    // The fallback when the system gives no usable name. POSIX paths have no drive part, so there
    // it is empty.
    QString answer = key->drive.toLower();
    bool gave_up = false;
    if (windows) {
        const std::optional<QString> name =
            bounded<QString>([&be, k = key->key] { return be.volume_path_name(k); }, probe_timeout(), &gave_up);
        if (name) {
            // "C:\" becomes "c:", and a volume mounted in a folder, "C:\Mnt\Data\", becomes
            // "c:\mnt\data".
            const QString stripped = strip_trailing_seps(*name, true).toLower();
            if (!stripped.isEmpty()) answer = stripped;
        }
    } else {
        const std::optional<std::uint64_t> device = bounded<std::uint64_t>(
            [&be, k = key->key]() -> std::optional<std::uint64_t> {
                QString at = k;
                // The path need not exist yet: the nearest ancestor whose status can be read
                // supplies the device. The whole climb runs inside one bounded call, so it costs
                // the caller one timeout at most however deep the path is.
                for (;;) {
                    if (const auto st = be.status(at)) return st->device;
                    const QString up = parent_of(at, false);
                    if (up == at) return std::nullopt;
                    at = up;
                }
            },
            probe_timeout(), &gave_up);
        if (device) answer = QString::number(*device);
    }
    // A disk that is slow to wake answers later; keep asking rather than
    // remembering the fallback.
    if (!gave_up) memo_put(memos().roots, key->key, answer);
    return answer;
}

QString volume_mount_path(const QString& path, bool is_file) {
    return volume_mount_path(path, is_file ? PathKind::File : PathKind::Unknown);
}

QString volume_mount_path(const QString& path, PathKind kind) {
    auto& be = backend();
    const bool windows = be.is_windows();
    const std::optional<VolumeKey> key = volume_key(path, kind, windows, memos().mounts);
    if (!key) return {};
    if (key->known) return *key->known;

    const QChar sep = windows ? u'\\' : u'/';
    // The fallback: "C:\" or "\\server\share\" on Windows and "/" on POSIX, where the drive part
    // is empty.
    QString answer = key->drive + sep;
    // On POSIX the mount point of the volume too, not just "/": free space and
    // presence questions must reach the volume that holds the file.
    bool gave_up = false;
    const std::optional<QString> name =
        bounded<QString>([&be, k = key->key] { return be.volume_path_name(k); }, probe_timeout(), &gave_up);
    if (name && !name->isEmpty()) answer = name->endsWith(sep) ? *name : *name + sep;
    if (!gave_up) memo_put(memos().mounts, key->key, answer);
    return answer;
}

// An action stays registered until the test reset, so whatever it captures has to live as long as
// the process.
void register_volume_memo(const QString& name, std::function<void()> clear) {
    std::lock_guard guard(memos().lock);
    for (const auto& [known, _] : memos().extra)
        if (known == name) return;
    memos().extra.emplace_back(name, std::move(clear));
}

void forget_volume_caches() {
    // Copies of the actions are taken under the lock and run after it is released. The Recycle Bin
    // limits are not cleared here; forget_recycle_bin_limits does that.
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard guard(memos().lock);
        memos().roots.clear();
        memos().mounts.clear();
        for (const auto& [_, clear] : memos().extra) actions.push_back(clear);
    }
    // Outside the lock: an action may itself ask for a volume.
    for (const auto& clear : actions) {
        // One action that throws must not keep the others from clearing their memos.
        try {
            if (clear) clear();
        } catch (...) {
        }
    }
}

// ---- Recycle Bin ----------------------------------------------------------------

BinLimits recycle_bin_limits(const QString& root) {
    const QString upper = root.toUpper();
    {
        std::lock_guard guard(memos().lock);
        if (const auto it = memos().bin_limits.find(upper); it != memos().bin_limits.end()) return it->second;
    }
    // The lock is free while the system is asked, so two threads may work out the same root; the
    // later one overwrites the entry. Defaults are memoised too, so a failed query is not repeated
    // until forget_recycle_bin_limits is called.
    BinLimits limits;
    auto& be = backend();
    if (be.is_windows() && upper.size() >= 2 && upper[1] == u':') {
        const QString mount = upper.endsWith(u'\\') ? upper : upper + u'\\';
        const std::optional<QString> volume = be.volume_name_for_mount_point(mount);
        // Cuts the "{…}" part, braces included, out of the volume name, as the settings are looked
        // up by it. If either brace is missing both positions are -1 or `close` is, and the test
        // below fails.
        const qsizetype open = volume ? volume->indexOf(u'{') : -1;
        const qsizetype close = open >= 0 ? volume->indexOf(u'}', open) : -1;
        if (close > open) {
            if (const auto values = be.recycle_bin_registry(volume->mid(open, close - open + 1))) {
                const std::uint64_t mb = values->max_capacity_mb.value_or(0);
                // The upper limit keeps the shift from overflowing. 50 MB becomes 50 << 20 =
                // 52428800 bytes; zero, missing or oversized values leave the capacity unknown.
                if (mb > 0 && mb <= std::uint64_t(INT64_MAX >> 20)) limits.capacity_bytes = std::int64_t(mb) << 20;
                limits.delete_immediately = values->nuke_on_delete.value_or(0) != 0;
            }
        }
    }
    std::lock_guard guard(memos().lock);
    memos().bin_limits[upper] = limits;
    return limits;
}

void forget_recycle_bin_limits() {
    std::lock_guard guard(memos().lock);
    memos().bin_limits.clear();
}

BinCounts recycle_bin_counts(const QString& root) {
    auto& be = backend();
    // Empty fields, not zeros, stand for "unknown", so a caller can tell a failed or timed-out
    // query from an empty bin.
    if (!be.is_windows()) return {};
    const std::optional<plx_platform::BinContents> contents =
        bounded<plx_platform::BinContents>([&be, root] { return be.recycle_bin_contents(root); }, probe_timeout());
    if (!contents) return {};
    return BinCounts{contents->bytes, contents->items};
}

// ---- errors and user settings ---------------------------------------------------

bool is_disk_full(int posix_errno) {
#ifdef EDQUOT
    if (posix_errno == EDQUOT) return true;
#endif
    return posix_errno == ENOSPC;
}

bool is_disk_full(const std::error_code& error) {
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return is_disk_full(error.value());
    return false;
}

bool is_disk_full_windows(long windows_error) { return windows_error == 112 || windows_error == 39; }

bool os_prefers_reduced_motion() {
    auto& be = backend();
    if (!be.is_windows()) return false;
    const std::optional<bool> animates = be.client_area_animation();
    // An unknown setting counts as "animations allowed".
    return animates.has_value() && !*animates;
}

double os_text_scale() {
    auto& be = backend();
    if (!be.is_windows()) return 1.0;
    const std::optional<QString> raw = be.text_scale_factor();
    if (!raw) return 1.0;
    bool ok = false;
    const double value = raw->trimmed().toDouble(&ok) / 100.0;
    // NaN needs its own test because it compares false with everything and would pass the range
    // check. The text is a percentage: "125" gives 1.25, "90" gives 1.0 and "225" is capped at
    // 1.5.
    if (!ok || std::isnan(value) || value < 1.0) return 1.0;
    return std::min(value, OS_TEXT_SCALE_MAX);
}

// ---- keep-awake -----------------------------------------------------------------

bool keep_system_awake(bool on) {
    // Held across the system call as well, so requests reach the system in the same order as the
    // count changes.
    std::lock_guard guard(g_awake_lock);
    if (on) {
        if (++g_awake_depth > 1) return true;
    } else {
        // A release without a matching hold is refused, which keeps the count from going negative
        // and cancelling a later hold.
        if (g_awake_depth == 0) return false;
        if (--g_awake_depth > 0) return true;
    }
    auto& be = backend();
    if (!be.is_windows()) return false;
    // ES_CONTINUOUS makes the request last until the next one; sent alone it ends the earlier
    // hold.
    const std::optional<bool> took = be.set_execution_state(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
    if (!took) {
        // The call failed, so the count goes back to its earlier value. After a failed first hold
        // the next one asks the system again, and after a failed last release the hold stays open
        // so that another release can retry.
        g_awake_depth = on ? std::max(0, g_awake_depth - 1) : g_awake_depth + 1;
        return false;
    }
    return *took;
}

int system_awake_depth() {
    std::lock_guard guard(g_awake_lock);
    return g_awake_depth;
}

}  // namespace plx_const
