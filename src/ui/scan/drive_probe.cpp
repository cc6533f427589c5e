#include "ui/scan/drive_probe.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "pipeline/folder_walk.h"
#include "ui/kit/labels.h"
#include "ui/scan/folder_list.h"
#include "ui/services/live_probes.h"
#include "ui/services/path_keys.h"
#include "ui/services/safe_text.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QTimer>

#include <utility>
#include <vector>

namespace plx_ui {

namespace {

// A path as the counts compare it: absolute, cleaned and folded by the
// system's case rule.
QString count_key(const QString& path, PathRule rule) {
    return path_case_fold(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), rule);
}

// True when `key` lies at or under the folder `folder_key`, or is a member of
// an archive there (or of the folder itself when it is an archive root).
bool covers(const QString& folder_key, const QString& key, QChar sep) {
    if (!key.startsWith(folder_key)) return false;
    if (key.size() == folder_key.size()) return true;
    // A root such as "/" already ends with the separator.
    if (folder_key.endsWith(sep)) return true;
    const QChar next = key.at(folder_key.size());
    return next == sep || next == plx_const::ARCHIVE_SEP;
}

void set_state(QWidget* w, bool on) {
    if (!w) return;
    w->setProperty("state", on ? QStringLiteral("on") : QStringLiteral("off"));
    // The sheet's [state=…] rules apply only once the widget is polished again.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

std::vector<FolderRow*> rows_of(QListWidget* list) {
    std::vector<FolderRow*> out;
    if (!list) return out;
    for (int i = 0; i < list->count(); ++i)
        if (auto* row = dynamic_cast<FolderRow*>(list->itemWidget(list->item(i)))) out.push_back(row);
    return out;
}

}  // namespace

bool folder_reachable(const QString& path) {
    if (path.isEmpty()) return false;
    try {
        return QFileInfo(path).isDir() || plx_workers::is_archive_root(path);
    } catch (...) {
        return false;
    }
}

// ---- The probe thread -----------------------------------------------------------------------

DriveProbeWorker::DriveProbeWorker(QStringList folders, Test test, QObject* parent)
    : QThread(parent), folders_(std::move(folders)), test_(test ? std::move(test) : Test(folder_reachable)) {
    setObjectName(QStringLiteral("DriveProbe"));
}

void DriveProbeWorker::run() {
    try {
        DriveStates states;
        for (const QString& folder : folders_) {
            if (stop_.load()) return;
            bool ok = false;
            try {
                ok = test_(folder);
            } catch (...) {
                ok = false;   // a failure of the system counts as unreachable
            }
            states.insert(folder, ok);
        }
        if (!stop_.load()) emit probed(states);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Critical, "the drive probe failed");
    }
}

// ---- The window's side ----------------------------------------------------------------------

DriveProbe::DriveProbe(DriveProbeDeps deps, DriveProbeSeams seams, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), seams_(std::move(seams)) {
    qRegisterMetaType<plx_ui::DriveStates>("plx_ui::DriveStates");
}

void DriveProbe::_start_drive_probe() {
    if (!deps_.folders || deps_.folders->isEmpty()) return;
    if (!deps_.window_visible() || deps_.scanning()) return;
    // A probe whose object is gone reads as null here and is forgotten.
    if (_drive_probe) return;
    auto* w = new DriveProbeWorker(*deps_.folders, seams_.test);
    live_probes().adopt(w);
    connect(w, &QThread::finished, this, [this, w] { _forget_drive_probe(w); });
    connect(w, &DriveProbeWorker::probed, this, &DriveProbe::_apply_drive_states);
    _drive_probe = w;
    w->start();
}

void DriveProbe::_forget_drive_probe(QThread* w) {
    if (_drive_probe == w) _drive_probe.clear();
}

void DriveProbe::_stop_drive_probe() {
    if (QTimer* t = deps_.timer ? deps_.timer() : nullptr) t->stop();
    if (DriveProbeWorker* w = _drive_probe.data()) {
        w->stop();
        if (!w->wait(seams_.stop_wait_ms))
            PLX_DEBUG("the drive probe is still blocked; it ends on its own or with the process");
    }
    _drive_probe.clear();
}

void DriveProbe::_apply_drive_states(const DriveStates& states) {
    if (_drive_states_seen && *_drive_states_seen != states) {
        // A drive came or went: drive letters and mount points are looked up afresh.
        if (seams_.forget_volume_caches) seams_.forget_volume_caches();
        else plx_const::forget_volume_caches();
    }
    _drive_states_seen = states;
    const QString offline = plx_i18n::tr("folder_offline");
    bool came_back = false;
    for (FolderRow* row : rows_of(deps_.folders_list ? deps_.folders_list() : nullptr)) {
        const auto it = states.constFind(row->_folder_path);
        if (it == states.constEnd()) continue;
        const bool on = it.value();
        for (QWidget* part : {row->_dot, static_cast<QWidget*>(row->_name_label), row->_count_badge})
            set_state(part, on);
        auto* badge = qobject_cast<QLabel*>(row->_count_badge);
        if (!on) {
            if (badge) {
                badge->setText(offline);
                badge->show();
            }
            row->setToolTip(_as_plain(row->_folder_path + QLatin1Char('\n') + plx_i18n::tr("tt_folder_offline")));
        } else if (badge && badge->text() == offline) {
            badge->clear();
            badge->hide();
            row->setToolTip(_as_plain(row->_folder_path));
            came_back = true;
        }
    }
    if (came_back) _refresh_folder_counts();
}

void DriveProbe::_refresh_folder_counts() {
    QListWidget* list = deps_.folders_list ? deps_.folders_list() : nullptr;
    if (!list) return;
    const PathRule rule = host_path_rule();
    const QChar sep = rule == PathRule::Windows ? QLatin1Char('\\') : QLatin1Char('/');

    // Set members count once per set they belong to; each scanned record
    // counts one file and its bytes.
    std::vector<QString> members;
    if (const plx_models::SetListPtr sets = deps_.current_sets ? deps_.current_sets() : nullptr)
        for (const plx_models::SetPtr& set : *sets)
            if (set)
                for (const plx_models::PhotoPtr& m : set->members)
                    if (m) members.push_back(count_key(m->path, rule));
    std::vector<std::pair<QString, long long>> files;
    if (const auto infos = deps_.scanned_infos ? deps_.scanned_infos() : nullptr)
        for (const plx_models::PhotoPtr& info : *infos)
            if (info) files.emplace_back(count_key(info->path, rule), std::max<long long>(0, info->size));

    for (FolderRow* row : rows_of(list)) {
        auto* badge = qobject_cast<QLabel*>(row->_count_badge);
        if (!badge || badge->property("state").toString() == QLatin1String("off")) continue;
        const QString key = count_key(row->_folder_path, rule);
        long long found = 0, total = 0, seen = 0;
        for (const QString& m : members)
            if (covers(key, m, sep)) ++found;
        for (const auto& [path, bytes] : files)
            if (covers(key, path, sep)) {
                total += bytes;
                ++seen;
            }
        QString text;
        if (seen && total)
            text = plx_i18n::tr_n("folder_count_size", seen,
                                  {{"n", plx_i18n::group_num(seen)}, {"size", plx_const::human_size(total)}});
        else if (total)
            text = plx_const::human_size(total);
        badge->setText(text);
        badge->setVisible(total > 0);
        QString tip = row->_folder_path;
        if (seen) tip += QLatin1Char('\n') + plx_i18n::tr_n("tt_folder_files", seen, {{"n", plx_i18n::group_num(seen)}});
        if (found)
            tip += QLatin1Char('\n') + plx_i18n::tr_n("tt_folder_found", found, {{"n", plx_i18n::group_num(found)}});
        row->setToolTip(_as_plain(tip));
    }
}

}  // namespace plx_ui
