#pragma once
// The quarantine index: the one record of where each quarantined file came
// from, "_origins.json" in the quarantine folder. One JSON object, quarantined
// base name to origin path, kept in insertion order and written whole, on one
// line of pure ASCII, through an atomic write (owner-only). An index that
// cannot be read is never written over: it is set aside first, or, when even
// that fails, left alone and the new origin not recorded.
//
// GUI thread. No routine here fails outward: a failure is logged and the
// removal or restore that asked goes on.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

namespace plx_ui {

// Quarantined base name → origin path, in insertion order.
class QuarantineIndex {
public:
    struct Member {
        QString name;
        QString origin;
        friend bool operator==(const Member&, const Member&) = default;
    };

    qsizetype size() const { return qsizetype(members_.size()); }
    bool empty() const { return members_.empty(); }
    const std::vector<Member>& members() const { return members_; }
    // The origin of a quarantined name, or nullptr.
    const QString* origin(const QString& name) const;
    // Replaces the origin of a known name in place, else appends the name.
    void set(const QString& name, const QString& origin);
    // False when the name was not there.
    bool remove(const QString& name);
    // Removes every member named in `names`; how many went.
    qsizetype remove_all(const QSet<QString>& names);

    // {"name": "origin", …}: one line, ", " and ": ", every character
    // outside ASCII as a \u escape; "{}" when empty.
    QByteArray text() const;
    // The members of a JSON object whose name and value are non-empty
    // strings; anything that is not such an object reads as empty.
    static QuarantineIndex from_text(QByteArrayView bytes);

private:
    std::vector<Member> members_;
    QHash<QString, qsizetype> at_;
};

// QUARANTINE_DIR joined with QUARANTINE_INDEX.
QString _quarantine_index_path();
// The index as it is on disk; empty when it is missing or unreadable.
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
// Drops the member of `dest` when it lies in the quarantine folder; writes
// only when a member went. Failures are logged at debug level.
void _forget_quarantine_origin(const QString& dest);

namespace detail {
// Writes the whole index; false (with *why) when the old file stays.
bool write_quarantine_index(const QuarantineIndex& index, QString* why = nullptr);
}  // namespace detail

}  // namespace plx_ui
