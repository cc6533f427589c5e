/*
 * Shows what waits in quarantine with the state of each file's origin, then moves the files back
 * under a progress bar. The dialog works out the states and its three counters while it is
 * constructed, looking at the disk through two per-dialog caches. _restore_quarantined reads those
 * counters once the dialog closes, asks for a fallback folder if one is above zero, and hands the
 * items to the services' move with a callback run on progress. The states are a preview only: the
 * move gets the items and the fallback, never the states. last_ carries the result from the move
 * to the scope guard and the closing toasts.
 */
#include "ui/removal/quarantine_restore.h"

#include "core/log.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"
#include "platform/folder_listing.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/message_texts.h"
#include "ui/kit/modal.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_host.h"
#include "ui/services/path_keys.h"
#include "ui/services/safe_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace plx_ui {

using plx_const::base_name;
using plx_const::folder_part;
using plx_platform::EntryType;

namespace {

// Plain text is forced because a QLabel otherwise guesses the format, and a text that looks like
// markup would be rendered instead of shown as written.
QLabel* wrapped(const char* object_name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// An origin the index holds as a relative path names no place: the move
// treats it as not recorded, and so does the dialog.
bool recorded(const QuarantineItem& item) { return !item.origin.isEmpty() && QDir::isAbsolutePath(item.origin); }

}  // namespace

// ---- The dialog -------------------------------------------------------------------------------

RestoreQuarantineDialog::RestoreQuarantineDialog(std::vector<QuarantineItem> items, QWidget* parent, ThumbDecoder decode)
    : QDialog(parent), items_(std::move(items)) {
    if (!decode) decode = [](const QString& p, int w, int h) { return decode_card_qimage(p, w, h); };
    const qsizetype n = qsizetype(items_.size());
    setWindowTitle(plx_i18n::tr("quarantine_restore"));
    setMinimumWidth(520);
    setMaximumWidth(720);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);
    root->addWidget(wrapped("ConfirmHeader", plx_i18n::tr("quarantine_restore"), this));
    root->addWidget(wrapped("ConfirmSub", plx_i18n::tr_n("quarantine_ask", n, {{"n", plx_i18n::group_num(n)}}), this));
    root->addWidget(wrapped("ConfirmKeep", QStringLiteral("✓  ") + plx_i18n::tr("quarantine_no_overwrite"), this));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("RestoreList"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMaximumHeight(RESTORE_LIST_MAX_H);
    // With 40 items the rows still get thumbnails; with 41 no image is decoded at all, which
    // matters because decoding happens right here, before the dialog can appear.
    const bool thumbs = n <= RESTORE_MAX_THUMBS;
    if (thumbs) list_->setIconSize(QSize(32, 24));
    else list_->setUniformItemSizes(true);

    states_.reserve(items_.size());
    // One state and one row are added per item, so index i means the same file in items_, states_
    // and the list.
    for (const QuarantineItem& item : items_) {
        const OriginState state = state_of(item);
        states_.push_back(state);
        QString text = base_name(item.path);
        // The counter and the wording are chosen together. For an origin /photos/trip/a.jpg a free
        // row gets just the arrow line with /photos/trip, a taken or unreachable one gets a reason
        // below it, and an unknown one has no arrow line, as there is no folder to name.
        switch (state) {
        case OriginState::Unknown:
            ++unknown_origin;
            text += u'\n' + plx_i18n::tr("quarantine_origin_unknown");
            break;
        case OriginState::Unreachable:
            ++unreachable_origin;
            text += QStringLiteral("\n→ ") + folder_part(item.origin) + u'\n' +
                    plx_i18n::tr("quarantine_origin_unreachable");
            break;
        case OriginState::Taken:
            ++occupied_origin;
            text += QStringLiteral("\n→ ") + folder_part(item.origin) + u'\n' + plx_i18n::tr("quarantine_origin_taken");
            break;
        case OriginState::Free: text += QStringLiteral("\n→ ") + folder_part(item.origin); break;
        }
        // Filled before it joins the list: each change after that is a signal of the list's model.
        auto* row = new QListWidgetItem(text);
        row->setToolTip(_as_plain(recorded(item) ? item.origin : item.path));
        if (thumbs) {
            ++decoded_;
            const CardThumbResult shot = decode(item.path, 40, 30);
            // A file that yields no image keeps a text-only row; it is still listed and still
            // restored.
            if (const QImage* image = thumb_image(shot); image && !image->isNull())
                row->setIcon(QIcon(QPixmap::fromImage(*image)));
        }
        list_->addItem(row);
    }
    root->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(plx_i18n::tr("cancel"), this);
    cancel_->setObjectName(QStringLiteral("Ghost"));
    // Push buttons in a QDialog are auto-default, so a focused Cancel would take over as the
    // default button; with this off, Restore stays the default.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    restore_ = new QPushButton(plx_i18n::tr_n("quarantine_restore_n", n, {{"n", plx_i18n::group_num(n)}}), this);
    restore_->setObjectName(QStringLiteral("PrimaryAction"));
    restore_->setDefault(true);
    connect(restore_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(restore_);
    root->addLayout(buttons);
    // A list to read, not to pick from: it takes no focus (which would make
    // its first row current and framed); the answer has it.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setCurrentRow(-1);
    restore_->setFocus();
}

// The order of the tests matters. The folder tests need an absolute origin, and _origin_taken
// treats a folder it cannot list as empty, so an unreachable origin tested there first could come
// out as Free.
OriginState RestoreQuarantineDialog::state_of(const QuarantineItem& item) {
    if (!recorded(item)) return OriginState::Unknown;
    if (!_folder_reachable(folder_part(item.origin))) return OriginState::Unreachable;
    if (_origin_taken(item.origin)) return OriginState::Taken;
    return OriginState::Free;
}

// Climbs to the nearest entry that exists and answers whether that is a directory. For
// /photos/2021/trip with only /photos present, levels 0 and 1 find nothing and level 2 finds a
// directory: reachable. Were /photos a plain file, the walk would stop there with false. An empty
// folder, or a walk that finds nothing, is unreachable too.
bool RestoreQuarantineDialog::_folder_reachable(const QString& folder) {
    const auto cached = reachable_.constFind(folder);
    if (cached != reachable_.constEnd()) return *cached;
    bool reachable = false;
    QString at = folder;
    for (int level = 0; level < RESTORE_REACH_LEVELS && !at.isEmpty(); ++level) {
        if (const auto st = plx_platform::entry_status(at, true)) {
            reachable = st->type == EntryType::Directory;
            break;
        }
        const QString up = folder_part(at);
        if (up == at) break;   // the top of the path, and nothing there
        at = up;
    }
    // The answer is stored for the folder asked about, not for the parents passed on the way, so a
    // sibling folder makes its own climb.
    reachable_.insert(folder, reachable);
    return reachable;
}

// Lists each folder once and answers later questions from the folded names: 300 origins in one
// folder cost one listing. Both sides go through the same fold, so names differing only in what it
// evens out count as equal.
bool RestoreQuarantineDialog::_origin_taken(const QString& origin) {
    const QString folder = folder_part(origin);
    PathKeys& keys = path_keys();
    auto names = names_.constFind(folder);
    if (names == names_.constEnd()) {
        // Past the cap a folder not listed before gets one existence test per origin, which is
        // neither cached nor counted; folders already in names_ are still answered from there.
        if (listed_ >= RESTORE_LISTED_FOLDERS_CAP) return plx_platform::entry_status(origin, false).has_value();
        // Counted before the read, so a folder that fails to list uses up a place as well, and its
        // empty set is cached like any other.
        ++listed_;
        QSet<QString> folded;
        // A folder that cannot be listed holds nothing (a missing one is made on restore).
        if (const auto listing = plx_platform::FolderListing::read(folder, true)) {
            folded.reserve(qsizetype(listing->size()));
            for (std::size_t i = 0; i < listing->size(); ++i)
                folded.insert(keys.fold(QFile::decodeName(listing->name(i).toByteArray())));
        }
        names = names_.insert(folder, std::move(folded));
    }
    return names->contains(keys.fold(base_name(origin)));
}

// ---- The restore ------------------------------------------------------------------------------

QuarantineRestore::QuarantineRestore(ResultModel& model, RemovalRoad& road, RemovalHost& host, BulkBarHost& bar,
                                     RestoreSeams seams)
    : model_(model), road_(road), host_(host), bar_(bar), seams_(std::move(seams)) {}

void QuarantineRestore::_restore_quarantined() {
    ToastHost& toasts = host_.road_toasts();
    // This must come before anything is set: the guard below puts the flags to false rather than
    // to their earlier values, so a restore begun inside another pass would end that pass's
    // protection.
    if (model_._removal_in_progress()) {
        toasts.toast(plx_i18n::tr("toast_wait_pass"));
        return;
    }
    // The dialog and the move share this one list, so a file quarantined while the dialog is open
    // is not part of the run.
    const std::vector<QuarantineItem> items = seams_.list ? seams_.list() : quarantined_files();
    if (items.empty()) {
        toasts.toast(plx_i18n::tr("quarantine_empty"));
        return;
    }

    auto* dialog = new RestoreQuarantineDialog(items, host_.road_parent(), seams_.decode);
    const bool accepted = (seams_.run_dialog ? seams_.run_dialog(dialog) : _exec_dialog(dialog)) == QDialog::Accepted;
    // Copied out at once, because the dialog must not be touched after its deletion is scheduled
    // and the folder picker below may run an event loop.
    const bool needs_fallback = dialog->unknown_origin > 0 || dialog->occupied_origin > 0 || dialog->unreachable_origin > 0;
    if (seams_.run_dialog) dialog->deleteLater();
    if (!accepted) return;

    QString fallback;
    // Asked once for the whole run, even if a single item needs it. The run goes on whatever comes
    // back; an empty answer equals not having asked.
    if (needs_fallback) fallback = host_.pick_folder(plx_i18n::tr("fd_choose_dest"), QString());

    // Reset only after the answer is accepted, so last_run() keeps the earlier run through each of
    // the returns above.
    last_ = {};
    last_.total = int(items.size());
    // False means the bar was not granted: the files still move, but without a count or a Stop,
    // and the guard must not end a bar it does not hold.
    const bool lent = bar_._bulk_bar_begin(last_.total, true, false);
    // Set before the callback first runs pending events, since a click delivered in mid-move can
    // call this method again.
    model_._deleting = true;
    model_._removing = true;
    road_._hold_awake_for_removal();
    bool completed = false;
    {
        // Every way out of the move, also an error escaping it, passes here.
        struct Exit {
            QuarantineRestore& r;
            bool lent;
            // Runs at the end of the inner block, before the toasts. The flags drop first, so the
            // replayed results and the deferred close no longer meet a running pass; the close
            // comes last.
            ~Exit() {
                r.model_._deleting = false;
                r.model_._removing = false;
                r.road_._release_awake_for_removal();
                if (lent) r.bar_._bulk_bar_end("bulk_restored", int(r.last_.outcome.restored.size()));
                // Each replay has its own catch: an exception leaving a destructor ends the
                // program, and a failure in the first must not keep the parked close from being
                // carried out.
                try {
                    r.host_._replay_parked_results();
                } catch (...) {
                    PLX_LOG_EXC(plx_log::Level::Error, "replaying the results parked during a restore failed");
                }
                try {
                    r.road_._replay_parked_close();
                } catch (...) {
                    PLX_LOG_EXC(plx_log::Level::Error, "the close parked during a restore could not be carried out");
                }
            }
        } exit{*this, lent};
        try {
            // Set ahead of the call, because a throw would skip whatever follows it.
            last_.moved = true;
            last_.outcome = restore_quarantined(items, fallback, [this, lent](int done, int) {
                if (lent) bar_._bulk_bar_step(done);
                if (seams_.pump) seams_.pump();
                else QCoreApplication::processEvents();
                // Read after the events have run, since a click on Stop only arrives through them.
                // With Stop clicked during file 3 of 10, the call for 3 delivers the click, sets
                // stopped and returns false.
                if (lent && bar_._bulk_bar_cancelled()) last_.stopped = true;
                return !last_.stopped;
            });
            completed = true;
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Critical, "unhandled error while putting quarantined files back");
        }
    }
    // What was put back left the quarantine, also when the move failed half way.
    if (last_.moved) host_._quarantine_changed();
    // The outcome is assigned only when the move returns, so after an error there are no counts to
    // report.
    if (!completed) return;

    const RestoreOutcome& out = last_.outcome;
    const int back = int(out.restored.size());
    // "The rest are still in quarantine" only while some are.
    QString text = plx_i18n::tr_n(back == last_.total ? "quarantine_done_all" : "quarantine_done", back,
                                  {{"n", QString::number(back)}, {"total", QString::number(last_.total)}});
    if (back > 0) text += QStringLiteral("  ·  ") + plx_i18n::tr("tail_rescan");
    // A Stop noticed after the last file leaves back equal to total with stopped set: the text
    // then says all are back, while the toast keeps the warning style.
    const bool all = back == last_.total && !last_.stopped;
    toasts.toast(text, all ? QStringLiteral("success") : QStringLiteral("warning"));
    if (!out.failed.isEmpty()) {
        QStringList names;
        for (const QString& p : out.failed) names << base_name(p);
        const qsizetype failed = out.failed.size();
        toasts.toast(plx_i18n::tr_n("quarantine_failed", failed, {{"n", plx_i18n::group_num(failed)}}) + u'\n' +
                         _listed_with_remainder(names),
                     QStringLiteral("warning"));
    }
    if (back > 0) PLX_INFO("restored %1 file(s) from quarantine", back);
}

}  // namespace plx_ui
