// The settings window's export and import commands: the pickers, the
// writing and reading, the boxes that tell the user.

#include "ui/automation/settings_dialog.h"
#include "ui/automation/settings_transfer.h"
#include "ui/automation/settings_window_host.h"

#include "core/file_ops.h"
#include "core/log.h"
#include "core/stored_file.h"
#include "i18n/i18n.h"
#include "platform/os_error.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/picker.h"
#include "ui/services/removal.h"
#include "ui/services/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace plx_ui {

namespace {


const QString JSON_FILTER = QStringLiteral("JSON (*.json)");

// Where the save picker starts: the home folder plus a fixed file name. The import picker opens on
// the same folder, so an export left at this proposal is easy to find again.
QString proposed_path() { return QDir::home().filePath(QStringLiteral("plx_settings.json")); }

void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    AskRequest box;
    box.icon = icon;
    box.title = title;
    box.text = text;   // shown as plain text: it may hold a path
    asker_of(parent).ask(parent, box);
}

// The file's bytes, or the error that kept them.
std::optional<QByteArray> read_whole(const QString& path, plx_platform::OsError* error) {
    // A folder is tested for first, so that its reason is EISDIR and not whatever the stored read
    // would make of it.
    if (QFileInfo(path).isDir()) {
        *error = {EISDIR, 0, path, {}};
        return std::nullopt;
    }
    // A pipe or a device picked by mistake is refused without blocking, and
    // a file far larger than settings are is not read.
    plx_const::StoredRead read = plx_const::read_stored_file(path, CONFIG_MAX_BYTES);
    if (read.state == plx_const::StoredReadState::Missing) {
        *error = {ENOENT, 0, path, {}};
        return std::nullopt;
    }
    // Here the reader supplies a text, so the code stays 0 and the text carries the reason; the
    // other refusals set a code and leave the text empty.
    if (read.state == plx_const::StoredReadState::Failed) {
        *error = {0, 0, path, read.error};
        return std::nullopt;
    }
    // The reported size is compared, not the length of the bytes, because the read was given a
    // cap. A file of exactly CONFIG_MAX_BYTES passes; one byte more is refused.
    if (read.size > CONFIG_MAX_BYTES) {
        *error = {EFBIG, 0, path, {}};
        return std::nullopt;
    }
    // The bytes are a member of a local, which a plain return would copy; the move hands the
    // buffer over.
    return std::move(read.bytes);
}

}  // namespace

// Exports the controls as they stand, edits not yet applied included. Nothing is applied, and the
// dialog stays open whatever the outcome.
void SettingsDialog::_export_settings() {
    const QString path =
        picker_of(this).pick_save_file(this, plx_i18n::tr("fd_export_settings"), proposed_path(), JSON_FILTER);
    if (path.isEmpty()) return;
    const QByteArray text = settings_export_text(_collect_dialog_cfg());
    plx_const::PublishResult result;
    try {
        // The writer reports success when the device took the whole text; a short write hands back
        // the device's error and false.
        result = plx_const::atomic_publish(path, [&text](QIODevice& out, QString* why) {
            if (out.write(text) == text.size()) return true;
            *why = out.errorString();
            return false;
        });
    } catch (const std::exception& e) {
        // An exception is turned into an ordinary failed result, so the log line and the box below
        // serve both kinds of failure.
        result.status = plx_const::PublishResult::Status::WriterFailed;
        result.detail = QString::fromUtf8(e.what());
    }
    if (result) {
        tell(this, QMessageBox::Information, plx_i18n::tr("exported_title"),
             plx_i18n::tr("settings_saved_to").replace(QStringLiteral("{path}"), path));
        return;
    }
    PLX_WARNING("settings export to %1 failed: %2", path, result.detail);
    tell(this, QMessageBox::Warning, plx_i18n::tr("export_failed_title"),
         _removal_reason(plx_platform::OsError{0, 0, path, result.detail}));
}

// Reads, checks, applies, reports, then closes. Each failure returns before accept(), so the
// dialog stays open for another try.
void SettingsDialog::_import_settings() {
    const QString path =
        picker_of(this).pick_open_file(this, plx_i18n::tr("fd_import_settings"), QDir::homePath(), JSON_FILTER);
    if (path.isEmpty()) return;
    auto fail = [this](const plx_platform::OsError& error) {
        tell(this, QMessageBox::Warning, plx_i18n::tr("import_failed_title"), _removal_reason(error));
    };
    plx_platform::OsError error;
    const std::optional<QByteArray> bytes = read_whole(path, &error);
    if (!bytes) return fail(error);
    SettingsImport plan = read_settings_import(*bytes);
    if (plan.outcome == SettingsImport::Outcome::NotJson) {
        tell(this, QMessageBox::Warning, plx_i18n::tr("import_failed_title"), plx_i18n::tr("import_not_json"));
        return;
    }
    if (plan.outcome == SettingsImport::Outcome::NotObject)
        return fail({0, 0, {}, QStringLiteral("not a settings file")});

    // Null when the opener did not promise a verdict or no host is found; the emit then counts as
    // success.
    SettingsWindowHost* window = _applies_to_window ? host_of<SettingsWindowHost>(parentWidget()) : nullptr;
    // Cleared before the signal, so that a true left by an earlier apply cannot pass for this one.
    // Reading it straight after the emit relies on the slot having run by then, as a direct
    // connection does.
    if (window) window->_settings_applied_ok() = false;
    emit applied(plan.values);
    if (window && !window->_settings_applied_ok())
        return fail({0, 0, {}, QStringLiteral("the settings were applied part-way")});

    QString text = plx_i18n::tr("settings_imported");
    if (plan.adjusted > 0)
        text += u'\n' + plx_i18n::tr_n("st_import_adjusted", plan.adjusted, {{"n", plx_i18n::group_num(plan.adjusted)}});
    if (plan.left_out > 0)
        text += u'\n' + plx_i18n::tr_n("st_import_left_out", plan.left_out, {{"n", plx_i18n::group_num(plan.left_out)}});
    text += QStringLiteral("\n\n") + plx_i18n::tr("st_import_note");
    tell(this, QMessageBox::Information, plx_i18n::tr("imported_title"), text);
    // The imported values are not copied into the controls here, so a dialog left open could send
    // the old ones over them with the next Apply.
    accept();
}

}  // namespace plx_ui
