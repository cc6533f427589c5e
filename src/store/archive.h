#pragma once
// plx_archive: read-only access to the members of ZIP, TAR (plain or
// compressed with gzip, bzip2 or xz) and 7z archives. A member is named by
// its member key (core/member_key.h); nothing here ever writes into an
// archive, and removal code refuses member keys.
//
// Archives are hostile input. Names that could climb out of a folder, hide
// their text or name a drive are refused; caps bound what one archive may
// cost (size on disk, entries examined, declared and real member sizes,
// compression ratio). Every call gives nothing, false or an empty list on
// failure, with a log line under "[archive]"; no call throws.
//
// Threads: every function may be called from any thread. Indexes of the
// last INDEX_MAX archives are cached per process; members of compressed TAR
// and 7z archives are read in one pass into a shared store, serialised by one
// lock per process (see member_digest). Zip and plain TAR reads take no lock.
// libarchive stays inside the module.

#include "core/file_identity.h"
#include "core/member_key.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace plx_archive {

using plx_const::ARCHIVE_EXTS;
using plx_const::ARCHIVE_SEP;
using plx_const::ArchiveKind;
using plx_const::ExtSet;
using plx_const::is_archive;
using plx_const::is_member_key;
using plx_const::MEMBER_EXTS;
using plx_const::member_key;
using plx_const::MemberDigest;
using plx_const::SEVENZIP_EXTS;
using plx_const::split_key;
using plx_const::TAR_EXTS;

inline ArchiveKind _kind(QStringView path) { return plx_const::archive_kind(path); }
inline bool _is_sequential(QStringView path) { return plx_const::is_sequential_archive(path); }

// ---- Caps ------------------------------------------------------------------

inline constexpr std::int64_t MAX_ARCHIVE_BYTES = 2'147'483'648;   // larger: never opened
inline constexpr int MAX_MEMBERS = 20'000;                          // index entries examined
inline constexpr std::int64_t MAX_MEMBER_BYTES = 67'108'864;        // per member, declared or read
inline constexpr std::int64_t MAX_TOTAL_BYTES = 536'870'912;        // declared, per listing
inline constexpr double MAX_RATIO = 200.0;                          // expanded : stored

// ---- Members ---------------------------------------------------------------

struct MemberInfo {
    QString name;           // as stored, with the archive's "/" separators
    std::int64_t size = 0;  // declared; 0-byte members are listed, callers skip them
    friend bool operator==(const MemberInfo&, const MemberInfo&) = default;
};

// What a listing left out that its caller may owe the user a word about.
struct ListingNotes {
    bool over_size_cap = false;   // larger than MAX_ARCHIVE_BYTES: not opened at all
    bool member_cap = false;      // entries past MAX_MEMBERS were not examined
    int unsafe_names = 0;         // members of member kinds refused for their names
};

// The members to scan, in archive order: those whose lower-case extension is
// in `member_exts` (MEMBER_EXTS when null), within the caps. An archive that
// cannot be read or is refused is appended to `unreadable`; a zip with
// password-protected members to `locked`; `notes` gets what else was left
// out. Reads only a zip's central directory; a second listing of an
// unchanged archive costs one stat and one 512-byte read.
std::vector<MemberInfo> list_members(const QString& archive, const ExtSet* member_exts = nullptr,
                                     QStringList* unreadable = nullptr, QStringList* locked = nullptr,
                                     ListingNotes* notes = nullptr);

struct MemberStat {
    std::int64_t size = 0;   // declared (uncompressed)
    double mtime = 0.0;      // the archive's modification time
};
std::optional<MemberStat> member_stat(const QString& archive, const QString& name);

// The member's bytes, or nothing. Never holds more than MAX_MEMBER_BYTES + 1
// bytes of it, whatever the archive declares.
std::optional<QByteArray> read_member(const QString& archive, const QString& name);

// The member's own time in epoch seconds: a zip entry's local date and time,
// a TAR member's modification time; nothing for 7z and when none is recorded.
std::optional<double> member_original_mtime(const QString& archive, const QString& name);

// Writes the member to `destination` through destination + ".part" renamed
// over it, then stamps its original time. False (logged) on any failure; no
// ".part" file remains.
bool extract_member(const QString& archive, const QString& name, const QString& destination);

// The member decoded to RGB (8 bits a channel); a null image when it cannot be
// read or decoded.
QImage open_member_image(const QString& archive, const QString& name);

// ---- One-pass store and member digests -------------------------------------

// The digest of one member of a compressed TAR or 7z archive; nothing for any
// other archive, for a `head` other than 65,536, or when it cannot be had.
// The first request for an archive holds its members in memory when the
// budget allows, so later reads cost no further decompression; otherwise one
// streaming pass digests every member, holding 128 KiB of the one in flight
// and keeping only its digest texts.
// Blocks while another thread reads any sequential archive.
std::optional<MemberDigest> member_digest(const QString& archive, const QString& name, qsizetype head);

// Empties the one-pass store (the scan worker calls this when a scan ends).
void release_whole();

// Told the archive's path and the number of members about to be read before
// each one-pass read or digest pass. It runs with the store lock held: it may
// only post a message and must never call into this module. Its failures are
// ignored.
using ProgressHook = std::function<void(const QString& archive, int wanted)>;
class ProgressSlot {
public:
    void set(ProgressHook hook);
    void clear() { set({}); }
    void call(const QString& archive, int wanted) const noexcept;

private:
    mutable std::mutex lock_;
    ProgressHook hook_;
};
extern ProgressSlot PROGRESS;

// ---- Start-up --------------------------------------------------------------

// Fills core's member seam (read_member, member_digest) and decides whether
// .7z files are read as archives (a warning when this build's 7z reader
// cannot). Start-up and tests call it; calling again changes nothing.
void install_member_access();

}  // namespace plx_archive
