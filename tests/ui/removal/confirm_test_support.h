#pragma once
// Fixtures of the removal confirmation's tests: a window fake that offers
// what a test fills in, cards made from paths and sizes, and seams that play
// a screen, disks and a picker.

#include "core/models.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/protection_host.h"
#include "ui/removal/confirm_host.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/support/host_fakes.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace plx_test {

class FakeConfirmWindow final : public QWidget,
                                public plx_ui::ConfirmHost,
                                public plx_test::PathTestProtectionHost,
                                public plx_ui::Picker {
public:
    std::optional<long long> confirm_over;
    std::optional<bool> secure_delete;
    std::optional<bool> backup_zip;
    std::optional<plx_models::PhotoList> scanned;
    std::optional<QStringList> scanned_folders;
    std::optional<QStringList> recent;
    std::optional<std::vector<QStringList>> set_groups;
    std::optional<QHash<QString, int>> set_index;
    std::optional<QSet<QString>> linkable;
    std::optional<bool> keep_tree = false, clash_skip = false;
    QSet<QString> protected_paths;
    std::deque<QString> picks;   // answers of the pickers, in order
    QStringList asked;           // "folder|caption|start" or "save|caption|start|filter"

    std::optional<long long> _confirm_over() const override { return confirm_over; }
    std::optional<bool> _secure_delete() const override { return secure_delete; }
    std::optional<bool> _backup_zip() const override { return backup_zip; }
    const plx_models::PhotoList* scanned_infos() const override { return scanned ? &*scanned : nullptr; }
    std::optional<QStringList> folders() const override { return scanned_folders; }
    std::optional<QStringList> recent_dests() const override { return recent; }
    std::optional<std::vector<QStringList>> _free_set_groups(const QStringList&) const override { return set_groups; }
    std::optional<QHash<QString, int>> _group_index_by_path() const override { return set_index; }
    std::optional<QSet<QString>> _linkable(const QStringList&) override { return linkable; }
    std::optional<bool> _keep_tree() const override { return keep_tree; }
    std::optional<bool> _clash_skip() const override { return clash_skip; }
    bool set_keep_tree(bool on) override {
        keep_tree = on;
        return true;
    }
    bool set_clash_skip(bool on) override {
        clash_skip = on;
        return true;
    }
    bool _path_is_protected(const QString& path) override { return protected_paths.contains(path); }

    QString pick_folder(QWidget*, const QString& caption, const QString& start) override {
        asked << QStringLiteral("folder|%1|%2").arg(caption, start);
        return next();
    }
    QString pick_open_file(QWidget*, const QString&, const QString&, const QString&) override { return next(); }
    QStringList pick_open_files(QWidget*, const QString&, const QString&, const QString&) override { return {next()}; }
    QString pick_save_file(QWidget*, const QString& caption, const QString& start, const QString& filter) override {
        asked << QStringLiteral("save|%1|%2|%3").arg(caption, start, filter);
        return next();
    }

private:
    QString next() {
        if (picks.empty()) return {};
        QString p = picks.front();
        picks.pop_front();
        return p;
    }
};

inline plx_ui::MiniCard card(const QString& path, std::int64_t size = 1000) {
    return {plx_models::make_photo({.path = path, .size = size}), {}, {}};
}

// A disk per path prefix: the longest prefix that a path starts with gives
// its (free, total); none when no prefix matches. Every query is counted.
struct FakeDisks {
    std::map<QString, plx_ui::DiskUsage> usage;
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    std::function<std::optional<plx_ui::DiskUsage>(const QString&)> seam() const {
        return [usage = usage, asked = asked](const QString& path) -> std::optional<plx_ui::DiskUsage> {
            *asked << path;
            std::optional<plx_ui::DiskUsage> best;
            int best_len = -1;
            for (const auto& [prefix, u] : usage)
                if (path.startsWith(prefix) && int(prefix.size()) > best_len) {
                    best = u;
                    best_len = int(prefix.size());
                }
            return best;
        };
    }
};

// A screen of 1600 × 1000, disks that answer nothing, every folder
// writable, a system with a bin and a quarantine, and volumes named by a path's first
// "/volN" component (paths without one share a volume).
inline plx_ui::ConfirmSeams seams(QSize screen = {1600, 1000}) {
    plx_ui::ConfirmSeams s;
    s.available_area = [screen]() -> std::optional<QSize> {
        if (screen.isEmpty()) return std::nullopt;
        return screen;
    };
    s.disk_usage = [](const QString&) { return std::optional<plx_ui::DiskUsage>(); };
    s.write_probe = [](const QString&) { return true; };
    s.same_volume = [](const QString& file, const QString& folder) {
        auto volume = [](const QString& p) {
            const qsizetype at = p.indexOf(QStringLiteral("/vol"));
            return at < 0 ? QString() : p.mid(at, 5);
        };
        return volume(file) == volume(folder);
    };
    s.bin_available = [] { return true; };
    s.quarantine_unavailable = [] { return std::optional<QString>(); };
    return s;
}

}  // namespace plx_test
