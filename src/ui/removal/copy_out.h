#pragma once
// Copies of chosen files written out of the library without removing
// anything: into a folder (archive members extracted) or into a new ZIP
// that is read back whole before it takes its name. What is created is
// pushed as one undo batch, so undo can send it to the bin.
//
// Nothing here replaces a file: a copy takes its name only when whole and
// only while the name is free, and a ZIP whose name was taken meanwhile is
// not published. GUI thread; runs to its end without yielding, except through
// the ZIP writer's progress callback.

#include "core/models.h"
#include "platform/file_identity.h"
#include "platform/os_error.h"
#include "ui/removal/destinations.h"
#include "ui/removal/removal_checks.h"
#include "ui/removal/undo_stacks.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace plx_platform {
class NativeFile;
}

namespace plx_ui {

class Asker;
class Picker;
class RoomCheck;
class UndoHost;

// A marked file whose card is not built on screen; only the path and the
// size of `info` are read here, so it stands in for any result card.
struct PlainCard {
    plx_models::PhotoPtr info;
    bool is_protected_flag = false;
    bool is_selected() const { return true; }
};

// (source path or member key, entry name), in order.
using ZipTodo = std::vector<std::pair<QString, QString>>;
// (steps done, steps in all); false cancels.
using ZipProgress = std::function<bool(int done, int total)>;

// Writes `todo` into a new ZIP at `dest` (which must not exist): entry
// names unique without regard to case ("{base} ({n}){ext}"), members read
// whole, real files from disk. Answers the entries written; 0 after a
// failure or a cancel, with one line appended to `errors`, and then neither
// the ZIP nor its ".part" exists. A member that cannot be read is left out
// with its own line.
int _write_photo_zip(const QString& dest, const ZipTodo& todo, QStringList& errors, const ZipProgress& progress = {});

// The name `name` takes when `reserved` (lower-case names) already holds it;
// reserves the answer.
QString unique_zip_entry_name(const QString& name, QSet<QString>& reserved);

// Asks for the path of a new ZIP ("ZIP (*.zip)"), ".zip" appended when
// missing; an existing file is refused with a box and asked again. Nothing:
// cancelled.
std::optional<QString> _ask_new_zip_path(Picker& picker, Asker& asker, QWidget* parent);

// One file copied to `dst` with its times and permission bits, made without
// a name and then linked to `dst` (or, where the folder's file system makes
// no unnamed files, through dst + ".part"); never replaces a file at `dst`
// ("exists" error naming `dst`), and a failure leaves nothing. `made` gets
// the copy's status as it was finished.
plx_platform::FileResult copy_out_file(const QString& src, const QString& dst,
                                       plx_platform::EntryStatus* made = nullptr);
// The same from `source`, the file at `src` already open for reading.
plx_platform::FileResult copy_out_file(const plx_platform::NativeFile& source, const QString& src, const QString& dst,
                                       plx_platform::EntryStatus* made = nullptr);

// An archive member written to `dst` through a staged name of its own,
// which then takes `dst` without replacing. A failure of that last step
// names `dst`; any earlier one (unreadable member) names the member key.
plx_platform::FileResult extract_member_to(const QString& member_key, const QString& dst);

struct SaveOutContext {
    UndoStacks* stacks = nullptr;
    UndoHost* host = nullptr;     // toasts, undo buttons, the keep-awake setting
    RoomCheck* room = nullptr;    // null: no room check
    Asker* asker = nullptr;       // null: the boxes of the process
    QWidget* parent = nullptr;
    DestinationNaming naming;     // the scanned roots, keep-tree and skip-on-clash
    WritabilityProbe probe;       // null: the real probe
    std::function<double()> wall_seconds;
};

struct SaveOutResult {
    int saved = 0;
    QStringList errors;
    BatchPtr batch;   // the pushed batch, or null
};

// The "copy" (dest a folder) and "zip" (dest a new ZIP path) routes; other
// verbs do nothing. Checks the destination can be written and has room
// first; reports by toast, or by a box when anything failed.
SaveOutResult _save_out(const std::vector<PlainCard>& cards, const QString& verb, const QString& dest,
                        const SaveOutContext& ctx);

}  // namespace plx_ui
