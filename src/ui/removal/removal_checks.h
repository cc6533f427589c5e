#pragma once
// The checks the removal confirmation and its neighbours share: files that
// can never be removed, files on a drive that is not connected, Recycle Bins
// that cannot take what is sent to them, how the going files spread over
// folders, whether a destination lies inside the scanned folders or can be
// written, and the recent destinations. Plain functions on the GUI thread;
// none throws: a file that cannot be looked up is not blocked, not offline
// and without shortfall, and a folder that cannot be probed is not writable.

#include "core/models.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

class ProtectionHost;

inline constexpr int _RECENT_DEST_MAX = 8;
inline constexpr char WRITE_TEST_PREFIX[] = ".quobrix-write-test-";

using plx_models::PhotoPtr;

// Archive members, and files the protection test calls protected, in order.
std::vector<PhotoPtr> _excluded_from_removal(const std::vector<PhotoPtr>& cards, ProtectionHost* protection);

struct BinShortfall {
    QString root;               // with its trailing separator
    std::int64_t wanted = 0;
    std::int64_t free = 0;
    // The volume's trash could be read by other users: everything sent
    // from there goes to the quarantine, whatever the room.
    bool unsafe = false;
    friend bool operator==(const BinShortfall&, const BinShortfall&) = default;
};
std::vector<BinShortfall> _bin_shortfalls(const std::vector<PhotoPtr>& cards);

struct BreakdownRow {
    QString folder;
    int goes = 0;
    std::optional<int> stays;   // nothing: the scan lists no file there
    std::int64_t frees = 0;
    friend bool operator==(const BreakdownRow&, const BreakdownRow&) = default;
};
std::vector<BreakdownRow> _folder_breakdown(const std::vector<PhotoPtr>& going, const std::vector<PhotoPtr>* infos);

struct OfflineRow {
    QString root;
    int count = 0;
    friend bool operator==(const OfflineRow&, const OfflineRow&) = default;
};
struct OfflineSelection {
    std::vector<OfflineRow> rows;
    QSet<const plx_models::PhotoInfo*> cards;
};
OfflineSelection _offline_selection(const std::vector<PhotoPtr>& cards);

// Puts `path` first in `recent` (dropping entries with its key), cut to 8.
void _remember_recent_dest(QStringList* recent, const QString& path);

bool dest_inside_scanned_folders(const QString& dest, const QStringList& folders);

// The probe that creates and deletes a test file: true when it could be
// created. Tests replace it (they run as root, who may write anywhere).
using WritabilityProbe = std::function<bool(const QString& folder)>;
bool folder_is_writable(const QString& path, QHash<QString, bool>* cache = nullptr,
                        const WritabilityProbe& probe = {});

}  // namespace plx_ui
