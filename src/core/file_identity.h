#pragma once
// The shared rules by which two files count as the same: Hamming distance of
// 64-bit hashes and the distance a similarity percentage allows, equality of
// modification times, full and quick MD5 signatures of files and archive
// members, the twin check before a removal, and the registry of media
// signature kinds the hash cache keeps. Plain functions, thread-safe.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace plx_const {

// ---- Hashes and distances ------------------------------------------------

inline int popcount(std::uint64_t x) { return std::popcount(x); }

// True when some hash of `a` and some hash of `b` differ in at most
// `max_dist` bits; an empty list on either side gives false.
bool _within(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b, int max_dist);

// Bits out of 64 that a similarity percentage allows: (1 − p/100) × 64 rounded
// half to even on the double product, clamped to 0..64. A value that is not
// a finite number counts as 90 (6 bits).
int max_hamming_dist(double percent);
int max_hamming_dist(const QVariant& percent);   // numbers and numeric texts

// ---- Times -----------------------------------------------------------------

inline constexpr double MTIME_EPS = 1e-06;
inline constexpr double MTIME_TOLERANCE_SECS = 2.0;
inline constexpr double DST_STEP_SECS = 3600.0;
// SQL test of time equality; {a} and {b} are filled by mtime_same_sql.
inline constexpr char MTIME_SAME_SQL[] = "abs({a} - {b}) < 1e-06";
QString mtime_same_sql(const QString& a, const QString& b);

bool mtime_same(std::optional<double> a, std::optional<double> b);
inline bool mtime_same(double a, double b) { return mtime_same(std::optional(a), std::optional(b)); }
// Values of loose origin (JSON, settings, SQL): only numbers compare; a text,
// bytes or an empty value on either side gives false.
bool mtime_same(const QVariant& a, const QVariant& b);

// True when there is at least one delta and all lie within 2 s of +3600, or
// all within 2 s of −3600: the files look changed only by a clock shift.
bool clock_shift_hint(std::span<const double> deltas);

// ---- Archive members -------------------------------------------------------

// A member key (core/member_key.h) names a file inside an archive. The
// archive module fills this seam at start-up (plx_archive::
// install_member_access); until then a member key cannot be read. A path that
// is not a member key is always a plain file, whatever ">" it holds.
struct MemberDigest {
    QString md5;         // 32 lower-case hex digits of the whole member
    // The member's quick signature at a head of 65,536: the MD5 of its first
    // 64 KiB followed by its last 64 KiB when it is longer than 128 KiB. Kept
    // instead of those bytes: a digest cache of many large archives would
    // otherwise hold 128 KiB of every member.
    QString quick_sig;
    qint64 size = 0;     // its real length
};
struct MemberAccess {
    // The member's bytes, or nothing.
    std::function<std::optional<QByteArray>(const QString& archive, const QString& name)> read_member;
    // The one-pass digest of a member of a sequential archive, or nothing;
    // only `head` = 65,536 can give one.
    std::function<std::optional<MemberDigest>(const QString& archive, const QString& name, qsizetype head)>
        member_digest;
};
// Replaces the seam; callable at any time (readers take a snapshot per call).
void install_member_access(MemberAccess access);

// Through the seam, for a member key only; nothing for any other path.
std::optional<QByteArray> _member_bytes(const QString& path);
std::optional<MemberDigest> _member_digest(const QString& path, qsizetype head = 65536);

// ---- Digests ----------------------------------------------------------------

inline constexpr qsizetype QUICK_SIG_HEAD = 65536;

// MD5 of a whole file or member, streamed in `chunk`-byte reads (at least
// 4,096). Nothing when it cannot be read; *error then holds the I/O reason.
// A member key is never opened as a file: on Linux a file of that name could
// exist and is not the member.
std::optional<QString> file_md5(const QString& path, qsizetype chunk = 65536, QString* error = nullptr);

// MD5 of the first `head` bytes followed by the last `head` bytes when `size`
// (the caller's recorded size, not the present one) exceeds 2 × head. Never
// fails: an unreadable file gives "x" + path, which equals no other
// signature. Reads at most 2 × head bytes.
QString file_quick_sig(const QString& path, qint64 size, qsizetype head = QUICK_SIG_HEAD);

// Before a copy grouped as byte-identical with `twin` is removed: true when
// both still have equal quick signatures; false when they differ, when the
// twin is gone, or when the twin is the copy's own directory entry seen
// through a link (removing the copy would take the twin with it); nothing
// when either exists but cannot be read now (locked), so the caller may go on.
std::optional<bool> exact_twin_witness(const QString& path, qint64 size, const QString& twin,
                                       qint64 twin_size);

// True when the lower-case extension (of the member for a member key) is a
// video extension.
bool _is_video(const QString& path);

// ---- Media-signature kinds ------------------------------------------------

// Registers a kind (an entry ending in ":" covers every kind starting with
// it) and gives it back, so a module defines and registers its constant in
// one step. The hash cache prunes stored kinds nobody registered.
QString register_media_sig_kind(const QString& kind);
bool is_media_sig_kind_registered(const QString& kind);
QStringList media_sig_kinds();   // sorted

}  // namespace plx_const
