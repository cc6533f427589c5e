#pragma once
// The quarantine index: the one record of where each quarantined file came
// from, "_origins.json" in the quarantine folder. One JSON object, quarantined
// base name to origin path, kept in insertion order and written whole, on one
// line of pure ASCII, through an atomic write (owner-only). An index that
// cannot be read is never written over: it is set aside first, or, when even
// that fails, left alone and the new origin not recorded.
//
// An index larger than QUARANTINE_INDEX_MAX_BYTES is not read: it reads as
// damaged and is set aside like one before the next write.
//
// GUI thread. No routine here fails outward: a failure is logged and the
// removal or restore that asked goes on.

#include "platform/held_folders.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace plx_ui {

// Above this the index is not read; an index that would grow past it is not
// written (a quarantine move that would need it is refused).
inline constexpr std::int64_t QUARANTINE_INDEX_MAX_BYTES = std::int64_t(64) << 20;

// Quarantined base name → origin path, in insertion order, with the
// identity of the folder the file left where it is known: such a member is
// written {"origin": "<path>", "folder": "<device>:<inode>"}, one without it
// as the plain origin text (as older indexes hold every member).
class QuarantineIndex {
public:
    struct Member {
        QString name;
        QString origin;
        plx_platform::FolderId folder;   // not known: inode 0
        friend bool operator==(const Member&, const Member&) = default;
    };

    qsizetype size() const { return qsizetype(members_.size()); }
    bool empty() const { return members_.empty(); }
    const std::vector<Member>& members() const { return members_; }
    // The origin of a quarantined name, or nullptr.
    const QString* origin(const QString& name) const;
    // The identity of its origin's folder; not known when none was recorded.
    plx_platform::FolderId origin_folder(const QString& name) const;
    // Replaces the origin of a known name in place, else appends the name.
    void set(const QString& name, const QString& origin, plx_platform::FolderId folder = {});
    // False when the name was not there.
    bool remove(const QString& name);
    // Removes every member named in `names`; how many went.
    qsizetype remove_all(const QSet<QString>& names);
    // At least the length of text(), kept as members come and go.
    std::int64_t text_bytes_bound() const { return bytes_; }
    // At least what one member adds to text().
    static std::int64_t member_bytes_bound(const QString& name, const QString& origin,
                                           plx_platform::FolderId folder = {});

    // {"name": "origin", …}: one line, ", " and ": ", every character
    // outside ASCII as a \u escape; "{}" when empty.
    QByteArray text() const;
    // The members of a JSON object whose name is a non-empty string and
    // whose value is a non-empty origin text, or an object holding one as
    // "origin" (its "folder" read when well formed); anything that is not
    // such an object reads as empty.
    static QuarantineIndex from_text(QByteArrayView bytes);
    // One member's value as text() writes it.
    static void append_member_value(QByteArray& out, const QString& origin, plx_platform::FolderId folder);

private:
    std::vector<Member> members_;
    QHash<QString, qsizetype> at_;
    std::int64_t bytes_ = 2;
};

// True for the names the program keeps in the quarantine folder for itself:
// the index, its set-aside copies, the intents (quarantine_intents.h) and
// the temporaries of their writes and of copies on their way in. Such a
// name is never offered as a quarantined file, and never given to one.
bool is_quarantine_own_name(QStringView name);

// QUARANTINE_DIR joined with QUARANTINE_INDEX.
QString _quarantine_index_path();
// The index as it is on disk, with the origins that the intents hold but
// the index could not take yet (a full disk); empty when it is missing,
// unreadable or too large.
QuarantineIndex _read_quarantine_index();
// True when writing a new index cannot destroy origins: `index` (just read)
// is not empty, or the file is missing, at most 2 bytes, or of unknown size.
// Otherwise the file is set aside (index name + ".bad", else ".bad2") and the
// answer is whether that worked.
bool _quarantine_index_is_safe_to_rewrite(const QuarantineIndex& index);
// Records that `dest` (in the quarantine) came from `origin` (made absolute
// and normalised). A failure is a warning: the file stays quarantined
// without a known origin.
void _remember_quarantine_origin(const QString& dest, const QString& origin);
// Drops the member of `dest` when it lies in the quarantine folder and,
// when `origin` is given, names that origin (another file that took the
// name since keeps its own); writes only when a member went. Failures are
// logged at debug level.
void _forget_quarantine_origin(const QString& dest, const QString& origin = {});

namespace detail {
// Writes the whole index; false (with *why) when the old file stays.
bool write_quarantine_index(const QuarantineIndex& index, QString* why = nullptr);
// The index as last read or written (brought up to date with the file),
// to change in place before write_quarantine_index; no copy of it is made.
QuarantineIndex& index_in_memory();
// Origins that the intents hold and the index file could not take yet:
// read with the index until a write takes them.
QuarantineIndex& unwritten_origins();
}  // namespace detail

}  // namespace plx_ui
