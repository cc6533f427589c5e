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
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QTimer>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

namespace {

// A path as the counts compare it: absolute, cleaned and folded by the
// system's case rule.
QString count_key(const QString& path, PathRule rule) {
    return path_case_fold(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), rule);
}

// A key and where its parent ends, in one pass over the text: the scan's own
// paths are absolute and clean already, so under POSIX the record's text is
// its key (this runs once per scanned file); anything else is keyed in full.
struct Keyed {
    std::optional<QString> own;   // set when the key differs from the text
    qsizetype last = -1;          // the last separator or archive mark
    qsizetype first_sep = -1;
};
Keyed key_of(const QString& path, PathRule rule, QChar sep) {
    Keyed k;
    bool clean = rule == PathRule::Posix && path.startsWith(sep);
    const QChar* d = path.constData();
    for (qsizetype i = 0, n = path.size(); i < n && clean; ++i) {
        if (d[i] == plx_const::ARCHIVE_SEP) k.last = i;
        if (d[i] != sep) continue;
        if (i + 1 < n && (d[i + 1] == sep || d[i + 1] == u'.')) clean = false;
        if (k.first_sep < 0) k.first_sep = i;
        k.last = i;
    }
    if (clean) return k;
    k.own = count_key(path, rule);
    const QString& key = *k.own;
    k.last = std::max(key.lastIndexOf(sep), key.lastIndexOf(plx_const::ARCHIVE_SEP));
    k.first_sep = key.indexOf(sep);
    return k;
}

// True when `key` lies at or under the folder `folder_key`, or is a member of
// an archive there (or of the folder itself when it is an archive root).
bool covers(QStringView folder_key, QStringView key, QChar sep) {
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

struct DriveProbe::Tally {
    long long files = 0, bytes = 0, found = 0;
};

// The tallies of one result; the views point into the records' paths (kept
// alive by the shared lists held here) or into `owned`.
struct DriveProbe::CountCache {
    plx_models::SetListPtr sets;
    std::shared_ptr<const plx_models::PhotoList> infos;
    QSet<qsizetype> row_lengths;
    std::deque<QString> owned;   // keys that differ from the records' own text
    QHash<QStringView, Tally> by_parent, exact;
};

DriveProbe::~DriveProbe() = default;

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

bool DriveProbe::offline(const QString& path) const {
    if (!_drive_states_seen || path.isEmpty()) return false;
    for (auto it = _drive_states_seen->constBegin(); it != _drive_states_seen->constEnd(); ++it) {
        if (it.value() || it.key().isEmpty()) continue;
        const QString& folder = it.key();
        if (!path.startsWith(folder)) continue;
        if (path.size() == folder.size() || folder.endsWith(u'/') || path.at(folder.size()) == u'/') return true;
    }
    return false;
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

    std::vector<std::pair<FolderRow*, QString>> rows;   // the rows that take counts, with their keys
    QSet<qsizetype> row_lengths;
    for (FolderRow* row : rows_of(list)) {
        auto* badge = qobject_cast<QLabel*>(row->_count_badge);
        if (!badge) continue;
        // Every row's length, so that a row turning off and on keeps the tallies.
        QString key = count_key(row->_folder_path, rule);
        row_lengths.insert(key.size());
        if (badge->property("state").toString() != QLatin1String("off")) rows.emplace_back(row, std::move(key));
    }
    if (rows.empty()) return;

    // Each path is keyed once and tallied under its parent (the text before
    // its last separator or archive mark); the rows then walk the distinct
    // parents instead of every file. A path that is itself a row's folder is
    // tallied apart. Set members count once per set they belong to. The
    // tallies are kept while the result and the rows' key lengths stay.
    const plx_models::SetListPtr sets = deps_.current_sets ? deps_.current_sets() : nullptr;
    const auto infos = deps_.scanned_infos ? deps_.scanned_infos() : nullptr;
    if (!counts_ || counts_->sets != sets || counts_->infos != infos || counts_->row_lengths != row_lengths) {
        counts_ = std::make_unique<CountCache>();
        CountCache& c = *counts_;
        c.sets = sets;
        c.infos = infos;
        c.row_lengths = row_lengths;
        const auto tally = [&](const QString& path) -> std::pair<Tally*, Tally*> {
            Keyed k = key_of(path, rule, sep);
            QStringView view = path;
            if (k.own) view = c.owned.emplace_back(std::move(*k.own));
            const qsizetype cut = k.last;
            // A file at a root keeps the root's separator: "/" and "c:\\" are folders.
            const QStringView parent =
                view.left(cut >= 0 && cut == k.first_sep ? cut + 1 : std::max<qsizetype>(cut, 0));
            Tally* whole = row_lengths.contains(view.size()) ? &c.exact[view] : nullptr;
            return {&c.by_parent[parent], whole};
        };
        if (sets)
            for (const plx_models::SetPtr& set : *sets)
                if (set)
                    for (const plx_models::PhotoPtr& m : set->members)
                        if (m) {
                            auto [parent, whole] = tally(m->path);
                            ++parent->found;
                            if (whole) ++whole->found;
                        }
        if (infos)
            for (const plx_models::PhotoPtr& info : *infos)
                if (info) {
                    const long long bytes = std::max<long long>(0, info->size);
                    auto [parent, whole] = tally(info->path);
                    ++parent->files;
                    parent->bytes += bytes;
                    if (whole) {
                        ++whole->files;
                        whole->bytes += bytes;
                    }
                }
    }
    const CountCache& c = *counts_;

    for (const auto& [row, key] : rows) {
        Tally sum;
        const auto add = [&sum](const Tally& t) {
            sum.files += t.files;
            sum.bytes += t.bytes;
            sum.found += t.found;
        };
        for (auto it = c.by_parent.cbegin(); it != c.by_parent.cend(); ++it)
            if (covers(key, it.key(), sep)) add(it.value());
        if (const auto it = c.exact.constFind(QStringView(key)); it != c.exact.cend()) add(it.value());
        QString text;
        if (sum.files && sum.bytes)
            text = plx_i18n::tr_n("folder_count_size", sum.files,
                                  {{"n", plx_i18n::group_num(sum.files)}, {"size", plx_const::human_size(sum.bytes)}});
        else if (sum.bytes)
            text = plx_const::human_size(sum.bytes);
        auto* badge = static_cast<QLabel*>(row->_count_badge);
        badge->setText(text);
        badge->setVisible(sum.bytes > 0);
        QString tip = row->_folder_path;
        if (sum.files)
            tip += QLatin1Char('\n') + plx_i18n::tr_n("tt_folder_files", sum.files, {{"n", plx_i18n::group_num(sum.files)}});
        if (sum.found)
            tip += QLatin1Char('\n') + plx_i18n::tr_n("tt_folder_found", sum.found, {{"n", plx_i18n::group_num(sum.found)}});
        row->setToolTip(_as_plain(tip));
    }
}

}  // namespace plx_ui
