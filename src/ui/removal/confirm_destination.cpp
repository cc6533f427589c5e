// The destination section of the removal confirmation and its checks: the
// destination row with the recent destinations, the switch rows, the
// warning rows, the space row, the Recycle Bin shortfall lines and the
// preflight reason on the confirm button.

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/system_probes.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/message_texts.h"
#include "ui/kit/picks.h"
#include "ui/removal/confirm_parts.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {


namespace {

// The pair is free bytes first, then total bytes. The free figure is what the current user may
// use, which can be less than all unused space on the volume.
std::optional<DiskUsage> storage_usage(const QString& path) {
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady()) return std::nullopt;
    return DiskUsage{info.bytesAvailable(), info.bytesTotal()};
}

// The nearest existing folder at or above `path`; empty when none is found.
QString nearest_existing_folder(const QString& path) {
    // Climbs one folder at a time: for "/a/b/c" where only "/a" exists, it tries "/a/b/c", then
    // "/a/b", and returns "/a". The climb ends when the parent is empty or equal to the path
    // itself, as at a root, and the counter bounds it in any case.
    QString at = QDir::cleanPath(path);
    for (int guard = 0; guard < 4096 && !at.isEmpty(); ++guard) {
        if (QFileInfo(at).isDir()) return at;
        const QString up = plx_const::folder_part(at);
        if (up.isEmpty() || up == at) return {};
        at = up;
    }
    return {};
}

// Rows start hidden; _sync_preflight_rows decides later which of them apply.
QLabel* warn_row(const QString& text, QWidget* parent) {
    auto* row = confirm_label("ConfirmWarn", text, true, parent);
    row->hide();
    return row;
}

}  // namespace

// Builds the widgets once and leaves the state that depends on the route to the sync methods. Text
// and visibility set here are only starting values.
void DeleteConfirmDialog::build_dest_section(QVBoxLayout* column) {
    w_.dest_section = new QWidget(left_column_);
    auto* section = new QVBoxLayout(w_.dest_section);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    w_.dest_field = new QLineEdit(move_dest_, w_.dest_section);
    w_.dest_field->setObjectName(QStringLiteral("ConfirmDest"));
    // The field only mirrors `move_dest_`. The path changes through the picker or the recent menu,
    // which both end in _sync_dest.
    w_.dest_field->setReadOnly(true);
    row->addWidget(w_.dest_field, 1);
    w_.browse = new QPushButton(plx_i18n::tr("browse"), w_.dest_section);
    w_.browse->setObjectName(QStringLiteral("Ghost"));
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter could press this
    // one while it has the focus.
    w_.browse->setAutoDefault(false);
    connect(w_.browse, &QPushButton::clicked, this, &DeleteConfirmDialog::_pick_move_dest);
    row->addWidget(w_.browse);
    w_.recent = new QPushButton(QStringLiteral("▾"), w_.dest_section);
    w_.recent->setObjectName(QStringLiteral("GhostGlyph"));
    w_.recent->setToolTip(plx_i18n::trt(QStringLiteral("Recent destinations")));
    w_.recent->setAutoDefault(false);
    w_.recent_menu = new QMenu(this);
    connect(w_.recent, &QPushButton::clicked, this, &DeleteConfirmDialog::_pop_recent_dests);
    row->addWidget(w_.recent);
    section->addLayout(row);

    w_.keep_tree = new KitSwitchRow(plx_i18n::tr("ss_tree_h"), {}, {}, w_.dest_section);
    w_.keep_tree->setToolTip(plx_i18n::tr("ss_tree_d"));
    w_.clash_skip = new KitSwitchRow(plx_i18n::tr("ss_clash_h"), {}, {}, w_.dest_section);
    w_.clash_skip->setToolTip(plx_i18n::tr("ss_clash_d"));
    // The stored values are set before the toggled signals are connected, so opening the dialog
    // does not write them back to the host.
    if (host_) {
        w_.keep_tree->setChecked(host_->_keep_tree().value_or(false));
        w_.clash_skip->setChecked(host_->_clash_skip().value_or(false));
    }
    // Written to the window at once, whatever the window's outcome.
    connect(w_.keep_tree, &KitSwitchRow::toggled, this, [this](bool on) {
        if (host_) host_->set_keep_tree(on);
    });
    connect(w_.clash_skip, &KitSwitchRow::toggled, this, [this](bool on) {
        if (host_) host_->set_clash_skip(on);
    });
    section->addWidget(w_.keep_tree);
    section->addWidget(w_.clash_skip);

    const QString warn = QStringLiteral("⚠  ");
    w_.cross_row = warn_row(warn + plx_i18n::tr("move_cross_drive_bar"), w_.dest_section);
    // Created without text, because its message needs the drive and sizes that are known only once
    // the space has been checked.
    w_.room_row = warn_row({}, w_.dest_section);
    w_.writable_row = warn_row(warn + plx_i18n::tr("dl_not_writable_why"), w_.dest_section);
    w_.in_scan_row = warn_row(warn + plx_i18n::tr("dl_dest_in_scan") + QStringLiteral("  ") + plx_i18n::tr("dl_dest_in_scan_why"),
                              w_.dest_section);
    for (QLabel* r : {w_.cross_row, w_.room_row, w_.writable_row, w_.in_scan_row}) section->addWidget(r);
    column->addWidget(w_.dest_section);
}

// ---- Probes --------------------------------------------------------------------------------------

std::optional<DiskUsage> DeleteConfirmDialog::_dest_usage(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    // The cache is keyed by the normalized path, so spellings that normalize alike share one
    // query. A failed query is stored as an empty result and is not repeated while the entry
    // remains.
    const QString key = plx_const::normpath_key(path);
    if (const auto it = free_cache_.constFind(key); it != free_cache_.cend()) return it.value();
    // Counts real queries only; cache hits have returned above.
    ++usage_queries_;
    std::optional<DiskUsage> usage;
    try {
        usage = seams_.disk_usage ? seams_.disk_usage(path) : storage_usage(path);
    } catch (...) {
        // A query that throws is treated as unknown space, which does not block the confirm
        // button.
        usage.reset();
    }
    free_cache_.insert(key, usage);
    return usage;
}

bool DeleteConfirmDialog::_dest_writable(const QString& path) {
    try {
        return folder_is_writable(path, &writable_cache_, seams_.write_probe);
    } catch (...) {
        // A probe that throws is recorded as "not writable" in the same cache that
        // folder_is_writable is given, so the doubtful case blocks the confirm button.
        writable_cache_.insert(plx_const::normpath_key(path), false);
        return false;
    }
}

// Routes that do not write to the chosen destination can't raise this warning. Without a host, the
// list of scanned folders is empty.
bool DeleteConfirmDialog::_dest_inside_scan() {
    if (!writes_to_dest(route())) return false;
    const QStringList folders = host_ ? host_->folders().value_or(QStringList{}) : QStringList{};
    return dest_inside_scanned_folders(_dest_dir(), folders);
}

// Gives the folder that will receive files, which is what the write and space checks need.
// Quarantine ignores `move_dest_`. For the zip route `move_dest_` names the archive, so
// "D:/out/photos.zip" is checked as "D:/out". An empty result means nothing has been chosen yet.
QString DeleteConfirmDialog::_dest_dir() const {
    const QString r = route();
    if (r == u"quarantine") return plx_const::QUARANTINE_DIR();
    if (move_dest_.isEmpty()) return {};
    if (r == u"zip") {
        const QString folder = plx_const::folder_part(move_dest_);
        return folder.isEmpty() ? move_dest_ : folder;
    }
    return move_dest_;
}

// One flag for each entry of `all_cards_`, in the same order: 1 when the file is on the
// destination's volume, 0 when it is not. With two of three files on that volume the result is {1,
// 1, 0}. The flags are worked out again when `move_dest_` or the number of cards changes. The
// reference points to the member, so a later call may refill what it refers to.
const std::vector<char>& DeleteConfirmDialog::same_volume_flags() {
    if (same_volume_dest_ != move_dest_ || same_volume_.size() != all_cards_.size()) {
        same_volume_dest_ = move_dest_;
        same_volume_.assign(all_cards_.size(), 0);
        for (std::size_t i = 0; i < all_cards_.size(); ++i) {
            const QString path = all_cards_[i].info ? all_cards_[i].info->path : QString();
            bool same = false;
            try {
                same = seams_.same_volume ? seams_.same_volume(path, move_dest_) : same_volume(path, move_dest_);
            } catch (...) {
                same = false;   // a failing test counts as another volume
            }
            same_volume_[i] = same ? 1 : 0;
        }
    }
    return same_volume_;
}

// Bytes the destination must take in. Copy and zip need the full total, while a move to a folder
// needs room only for files from other volumes, as a move within one volume writes no second copy.
// With 300 MB on the same volume and 200 MB elsewhere, the result is 200 MB. Other routes give 0,
// which skips the space check.
std::int64_t DeleteConfirmDialog::_dest_need() {
    const QString r = route();
    if (r == u"copy" || r == u"zip") return total_;
    if (r != u"folder" || move_dest_.isEmpty()) return 0;
    const std::vector<char>& same = same_volume_flags();
    std::int64_t need = 0;
    // `going_` holds positions in `all_cards_`, which is why the flags can be read with the same
    // index. Each of those cards must have its `info` set.
    for (int i : going_)
        if (!same[std::size_t(i)]) need += std::max<std::int64_t>(0, all_cards_[std::size_t(i)].info->size);
    return need;
}

QString DeleteConfirmDialog::_drive_of(const QString& path) const {
    // A short label for messages, not a path to open. "C:\photos" gives "C:" and "\\nas\pics\2020"
    // gives "\\nas\pics". Whatever matches neither form, and each path on other systems, is
    // shortened in the middle to fit.
    if (plx_platform::system_probes().is_windows()) {
        if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) return path.left(2);
        if (path.startsWith(QStringLiteral("\\\\"))) {
            // "\\server\share" is the drive part of a share path.
            const QStringList parts = path.mid(2).split(u'\\');
            if (parts.size() >= 2 && !parts[0].isEmpty() && !parts[1].isEmpty())
                return QStringLiteral("\\\\") + parts[0] + u'\\' + parts[1];
        }
    }
    return _elide_middle(path, 24);
}

// ---- Preflight -----------------------------------------------------------------------------------

QString DeleteConfirmDialog::_preflight() {
    // Returns the first obstacle as the text for the confirm button, or an empty string when there
    // is none. The order matters: the folder can be probed only after a destination is chosen, and
    // its space matters only when it can be written to.
    if (going_.empty()) return plx_i18n::tr("dl_btn_nothing");
    const QString r = route();
    if (!writes_to_dest(r)) return {};
    if (move_dest_.isEmpty()) return r == u"zip" ? plx_i18n::tr("dl_btn_pick_zip") : plx_i18n::tr("dl_btn_pick_folder");
    const QString dir = _dest_dir();
    if (!_dest_writable(dir)) return plx_i18n::tr("dl_btn_not_writable");
    const std::int64_t need = _dest_need();
    // A need of 0 skips the test, so a move within one volume is not refused on a full drive.
    // Unknown usage does not refuse either. Otherwise the free space must cover the need plus
    // DEST_HEADROOM; exactly that much is enough.
    if (need > 0) {
        const std::optional<DiskUsage> usage = _dest_usage(dir);
        if (usage && usage->first < need + DEST_HEADROOM)
            return plx_i18n::tr("dl_btn_no_room").replace(QStringLiteral("{drive}"), _drive_of(dir));
    }
    return {};
}

// Shows the reasons behind the same checks that _preflight makes for the button. Both use the same
// helpers and the same comparison, so a change to the space rule must be made in both places.
void DeleteConfirmDialog::_sync_preflight_rows(const QString& r) {
    const bool dest_route = writes_to_dest(r);
    const bool chosen = !move_dest_.isEmpty();
    if (dest_route) {
        w_.dest_field->setText(move_dest_);
        w_.dest_field->setPlaceholderText(r == u"zip" ? plx_i18n::tr("ss_dest_zip") : plx_i18n::tr("ss_dest_pick"));
    }
    w_.keep_tree->setVisible(r == u"folder" || r == u"copy");
    w_.clash_skip->setVisible(r == u"folder" || r == u"copy");

    bool crossing = false;
    if (r == u"folder" && chosen) {
        const std::vector<char>& same = same_volume_flags();
        crossing = std::find(same.begin(), same.end(), 0) != same.end();
    }
    w_.cross_row->setVisible(crossing);
    // With each file already on the destination's volume, the move frees no space there. The line
    // says so and gives the size that deleting would free instead.
    const bool no_space = r == u"folder" && chosen && !crossing;
    if (no_space)
        w_.no_space_line->setText(plx_i18n::tr("dl_move_frees_nothing") + QStringLiteral("  ") +
                                  plx_i18n::tr("dl_delete_would_free").replace(QStringLiteral("{size}"),
                                                                      plx_const::human_size(total_)));
    w_.no_space_line->setVisible(no_space);

    const bool applies = dest_route && chosen;
    const QString dir = applies ? _dest_dir() : QString();
    // Counts as writable when no check applies, so no warning appears before a destination is
    // chosen. A folder that can't be written to shows only that warning, since the space test
    // below is then skipped.
    const bool writable = !applies || _dest_writable(dir);
    w_.writable_row->setVisible(applies && !writable);
    bool short_of_room = false;
    if (applies && writable) {
        const std::int64_t need = _dest_need();
        if (need > 0) {
            const std::optional<DiskUsage> usage = _dest_usage(dir);
            if (usage && usage->first < need + DEST_HEADROOM) {
                short_of_room = true;
                w_.room_row->setText(QStringLiteral("⚠  ") + plx_i18n::tr("dl_no_room_why")
                                                                  .replace(QStringLiteral("{need}"), plx_const::human_size(need))
                                                                  .replace(QStringLiteral("{drive}"), _drive_of(dir))
                                                                  .replace(QStringLiteral("{free}"),
                                                                           plx_const::human_size(usage->first)));
            }
        }
    }
    w_.room_row->setVisible(short_of_room);
    w_.in_scan_row->setVisible(applies && _dest_inside_scan());
}

// Picks the one volume whose fill level is shown: that of the quarantine folder, that of the
// destination, or the one holding most of the files about to go. Call it after
// _sync_preflight_rows, because the caption depends on whether `no_space_line` is shown.
void DeleteConfirmDialog::_sync_space_row(const QString& r) {
    QString root;
    if (r == u"quarantine") {
        // The quarantine folder may not have been created yet, so the usage is read from the
        // nearest folder above it that exists.
        root = nearest_existing_folder(plx_const::QUARANTINE_DIR());
    } else if (writes_to_dest(r)) {
        root = _dest_dir();
    } else if (!going_.empty()) {
        // Filled once, in step with `base_going_`, so that later changes to `going_` need no new
        // volume lookups.
        if (root_of_going_.empty()) {
            root_of_going_.reserve(base_going_.size());
            for (int i : base_going_) {
                QString mount = plx_const::volume_mount_path(all_cards_[std::size_t(i)].info->path, true);
                // An empty mount path is replaced by the root separator, so each file still counts
                // towards some volume.
                root_of_going_.push_back(mount.isEmpty() ? QString(QDir::separator()) : mount);
            }
        }
        QMap<QString, int> counts;   // sorted: the last of equal counts wins
        std::size_t k = 0;
        // Walks both lists in one pass, which works only while `going_` keeps the order of
        // `base_going_` and holds nothing else. For base {0, 2, 5, 7} and going {2, 7}, the roots
        // at places 1 and 3 are counted. An index out of order would stop `k` there and leave the
        // rest uncounted.
        for (std::size_t j = 0; j < base_going_.size() && k < going_.size(); ++j)
            if (base_going_[j] == going_[k]) {
                ++counts[root_of_going_[j]];
                ++k;
            }
        int best = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() >= best) {
                best = it.value();
                root = it.key();
            }
    }
    const std::optional<DiskUsage> usage = root.isEmpty() ? std::nullopt : _dest_usage(root);
    // A total of 0 hides the row and also keeps the percentage below from dividing by zero.
    const bool show = usage && usage->second > 0;
    w_.space_row->setVisible(show);
    // The caption is shared with `no_space_line`. isVisibleTo asks whether that line would show
    // along with the dialog, so it also gives the right answer before the dialog is on screen.
    w_.space_caption->setVisible(show || w_.no_space_line->isVisibleTo(this));
    if (!show) return;
    const auto [free, total] = *usage;
    // With 500 GB in total and 125 GB free, this is 375 * 100 / 500 = 75. The clamp below keeps
    // odd figures, such as more free than total, within the bar's range.
    const double used = double(total - free) * 100.0 / double(total);
    w_.space_drive->setText(_drive_of(root));
    w_.space_bar->setValue(int(std::clamp(std::lround(used), 0L, 100L)));
    w_.space_free->setText(plx_i18n::tr("dl_drive_free").replace(QStringLiteral("{size}"), plx_const::human_size(free)));
}

// ---- Recycle Bin shortfalls ----------------------------------------------------------------------

void DeleteConfirmDialog::_rebuild_tight_box() {
    // The shortfalls are asked for again only when marked stale. If that fails, the mark and the
    // lines on screen both stay, so the next call tries once more.
    if (bin_short_stale_) {
        try {
            std::vector<PhotoPtr> going;
            going.reserve(going_.size());
            for (int i : going_) going.push_back(all_cards_[std::size_t(i)].info);
            bin_short_ = seams_.bin_shortfalls(going);
            bin_short_stale_ = false;
        } catch (...) {
            PLX_DEBUG("could not re-check the Recycle Bin headroom");
            return;
        }
    }
    lines_built_ = true;
    // Deleting a label also takes it out of the layout. The list must be cleared right after, or
    // it would hold dangling pointers for the next rebuild to delete again.
    for (QLabel* line : tight_lines_) delete line;
    tight_lines_.clear();
    for (const BinShortfall& row : bin_short_) {
        const QString text = QStringLiteral("⚠  ") + plx_i18n::tr(row.unsafe ? "confirm_bin_unsafe" : "confirm_bin_tight")
                                                        .replace(QStringLiteral("{drive}"), row.root)
                                                        .replace(QStringLiteral("{free}"), plx_const::human_size(row.free))
                                                        .replace(QStringLiteral("{size}"), plx_const::human_size(row.wanted));
        auto* line = confirm_label("ConfirmWarn", text, true, w_.tight_box);
        w_.tight_box->layout()->addWidget(line);
        tight_lines_.push_back(line);
    }
}

// ---- Choosing a destination ----------------------------------------------------------------------

void DeleteConfirmDialog::_pick_move_dest() {
    Picker& picker = picker_of(this);
    // Read once before the picker opens, so the kind of picker and the `dest_is_zip_` value stored
    // with its result agree.
    const bool zip = route() == u"zip";
    QString chosen;
    if (zip) {
        const QString start = move_dest_.isEmpty() ? QStringLiteral("photos.zip") : move_dest_;
        chosen = picker.pick_save_file(this, plx_i18n::tr("fd_save_zip"), start, QStringLiteral("ZIP (*.zip)"));
        // A ZIP that exists is never written over: the earlier destination stays.
        if (!chosen.isEmpty() && QFileInfo::exists(chosen)) chosen.clear();
    } else {
        chosen = picker.pick_folder(this, plx_i18n::tr("fd_choose_dest"), move_dest_);
    }
    // A cancelled picker and a rejected ZIP name both arrive here as an empty string, and neither
    // changes anything.
    if (chosen.isEmpty()) return;
    move_dest_ = chosen;
    // Records whether `move_dest_` names an archive or a folder. Both members are set before
    // _sync_dest so that it sees a matching pair.
    dest_is_zip_ = zip;
    _sync_dest();
}

void DeleteConfirmDialog::_fill_recent_dests() {
    QMenu* menu = w_.recent_menu;
    menu->clear();
    QStringList shown;
    // The entries offered are folders, which can't serve as an archive name, so the zip route gets
    // the "none" line.
    if (route() != u"zip") {
        const QStringList recent = host_ ? host_->recent_dests().value_or(QStringList{}) : QStringList{};
        QSet<QString> seen;
        const QString current = move_dest_.isEmpty() ? QString() : plx_const::normpath_key(move_dest_);
        for (const QString& path : recent) {
            // The limit counts entries accepted so far, so skipped ones use up no place. For a
            // list X, X, Y with Y as the current destination, only X is offered.
            if (int(shown.size()) >= RECENT_DESTS) break;
            if (path.isEmpty()) continue;
            const QString key = plx_const::normpath_key(path);
            if (seen.contains(key)) continue;
            seen.insert(key);
            if (key == current) continue;
            // This test reads the disk, so it comes after the cheap ones. Folders that are gone or
            // can't be reached right now are left out.
            if (!QFileInfo(path).isDir()) continue;
            shown << path;
        }
    }
    if (shown.isEmpty()) {
        menu->addAction(plx_i18n::trt(QStringLiteral("No recent destinations")))->setEnabled(false);
        return;
    }
    for (const QString& path : shown)
        connect(menu->addAction(_amp(_elide_middle(path, 52))), &QAction::triggered, this,
                [this, path] { _use_recent_dest(path); });
}

void DeleteConfirmDialog::_pop_recent_dests() {
    // Filled at each opening, so the menu follows the current route, the current destination and
    // the folders that exist at that moment.
    _fill_recent_dests();
    w_.recent_menu->popup(w_.recent->mapToGlobal(QPoint(0, w_.recent->height())));
}

void DeleteConfirmDialog::_use_recent_dest(const QString& path) {
    move_dest_ = path;
    // Recent entries are folders, so a mark left by an earlier ZIP choice must be cleared before
    // the sync.
    dest_is_zip_ = false;
    _sync_dest();
}

}  // namespace plx_ui
