/*
 * Turns handed-over paths into entries of the window's folder list and a delayed scan. A change in
 * the mark's directory runs _on_raise_mark, which takes the mark, brings the window forward and
 * passes the folders to receive_folders; a caller with folders of its own can enter there
 * directly. The scan goes through _scan_after_handover, which looks at the window's state again
 * when the delay is over.
 */
#include "ui/automation/launch_receipt.h"

#include "core/data_home.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/services/path_keys.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

namespace plx_ui {

LaunchReceipt::LaunchReceipt(BackgroundHost& host, LaunchReceiptSeams seams, QObject* parent)
    : QObject(parent), host_(host), seams_(std::move(seams)) {
    if (!seams_.take_mark) seams_.take_mark = [] { return plx_const::take_raise_mark(); };
    if (seams_.mark_path.isEmpty()) seams_.mark_path = plx_const::raise_mark_path();
}

void LaunchReceipt::_install_raise_watch() {
    raise_watch_ = nullptr;
    // The directory is watched rather than the mark: the mark comes and goes, while
    // QFileSystemWatcher needs an existing path and drops a file once it is removed.
    QString folder = QFileInfo(seams_.mark_path).path();
    if (folder.isEmpty()) folder = QStringLiteral(".");
    if (!QFileInfo(folder).isDir()) return;
    try {
        auto* watch = new QFileSystemWatcher(this);
        if (!watch->addPath(folder)) {
            delete watch;
            PLX_DEBUG("[launch] no directory watch for the second-launch mailbox");
            return;
        }
        connect(watch, &QFileSystemWatcher::directoryChanged, this, [this](const QString&) { _on_raise_mark(); });
        raise_watch_ = watch;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[launch] no directory watch for the second-launch mailbox");
    }
}

// Taking the mark deletes it, which changes the directory again; the call that follows finds no
// mark and ends. A mark with an empty list still brings the window forward.
void LaunchReceipt::_on_raise_mark() {
    std::optional<QStringList> folders;
    try {
        folders = seams_.take_mark();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[launch] the raise mark could not be read");
        return;
    }
    // No mark, or a stale one: every other change of the data home ends here.
    if (!folders) return;
    PLX_INFO("[launch] a second launch handed over %1 folder(s)", folders->size());
    host_._come_to_front();
    receive_folders(*folders);
}

int LaunchReceipt::receive_folders(const QStringList& paths, bool scan) {
    QStringList wanted;
    long long rejected = 0;
    for (const QString& entry : paths) {
        for (const QString& piece : split_quoted_args(entry)) {
            const QFileInfo info(piece);
            if (!piece.isEmpty() && info.isDir())
                wanted << QDir::cleanPath(info.absoluteFilePath());
            else
                ++rejected;
        }
    }
    const bool was_scanning = host_._scanning();
    int added = 0;
    for (const QString& folder : wanted) {
        // The keys are taken afresh for each folder and compared after the call, so a folder
        // counts only when _set_folder really put it in the list. With A listed and A, B, B handed
        // over, B counts once and the answer is 1.
        QSet<QString> before;
        for (const QString& f : host_._folders()) before.insert(host_._folder_key(f));
        host_._set_folder(folder, false, true);
        const QString key = host_._folder_key(folder);
        if (before.contains(key)) continue;
        for (const QString& f : host_._folders()) {
            if (host_._folder_key(f) == key) {
                ++added;
                break;
            }
        }
    }
    if (added > 0) host_._refresh_folders_list();
    if (added > 0 && was_scanning) host_._toast(plx_i18n::tr("t_folders_next_scan"), QStringLiteral("info"));
    if (rejected > 0)
        host_._toast(plx_i18n::tr_n("t_args_not_folders", rejected, {{"n", plx_i18n::group_num(rejected)}}),
                     QStringLiteral("warning"));
    // One existing folder is enough to ask for a scan, even when it was already listed and added
    // is 0.
    if (!wanted.isEmpty() && scan && !host_._scanning() && !host_._removal_in_progress()) {
        // The receipt may be gone when the delay ends; the guarded pointer then turns the call
        // into nothing.
        QPointer<LaunchReceipt> self(this);
        host_._later(HANDOVER_SCAN_DELAY_MS, [self] {
            if (self) self->_scan_after_handover();
        });
    }
    return added;
}

void LaunchReceipt::_scan_after_handover() {
    // Asked when the delay is over, since a window may have opened meanwhile; the folders stay in
    // the list for the next scan.
    if (host_._a_window_is_being_decided_in()) {
        host_._toast(plx_i18n::tr("t_folders_next_scan"), QStringLiteral("info"));
        return;
    }
    host_.start_scan();
}

}  // namespace plx_ui
