/*
 * Saves the shown result to a file and puts a saved one back in its place. Opening goes from the
 * path to a read, a check of the sets against their own digests and hashes, an optional question,
 * and then the swap of the model's lists; notes follow after rendering. Nothing in the result
 * model changes until the read has succeeded and the user has agreed. Dialogs and the busy wait
 * run events, so one guard, which also looks at the loading flag, is asked again after them. The
 * list of recent scans, newest first, feeds the menu, the dialogs' start folders and the offer
 * made after a crash.
 */
#include "ui/automation/saved_scans.h"

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/match/similarity_pair.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/toast_host.h"
#include "ui/services/deletion_batches.h"
#include "ui/services/notes_store.h"
#include "ui/services/safe_text.h"
#include "ui/services/time_texts.h"
#include "ui/services/ui_state.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace plx_ui {

using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

// The wait cursor for a scope, taken down whatever happens.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors as a stack, so one set needs exactly one restore; a copy would
    // restore a second time and take down somebody else's cursor.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// When the fields cannot be filled in, the translated text is used with its placeholders rather
// than showing nothing.
QString filled(const char* key, const plx_i18n::Fields& fields) {
    const QString text = plx_i18n::tr(key);
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// Paths are compared by their normalised key, so two spellings with the same key count as one
// member. Null members are skipped, and the result can therefore be smaller than the set.
QSet<QString> key_set(const PhotoSet& set) {
    QSet<QString> keys;
    for (const auto& member : set)
        if (member) keys.insert(plx_const::normpath_key(member->path));
    return keys;
}

QSet<QString> key_set(const QStringList& paths) {
    QSet<QString> keys;
    for (const QString& path : paths) keys.insert(plx_const::normpath_key(path));
    return keys;
}

// One text per key set, equal exactly when the sets are.
QString key_set_text(const QSet<QString>& keys) {
    // A QSet has no fixed order, so the keys are sorted before joining. The separator is the null
    // character, which cannot occur in a file path, so two different sets cannot run together into
    // one text.
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    return sorted.join(QChar(0));
}

// The folder of a saved scan as a refusal names it; the path itself when it
// has none.
QString folder_of(const QString& path) {
    // Only forward slashes are looked for: "/a/b.plxscan" gives "/a", "/b.plxscan" gives "/", and
    // "b.plxscan" comes back unchanged.
    const qsizetype cut = path.lastIndexOf(u'/');
    if (cut < 0) return path;
    return cut == 0 ? QStringLiteral("/") : path.left(cut);
}

// Where the open dialog starts when no file is to be picked: the nearest
// folder of `folder` that exists, ending in a separator. Handed a folder that
// is missing (a fresh account without Documents), the dialog would start
// elsewhere and put the folder's name into its file-name field.
QString folder_start(QString folder) {
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        // The climb ends here when no folder exists: a root is its own parent, and a bare relative
        // name has "." as its parent. Without this test the loop would not end for a root that is
        // missing.
        if (parent == folder || parent == u".") return {};
        folder = parent;
    }
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

// Tells whether two members vouch for each other. Equal digests with equal sizes settle it without
// comparing the pictures; a digest that is missing or differs only passes the pair on to the
// similarity test, where `test` takes precedence over the built-in one.
bool proven_by_pair(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b, int dist,
                    const plx_persist::DigestMap* md5s, const PairTest& test) {
    if (md5s) {
        // Digests are looked up by the path exactly as the member holds it, not by its normalised
        // key.
        const auto da = md5s->constFind(a.path);
        const auto db = md5s->constFind(b.path);
        if (da != md5s->constEnd() && db != md5s->constEnd() && *da == *db && a.size == b.size) return true;
    }
    try {
        return test ? test(a, b, dist) : plx_similarity::_pair_matches(a, b, dist);
    } catch (...) {
        // A pair that cannot be tested proves nothing.
        PLX_LOG_EXC(plx_log::Level::Warning, "a loaded pair could not be tested");
        return false;
    }
}

}  // namespace

// ---- Reading and demotion -----------------------------------------------------------

LoadedScan read_saved_scan(const QString& path) {
    LoadedScan out;
    // The calls below tell about the latest load, so they belong directly after it; another load
    // in between would mix two files' facts.
    out.groups = plx_persist::load_results(path);
    out.complete = plx_persist::last_results_complete();
    out.saw_hard_links = plx_persist::last_results_saw_hard_links();
    out.md5s = plx_persist::last_results_md5s();
    out.false_positives = plx_persist::last_results_false_positives();
    out.ai_sets = plx_persist::last_results_ai_sets();
    out.refusal = plx_persist::last_load_refusal();
    return out;
}

// Returns one set for each set given, in the same order, which prepare_loaded_scan relies on to
// merge the lists again. A set counts as proven as soon as one pair of its members matches;
// without such a pair it stays visible, but as a related set.
ScanResult _demote_unverifiable_loaded_sets(const ScanResult& sets, double strength,
                                            const plx_persist::DigestMap* md5s, const PairTest& test) {
    const int dist = plx_const::max_hamming_dist(strength);
    ScanResult out;
    out.reserve(sets.size());
    int demoted = 0;
    for (const PhotoSet& set : sets) {
        // These go through untested: related sets claim no duplicates, a single member has no
        // pair, and the number of pairs grows with the square of the size. Four members make at
        // most 6 pairs, a hundred make 4950.
        if (set.is_related || set.size() < 2 || set.size() > std::size_t(DEMOTE_MAX_MEMBERS)) {
            out.push_back(set);
            continue;
        }
        bool proven = false;
        for (std::size_t i = 0; i < set.size() && !proven; ++i)
            for (std::size_t j = i + 1; j < set.size() && !proven; ++j)
                if (set[i] && set[j]) proven = proven_by_pair(*set[i], *set[j], dist, md5s, test);
        if (proven) {
            out.push_back(set);
        } else {
            // The members are kept and only the kind of set changes, so a failed check takes no
            // file out of the view.
            out.push_back(PhotoSet::related(set.members, QString::fromLatin1(plx_workers::DEEP_UNSURE_LABEL), {}));
            ++demoted;
        }
    }
    if (demoted > 0)
        PLX_INFO("[load] %1 loaded set(s) do not re-verify against their own hashes — kept, but not auto-markable",
                 demoted);
    return out;
}

// Turns what was read into the lists the model takes over, using no widgets, since it runs on the
// worker thread for a large file. It empties `groups`, so it is meant for one call per load: a
// second would leave `shown` unset, which the caller treats as a refusal.
void prepare_loaded_scan(LoadedScan& loaded, double strength, const PairTest& test) {
    loaded.shown.reset();
    if (!loaded.groups || loaded.groups->empty()) return;
    QSet<QString> ai_keys;
    QSet<QString> ai_members;   // a set whose first member is not in here is no AI set
    if (loaded.ai_sets)
        for (const QStringList& paths : *loaded.ai_sets) {
            // The file lists AI sets by their paths alone, so they are matched to the loaded sets
            // by the text of their keys.
            const QSet<QString> keys = key_set(paths);
            ai_members.unite(keys);
            ai_keys.insert(key_set_text(keys));
        }
    ScanResult groups = std::move(*loaded.groups);
    loaded.groups = ScanResult{};
    std::vector<bool> is_ai(groups.size(), false);
    ScanResult to_test;
    to_test.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const PhotoSet& set = groups[i];
        // Looking up the first member is cheap and rules out most mismatches, so the sorted key
        // text is built only for sets that may really be AI sets.
        if (!set.is_related && !ai_keys.isEmpty() && !set.empty() && set[0] &&
            ai_members.contains(plx_const::normpath_key(set[0]->path)))
            is_ai[i] = ai_keys.contains(key_set_text(key_set(set)));
        // AI sets skip the test, since the pair test could turn them into related sets. Moving a
        // set out leaves an empty one in its slot, so `groups` keeps its length for the merge
        // below.
        if (!is_ai[i]) to_test.push_back(std::move(groups[i]));
    }
    ScanResult tested = _demote_unverifiable_loaded_sets(to_test, strength, &loaded.md5s, test);
    std::vector<SetPtr> shown, ai;
    shown.reserve(groups.size());
    // `i` walks the original order and `t` only the tested sets. With flags no, yes, no the result
    // is tested[0], groups[1], tested[1].
    for (std::size_t i = 0, t = 0; i < groups.size(); ++i) {
        shown.push_back(std::make_shared<const PhotoSet>(is_ai[i] ? std::move(groups[i]) : std::move(tested[t++])));
        if (is_ai[i]) ai.push_back(shown.back());
        // Counts the members beyond one per set: sets of 3 and 2 members add 2 and 1, so 3 in all.
        // An empty set adds 0 instead of -1.
        loaded.extras += std::int64_t(shown.back()->size()) - (shown.back()->empty() ? 0 : 1);
    }
    loaded.shown = make_set_list(std::move(shown));
    loaded.ai = make_set_list(std::move(ai));
    loaded.related = ResultModel::_related_of(loaded.shown);

    std::vector<PhotoSet> fp_sets;
    if (loaded.false_positives)
        for (const PhotoSet& set : *loaded.false_positives) {
            // Only the members are taken over, so each of these becomes a plain set whatever it
            // was in the file; the flat list beside it gathers all their members in the same
            // order.
            fp_sets.push_back(PhotoSet::plain(set.members));
            loaded.false_positive_infos.insert(loaded.false_positive_infos.end(), set.members.begin(),
                                               set.members.end());
        }
    loaded.false_positive_sets = make_set_list(std::move(fp_sets));

    loaded.md5_texts.reserve(std::size_t(loaded.md5s.size()));
    // The model keeps digests as pairs of path and hex text, so the conversion is done here, along
    // with the rest of the preparation.
    for (auto it = loaded.md5s.constBegin(); it != loaded.md5s.constEnd(); ++it)
        loaded.md5_texts.emplace_back(it.key(), it->hex());
    // The map is not needed any more: let it go here rather than on the
    // GUI thread.
    loaded.md5s = {};
}

// The thread has no QObject parent, so no window deletes it while it runs; the caller must see to
// its lifetime.
ResultsLoadWorker::ResultsLoadWorker(QString path, Reader reader)
    : QThread(nullptr), path_(std::move(path)), reader_(std::move(reader)) {
    setObjectName(QStringLiteral("ResultsLoadWorker"));
}

// An exception must not leave a QThread's run, so a failed read becomes a result without sets, and
// the waiting side sees it as an ordinary refusal.
void ResultsLoadWorker::run() {
    try {
        shared_->result = reader_(path_);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "saved scan could not be read off-thread");
        shared_->result = LoadedScan{};
        shared_->result.groups = ScanResult{};
    }
    // Set last, after success and failure alike: the waiting loop takes the result as soon as it
    // sees this flag, and would wait for ever if it stayed false.
    shared_->done.store(true);
}

// ---- The controller -----------------------------------------------------------------

SavedScans::SavedScans(SavedScansHost& host, SavedScansSeams seams) : host_(host), seams_(std::move(seams)) {
    // Seams left empty get the real functions. The pair test and the busy dialog's hook may stay
    // empty, as they are checked where they are used.
    if (!seams_.read) seams_.read = read_saved_scan;
    if (!seams_.save) seams_.save = plx_persist::save_results;
    if (!seams_.save_notes) seams_.save_notes = plx_persist::save_notes;
    if (!seams_.load_notes) seams_.load_notes = plx_persist::load_notes;
    if (!seams_.now_local) seams_.now_local = [] { return QDateTime::currentDateTime(); };
    if (!seams_.documents_dir)
        seams_.documents_dir = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
}

QString SavedScans::_scan_file_filter() {
    return filled("fd_scan_filter", {{"ext", QString::fromUtf16(u".plxscan")}});
}

QString SavedScans::_default_scan_name() const {
    // Gives the translated stem followed by, for example, " 2026-03-01 14-05.plxscan". The time
    // has a hyphen because a colon is not allowed in Windows file names.
    return plx_i18n::tr("scan_file_stem") + u' ' + seams_.now_local().toString(QStringLiteral("yyyy-MM-dd HH-mm")) +
           QStringLiteral(".plxscan");
}

// The folder of the first remembered scan whose folder still exists, even if the scan itself is
// gone; else the documents folder, which may be missing or empty.
QString SavedScans::_saved_scan_dir() const {
    for (const QString& entry : std::as_const(host_._saved_scans())) {
        if (entry.isEmpty()) continue;
        const QString folder = QFileInfo(entry).absolutePath();
        if (QFileInfo(folder).isDir()) return folder;
    }
    return seams_.documents_dir();
}

std::optional<QString> SavedScans::_ask_save_scan_path() {
    const QString dir = _saved_scan_dir();
    const QString start = dir.isEmpty() ? _default_scan_name() : QDir(dir).filePath(_default_scan_name());
    QString path = host_._picker().pick_save_file(host_._box_parent(), plx_i18n::tr("fd_save_scan"), start,
                                                  _scan_file_filter());
    if (path.isEmpty()) return std::nullopt;
    // The ending is compared without regard to case: "trip" becomes "trip.plxscan", "trip.old"
    // becomes "trip.old.plxscan", and "trip.PLXSCAN" stays.
    if (!path.endsWith(QStringLiteral(".plxscan"), Qt::CaseInsensitive)) path += QStringLiteral(".plxscan");
    return path;
}

// The dialog starts on the first remembered scan that exists, then on the default results file,
// and only then in a folder. Nothing is returned when the user cancels.
std::optional<QString> SavedScans::_ask_load_scan_path() {
    QString start;
    for (const QString& entry : std::as_const(host_._saved_scans()))
        if (!entry.isEmpty() && QFileInfo::exists(entry)) {
            start = entry;
            break;
        }
    if (start.isEmpty() && QFileInfo::exists(plx_const::RESULTS_PATH())) start = plx_const::RESULTS_PATH();
    if (start.isEmpty()) start = folder_start(_saved_scan_dir());
    const QString path = host_._picker().pick_open_file(host_._box_parent(), plx_i18n::tr("fd_load_scan"), start,
                                                        _scan_file_filter());
    if (path.isEmpty()) return std::nullopt;
    return path;
}

// Asks for a regular file, so a folder that has taken the name of a remembered scan is passed
// over.
std::optional<QString> SavedScans::_last_saved_scan() const {
    for (const QString& entry : std::as_const(host_._saved_scans()))
        if (!entry.isEmpty() && QFileInfo(entry).isFile()) return entry;
    if (QFileInfo(plx_const::RESULTS_PATH()).isFile()) return plx_const::RESULTS_PATH();
    return std::nullopt;
}

// Puts the path at the front and drops its older entries by normalised key: opening B from A, B, C
// gives B, A, C. Entries beyond RECENT_SAVED_MAX fall off the end.
void SavedScans::_remember_saved_scan(const QString& path) {
    if (path.isEmpty()) return;
    QStringList& list = host_._saved_scans();
    const QString key = plx_const::normpath_key(path);
    QStringList kept{path};
    for (const QString& entry : std::as_const(list))
        if (!entry.isEmpty() && plx_const::normpath_key(entry) != key) kept.append(entry);
    while (kept.size() > RECENT_SAVED_MAX) kept.removeLast();
    list = kept;
    if (!host_._save_settings()) PLX_WARNING("the list of saved scans could not be written to the settings");
}

void SavedScans::_fill_recent_scans_menu() {
    QMenu* menu = host_._recent_scans_menu();
    if (!menu) return;
    menu->setToolTipsVisible(true);
    menu->clear();
    bool any = false;
    for (const QString& path : std::as_const(host_._saved_scans())) {
        if (path.isEmpty()) continue;
        any = true;
        const QFileInfo info(path);
        // A path ending in a separator has no file name, so the whole path becomes the title.
        QString title = info.fileName().isEmpty() ? path : info.fileName();
        // Menus take a single ampersand as the mark of a shortcut letter; doubled, it is shown as
        // a plain character.
        QAction* action = menu->addAction(title.replace(u'&', QStringLiteral("&&")));
        action->setToolTip(_as_plain(info.path()));
        // The path is captured by value, since the list it came from can change while the menu
        // stands. The `true` asks before the result on show is replaced.
        QObject::connect(action, &QAction::triggered, menu, [this, path] { _load_results_action(path, true); });
    }
    menu->menuAction()->setEnabled(any);
}

// Besides answering, it shows the user why nothing happens, so callers simply return on true.
bool SavedScans::_result_is_moving() {
    if (!host_._results_busy() && !loading_) return false;
    host_._toasts().toast(plx_i18n::tr("toast_scan_running"), QStringLiteral("info"));
    return true;
}

// ---- Saving -------------------------------------------------------------------------

ScanResult SavedScans::_groups_to_save() {
    const ResultModel& m = host_._results();
    // A review or any view but the first shows something other than the duplicate sets, so those
    // are taken from the model then; the first view saves what the host reports.
    const SetListPtr source = (m._review_view || m._cur_view_idx != 0) ? m._dup_groups : host_._report_groups();
    ScanResult out;
    if (!source) return out;
    out.reserve(source->size());
    for (const SetPtr& set : *source)
        if (set) out.push_back(*set);
    return out;
}

// Nothing means the AI did not run, and an empty list that it ran without a set to save. The
// difference survives the file: opening it sets `_ai_ran` from whether the list is there.
std::optional<ScanResult> SavedScans::_ai_sets_to_save(const ScanResult& to_save) {
    const ResultModel& m = host_._results();
    if (!m._ai_ran) return std::nullopt;
    std::vector<QSet<QString>> ai_keys;
    QHash<QString, std::vector<std::size_t>> holders;   // path key → the AI sets holding it
    if (m._ai_extra_groups)
        for (const SetPtr& set : *m._ai_extra_groups)
            if (set) {
                ai_keys.push_back(key_set(*set));
                // Positions are stored rather than pointers, because `ai_keys` may move its
                // elements as it grows.
                for (const QString& key : std::as_const(ai_keys.back())) holders[key].push_back(ai_keys.size() - 1);
            }
    ScanResult out;
    for (const PhotoSet& set : to_save) {
        if (set.is_related || set.size() < 2 || !set[0]) continue;
        // An AI set that contains the whole set also contains its first member, so only the
        // holders of that member need the full comparison.
        const auto found = holders.constFind(plx_const::normpath_key(set[0]->path));
        if (found == holders.constEnd()) continue;
        const QSet<QString> keys = key_set(set);
        // A subset is enough, since members may have left since the AI ran: with {a, b, c} found
        // and {a, b} left, {a, b} is saved. Writing the present members lets the exact comparison
        // on opening match.
        for (const std::size_t at : *found)
            if (ai_keys[at].contains(keys)) {
                out.push_back(PhotoSet::plain(set.members));
                break;
            }
    }
    return out;
}

void SavedScans::_save_results_action() {
    if (_result_is_moving()) return;
    ResultModel& m = host_._results();
    const ScanResult sets = _groups_to_save();
    if (sets.empty()) {
        const bool scanned = m.scanned_infos && !m.scanned_infos->empty();
        // Tells a scan that left nothing to save from there having been no scan.
        host_._toasts().toast(plx_i18n::tr(scanned ? "nothing_to_save_empty" : "nothing_to_save"),
                              QStringLiteral("info"));
        return;
    }
    const std::optional<QString> path = _ask_save_scan_path();
    if (!path) return;

    bool written = false;
    bool notes_failed = false;
    {
        WaitCursor wait;
        plx_persist::DigestMap md5s;
        // Texts that are not a valid digest are left out; their files are then judged by the pair
        // test alone when the scan is opened.
        for (const auto& [file, hex] : *m.scanned_md5)
            if (const auto digest = plx_const::Digest::from_hex(hex)) md5s.insert(file, *digest);
        ScanResult false_positives;
        for (const SetPtr& set : *m._false_positive_sets)
            if (set) false_positives.push_back(*set);
        const std::optional<ScanResult> ai_sets = _ai_sets_to_save(sets);
        // The options point to the local lists, which must therefore live until the save returns.
        plx_persist::SaveResultsOptions options;
        options.path = *path;
        options.complete = m._scan_was_complete;
        options.saw_hard_links = m._scan_saw_hard_links;
        options.md5s = &md5s;
        options.false_positives = &false_positives;
        options.ai_sets = ai_sets ? &*ai_sets : nullptr;
        written = seams_.save(sets, options);
        // Notes are written only after the scan itself, so a failed save leaves the stored notes
        // as they were.
        if (written) {
            const QHash<QString, QString>& store = host_._saved_notes()._harvest_notes();
            QMap<QString, QString> notes;
            for (auto it = store.constBegin(); it != store.constEnd(); ++it) notes.insert(it.key(), it.value());
            // The save is tried even without notes, so that removed ones go from the store as
            // well, but its failure is reported only when there was a note to lose.
            notes_failed = !seams_.save_notes(notes) && !notes.isEmpty();
        }
    }
    // The block above has ended, so the wait cursor is gone before the box opens. The path is not
    // remembered on this way out.
    if (!written || notes_failed) {
        AskRequest box;
        box.icon = QMessageBox::Warning;
        box.title = plx_i18n::tr("save_results");
        box.text = plx_i18n::tr("save_failed_body");
        host_._asker().ask(host_._box_parent(), box);
        return;
    }
    _remember_saved_scan(*path);
    const auto n = std::int64_t(sets.size());
    host_._toasts().toast(plx_i18n::tr_n("t_results_saved", n, {{"n", plx_i18n::group_num(n)}}),
                          QStringLiteral("success"));
}

// ---- Opening ------------------------------------------------------------------------

LoadedScan SavedScans::_load_results_blocking(const QString& path, int strength) {
    const QFileInfo info(path);
    // A missing file counts as 0 bytes and takes the direct way, where the read itself gives the
    // reason for the refusal.
    const long long size = info.exists() ? info.size() : 0;
    // The reader and the test are captured as copies, so the worker does not reach into the
    // controller from its thread.
    const auto read = [read = seams_.read, test = seams_.pair_test, strength](const QString& file) {
        LoadedScan loaded = read(file);
        prepare_loaded_scan(loaded, strength, test);
        return loaded;
    };
    if (size < LOAD_OFF_THREAD_BYTES) {
        WaitCursor wait;
        return read(path);
    }
    auto* worker = new ResultsLoadWorker(path, read);
    const auto shared = worker->shared();
    keep_until_finished(worker);
    struct Finish {
        QProgressDialog* dialog = nullptr;
        bool& loading;
        // Runs on every way out, an exception included; otherwise `loading_` would stay true and
        // each later save or load would be turned away.
        ~Finish() {
            if (dialog) {
                dialog->close();
                delete dialog;
            }
            loading = false;
        }
    } finish{nullptr, loading_};
    // Set before any event is handled, so a save or load begun during the wait is refused.
    loading_ = true;
    // The read runs while the dialog is made and first shown, which can take
    // a good part of a second on a busy machine.
    worker->start();

    // A range from 0 to 0 shows a busy bar without a percentage. With no cancel button, no delay
    // and no automatic close, the dialog stays until Finish takes it down.
    auto* dialog = new QProgressDialog(filled("loading_saved_scan", {{"size", plx_const::human_size(size)}}),
                                       QString(), 0, 0, host_._box_parent());
    finish.dialog = dialog;
    dialog->setObjectName(QStringLiteral("SavedScanBusy"));
    dialog->setWindowTitle(plx_i18n::tr("load_saved_title"));
    dialog->setCancelButton(nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->show();
    if (seams_.on_busy_dialog) seams_.on_busy_dialog(dialog);
    // Each wait takes the events that come meanwhile (the dialog's painting,
    // the window's timers) instead of holding the window for its length; the
    // poll's timer, or the thread's end, ends it.
    QTimer poll;
    poll.start(LOAD_POLL_MS);
    while (!shared->done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return std::move(shared->result);
}

void SavedScans::refuse_load(const QString& path, const QString& refusal) {
    ToastHost& toasts = host_._toasts();
    const QString warning = QStringLiteral("warning");
    if (refusal == u"other_account") {
        toasts.toast(plx_i18n::tr("saved_scan_other_account"), warning);
    } else if (refusal == u"missing") {
        toasts.toast(filled("saved_scan_missing", {{"folder", folder_of(path)}}), warning);
        const QString key = plx_const::normpath_key(path);
        QStringList& list = host_._saved_scans();
        // All spellings of the missing path go at once. An unreachable folder, handled below,
        // keeps its entry, because it may be back later.
        list.removeIf([&](const QString& entry) { return plx_const::normpath_key(entry) == key; });
        try {
            _fill_recent_scans_menu();
        } catch (...) {
        }
    } else if (refusal == u"unreachable") {
        toasts.toast(filled("saved_scan_unreachable", {{"folder", folder_of(path)}}), warning);
    } else if (refusal == u"newer_build") {
        toasts.toast(plx_i18n::tr("saved_scan_newer_build"), warning);
    } else {
        toasts.toast(plx_i18n::tr("no_saved_results"), QStringLiteral("info"));
    }
}

void SavedScans::_load_results_action(const std::optional<QString>& given, bool confirm) {
    if (_result_is_moving()) return;
    // An empty path counts as none given, and the user is asked.
    const std::optional<QString> path = given && !given->isEmpty() ? given : _ask_load_scan_path();
    if (!path) return;
    // The file dialog ran events, so a scan may have begun since the first check. The check after
    // the question further down has the same reason.
    if (_result_is_moving()) return;

    // The sets to show are worked out where the file is read, before the
    // window is touched.
    const int strength = host_._slider_value().value_or(LOAD_STRENGTH_FALLBACK);
    LoadedScan loaded = _load_results_blocking(*path, strength);
    if (!loaded.shown || loaded.shown->empty()) {
        refuse_load(*path, loaded.refusal);
        return;
    }

    if (confirm) {
        const auto n = std::int64_t(loaded.shown->size());
        AskRequest box;
        box.icon = QMessageBox::Question;
        box.title = plx_i18n::tr("load_saved_title");
        box.text = plx_i18n::tr_n("load_saved_body", n, {{"n", plx_i18n::group_num(n)}});
        box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
        box.default_button = QMessageBox::Yes;
        if (host_._asker().ask(host_._box_parent(), box) != QMessageBox::Yes) return;
    }
    if (_result_is_moving()) return;

    ResultModel& m = host_._results();
    // The last result is let go elsewhere: freeing a large one takes longer
    // than a frame.
    HeldLists last_result = m._hold_last_result();
    m._scan_was_complete = loaded.complete;
    m._scan_saw_hard_links = loaded.saw_hard_links;
    m._note_files_changed();
    if (!loaded.md5_texts.empty()) {
        // The file's digests win over those the window knew.
        if (m.scanned_md5->empty()) {
            m.scanned_md5 = std::make_shared<const ResultModel::DigestList>(std::move(loaded.md5_texts));
        } else {
            // If the window knows A and B and the file brings B and C, the merged list is A as
            // known, B from the file, then C. `taken` keeps B from being added twice.
            QHash<QString, std::size_t> from_file;
            from_file.reserve(qsizetype(loaded.md5_texts.size()));
            for (std::size_t i = 0; i < loaded.md5_texts.size(); ++i) from_file.insert(loaded.md5_texts[i].first, i);
            std::vector<bool> taken(loaded.md5_texts.size(), false);
            auto merged = std::make_shared<ResultModel::DigestList>();
            merged->reserve(m.scanned_md5->size() + loaded.md5_texts.size());
            for (const auto& [file, hex] : *m.scanned_md5) {
                const auto found = from_file.constFind(file);
                if (found == from_file.constEnd()) {
                    merged->emplace_back(file, hex);
                } else {
                    merged->push_back(loaded.md5_texts[*found]);
                    taken[*found] = true;
                }
            }
            for (std::size_t i = 0; i < loaded.md5_texts.size(); ++i)
                if (!taken[i]) merged->push_back(std::move(loaded.md5_texts[i]));
            m.scanned_md5 = std::move(merged);
        }
    }
    {
        WaitCursor wait;
        replace_results(loaded);
    }
    release_elsewhere(std::move(last_result));
    host_._run_after_render([this] { restore_notes(); });
    _remember_saved_scan(*path);
    const auto n = std::int64_t(m.current_groups->size());
    host_._toasts().toast(plx_i18n::tr_n("t_results_loaded", n, {{"n", plx_i18n::group_num(n)}}),
                          QStringLiteral("success"));
}

// Takes the old result down first and shows the new sets last, when the model's fields already
// agree with each other. It moves data out of `loaded`, which must not be used for another load
// afterwards.
void SavedScans::replace_results(LoadedScan& loaded) {
    ResultModel& m = host_._results();
    host_._take_down_results();

    m.current_groups = loaded.shown;
    m._dup_groups = loaded.shown;
    host_._sync_watch_baseline(loaded.shown, !loaded.complete);

    m._related_snapshot = loaded.related;
    m._ai_extra_groups = loaded.ai;
    m._ai_only = false;

    // A file without a record of false positives is told apart from one whose record is empty.
    m._fp_record_missing = !loaded.false_positives.has_value();
    m._false_positive_sets = loaded.false_positive_sets;
    m._false_positive_infos = std::move(loaded.false_positive_infos);
    m._ai_ran = loaded.ai_sets.has_value();

    // A loaded scan carries no records of the files outside its sets.
    m.scanned_infos = std::make_shared<const plx_models::PhotoList>();
    m._scan_order = m.scanned_infos;
    m._applied_sim.reset();
    host_._forget_strength_change();
    m._regroup_edges.reset();

    host_._reset_view_and_marks();
    // Marks belong to the files of the last result and must not carry over to the sets just
    // loaded.
    m._marks_all.clear();
    m._auto_tail_marks.clear();

    host_._set_result_hero(loaded.shown, plx_i18n::tr_n("hero_loaded_disk", loaded.extras,
                                                        {{"n", plx_i18n::group_num(loaded.extras)}}));
    host_._show_loaded_sets();
}

// Merges the stored notes into those of the window: with x "a" and y "b" stored and y "c" in the
// window, the window ends with x "a" and y "c", and both are given to the cards. Entries without a
// usable key are skipped.
void SavedScans::restore_notes() {
    const QMap<QString, QString> from_file = seams_.load_notes();
    if (from_file.isEmpty()) return;
    QHash<QString, QString>& store = host_._saved_notes()._notes_store();
    QHash<QString, QString> given;
    for (auto it = from_file.constBegin(); it != from_file.constEnd(); ++it) {
        const QString key = SavedNotes::_note_key(it.key());
        if (key.isEmpty()) continue;
        if (!store.contains(key)) store.insert(key, it.value());
        // A note already in the store wins, on the card too.
        given.insert(key, store.value(key));
    }
    host_._give_card_notes(given);
}

// ---- After a crash ------------------------------------------------------------------

QString SavedScans::_crash_reassurance_key() const {
    const DeletionBatches read = read_deletion_batches(seams_.deletion_log, CRASH_LOG_LINES);
    // Without a log there is no recorded removal to warn of; a log that exists but cannot be read
    // gives the more guarded text.
    if (read.status == DeletionBatches::Status::missing) return QStringLiteral("crash_safe");
    if (read.status == DeletionBatches::Status::unreadable) {
        PLX_WARNING("could not read the deletions log for the crash notice: %1", read.error);
        return QStringLiteral("crash_safe_mixed");
    }
    // Only files that are still away say where removals went: the lines of an
    // undo and the batches it put back name files that are in place again.
    std::size_t looked = 0;
    for (const DeletionBatchRecord& record : read.records) {
        if (looked == std::size_t(CRASH_LOOK_BACK)) break;
        if (record.action == u"restored" || record._undone) continue;
        ++looked;
        // One removal that did not go to a bin is enough for the guarded text, however many others
        // did.
        if (!BIN_ACTIONS().contains(record.action)) return QStringLiteral("crash_safe_mixed");
    }
    return QStringLiteral("crash_safe");
}

void SavedScans::_offer_crash_recovery() {
    if (crash_offered_) return;
    // Set before any return below, so the offer is made at most once for this controller, even
    // after a clean exit.
    crash_offered_ = true;
    if (host_._last_exit_clean()) return;
    const QString reassurance = plx_i18n::tr(_crash_reassurance_key().toLatin1().constData());
    const std::optional<QString> last = _last_saved_scan();
    if (!last) {
        host_._show_warning(reassurance);
        return;
    }
    QString when;
    const QDateTime modified = QFileInfo(*last).lastModified();
    if (modified.isValid()) {
        // The clock text takes seconds, while Qt gives milliseconds: 1500 becomes 1.5.
        const QString clock = _clock_text(plx_json::Value(double(modified.toMSecsSinceEpoch()) / 1000.0));
        if (!clock.isEmpty()) when = _ui_locale().toString(modified, QStringLiteral("dd MMM")) + QStringLiteral(", ") + clock;
    }
    AskRequest box;
    box.icon = QMessageBox::Information;
    box.title = plx_i18n::tr("crash_title");
    box.text = reassurance;
    box.informative = filled("crash_have", {{"when", when}});
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.default_button = QMessageBox::Ok;
    box.button_texts = {{QMessageBox::Ok, plx_i18n::tr("crash_restore")}, {QMessageBox::Cancel, plx_i18n::tr("scan_again")}};
    // The user has just agreed to the restore, so opening does not ask again.
    if (host_._asker().ask(host_._box_parent(), box) == QMessageBox::Ok) _load_results_action(*last, false);
}

}  // namespace plx_ui
