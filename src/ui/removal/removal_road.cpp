/*
 * Takes the marked files from the Delete press to the redrawn results: it gathers them, settles
 * the route, asks the questions, runs the per-file loop and then reports, records and applies what
 * came of it. The road stores little itself; the model holds the sets and busy flags, the host
 * supplies settings, cards and undo stacks, and seams can replace the system calls. The selection
 * may shrink at several steps, so each later step works from the list as it then stands. Events
 * are pumped between steps, and the model's deleting flag is what keeps a second run out. The
 * outcome is reported before the results are rebuilt, because learning still needs the ticked
 * cards.
 */
#include "ui/removal/removal_road.h"

#include "core/budgets.h"
#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/related/related_groups.h"
#include "i18n/i18n.h"
#include "platform/recycle_bin.h"
#include "platform/system_probes.h"
#include "store/preference_db.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/backup.h"
#include "ui/removal/file_actions.h"
#include "ui/removal/removal_checks.h"
#include "ui/removal/removal_messages.h"
#include "ui/removal/removal_runner.h"
#include "ui/results/keeper.h"
#include "ui/results/set_classification.h"
#include "ui/services/notes_store.h"
#include "ui/services/quarantine_home.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;
using plx_i18n::trt;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Sets and maps that match going files against set members use this form, so two spellings of one
// path meet. A path that is its own key skips the normalising.
QString key_of(const QString& path) { return plx_const::is_own_path_key(path) ? path : plx_const::normpath_key(path); }

// A missing record or negative size adds 0, so a bad entry cannot lower a total.
std::int64_t size_of(const RoadItem& item) { return item.info ? std::max<std::int64_t>(0, item.info->size) : 0; }

QString path_of(const RoadItem& item) { return item.info ? item.info->path : QString(); }

// A member key names a file inside an archive: it is there while its archive is.
bool on_disk(FileActions& acts, const QString& path) {
    // The path itself is tried first, so a plain file whose name holds the separator is still
    // found. For "a.zip>b.jpg" the cut is at 5 and "a.zip" is tested. A cut of 0 or -1 leaves no
    // archive name and counts as absent.
    if (acts.status(path)) return true;
    const qsizetype cut = path.indexOf(u'>');
    return cut > 0 && acts.status(path.left(cut)).has_value();
}

}  // namespace

// ---- Keep-awake ------------------------------------------------------------------------------

AwakeHold::AwakeHold(RemovalRoad& road) : road_(road) { road_._hold_awake_for_removal(); }
// Runs also when the guarded work throws, so an error in the loop does not leave the system held
// awake.
AwakeHold::~AwakeHold() { road_._release_awake_for_removal(); }

// Asks the system to stay awake, once. The setting is read only here, so switching it off during a
// batch does not block the release.
void RemovalRoad::_hold_awake_for_removal() {
    if (sleep_held_ || !host_.road_settings().prevent_sleep) return;
    try {
        if (seams_.keep_awake) seams_.keep_awake(true);
        else plx_const::keep_system_awake(true);
        // Set after the call has returned: a request that threw leaves nothing to release, and the
        // removal goes on without the hold.
        sleep_held_ = true;
    } catch (...) {
    }
}

// Does nothing without a hold, which lets the exit of delete_selected call it again after
// AwakeHold has already released.
void RemovalRoad::_release_awake_for_removal() {
    if (!sleep_held_) return;
    // Cleared before the call, so a release that throws is not tried a second time.
    sleep_held_ = false;
    try {
        if (seams_.keep_awake) seams_.keep_awake(false);
        else plx_const::keep_system_awake(false);
    } catch (...) {
    }
}

// Gives an operation outside the delete road the same hold; the guard's destructor ends it however
// the operation leaves.
void RemovalRoad::_awake_while_moving(const std::function<void()>& operation) {
    AwakeHold hold(*this);
    operation();
}

// ---- Seams -------------------------------------------------------------------------------------

RemovalRoad::RemovalRoad(ResultModel& model, RemovalHost& host, RoadSeams seams)
    : model_(model), host_(host), seams_(std::move(seams)) {}

// Gives the free bytes at a folder, or -1 when they are unknown. Both room tests let a negative
// value pass, so an unmeasurable drive does not block the user.
std::int64_t RemovalRoad::free_bytes(const QString& folder) const {
    if (seams_.free_bytes) return seams_.free_bytes(folder).value_or(-1);
    const auto free = plx_platform::system_probes().free_disk_bytes(folder);
    return free ? std::int64_t(*free) : -1;
}

// Because a failure reads as another volume, such a file is counted as needing room at the
// destination and as freeing space at its source.
bool RemovalRoad::same_volume(const QString& file, const QString& folder) const {
    try {
        return seams_.same_volume ? seams_.same_volume(file, folder) : plx_ui::same_volume(file, folder);
    } catch (...) {
        return false;   // a failing test counts as another volume
    }
}

bool RemovalRoad::bin_available() const {
    return seams_.bin_available ? seams_.bin_available() : plx_platform::recycle_bin().available();
}

// Holds the reason as text for the user when there is no quarantine; an empty optional means it
// can be used.
std::optional<QString> RemovalRoad::quarantine_unavailable() const {
    return seams_.quarantine_unavailable ? seams_.quarantine_unavailable() : plx_ui::quarantine_unavailable();
}

// ---- Entry and exit ----------------------------------------------------------------------------

void RemovalRoad::delete_selected(const DeleteOptions& options) {
    // A second Delete press while the loop pumps events does nothing.
    if (model_._deleting) return;
    // Tested before the deleting flag is set, so this return has nothing to undo and replays
    // nothing.
    if (host_._exporting()) {
        host_.road_toasts().toast(plx_i18n::tr("toast_wait_pass"));
        return;
    }
    model_._deleting = true;
    // Every exit, also an error escaping the road, passes here.
    struct Exit {
        RemovalRoad& road;
        // The flags are cleared and the hold released before the replays, so that parked results
        // and a parked close meet an idle window. Each replay has its own try: an exception
        // leaving a destructor during unwinding would end the program, and a failure of the first
        // must not cost the second.
        ~Exit() {
            road.model_._deleting = false;
            road.model_._removing = false;
            road._release_awake_for_removal();
            try {
                road.host_._replay_parked_results();
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Error, "replaying the results parked during a removal failed");
            }
            try {
                road._replay_parked_close();
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Error, "the close parked during a removal could not be carried out");
            }
        }
    } exit{*this};
    // Errors end here with a log entry. The caller gets no exception, and the exit guard above
    // still runs as the function returns.
    try {
        _delete_selected_impl(options);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Critical, "unhandled error in the removal road");
    }
}

// Carries out a close that was asked for during the removal. The request is copied and cleared
// before it is posted, so it cannot be carried out twice.
void RemovalRoad::_replay_parked_close() {
    const QString what = host_.close_when_idle();
    if (what.isEmpty()) return;
    host_.clear_close_when_idle();
    RemovalHost* host = &host_;
    // Posted instead of called, so the window does not close beneath the frames of this road. The
    // closure holds the host and the word, not the road.
    host_.later(0, [host, what] {
        if (what == u"close") host->close_window();
        else host->_force_quit();
    });
}

// ---- The road ----------------------------------------------------------------------------------

std::vector<RoadItem> RemovalRoad::marked_items() {
    // Collects the ticked files in card order. Files whose card has no widget are passed over, so
    // the slots have to be filled before this is called.
    std::vector<RoadItem> out;
    for (SetCardView* card : host_.set_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->widget() && f->is_selected()) out.push_back(road_item(f));
    return out;
}

// Runs the numbered steps in order. The per-file loop comes only at step 17, so an earlier return
// has removed nothing through it, though a destination or target picked on the way may already be
// stored in the host.
void RemovalRoad::_delete_selected_impl(const DeleteOptions& o) {
    plx_const::forget_recycle_bin_state();
    FileActions& acts = seams_.actions ? *seams_.actions : service_file_actions();
    ToastHost& toasts = host_.road_toasts();
    Asker& asker = host_.road_asker();
    QWidget* parent = host_.road_parent();

    // 2. Selection.
    std::vector<RoadItem> selection;
    // Extras of sets whose cards are not built: they join the marked cards
    // again whenever the selection is taken afresh.
    std::vector<RoadItem> tail;
    // A ready-made list is taken as it is: cards are not read, and the keep-one guard below is
    // passed over too.
    if (o.preselected) {
        selection = *o.preselected;
    } else {
        bool add_tail = false;
        // In auto mode the extras on pages not yet built must go as well. Either they are taken
        // straight from the data, with the render timer stopped so that no more pages are built
        // meanwhile, or the remaining pages are rendered first. If that rendering reports false,
        // the removal is given up.
        if (o.expand_auto && !host_._scan_running() && host_._auto_mode_on()) {
            if (host_._auto_data_tail_ok()) {
                host_.stop_render_timer();
                add_tail = true;
            } else if (!host_._render_remaining_pages()) {
                return;
            }
        }
        // Comes before the marks are read, since marked_items sees only cards that have a widget.
        host_._materialize_slots();
        selection = marked_items();
        if (add_tail)
            for (const PhotoPtr& info : host_._auto_tail_removals()) tail.push_back(road_item(info));
        selection.insert(selection.end(), tail.begin(), tail.end());
    }
    // From here on each item has a record, and the steps below read i.info without testing it.
    std::erase_if(selection, [](const RoadItem& i) { return !i.info; });
    PLX_DEBUG("[remove] road: %1 file(s) selected", selection.size());
    yield_turn();
    // 3, 4.
    if (selection.empty()) {
        toasts.toast(plx_i18n::tr("tick_first"));
        return;
    }
    // Refused while matches are still being checked: a set could yet change, and with it which
    // copy is the extra one.
    if (host_._deep_refine_pending()) {
        toasts.toast(trt(QStringLiteral("Still checking these matches — the results are not final yet. Wait a moment "
                                        "before deleting.")),
                     QStringLiteral("warning"));
        return;
    }
    // 5. Route.
    const RoadSettings settings = host_.road_settings();
    // A forced choice outranks the setting in both directions. With the target set to 1,
    // force_move false gives neither move nor link and so ends at the bin or quarantine. Without a
    // forced choice, 1 moves, 2 links and other values go to the bin.
    bool move_route = o.force_move ? *o.force_move : settings.del_target == 1;
    bool link_route = !o.force_move && !move_route && settings.del_target == 2;
    // Read anew at each call, because the folder picker and the confirmation can change the
    // destination after the settings were copied.
    const auto move_dest = [this] { return host_.road_settings().move_dest; };

    // 6. Keep-one guard.
    if (!o.preselected && !o.allow_last_copy) {
        // Looks for sets about to lose each copy, in two passes: cards on show judge themselves,
        // and sets without a card are compared with the selection by path key.
        const QString rule = host_._keep_rule_key();
        const std::vector<SetCardView*> cards = host_.set_cards();
        std::vector<SetCardView*> offenders;
        std::unordered_set<const PhotoSet*> shown;
        for (SetCardView* c : cards) {
            if (c->all_selected_no_keeper()) offenders.push_back(c);
            // Remembered by address, so a set already judged by its card is not counted again as
            // an offscreen one.
            if (const PhotoSet* g = c->group()) shown.insert(g);
        }
        QSet<QString> sel_keys;
        for (const RoadItem& i : selection) sel_keys.insert(key_of(i.info->path));
        std::vector<plx_models::SetPtr> offscreen;
        for (const plx_models::SetPtr& g : *model_._dup_groups) {
            if (!g || g->size() < 2 || shown.count(g.get())) continue;
            // Only a set with its whole membership in the selection counts. A null member fails
            // the test, which is why the front member can be used below without a check.
            const bool all = std::all_of(g->members.begin(), g->members.end(),
                                         [&](const PhotoPtr& m) { return m && sel_keys.contains(key_of(m->path)); });
            if (all) offscreen.push_back(g);
        }
        if (!offenders.empty() || !offscreen.empty()) {
            const qsizetype n = qsizetype(offenders.size() + offscreen.size());
            AskRequest box;
            box.icon = QMessageBox::Warning;
            box.title = plx_i18n::tr("keep_one_title");
            box.text = tr_n("keep_one_body", n, {{"n", group_num(n)}});
            box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
            box.default_button = QMessageBox::Yes;
            // Yes goes on with one copy of each such set unticked; any other answer leaves the
            // selection and the files alone.
            if (asker.ask(parent, box) != QMessageBox::Yes) return;
            bool unkeepable = false;
            for (SetCardView* c : offenders) {
                const std::vector<FileCardView*> files = c->file_card_views();
                if (files.empty()) continue;
                // The keep rule may find no best file among the cards shown. The first one then
                // stays, and the user is told further down.
                FileCardView* keeper = c->best_card_view(rule);
                if (!keeper) {
                    keeper = files.front();
                    unkeepable = true;
                }
                if (keeper) keeper->set_selected(false);
            }
            const auto is_protected = [this](const QString& p) { return host_._path_is_protected(p); };
            QSet<QString> kept_keys;
            for (const plx_models::SetPtr& g : offscreen) {
                // The best copy by the same rule, with protection taken into account; when the
                // rule names none, the first member stays.
                PhotoPtr keeper = _pick_best(*g, rule, is_protected);
                if (!keeper) keeper = g->members.front();
                const QString k = key_of(keeper->path);
                kept_keys.insert(k);
                // The same file can also be ticked on a card of another set. Left ticked there, it
                // would come straight back when the marks are read again.
                for (SetCardView* c : cards)
                    for (FileCardView* f : c->file_card_views())
                        if (f && f->record() && key_of(f->record()->path) == k) f->set_selected(false);
            }
            // The marked cards afresh, and the extras of unbuilt sets but the
            // copies just kept.
            selection = marked_items();
            // These extras have no card to untick, so the copies just kept are filtered out by
            // key.
            for (const RoadItem& i : tail)
                if (!kept_keys.contains(key_of(i.info->path))) selection.push_back(i);
            if (unkeepable)
                toasts.toast(trt(QStringLiteral("Some sets are too big to show every copy, so the first shown copy "
                                                "was kept instead of the best one — open “Show all in this set” to "
                                                "choose.")),
                             QStringLiteral("warning"));
            // Unticking the kept copies can empty the list.
            if (selection.empty()) return;
        }
    }
    yield_turn();
    // 7, 8. The move route's destination and room.
    if (move_route && move_dest().isEmpty() && !settings.confirm_delete) {
        // With the confirmation switched off, no later step would ask for a folder, so it is asked
        // for here. With it on, an empty destination may go through to the dialog.
        const QString pick = host_.pick_folder(plx_i18n::tr("fd_choose_dest"), {});
        if (pick.isEmpty()) return;
        host_.set_move_dest(pick);
    }
    // An empty destination is left for the confirmation to fill; the room is measured again after
    // it if the destination changed.
    if (move_route && !move_dest().isEmpty() && !_move_space_ok(selection)) return;
    // 9. Cloud folders.
    if (settings.cloud_warn) {
        qsizetype n = 0;
        QSet<QString> services;
        for (const RoadItem& i : selection) {
            const std::optional<QString> svc =
                seams_.cloud_service ? seams_.cloud_service(i.info->path) : plx_related::_is_cloud_path(i.info->path);
            if (!svc) continue;
            ++n;
            // Files are counted singly but services once: five files in two services give n = 5
            // and two names.
            services.insert(*svc);
        }
        if (n > 0) {
            QStringList names(services.begin(), services.end());
            // A hash set has no fixed order; sorting keeps the wording the same from one run to
            // the next.
            names.sort();
            AskRequest box;
            box.icon = QMessageBox::Warning;
            box.title = plx_i18n::tr("cloud_files_title");
            box.text = tr_n("cloud_files_body", n, {{"n", group_num(n)}, {"services", names.join(QStringLiteral(", "))}});
            box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
            // Enter chooses Cancel here, unlike in the keep-one box, where Yes still leaves a copy
            // of each set.
            box.default_button = QMessageBox::Cancel;
            if (asker.ask(parent, box) != QMessageBox::Yes) return;
        }
    }
    yield_turn();
    // 10, 11. Drives whose bin would delete for good; the kind.
    bool force_quarantine = false;
    bool quarantine_chosen = false;
    if (!move_route) {
        // No answer means cancel, true the quarantine, false the route as it was. The link route
        // passes through this question too.
        const std::optional<bool> q = _ask_removable_route(selection);
        if (!q) return;
        force_quarantine = quarantine_chosen = *q;
    }
    // The first match wins: a link route is named a link even when the quarantine was chosen for
    // risky drives, and without a bin the plain route becomes the quarantine.
    QString kind = move_route               ? QStringLiteral("folder")
                   : link_route             ? QStringLiteral("link")
                   : (force_quarantine || !bin_available()) ? QStringLiteral("quarantine")
                                                            : QStringLiteral("bin");
    // 12. Confirmation.
    bool zip_first = false;
    if (settings.confirm_delete) {
        const QString before = move_route ? move_dest() : QString();
        ConfirmRequest req;
        // The request points at the local list, so the list must stay unchanged while the dialog
        // is open.
        req.items = &selection;
        req.kind = kind;
        if (move_route) req.dest = move_dest();
        req.singles = o.allow_last_copy;
        const ConfirmAnswer answer = host_._confirm_removal(req);
        if (!answer.accepted) return;
        // The answer lists positions in the selection, not paths. With four items and kept {2, 0}
        // the marks become 1,0,1,0, and items 0 and 2 stay in their old order. A position past the
        // end is ignored.
        if (answer.kept && answer.kept->size() != selection.size()) {
            std::vector<char> keep(selection.size(), 0);
            for (std::size_t i : *answer.kept)
                if (i < keep.size()) keep[i] = 1;
            std::vector<RoadItem> kept;
            for (std::size_t i = 0; i < selection.size(); ++i)
                if (keep[i]) kept.push_back(selection[i]);
            selection = std::move(kept);
            if (selection.empty()) return;
        }
        // An empty kind means the dialog left the route as proposed.
        const QString picked = answer.kind.isEmpty() ? kind : answer.kind;
        const QString dest = answer.dest;
        if (!dest.isEmpty() && picked == u"folder") host_.set_move_dest(dest);
        if (!dest.isEmpty() && (picked == u"folder" || picked == u"copy")) _remember_recent_dest(host_.recent_dests(), dest);
        // Copy and zip hand the files to the host and leave this road: no backup, loop or report
        // follows.
        if (picked == u"copy" || picked == u"zip") {
            host_._save_out(selection, picked, dest);
            return;
        }
        // The flags are worked out again only when the user changed the route. Otherwise the
        // answer about risky drives given before the dialog would be lost.
        if (picked != kind) {
            move_route = picked == u"folder";
            link_route = picked == u"link";
            force_quarantine = picked == u"quarantine";
            // Marks a quarantine chosen in the risky-drive question, as opposed to one picked in
            // this dialog.
            quarantine_chosen = false;
            if (move_route && move_dest().isEmpty()) return;
            // Switching to the bin raises the risky-drive question for the files that are left;
            // coming from a move, it has not been asked at all.
            if (picked == u"bin") {
                const std::optional<bool> q = _ask_removable_route(selection);
                if (!q) return;
                force_quarantine = quarantine_chosen = *q;
            }
        }
        // Bin and quarantine both store 0, so a quarantine picked here is not remembered as the
        // target.
        host_.set_del_target(picked == u"folder" ? 1 : picked == u"link" ? 2 : 0);
        // The text before is empty when the dialog turned another route into a move, so that case
        // is measured too. An unchanged destination passed the test earlier, and the selection can
        // only have shrunk.
        if (move_route && move_dest() != before && !_move_space_ok(selection)) return;
        zip_first = answer.zip_first;
    }
    // Without a data home there is no quarantine: say so, and remove nothing.
    if (!move_route && !link_route && (force_quarantine || !bin_available()))
        if (const std::optional<QString> why = quarantine_unavailable()) {
            AskRequest box;
            box.icon = QMessageBox::Warning;
            box.title = plx_i18n::tr("dest_quarantine");
            box.text = *why;
            asker.ask(parent, box);
            return;
        }
    // 13. Sets whose staying copies are all gone from disk keep their files.
    if (!o.allow_last_copy) {
        // Guards against the staying copies having vanished since the scan. If A and B of a set
        // go, C stays, and C is no longer on disk, then A and B are taken out of the batch.
        QSet<QString> going;
        for (const RoadItem& i : selection) going.insert(key_of(i.info->path));
        QSet<QString> dropped;
        int dropped_sets = 0;
        std::size_t seen = 0;
        for (const plx_models::SetPtr& g : *model_.current_groups) {
            // Hands the window a turn after each 1024 sets, because the disk lookups below can
            // take long.
            if (++seen % 1024 == 0) yield_turn();
            if (!g || g->is_related || g->size() < 2) continue;
            PhotoList goes;
            PhotoList stays;
            for (const PhotoPtr& m : g->members) (going.contains(key_of(m->path)) ? goes : stays).push_back(m);
            // A set losing every copy is the keep-one guard's to judge.
            if (goes.empty() || stays.empty()) continue;
            // One staying copy found on disk is enough, and the search stops there.
            const bool survivor = std::any_of(stays.begin(), stays.end(),
                                              [&](const PhotoPtr& m) { return on_disk(acts, m->path); });
            if (survivor) continue;
            ++dropped_sets;
            // A file in several sets is held back as soon as one of them has no survivor, even if
            // another still has one.
            for (const PhotoPtr& m : goes) dropped.insert(key_of(m->path));
        }
        if (!dropped.isEmpty()) {
            QStringList paths;
            std::vector<RoadItem> kept;
            for (const RoadItem& i : selection) {
                if (dropped.contains(key_of(i.info->path))) {
                    paths << i.info->path;
                    // Only files with a card can be unticked; the marks of the others are dropped
                    // by path after the loop.
                    if (FileCardView* c = i.card()) c->set_selected(false);
                } else {
                    kept.push_back(i);
                }
            }
            host_._forget_marks_of(paths);
            toasts.toast(tr_n("del_keeper_gone_sets", dropped_sets, {{"n", group_num(dropped_sets)}}),
                         QStringLiteral("warning"));
            selection = std::move(kept);
            if (selection.empty()) return;
        }
    }
    yield_turn();
    // 14. Backup.
    {
        std::vector<PhotoPtr> infos;
        infos.reserve(selection.size());
        for (const RoadItem& i : selection) infos.push_back(i.info);
        BackupContext ctx;
        ctx.backup_setting = settings.backup_zip;
        ctx.toast = &toasts;
        ctx.asker = &asker;
        ctx.parent = parent;
        // Makes the backup ask this road for room, through the overload that takes a byte count.
        ctx.room = this;
        // Comes after the last step that shrinks the selection, so the archive covers just the
        // files that are to go. A false result ends the road before anything is removed.
        if (!_run_pre_delete_backup(infos, ctx, zip_first)) return;
    }
    // 15, 16. Link targets and the batch's word.
    RemovalRequest req;
    // Each card carries the size, time and identity from its scan record, not values read from
    // disk now.
    req.cards.reserve(selection.size());
    for (const RoadItem& i : selection) {
        RemovalCard c;
        c.path = i.info->path;
        c.size = i.info->size;
        c.mtime = i.info->mtime;
        c.identity = i.info->identity;
        c.card = i.widget.data();
        req.cards.push_back(std::move(c));
    }
    // Built again from the final selection, since the keys gathered for step 13 may include files
    // that were held back.
    QSet<QString> going;
    for (const RoadItem& i : selection) going.insert(key_of(i.info->path));
    yield_turn();
    // The sets of the going files, all duplicate sets and those on show.
    std::unordered_set<const PhotoSet*> taken;
    for (const plx_models::SetListPtr& list : {model_._dup_groups, model_.current_groups})
        for (const plx_models::SetPtr& g : *list) {
            // A set can stand in both lists; its address is noted at the first meeting, so it goes
            // into the request once.
            if (!g || !taken.insert(g.get()).second) continue;
            const bool touched = std::any_of(g->members.begin(), g->members.end(),
                                             [&](const PhotoPtr& m) { return going.contains(key_of(m->path)); });
            // The set is copied into the request, which then does not depend on the model keeping
            // its lists.
            if (touched) req.dup_groups.push_back(*g);
        }
    if (link_route) {
        std::vector<PhotoSet> shown;
        for (const plx_models::SetPtr& g : *model_.current_groups)
            if (g) shown.push_back(*g);
        // Targets are looked for among the sets on show only, so a set in the other list alone
        // offers none.
        req.link_targets = _link_targets_for(req.cards, shown, &acts);
    }
    yield_turn();
    // The scan's digests of the going files and of every copy that stays in
    // their sets: a going file is checked against those that stay.
    for (const RoadItem& i : selection) {
        const QString md5 = model_._md5_of(i.info->path);
        // A file without a digest gets no entry, so a missing key means unknown and not an empty
        // digest.
        if (!md5.isEmpty()) req.scanned_md5.insert(i.info->path, md5);
    }
    for (const plx_models::PhotoSet& g : req.dup_groups)
        for (const PhotoPtr& m : g.members) {
            // A copy shared by several sets is looked up once when it has a digest; the going
            // files were entered above.
            if (!m || req.scanned_md5.contains(m->path)) continue;
            const QString md5 = model_._md5_of(m->path);
            if (!md5.isEmpty()) req.scanned_md5.insert(m->path, md5);
        }
    // Each log line names its set, so the history can count the sets a batch
    // touched: the last set on show that holds the file (as the model's
    // free-set groups count it), none for a cleanup set, the no-set bucket
    // for a file in none. Worked out here a slice at a time: thousands of
    // sets must not hold the window.
    {
        QHash<QString, int> set_at;
        set_at.reserve(going.size());
        int index = 0;
        for (const plx_models::SetPtr& g : *model_.current_groups) {
            // The turn comes at index 1023, 2047 and so on, the last of each slice of 1024.
            if (index % 1024 == 1023) yield_turn();
            if (g)
                for (const PhotoPtr& m : g->members)
                    if (m && !m->path.isEmpty())
                        if (const QString k = key_of(m->path); going.contains(k)) set_at.insert(k, index);
            // Counts null sets too: the number has to stay the position in current_groups, because
            // it is used to index that list below.
            ++index;
        }
        QHash<QString, QString> fields;
        fields.reserve(going.size());
        for (const QString& k : going) {
            // A key found in no set gets the bucket number, which is tested before the value is
            // used as an index.
            const int at = set_at.value(k, NO_SET_BUCKET);
            if (at != NO_SET_BUCKET) {
                const PhotoSet& set = *(*model_.current_groups)[std::size_t(at)];
                // Skipping the insert is what tells a cleanup file from one in no set: the first
                // has no field, the second carries the bucket number.
                if (set.is_related && set.label == u"cleanup") continue;
            }
            fields.insert(k, QString::number(at));
        }
        req.set_fields = std::move(fields);
    }
    const bool has_links = req.link_targets && !req.link_targets->isEmpty();
    req.move_route = move_route;
    // Follows the links actually found, not the route asked for. A link route without one target
    // is recorded as quarantined or recycled.
    req.action = move_route                                 ? QStringLiteral("moved")
                 : has_links                                ? QStringLiteral("linked")
                 : (force_quarantine || !bin_available()) ? QStringLiteral("quarantined")
                                                            : QStringLiteral("recycled");
    // An empty map is turned into none, so the request has a single form for a batch without
    // links.
    if (!has_links) req.link_targets.reset();
    req.force_quarantine = force_quarantine;
    req.quarantine_chosen = quarantine_chosen;
    req.secure_delete = settings.secure_delete;
    req.move_dest = move_dest();
    req.naming.folders = host_.folders();
    // The confirmation's switches change the window's placement flags at once.
    const RoadSettings placing = host_.road_settings();
    req.naming.keep_tree = placing.keep_tree;
    req.naming.clash_skip = placing.clash_skip;
    req.links_followed = placing.follow_links;

    yield_turn();
    // 17. The per-file loop.
    RemovalEnvironment env;
    env.actions = &acts;
    env.progress = host_.removal_progress();
    env.is_protected = [this](const QString& p) -> std::optional<bool> { return host_._path_is_protected(p); };
    env.quiesce_thumbnails = [this] { host_._quiesce_thumbnails(); };
    // The environment's own clock stays unless a seam replaces it.
    if (seams_.wall_seconds) env.wall_seconds = seams_.wall_seconds;
    RemovalOutcome outcome;
    {
        // Covers the loop alone; the questions before it and the report after it do not keep the
        // system awake.
        AwakeHold hold(*this);
        // Narrower than the deleting flag, which spans the whole road. If the loop throws, the
        // exit guard in delete_selected clears it.
        model_._removing = true;
        outcome = _perform_removals(req, env);
        model_._removing = false;
    }
    // Called even when nothing was removed, and before the report and redraw, so that facts cached
    // about the files are not used there.
    model_._note_files_changed();
    report_and_apply(selection, outcome, move_route, force_quarantine);
}

// Winds up a finished batch: undo entry, report, offers, learning, receipt and new results. The
// outcome is taken by reference because its batch is moved onto the undo stack at step 20; what
// later steps need from the batch has to be read before that.
void RemovalRoad::report_and_apply(const std::vector<RoadItem>& selection, RemovalOutcome& outcome, bool move_route,
                                   bool force_quarantine) {
    ToastHost& toasts = host_.road_toasts();
    Asker& asker = host_.road_asker();
    QWidget* parent = host_.road_parent();
    const int removed_n = int(outcome.removed.size());
    // The batch's own outcome does not travel with it onto the undo stack.
    const std::optional<plx_platform::OsError> disk_full = outcome.batch.disk_full;
    const std::optional<QString> drive_gone = outcome.batch.drive_gone;

    // The loop's last turn ended with its last file: the batch is wound up
    // in slices, each after a turn of the window's events.
    yield_turn();
    // 18. Moved files carry their ignored pairs and notes along.
    if (move_route) {
        std::vector<std::pair<QString, QString>> moves;
        // An entry counts as moved only when both ends are known and a file stands at the
        // destination now, so pairs and notes do not follow a move that left nothing there.
        for (const BatchEntry& e : outcome.batch)
            if (e.source && e.destination && QFileInfo(*e.destination).isFile()) moves.emplace_back(*e.source, *e.destination);
        _follow_moved_paths(moves);
    }
    // 19. Bytes freed.
    QSet<QString> removed_keys;
    for (const QString& p : outcome.removed) removed_keys.insert(key_of(p));
    QHash<QString, QString> dest_of;
    // Only these routes leave the bytes somewhere else on disk, so only they need the destination
    // to judge what was freed.
    if (move_route || force_quarantine)
        for (const BatchEntry& e : outcome.batch) {
            if (!e.source || !e.destination) continue;
            const QString k = key_of(*e.source);
            // Linked files get no destination here and therefore count among the freed ones below.
            if (!outcome.batch.linked.contains(k)) dest_of.insert(k, *e.destination);
        }
    std::vector<RemovedEntry> counted;
    std::int64_t removed_bytes = 0;
    for (const RoadItem& i : selection) {
        const QString k = key_of(i.info->path);
        if (!removed_keys.contains(k)) continue;
        removed_bytes += size_of(i);
        if (move_route || force_quarantine) {
            // A rename within one volume frees nothing: a 5 MB file moved inside its own drive
            // adds 5 MB to removed_bytes and is left out of counted. A key without a known
            // destination is counted.
            const QString d = dest_of.value(k);
            if (!d.isEmpty() && same_volume(d, QFileInfo(i.info->path).absolutePath())) continue;
        }
        counted.emplace_back(k, size_of(i));
    }
    yield_turn();
    // Hard-link facts recorded by the loop, in the form the calculation takes. They let it allow
    // for data that another link still holds.
    LinkIdMap ids;
    for (auto it = outcome.batch.link_ids.cbegin(); it != outcome.batch.link_ids.cend(); ++it)
        ids.insert(it.key(), plx_platform::FileIdentity{it->device, it->inode, it->links});
    const std::int64_t freed = _bytes_really_freed(counted, ids.isEmpty() ? nullptr : &ids);

    // 20. Undo.
    UndoStacks& stacks = host_.undo_stacks();
    BatchPtr pushed;
    if (!outcome.batch.entries.empty()) {
        const double now = seams_.wall_seconds
                               ? seams_.wall_seconds()
                               : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        // The batch is moved out here. The lines below use pushed, or the parts of the outcome
        // that lie outside the batch.
        pushed = stacks._push_undo(std::make_shared<DeleteBatch>(std::move(outcome.batch)), now);
        // A new removal ends the chance to redo older ones, also when this batch itself was not
        // kept.
        stacks.redo_stack().clear();
        // A batch with nothing to put back is not kept: nothing to re-add either.
        if (pushed) {
            PhotoList infos;
            // The whole selection is remembered, including files that were skipped or failed.
            for (const RoadItem& i : selection) infos.push_back(i.info);
            host_._remember_for_readd(infos);
        }
    }
    host_.sync_undo_buttons(stacks.can_undo(), stacks.can_redo());

    // 21. Report lines.
    const RemovalCounters& c = outcome.counters;
    // Protected files are counted in three places: by the model, by the road and by the loop. The
    // first two are set back to 0 so the next report does not count them again.
    const int protected_n = model_._protected_skipped + _protected_skipped + c.protected_skipped;
    model_._protected_skipped = 0;
    _protected_skipped = 0;
    QStringList lines;
    if (drive_gone) {
        QString name = *drive_gone;
        while (name.size() > 1 && (name.endsWith(u'/') || name.endsWith(u'\\'))) name.chop(1);
        // The last part is the name users know: "/media/usb/" loses its slash and gives "usb". For
        // a bare "/" nothing is left, and the full text is used.
        QString last = QFileInfo(name).fileName();
        if (last.isEmpty()) last = *drive_gone;
        lines << plx_i18n::tr("cons_drive_gone").replace(QStringLiteral("{names}"), last);
    }
    if (!outcome.failures.isEmpty())
        lines << tr_n("del_n_failed", outcome.failures.size(), {{"n", group_num(outcome.failures.size())}}) +
                     _listed_with_remainder(outcome.failures);
    if (!outcome.changed.isEmpty()) lines << _skipped_block(outcome.changed, c.skipped_shifts);
    if (!outcome.no_twin.isEmpty())
        lines << plx_i18n::tr("del_n_no_twin").replace(QStringLiteral("{n}"), group_num(outcome.no_twin.size())) +
                     _listed_with_remainder(outcome.no_twin, 8);
    if (protected_n > 0) lines << tr_n("del_n_protected", protected_n, {{"n", group_num(protected_n)}});
    if (c.unlogged_removals > 0)
        lines << tr_n("del_n_unlogged", c.unlogged_removals, {{"n", group_num(c.unlogged_removals)}});
    if (c.vanished_before_removal > 0)
        lines << tr_n("del_n_gone", c.vanished_before_removal, {{"n", group_num(c.vanished_before_removal)}});
    if (c.link_fallbacks > 0)
        lines << tr_n("del_n_link_fallback", c.link_fallbacks, {{"n", group_num(c.link_fallbacks)}});
    // Stop or Cancel ended the batch early: what went and what was left.
    const bool stopped = outcome.stop == RemovalStop::Stopped || outcome.stop == RemovalStop::Cancelled;
    // The selection as it entered the loop. With 40 files and 12 removed, 28 are reported as left,
    // the skipped ones among them.
    const int total_n = int(selection.size());
    const QString stopped_text =
        stopped ? tr_n("toast_removal_stopped", removed_n,
                       {{"n", group_num(removed_n)}, {"total", group_num(total_n)},
                        {"left", group_num(std::max(0, total_n - removed_n))}})
                : QString();
    // With other lines to report, the stop heads them in one text. Alone, it gets a toast of its
    // own below.
    if (stopped && !lines.isEmpty()) lines.prepend(stopped_text);
    yield_turn();
    // 22. The bin line.
    const bool bin_batch = removed_n > 0 && !move_route && !force_quarantine && bin_available() &&
                           _batch_used_the_bin(outcome.tally);
    // Asked only when the tally shows that this batch really used the bin.
    const QString bin_line = bin_batch ? _bin_state_line(outcome.removed) : QString();

    yield_turn();
    // 23. Outcome. After the confirmation the user meets one box at most:
    // the disk-full choice, else the empty-folder question, else the gather
    // offer. The report goes to the warnings strip; an offer that finds a box
    // already asked waits there too, with its action.
    bool boxed = false;
    QSet<QString> pending_keys;
    if (disk_full) {
        boxed = true;
        std::int64_t pending_bytes = 0;
        QStringList pending_paths;
        // Gathers what did not go, for whatever reason: its size for the question, its paths to
        // drop marks, its keys to tick the files again after the redraw.
        for (const RoadItem& i : selection) {
            const QString k = key_of(i.info->path);
            if (removed_keys.contains(k)) continue;
            pending_bytes += size_of(i);
            pending_paths << i.info->path;
            pending_keys.insert(k);
        }
        const QString dest = move_route ? host_.road_settings().move_dest : plx_const::QUARANTINE_DIR();
        const QString answer = _ask_disk_full(asker, parent, removed_n, removed_bytes, pending_bytes, dest);
        if (answer == u"undo") {
            host_._forget_marks_of(pending_paths);
            // With nothing removed there is no batch of this run to undo, and the call would reach
            // an older one.
            if (removed_n > 0) host_.undo_last();
            // Undo brings the files back and re-adds them itself: nothing
            // of this batch is learned, receipted or applied.
            return;
        }
        if (answer == u"elsewhere") {
            // Closing the picker keeps the old destination. Either way the road goes on, and the
            // files still pending are ticked again after the redraw.
            const QString pick = host_.pick_folder(plx_i18n::tr("fd_choose_dest"), host_.road_settings().move_dest);
            if (!pick.isEmpty()) host_.set_move_dest(pick);
        }
    } else if (!lines.isEmpty()) {
        // The log is named only if at least one removal was written to it.
        const int logged = removed_n - c.unlogged_removals;
        QString text = (logged > 0 ? tr_n("del_done_msg", removed_n,
                                          {{"verb", plx_i18n::tr("verb_removed")}, {"n", group_num(removed_n)},
                                           {"log", plx_const::LOG_PATH()}})
                                   : tr_n("del_done_msg_nolog", removed_n,
                                          {{"verb", plx_i18n::tr("verb_removed")}, {"n", group_num(removed_n)}}));
        text += lines.join(QStringLiteral("\n\n"));
        if (!bin_line.isEmpty()) text += QStringLiteral("\n\n") + bin_line;
        host_._show_warning(text, {}, {});
    } else if (stopped && c.unlogged_removals == 0) {
        RemovalHost* host = &host_;
        // Undo is offered while something can be put back: with 4 of 10 entries erased it is, with
        // all 10 it is not. The button is tied to this batch, so it does not take back a later
        // one.
        if (pushed && pushed->erased.size() < pushed->size())
            toasts.toast(stopped_text, QStringLiteral("info"), plx_i18n::tr("undo"),
                         [host, pushed] { host->_undo_if_still_top(pushed); });
        else
            toasts.toast(stopped_text, QStringLiteral("info"));
    } else if (removed_n == 0) {
        toasts.toast(plx_i18n::tr("toast_removed_none"), QStringLiteral("warning"));
    } else if (c.unlogged_removals > 0) {
        toasts.toast(tr_n("toast_removed_unlogged", removed_n, {{"verb", plx_i18n::tr("verb_removed")}, {"n", group_num(removed_n)}}),
                     QStringLiteral("warning"));
    } else if (!pushed) {
        // Every file was erased for good: an Undo would put nothing back.
        toasts.toast(tr_n("toast_removed_log", removed_n, {{"verb", plx_i18n::tr("verb_removed")}, {"n", group_num(removed_n)}}),
                     QStringLiteral("success"));
    } else {
        RemovalHost* host = &host_;
        toasts.toast(tr_n("toast_removed_log", removed_n, {{"verb", plx_i18n::tr("verb_removed")}, {"n", group_num(removed_n)}}),
                     QStringLiteral("success"), plx_i18n::tr("undo"), [host, pushed] { host->_undo_if_still_top(pushed); });
    }
    // 24. The bin note, once per run.
    if (bin_batch && !_bin_note_shown) {
        // Set when the note is scheduled, not when it appears, so a second batch within the delay
        // adds no second note.
        _bin_note_shown = true;
        const QString text = (bin_line.isEmpty() ? QString() : bin_line + u'\n') + plx_i18n::tr("space_after_bin");
        ToastHost* t = &toasts;
        host_.later(BIN_NOTE_DELAY_MS, [t, text] { t->toast(text, QStringLiteral("info")); });
    }
    // 25. Empty folders.
    EmptyFolderOffer empty = EmptyFolderOffer::none;
    // The last argument allows a question box only if the disk-full choice has not already used
    // the one box of this batch.
    if (removed_n > 0 && !host_.folders().isEmpty()) empty = _cleanup_empty_dirs(outcome.touched_folders, !boxed);
    if (empty == EmptyFolderOffer::asked) boxed = true;
    // 26. Learning, kept with the batch for its undo.
    plx_cache::Lesson lesson = learn_from_cards();
    // Lessons hold their batch weakly; once nothing else keeps the batch, no undo can ask for its
    // lesson and the entry goes.
    std::erase_if(lessons_, [](const BatchLesson& l) { return l.batch.expired(); });
    if (pushed && !lesson.empty()) lessons_.push_back({pushed, std::move(lesson)});
    // 27. Receipt.
    if (removed_n > 0) {
        const QString key = _receipt_key(move_route, force_quarantine, outcome.tally, bin_available());
        // tr_n takes a view of the key, so these bytes need a name and have to live until the call
        // is done.
        const QByteArray k = key.toUtf8();
        // The quarantine keeps what it took: its receipt names that, not
        // space freed (the bin's says its space comes once it is emptied).
        const std::int64_t shown = key == u"foot_receipt_quar" ? removed_bytes : freed;
        QString receipt = tr_n(std::string_view(k.constData(), std::size_t(k.size())), removed_n,
                               {{"n", group_num(removed_n)}, {"size", plx_const::human_size(shown)}});
        if (c.sidecars_taken > 0)
            receipt += QStringLiteral(" · ") +
                       tr_n("del_n_sidecars", c.sidecars_taken, {{"n", group_num(c.sidecars_taken)}});
        host_.set_last_removal(receipt, std::nullopt);
    }
    // 28, 29. The results without the removed files.
    const auto receipt = host_.last_removal();
    yield_turn();
    // Comes after the learning, which reads the ticks on the old cards; the redraw replaces them.
    _apply_and_render(outcome.removed, pending_keys);
    // The receipt read before the redraw is set again, so it lasts whatever the redraw does to it.
    // After a batch that removed nothing, this is the receipt of an earlier one.
    if (!receipt.first.isEmpty()) {
        host_.set_last_removal(receipt.first, receipt.second);
        host_._update_summary();
    }
    // 30. The gather offer sees only the files that stay. The strip holds
    // one action: an empty-folder offer waiting there keeps it.
    if (removed_n > 0 && !drive_gone && empty != EmptyFolderOffer::posted)
        host_._offer_consolidate_after_delete(removed_n, !boxed);
}

// Takes the removed files out of the results and draws what is left. Without any set left it shows
// the all-handled state, and there is nothing to restore or tick.
void RemovalRoad::_apply_and_render(const QStringList& removed_paths, const QSet<QString>& retick) {
    _apply_removals(removed_paths);
    if (model_.current_groups->empty()) {
        _show_all_handled();
        return;
    }
    // Taken after the removed files are gone from the model but before the redraw discards the
    // cards it describes. The closure below keeps its own copy.
    const ReviewSnapshot snapshot = _snapshot_review_state();
    host_._render_all();
    // Rendered first: the headline counts the sets the tab shows.
    host_._restate_hero_for_view();
    host_._run_after_render([this, snapshot] { _restore_review_state(snapshot); });
    // Registered after the restore, as the ticks belong on top of the restored state.
    if (!retick.isEmpty()) host_._run_after_render([this, retick] { _retick_paths(retick); });
}

// Between the steps before the per-file loop the window handles its events,
// as the loop itself does every few files; re-entry stays refused.
void RemovalRoad::yield_turn() {
    // Without a progress display no events are handled, and the steps run straight through.
    if (RemovalProgress* p = host_.removal_progress()) p->pump();
}

// Teaches the preference store from the cards still on screen: in each set, the first unticked
// file counts as preferred over the ticked ones. With A and B unticked and C ticked, A is kept, C
// is removed and B takes no part. Extras without a card teach nothing.
plx_cache::Lesson RemovalRoad::learn_from_cards() {
    plx_cache::Lesson lesson;
    plx_cache::PreferenceDB* db = host_._pref_store();
    if (!db) return lesson;
    for (SetCardView* card : host_.set_cards()) {
        // A try for each set, so that one failing record does not cost the lessons of the others.
        try {
            PhotoPtr kept;
            PhotoList removed;
            for (FileCardView* f : card->file_card_views()) {
                if (!f || !f->record()) continue;
                if (f->is_selected()) removed.push_back(f->record());
                else if (!kept) kept = f->record();
            }
            // A set without a ticked or without an unticked file shows no preference.
            if (!kept || removed.empty()) continue;
            // Both calls add to the same lesson, which is what lets an undo take back the whole of
            // it.
            db->record(*kept, removed, false, &lesson);
            db->record_terms(*kept, removed, false, &lesson);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "a set could not be recorded for learning");
        }
    }
    // One commit after the loop covers all sets of the batch.
    db->commit();
    try {
        // A failure here leaves the lesson valid: it is already stored and still returned for
        // undo.
        host_._refresh_learn_weights();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "the learned weights could not be re-read");
    }
    return lesson;
}

void RemovalRoad::take_back_lesson(const BatchPtr& batch) { apply_lesson(batch, true); }

void RemovalRoad::teach_lesson_again(const BatchPtr& batch) { apply_lesson(batch, false); }

// Shared by undo and redo. The taken_back mark makes repeats harmless: a second undo in a row
// finds it already true and returns, so the weights are not lowered twice.
void RemovalRoad::apply_lesson(const BatchPtr& batch, bool taking_back) {
    if (!batch) return;
    // An expired entry locks to null and cannot match, since the batch is known not to be null
    // here.
    const auto it = std::find_if(lessons_.begin(), lessons_.end(),
                                 [&](const BatchLesson& l) { return l.batch.lock() == batch; });
    if (it == lessons_.end() || it->taken_back == taking_back) return;
    plx_cache::PreferenceDB* db = host_._pref_store();
    if (!db) return;
    if (taking_back) db->take_back(it->lesson);
    else db->teach(it->lesson);
    // Changed only after the store call has returned, so an error there leaves the lesson in its
    // former state. Without a store it is not reached either.
    it->taken_back = taking_back;
    try {
        host_._refresh_learn_weights();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "the learned weights could not be re-read");
    }
}

// ---- Questions -----------------------------------------------------------------------------------

std::optional<bool> RemovalRoad::_ask_removable_route(const std::vector<RoadItem>& selected) {
    // Without a quarantine there is nothing to offer instead.
    if (!bin_available() || quarantine_unavailable()) return false;
    // The check is made once for the whole question and then used for each file.
    const std::function<bool(const QString&)> risky_at =
        seams_.permanence_check ? seams_.permanence_check() : plx_const::make_delete_permanence_check();
    QStringList risky;
    for (const RoadItem& i : selected)
        if (i.info && risky_at(i.info->path)) risky << i.info->path;
    // With nothing at risk no box appears, and the caller goes on with its route unchanged.
    if (risky.isEmpty()) return false;
    const bool windows = plx_platform::system_probes().is_windows();
    QSet<QString> drives;
    for (const QString& p : risky) {
        // Only Windows paths have a drive to name. Elsewhere the files share the single entry "?",
        // as do Windows paths without a drive part.
        const QString d = windows ? plx_const::detail::drive_part(p, true) : QString();
        drives.insert(d.isEmpty() ? QStringLiteral("?") : d);
    }
    QStringList names(drives.begin(), drives.end());
    names.sort();
    AskRequest box;
    box.icon = QMessageBox::Warning;
    box.title = plx_i18n::tr("removable_warning_title");
    box.text = tr_n("removable_warn_body", risky.size(),
                    {{"n", group_num(risky.size())}, {"drives", names.join(QStringLiteral(", "))}});
    // Save carries the accept role, Discard the destructive one.
    box.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    // Enter takes the recoverable way, not the permanent one.
    box.default_button = QMessageBox::Save;
    box.button_texts = {{QMessageBox::Save, plx_i18n::tr("btn_quarantine_recoverable")},
                        {QMessageBox::Discard, plx_i18n::tr("btn_delete_anyway")}};
    const QMessageBox::StandardButton answer = host_.road_asker().ask(host_.road_parent(), box);
    if (answer == QMessageBox::Save) return true;
    if (answer == QMessageBox::Discard) return false;
    // Cancel, or closing the box, gives no value, and callers stop the removal on it.
    return std::nullopt;
}

// Tests whether the destination can take these files; without a given folder it uses the move
// setting. False means the user has been told and the move must not start.
bool RemovalRoad::_move_space_ok(const std::vector<RoadItem>& selected, const std::optional<QString>& destination,
                                 bool every_file) {
    const QString dest = destination ? *destination : host_.road_settings().move_dest;
    if (dest.isEmpty()) return true;
    try {
        const std::int64_t free = free_bytes(dest);
        if (free < 0) return true;   // a file-system error while measuring passes
        // Only files from another volume need new room, unless every_file is set. Moving 3 GB from
        // C: and 2 GB from D: to a folder on D: needs 3 GB, or 5 GB with every_file.
        std::int64_t need = 0;
        for (const RoadItem& i : selected)
            if (every_file || !same_volume(path_of(i), dest)) need += size_of(i);
        // A need of 0 passes even on a full drive, because renames within a volume take no room
        // for the data. Otherwise the margin has to fit as well.
        if (need <= 0 || free >= need + MOVE_ROOM_MARGIN) return true;
        AskRequest box;
        box.icon = QMessageBox::Warning;
        box.title = plx_i18n::tr("done_title");
        box.text = plx_i18n::tr("move_no_space")
                       .replace(QStringLiteral("{dest}"), dest)
                       .replace(QStringLiteral("{need}"), plx_const::human_size(need))
                       .replace(QStringLiteral("{free}"), plx_const::human_size(free));
        // With 10 GB needed and 4 GB free, 6 GB are short. When the files fit but the margin does
        // not, the difference is negative and is shown as 0.
        box.informative = plx_i18n::tr("df_strip")
                              .replace(QStringLiteral("{need}"), plx_const::human_size(need))
                              .replace(QStringLiteral("{free}"), plx_const::human_size(free))
                              .replace(QStringLiteral("{short}"), plx_const::human_size(std::max<std::int64_t>(0, need - free)));
        box.buttons = QMessageBox::Ok;
        host_.road_asker().ask(host_.road_parent(), box);
        return false;
    } catch (...) {
        // An error in the test lets the move go on: this is an early warning, and a full disk met
        // in the loop is handled at step 23.
        return true;
    }
}

// The room test for callers that know their byte count, such as the backup, which gets this road
// as its room check. False means the box has been shown.
bool RemovalRoad::_move_space_ok(const QString& destination, std::int64_t need_bytes) {
    const std::int64_t free = free_bytes(destination);
    if (free < 0 || free >= need_bytes) return true;
    AskRequest box;
    box.icon = QMessageBox::Warning;
    box.title = plx_i18n::tr("done_title");
    box.text = plx_i18n::tr("move_no_space")
                   .replace(QStringLiteral("{dest}"), destination)
                   .replace(QStringLiteral("{need}"), plx_const::human_size(need_bytes))
                   .replace(QStringLiteral("{free}"), plx_const::human_size(free));
    // The shortfall is above 0 here, since the return above took the cases where free reaches the
    // need.
    box.informative = plx_i18n::tr("df_strip")
                          .replace(QStringLiteral("{need}"), plx_const::human_size(need_bytes))
                          .replace(QStringLiteral("{free}"), plx_const::human_size(free))
                          .replace(QStringLiteral("{short}"), plx_const::human_size(need_bytes - free));
    host_.road_asker().ask(host_.road_parent(), box);
    return false;
}

// Tells whether at least one file has to be copied to another volume instead of renamed. Without a
// destination the answer is no; a failing volume test counts as a crossing.
bool RemovalRoad::_move_crosses_volume(const std::vector<RoadItem>& selected) {
    const QString dest = host_.road_settings().move_dest;
    if (dest.isEmpty()) return false;
    return std::any_of(selected.begin(), selected.end(),
                       [&](const RoadItem& i) { return !same_volume(path_of(i), dest); });
}

}  // namespace plx_ui
