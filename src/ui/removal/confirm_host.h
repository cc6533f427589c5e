#pragma once
// What the removal confirmation reads of the window, and the two switches it
// writes there. The window answers every call from its own state; an answer
// of nothing stands for a lookup that failed, and the confirmation then uses
// its own default. Also the seams through which the confirmation probes the
// disks and the screen. GUI thread.

#include "core/models.h"
#include "ui/removal/removal_checks.h"

#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

class ConfirmHost {
public:
    virtual ~ConfirmHost() = default;
    // The count from which an acknowledgement tick is asked for.
    virtual std::optional<long long> _confirm_over() const = 0;
    virtual std::optional<bool> _secure_delete() const = 0;
    // With the backup setting on every removal writes a ZIP anyway.
    virtual std::optional<bool> _backup_zip() const = 0;
    // The records of every scanned file; null when there are none.
    virtual const plx_models::PhotoList* scanned_infos() const = 0;
    virtual std::optional<QStringList> folders() const = 0;
    // Newest first.
    virtual std::optional<QStringList> recent_dests() const = 0;
    // The given path keys grouped by the index of their set among the shown
    // sets, in the order of those indexes (cleanup sets left out, files in
    // no set together in one group).
    virtual std::optional<std::vector<QStringList>> _free_set_groups(const QStringList& keys) const = 0;
    // Path key of every member of the shown sets → the number its set's card
    // shows, less one.
    virtual std::optional<QHash<QString, int>> _group_index_by_path() const = 0;
    // Of the given path keys (the files that go), those the link route can
    // replace by a link to a copy that stays (_linkable_by_scan).
    virtual std::optional<QSet<QString>> _linkable(const QStringList& keys) = 0;
    // How moved and copied files are placed; setting one answers whether
    // the window took it.
    virtual std::optional<bool> _keep_tree() const = 0;
    virtual std::optional<bool> _clash_skip() const = 0;
    virtual bool set_keep_tree(bool on) = 0;
    virtual bool set_clash_skip(bool on) = 0;

protected:
    ConfirmHost() = default;
};

// (free bytes, total bytes) of the volume holding a path.
using DiskUsage = std::pair<std::int64_t, std::int64_t>;

// The confirmation's view of the system; each one left empty uses the real
// thing. Tests fill them to play screens, disks and a system without a bin.
struct ConfirmSeams {
    // The primary screen's available area; nothing without a screen.
    std::function<std::optional<QSize>()> available_area;
    // The disk-usage query; nothing when it fails.
    std::function<std::optional<DiskUsage>(const QString& path)> disk_usage;
    // Creates and deletes a test file in an existing folder.
    std::function<bool(const QString& folder)> write_probe;
    // Whether a file lies on the volume of a folder.
    std::function<bool(const QString& file, const QString& folder)> same_volume;
    // Whether files can be handed to the system's bin at all.
    std::function<bool()> bin_available;
    // Why the quarantine cannot be used (quarantine_unavailable); nothing
    // when it can.
    std::function<std::optional<QString>()> quarantine_unavailable;
    // The bins that cannot take what is sent to them (_bin_shortfalls).
    std::function<std::vector<BinShortfall>(const plx_models::PhotoList& going)> bin_shortfalls;
};

}  // namespace plx_ui
