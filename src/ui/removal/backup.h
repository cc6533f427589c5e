#pragma once
// The backup before a removal: a ZIP archive in the backup folder holding a
// copy of every file about to go, read back whole before the removal may
// start. A failed backup leaves no archive and no ".part", says why, and asks
// whether to remove anyway. GUI thread; the archive is written in one go.

#include "core/models.h"
#include "store/zip_writer.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace plx_ui {

class Asker;
class RoomCheck;
class ToastHost;

struct BackupContext {
    bool backup_setting = false;          // the backup_zip setting
    ToastHost* toast = nullptr;           // null: no toast
    Asker* asker = nullptr;               // null: the question cannot be shown (the removal stops)
    QWidget* parent = nullptr;
    RoomCheck* room = nullptr;            // null: a plain free-space check
    std::function<QDateTime()> now;       // null: the local time now
    plx_archive::ZipWriteHooks hooks;     // tests
};

// The entry name of the selection's item at `index`: four digits, "_", the
// file's own name.
QString backup_entry_name(std::size_t index, const QString& path);

// True when the removal may go on: no backup wanted, the backup written, or
// the user chose to remove anyway after a failure.
bool _run_pre_delete_backup(const std::vector<plx_models::PhotoPtr>& cards, const BackupContext& ctx, bool force = false);

}  // namespace plx_ui
