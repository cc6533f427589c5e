/*
 * Decides whether two files count as the same, from hash bits and modification times up to MD5
 * over the ends or the whole content. The digest functions first ask whether a path is a member
 * key: if so they go through the installed callbacks, trying the ready digest before the member's
 * bytes, and otherwise they open a regular file through the platform layer. exact_twin_witness
 * builds on this, comparing quick signatures only after both files proved readable and distinct.
 * The callbacks and the registered kinds are the shared state, each behind its own mutex.
 */
#include "core/file_identity.h"

#include "core/kinds.h"
#include "core/md5.h"
#include "core/member_key.h"
#include "core/path_text.h"

#include "platform/files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#endif

namespace plx_const {

// ---- Hashes and distances ------------------------------------------------

bool _within(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b, int max_dist) {
    // XOR leaves a 1 wherever two hashes differ: 1011 and 0010 give 1001, so 2 bits, which passes
    // a max_dist of 2 but not of 1.
    for (std::uint64_t x : a)
        for (std::uint64_t y : b)
            if (popcount(x ^ y) <= max_dist) return true;
    return false;
}

int max_hamming_dist(double percent) {
    // A NaN would pass through the clamp below, and converting it to int is undefined.
    if (!std::isfinite(percent)) percent = 90.0;
    // nearbyint rounds half to even in the default rounding mode, on the
    // double product exactly as computed (95 % gives 3.1999… → 3).
    const double bits = std::nearbyint((1.0 - percent / 100.0) * 64.0);
    // Percentages outside 0..100 end here: 120 gives -13 and becomes 0, -50 gives 96 and becomes
    // 64.
    return int(std::clamp(bits, 0.0, 64.0));
}

int max_hamming_dist(const QVariant& percent) {
    bool ok = false;
    // An invalid variant leaves ok false, as a text that is no number does, so both take the 90
    // default instead of counting as 0 %.
    const double p = percent.isValid() ? percent.toDouble(&ok) : 0.0;
    return max_hamming_dist(ok ? p : 90.0);
}

// ---- Times -----------------------------------------------------------------

QString mtime_same_sql(const QString& a, const QString& b) {
    // The limit is written out as text and has to agree with MTIME_EPS. Both arguments are
    // inserted as SQL expressions, unquoted; a NULL operand makes the test NULL, not true.
    return QStringLiteral("abs(%1 - %2) < 1e-06").arg(a, b);
}

bool mtime_same(std::optional<double> a, std::optional<double> b) {
    // Two missing times are not equal: unknown never matches unknown.
    return a && b && std::fabs(*a - *b) < MTIME_EPS;
}

namespace {
std::optional<double> as_number(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return std::nullopt;   // texts, bytes, empty values
    }
}
}  // namespace

bool mtime_same(const QVariant& a, const QVariant& b) { return mtime_same(as_number(a), as_number(b)); }

bool clock_shift_hint(std::span<const double> deltas) {
    // all_of is true for an empty range, so without this line no deltas at all would count as a
    // shift.
    if (deltas.empty()) return false;
    const auto all_near = [&](double step) {
        return std::all_of(deltas.begin(), deltas.end(),
                           [&](double d) { return std::fabs(d - step) <= MTIME_TOLERANCE_SECS; });
    };
    // One direction has to fit all deltas: {3599, 3601.5} passes, {3600, -3600} does not.
    return all_near(DST_STEP_SECS) || all_near(-DST_STEP_SECS);
}

// ---- Archive members -------------------------------------------------------

namespace {
std::mutex member_access_lock;
std::shared_ptr<const MemberAccess> member_access_now;

// Copies the pointer under the lock and lets the callback run outside it. A replacement installed
// meanwhile leaves the caller's copy alive until its call ends.
std::shared_ptr<const MemberAccess> member_access() {
    std::lock_guard guard(member_access_lock);
    return member_access_now;
}

// (archive, member) of a member key; nothing for any other path.
std::optional<std::pair<QString, QString>> split_member_key(const QString& path) {
    if (!is_member_key(path)) return std::nullopt;
    auto [archive, member] = split_key(path);
    return std::pair{std::move(archive), std::move(*member)};
}
}  // namespace

void install_member_access(MemberAccess access) {
    auto next = std::make_shared<const MemberAccess>(std::move(access));
    std::lock_guard guard(member_access_lock);
    member_access_now = std::move(next);
}

std::optional<QByteArray> _member_bytes(const QString& path) {
    const auto key = split_member_key(path);
    if (!key) return std::nullopt;
    const auto access = member_access();
    // Either callback may be left empty, and calling an empty std::function throws.
    if (!access || !access->read_member) return std::nullopt;
    return access->read_member(key->first, key->second);
}

std::optional<MemberDigest> _member_digest(const QString& path, qsizetype head) {
    const auto key = split_member_key(path);
    if (!key) return std::nullopt;
    const auto access = member_access();
    if (!access || !access->member_digest) return std::nullopt;
    return access->member_digest(key->first, key->second, head);
}

// ---- Digests ----------------------------------------------------------------

namespace {
// The advice affects speed only, so its result is ignored; offset 0 with length 0 covers the file
// to its end.
bool open_for_streaming(const QString& path, QFile& f) {
    if (!plx_platform::open_regular_for_read(path, f)) return false;
#ifdef Q_OS_UNIX
    // A larger read-ahead window: whole-file digests are strictly sequential.
    ::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

// An empty `last` adds nothing, so the signature of a file no longer than the head equals its full
// MD5.
QString head_tail_md5(const QByteArray& first, const QByteArray& last) {
    Md5 md;
    md.update(first);
    md.update(last);
    return md.hexdigest();
}
}  // namespace

std::optional<QString> file_md5(const QString& path, qsizetype chunk, QString* error) {
    // The floor also catches zero or less: a zero-byte read would look like the end of the file
    // and give the MD5 of nothing.
    chunk = std::max<qsizetype>(chunk, 4096);
    if (is_member_key(path)) {
        // The head passed here does not affect md5, which covers the whole member; it is the one
        // value for which a digest can exist.
        if (auto digest = _member_digest(path, QUICK_SIG_HEAD)) return digest->md5;
        if (auto bytes = _member_bytes(path)) return md5_hex(*bytes);
        if (error) *error = QStringLiteral("the archive member cannot be read");
        return std::nullopt;
    }
    QFile f;
    if (!open_for_streaming(path, f)) {
        if (error) *error = QStringLiteral("not a readable regular file");
        return std::nullopt;
    }
    Md5 md;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), chunk);
        // An error must not be taken for the end, or the digest of a mere prefix would be returned
        // as the file's.
        if (n < 0) {
            if (error) *error = f.errorString();
            return std::nullopt;
        }
        if (n == 0) break;
        md.update(buffer.constData(), std::size_t(n));
    }
    return md.hexdigest();
}

QString file_quick_sig(const QString& path, qint64 size, qsizetype head) {
    head = std::max<qsizetype>(head, 4096);
    // "x" is no hex digit, so this cannot equal an MD5, and the path keeps two different
    // unreadable files apart.
    const QString unreadable = QStringLiteral("x") + path;
    if (is_member_key(path)) {
        if (head == QUICK_SIG_HEAD)
            if (auto d = _member_digest(path, head)) return d->quick_sig;
        // Here the real length of the bytes decides whether there is a tail; the caller's `size`
        // is not used.
        if (auto bytes = _member_bytes(path))
            return head_tail_md5(bytes->left(head), bytes->size() > 2 * head ? bytes->right(head) : QByteArray());
        return unreadable;
    }
    QFile f;
    if (!plx_platform::open_regular_for_read(path, f)) return unreadable;
    QByteArray first(head, Qt::Uninitialized);
    const qint64 got = f.read(first.data(), head);
    if (got < 0) return unreadable;
    // Drops the uninitialised rest of the buffer when the file is shorter than the head.
    first.truncate(got);
    QByteArray last;
    // The recorded size decides whether a tail is read, the present size where it starts: with a
    // head of 65,536, a file recorded at 200,000 bytes and now 150,000 long is read from 84,464.
    if (size > 2 * head) {
        // A file that shrank below `head` since it was recorded cannot give
        // its last `head` bytes; its signature must then match nothing.
        const qint64 now = f.size();
        if (now < head || !f.seek(now - head)) return unreadable;
        last.resize(head);
        // A short read would leave bytes in the hash that never came from the file.
        if (f.read(last.data(), head) != head) return unreadable;
    }
    return head_tail_md5(first, last);
}

namespace {
enum class Probe { Readable, Gone, Unreadable };

// Opening is not proof enough, so one byte is read; an empty file reads 0 bytes and still counts
// as readable. A folder or a dangling link counts as gone.
Probe probe_one_byte(const QString& path) {
    QFile f;
    if (plx_platform::open_regular_for_read(path, f)) {
        char byte;
        if (f.read(&byte, 1) >= 0) return Probe::Readable;
    }
    const QFileInfo info(path);
    return info.exists() && !info.isDir() ? Probe::Unreadable : Probe::Gone;
}

// The directory entry a path names, with the links of its folders resolved
// but not a link in its last component.
QString entry_of(const QString& path) {
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}
}  // namespace

std::optional<bool> exact_twin_witness(const QString& path, qint64 size, const QString& twin,
                                       qint64 twin_size) {
    const Probe copy_state = probe_one_byte(path);
    const Probe twin_state = probe_one_byte(twin);
    // Without its twin the copy may be the last one left: never say "go on".
    if (twin_state == Probe::Gone) return false;
    // A copy that is itself gone also ends here, with no answer.
    if (copy_state != Probe::Readable || twin_state != Probe::Readable) return std::nullopt;
    // A twin that is the copy itself (the same name, or a link to it) is no
    // second copy: removing the copy would remove the twin's content.
    const QString copy_entry = entry_of(path);
    // The first test catches two spellings of one entry, the second a twin that links to the copy.
    // A copy that links to the twin passes both, since removing that link leaves the twin's
    // content.
    if (entry_of(twin) == copy_entry || QFileInfo(twin).canonicalFilePath() == copy_entry) return false;
    // If either file becomes unreadable after the probe, its "x" signature matches nothing and the
    // answer is false.
    return file_quick_sig(path, size) == file_quick_sig(twin, twin_size);
}

bool _is_video(const QString& path) {
    // For a member its own name decides, not the archive's.
    const auto key = split_member_key(path);
    const QString name = key ? key->second : path;
    return VIDEO_EXTS().contains(splitext(name).second.toString().toLower());
}

// ---- Media-signature kinds ------------------------------------------------

namespace {
std::mutex kinds_lock;
// The list is built on first use, so other modules can register kinds during static
// initialisation. Callers must hold kinds_lock for as long as they use the reference.
QStringList& kinds_registered() {
    static QStringList kinds;   // sorted, unique
    return kinds;
}
}  // namespace

QString register_media_sig_kind(const QString& kind) {
    std::lock_guard guard(kinds_lock);
    auto& kinds = kinds_registered();
    // Inserting at the lower bound keeps the list sorted, which the next search relies on; a kind
    // already present changes nothing.
    const auto at = std::lower_bound(kinds.begin(), kinds.end(), kind);
    if (at == kinds.end() || *at != kind) kinds.insert(at, kind);
    return kind;
}

bool is_media_sig_kind_registered(const QString& kind) {
    std::lock_guard guard(kinds_lock);
    // A linear scan, because a covering entry need not equal the kind: "a:" covers "a:1", while
    // "a" covers only itself.
    for (const QString& k : kinds_registered())
        if (k == kind || (k.endsWith(u':') && kind.startsWith(k))) return true;
    return false;
}

QStringList media_sig_kinds() {
    std::lock_guard guard(kinds_lock);
    // The copy is made before the lock is released, so the caller may use it freely.
    return kinds_registered();
}

}  // namespace plx_const
