#pragma once
// The receipt of folders: those a second launch of the program hands over
// through the raise mark in the data home, and those named on the program's
// own command line. The running window comes to the front, adds the folders
// to its list and, a moment later, scans the list.
//
//     auto* receipt = new LaunchReceipt(host, {}, window);
//     receipt->_install_raise_watch();   // once, by the window's constructor
//
// A handover is one-shot: the mark is deleted as it is read, and one dated
// more than a minute away from now is dropped unseen. GUI thread.

#include "ui/automation/background_host.h"

#include <QObject>
#include <QFileSystemWatcher>
#include <QPointer>

#include <functional>
#include <optional>


namespace plx_ui {

inline constexpr int HANDOVER_SCAN_DELAY_MS = 600;

struct LaunchReceiptSeams {
    // Reads and deletes the raise mark; null: plx_const::take_raise_mark.
    std::function<std::optional<QStringList>()> take_mark;
    // The raise mark's path; empty: plx_const::raise_mark_path().
    QString mark_path;
};

class LaunchReceipt : public QObject {
    Q_OBJECT

public:
    LaunchReceipt(BackgroundHost& host, LaunchReceiptSeams seams = {}, QObject* parent = nullptr);

    // Watches the raise mark's folder; without that folder, or when the watch
    // cannot be made, this run receives no handover.
    void _install_raise_watch();
    QFileSystemWatcher* raise_watch() const { return raise_watch_; }
    void _on_raise_mark();
    // Answers the number of folders added to the list. Each text may hold
    // several quoted paths; what is not an existing folder is reported once.
    int receive_folders(const QStringList& paths, bool scan = true);
    void _scan_after_handover();

private:
    BackgroundHost& host_;
    LaunchReceiptSeams seams_;
    QPointer<QFileSystemWatcher> raise_watch_;
};

}  // namespace plx_ui
