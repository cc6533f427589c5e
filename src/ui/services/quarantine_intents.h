#pragma once
// Where each file is about to go in the quarantine, on the disk before it
// moves: "_origins.intents" beside the index, one line per intent, each a
// one-member JSON object {"quarantine name": "origin"} in the index's text
// form. A kill or a crash between a move and the index's rewrite leaves the
// intent, and the next settling finishes or rolls back what it names: a file
// that reached the quarantine takes its origin into the index; a file that
// never left leaves nothing to do; a copy that reached the quarantine while
// its source stayed whole (a move across volumes cut short) is removed again.
// Later intents for a name replace earlier ones.
//
// A batch announces its files, so that their intents go to the disk a group
// at a time with one forced write per group, and the index takes the batch's
// origins once, when it ends. A move outside a batch writes its own intent
// and the index at once. When an intent cannot be written (a full disk), the
// file must not move: the caller gets the error and leaves the file where it
// is.
//
// GUI thread, like every user of the quarantine.

#include "platform/held_folders.h"
#include "platform/os_error.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace plx_ui {

inline constexpr QStringView QUARANTINE_INTENTS = u"_origins.intents";
// Intents written ahead per forced write in a batch.
inline constexpr int QUARANTINE_INTENT_GROUP = 128;
// A larger intents file is not read: it is set aside as damaged.
inline constexpr std::int64_t QUARANTINE_INTENTS_MAX_BYTES = std::int64_t(256) << 20;

// The quarantine folder, made owner-only. The one place it is created.
plx_platform::FileResult ensure_quarantine_folder();

// While one lives, the quarantine moves of `sources` (absolute paths, in
// the order they will be sent) have their intents written ahead, and their
// origins go into the index when it ends. `names` (optional) holds, per
// source, the quarantine name it should go back to (a redo). One at a time:
// a batch made while another lives does nothing.
class QuarantineBatch {
public:
    explicit QuarantineBatch(const QStringList& sources, const QHash<QString, QString>& names = {});
    ~QuarantineBatch();
    QuarantineBatch(const QuarantineBatch&) = delete;
    QuarantineBatch& operator=(const QuarantineBatch&) = delete;

private:
    bool active_ = false;
};

// A free path in the quarantine for `origin` (absolute and normalised), its
// intent on the disk. On failure nothing may move: the write's error (ENOSPC
// on a full disk), or EFBIG when the index has no room left.
plx_platform::FileResult intend_quarantine(const QString& origin, QString* dest);
// The same for the quarantine path `dest` the caller chose; "exists" when
// something holds it.
plx_platform::FileResult intend_quarantine_at(const QString& origin, const QString& dest);
// `origin` is now at `dest` in the quarantine: the index takes it, at once,
// or when the batch ends, with the identity of the folder it left (`folder`,
// when known) for the restore.
void quarantine_moved(const QString& dest, const QString& origin, plx_platform::FolderId folder = {});
// Finishes or rolls back what the intents on the disk name (a run that was
// killed, an index that could not be written); nothing when there are none.
// Not while a batch lives.
void settle_quarantine_intents();

}  // namespace plx_ui
