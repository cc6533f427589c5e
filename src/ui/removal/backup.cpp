/*
 * Writes a ZIP copy of the selected files before they are removed and answers whether the removal
 * may go on. One inner block does the work in a fixed order: secure the folder, check the room,
 * list the sources, write the archive. It ends with either the path of the archive or a reason for
 * the failure. Success is logged and toasted. A failure is also put to the user as a question, and
 * only a Yes lets the removal go on without a backup.
 */
#include "ui/removal/backup.h"

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/own_folders.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/toast_host.h"
#include "ui/removal/removal_host.h"
#include "ui/services/path_keys.h"
#include "ui/services/removal.h"
#include "platform/system_probes.h"

#include <QDir>

namespace plx_ui {

// The number keeps files of the same name from different folders apart: index 7 with "cat.jpg"
// gives "0007_cat.jpg". Four digits is a minimum width, so index 12345 keeps all five. The file
// name is filled in last, so a "%1" inside it stays as it is.
QString backup_entry_name(std::size_t index, const QString& path) {
    return QStringLiteral("%1_%2").arg(qulonglong(index), 4, 10, QChar(u'0')).arg(plx_const::base_name(path));
}

// `force` runs the backup even when the setting is off. An empty selection returns true without
// touching the disk.
bool _run_pre_delete_backup(const std::vector<plx_models::PhotoPtr>& cards, const BackupContext& ctx, bool force) {
    if (!(force || ctx.backup_setting) || cards.empty()) return true;

    const QDateTime stamp = ctx.now ? ctx.now() : QDateTime::currentDateTime();
    const QString folder = plx_const::BACKUP_DIR();
    QString reason;
    QString written;
    // Each early return leaves `written` empty, and the code after the block takes that as
    // failure. A new exit must set `reason`, which goes into the log and the toast.
    [&] {
        // Only in a backup folder of the user's own: a copy of every file
        // removed must never land where another user can read it.
        if (QString why; !plx_const::ensure_own_folder(folder, &why)) {
            PLX_WARNING("[backup] %1", why);
            reason = plx_i18n::tr("err_no_permission");
            return;
        }
        // Cards that get no entry below, such as archive members, still count here, so the
        // estimate may be higher than what is copied. A negative size counts as 0.
        std::int64_t need = 0;
        for (const auto& c : cards)
            if (c) need += std::max<std::int64_t>(0, c->size);
        FreeSpaceRoomCheck fallback(ctx.asker, ctx.parent);
        RoomCheck& room = ctx.room ? *ctx.room : fallback;
        if (!room._move_space_ok(folder, need + ROOM_MARGIN_BYTES)) {
            reason = QStringLiteral("the backup volume has no room");
            return;
        }
        std::vector<plx_archive::ZipSource> sources;
        // The entry number is the card's place in the selection, not in `sources`: with card 1
        // skipped, the entries are 0000 and 0002.
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const auto& c = cards[i];
            // Archive members and files already gone get no entry: numbers may have gaps.
            if (!c || plx_const::is_member_key(c->path)) continue;
            sources.push_back({backup_entry_name(i, c->path), path_keys().absolute(c->path)});
        }
        const QString name = QStringLiteral("plx_backup_") + stamp.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                             QStringLiteral(".zip");
        plx_archive::ZipWriteOptions options;
        options.hooks = ctx.hooks;
        options.next_target = [&](const QString&) { return unique_dest(folder, name); };
        const plx_archive::ZipWriteReport report = plx_archive::write_verified_zip(unique_dest(folder, name), sources, options);
        if (!report.ok) {
            reason = report.error ? _removal_reason(*report.error) : report.why;
            return;
        }
        // Taken from the report, because the archive may have ended up under a name from
        // `next_target` and not the first one.
        written = report.target;
    }();

    if (!written.isEmpty()) {
        PLX_INFO("[backup] %1 written before the removal", written);
        if (ctx.toast) ctx.toast->toast(plx_i18n::tr("toast_backup_saved").replace(QStringLiteral("{path}"), written),
                                        QStringLiteral("success"));
        return true;
    }
    PLX_WARNING("[backup] the pre-delete backup failed: %1", reason);
    if (ctx.toast)
        ctx.toast->toast(plx_i18n::tr("toast_backup_failed").replace(QStringLiteral("{e}"), reason), QStringLiteral("error"));
    if (!ctx.asker) {
        PLX_WARNING("could not ask about the failed pre-delete backup — aborting the batch");
        return false;
    }
    AskRequest box;
    box.icon = QMessageBox::Question;
    box.title = plx_i18n::trt(QStringLiteral("Backup failed"));
    box.text = plx_i18n::trt(QStringLiteral("The pre-delete backup could not be written. Delete the selected files anyway?"));
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.default_button = QMessageBox::No;
    // Any answer other than Yes stops the removal.
    return ctx.asker->ask(ctx.parent, box) == QMessageBox::Yes;
}

// ---- Plain free-space room check --------------------------------------------------------------------

bool FreeSpaceRoomCheck::_move_space_ok(const QString& destination, std::int64_t need_bytes) {
    // Unknown free space counts as enough, so a volume that can't be measured does not block the
    // work. Exactly the needed amount also passes.
    const auto free = plx_platform::system_probes().free_disk_bytes(destination);
    if (!free || std::int64_t(*free) >= need_bytes) return true;
    if (asker_) {
        AskRequest box;
        box.icon = QMessageBox::Warning;
        box.title = plx_i18n::tr("df_title");
        box.text = plx_i18n::tr("df_strip")
                       .replace(QStringLiteral("{need}"), plx_const::human_size(need_bytes))
                       .replace(QStringLiteral("{free}"), plx_const::human_size(std::int64_t(*free)))
                       .replace(QStringLiteral("{short}"), plx_const::human_size(need_bytes - std::int64_t(*free)));
        // The box only informs; its answer is not used and the result is false either way. With
        // 300 MB needed and 120 MB free it reports 180 MB short.
        asker_->ask(parent_, box);
    }
    return false;
}

}  // namespace plx_ui
