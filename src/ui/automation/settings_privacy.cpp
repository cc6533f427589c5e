// The settings window's Privacy and About tabs: where the program keeps its
// data, how large the caches are, the data tools (optimise, clear, reset the
// learned preferences), the version and system line, the notices and the
// diagnostics line. The data tools act at once; Cancel does not undo them.

#include "ui/automation/settings_dialog.h"
#include "ui/automation/settings_window_host.h"

#include "core/capabilities.h"
#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/log_identity.h"
#include "core/probes.h"
#include "core/stored_file.h"
#include "core/version.h"
#include "i18n/i18n.h"
#include "platform/system_probes.h"
#include "store/preference_db.h"
#include "store/store_connection.h"
#include "store/store_state.h"
#include "ui/kit/animated.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/cache_clear.h"
#include "ui/services/cache_clear_stores.h"
#include "ui/services/deletion_batches.h"
#include "ui/services/desktop_open.h"
#include "ui/services/safe_text.h"
#include "ui/services/ui_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace plx_ui {

namespace {

using plx_i18n::group_num;
using plx_i18n::trt;

// Fills named placeholders in a translated text, in list order and at each occurrence: the field
// "size" with the value "3 MB" turns "{size}" into "3 MB". A name the translation does not hold
// changes nothing.
QString fill(std::string_view key, std::initializer_list<std::pair<QStringView, QString>> fields) {
    QString text = plx_i18n::tr(key);
    for (const auto& [name, value] : fields) text.replace(u'{' + name.toString() + u'}', value);
    return text;
}

// The style is set as the object name, by which a style sheet can select the label. The label has
// no parent yet; the layout it is added to gives it one.
QLabel* note(const QString& text, const char* style) {
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(style));
    l->setWordWrap(true);
    return l;
}

// Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one of
// the data tools; switching that off prevents it.
QPushButton* ghost(const QString& text, const char* style = "Ghost") {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(style));
    b->setAutoDefault(false);
    return b;
}

// A box of the Privacy tab: one search unit.
QVBoxLayout* box_column(QWidget* box) {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return column;
}

// A missing key and a value of another type both give the fallback, so the number 1 does not count
// as true.
bool flag(const plx_json::Object& cfg, QStringView key, bool fallback) {
    const plx_json::Value* v = cfg.find(key);
    return v && v->is_bool() ? v->as_bool() : fallback;
}

// Null labels are skipped, because the measuring also writes to hints that belong to other tabs.
// QLabel::setText is not virtual, so an ElideLabel must be called through its own type or its own
// setText would be bypassed.
void set_label(QLabel* label, const QString& text) {
    if (!label) return;
    if (auto* elide = dynamic_cast<ElideLabel*>(label)) elide->setText(text);
    else label->setText(text);
}

void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    AskRequest ask;
    ask.icon = icon;
    ask.title = title;
    ask.text = text;
    asker_of(parent).ask(parent, ask);
}

// The non-blank lines of the deletion log that are not notes ("#").
std::int64_t log_records(const QString& path) {
    // As the history reads it: never blocked by a pipe, never past its end's cap.
    plx_const::StoredRead read = plx_const::read_stored_tail(path, LOG_READ_MAX_BYTES);
    // A log that is missing or unreadable counts as empty.
    if (read.state != plx_const::StoredReadState::Read) return 0;
    QStringDecoder utf8(QStringDecoder::Utf8);   // undecodable bytes replaced
    const QString text = utf8.decode(read.bytes);
    // Releases the raw bytes once they are decoded, so that two copies of a large log are not held
    // during the count.
    read.bytes = QByteArray();
    std::int64_t n = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView t = line.trimmed();
        // Trimming comes first, so an indented "#" is still a note and a line of blanks is still
        // empty. The lines "a", "", "  # note" and "b" count as 2.
        if (!t.isEmpty() && !t.startsWith(u'#')) ++n;
    }
    return n;
}

// Counts the rows of the cache's files table. A missing database, a failed query and an answer
// that is not an integer all give 0; the failure is logged at debug level and does not stop the
// other usage figures.
std::int64_t cache_entries(const QString& db) {
    // Answered before connecting, so that merely showing the usage is not what creates a database.
    if (!QFileInfo::exists(db)) return 0;
    try {
        plx_store::Connection c = plx_cache::cache_connect(db);
        const std::optional<plx_store::Value> v = c.query_value("SELECT COUNT(*) FROM files");
        c.close();
        if (v)
            if (const auto* n = std::get_if<std::int64_t>(&*v)) return *n;
    } catch (const std::exception& e) {
        PLX_DEBUG("could not count the hash cache's entries: %1", QString::fromUtf8(e.what()));
    }
    return 0;
}

// The data home's files and folders the Privacy tab lists.
struct LocationRow {
    // A translation key, looked up when the rows are built.
    const char* key;
    // A function and not a string: the table exists from program start, while the path is asked
    // for when the tab is built.
    const QString& (*path)();
};
const LocationRow LOCATIONS[] = {
    {"cache_hash_sqlite", plx_const::CACHE_DB_PATH}, {"cache_thumb_dir", plx_const::THUMB_DIR},
    {"cache_deletion_log", plx_const::LOG_PATH},     {"cache_app_log", plx_const::APP_LOG_PATH},
    {"cache_debug_log", plx_const::DEBUG_LOG_PATH},  {"cache_saved_results", plx_const::RESULTS_PATH},
    {"cache_notes", plx_const::NOTES_PATH},          {"cache_never_match", plx_const::IGNORE_DB_PATH},
    {"cache_config", plx_const::CONFIG_PATH},        {"cache_backup_dir", plx_const::BACKUP_DIR},
};

// The damaged copies of the settings file that are really on disk, for the list of locations and
// for clearing everything. The link test is needed because exists() follows a link and is false
// for one whose target is gone.
QStringList damaged_settings_copies() {
    QStringList out;
    if (const auto pair = plx_const::damaged_copy_paths(plx_const::CONFIG_PATH()))
        for (const QString& p : {pair->first, pair->second})
            if (QFileInfo(p).exists() || QFileInfo(p).isSymLink()) out << p;
    return out;
}

// The folder "Open" shows: the path itself when it is a folder, else the
// folder holding it.
void open_location_folder(const QString& path) {
    // For a file "/a/b.db" this opens "/a", and a folder opens as it is. A path that does not
    // exist is not a folder either, so its parent is tried.
    const QFileInfo info(path);
    const QString folder = info.isDir() ? path : info.absolutePath();
    if (!desktop_opener().open_url(QUrl::fromLocalFile(folder)))
        PLX_DEBUG("the desktop could not open %1", folder);
}

// ---- The optimisation's thread -------------------------------------------------------------
// Shared by the thread and the GUI thread's polling only: plain data, no Qt
// object. The thread publishes its outcome with `done`.
struct VacuumJob {
    // Set before the thread starts and left alone afterwards, so both threads may read it without
    // a lock.
    QString db_path;
    std::atomic<bool> done{false};
    // This and the failure text are plain fields: the thread writes them before it sets the flag,
    // and the GUI thread reads them after seeing the flag set. Touching them earlier would be a
    // data race.
    std::int64_t saved = 0;
    // Empty means the optimisation succeeded.
    std::optional<QString> failure;
};

// Runs on the worker thread. Both handlers fall through to the final store, because the poller
// waits on that flag alone and a failure that skipped it would keep it waiting.
void run_vacuum(const std::shared_ptr<VacuumJob>& job) {
    try {
        const std::int64_t before = QFileInfo(job->db_path).size();
        {
            plx_store::Connection c = plx_cache::cache_connect(job->db_path);
            // VACUUM has SQLite rebuild the database without its free pages, which is what makes
            // the file smaller. It can take long on a large cache, hence the separate thread.
            c.execute("VACUUM");
            c.close();
        }
        // Measured after the inner block has closed the connection, so the size is that of the
        // finished file. 50 MB before and 30 MB after give 20 MB saved; a file that grew gives a
        // negative number.
        job->saved = before - QFileInfo(job->db_path).size();
    } catch (const std::exception& e) {
        job->failure = QString::fromUtf8(e.what());
    } catch (...) {
        job->failure = QStringLiteral("unknown failure");
    }
    // The release store pairs with the acquire load in poll_vacuum and makes the result fields
    // visible there. Nothing in the job may be written after it.
    job->done.store(true, std::memory_order_release);
}

// Runs on the GUI thread and re-arms itself every 250 ms until the job is done. The job is shared,
// so it outlives whichever side finishes first, and the widgets are held by QPointer because each
// of them may be destroyed while the thread works.
void poll_vacuum(std::shared_ptr<VacuumJob> job, QPointer<SettingsDialog> dialog, QPointer<QPushButton> button,
                 QPointer<QWidget> owner) {
    if (!job->done.load(std::memory_order_acquire)) {
        // The application is the timer's context: the polling outlives the dialog.
        QTimer::singleShot(250, QCoreApplication::instance(),
                           [job, dialog, button, owner] { poll_vacuum(job, dialog, button, owner); });
        return;
    }
    // The button is restored before the box opens, so that it does not look busy while the user
    // reads the outcome.
    if (button) {
        _set_btn_busy(button, false);
        button->setEnabled(true);
    }
    // Without a window there is nothing to show the box over, so the outcome is not shown to the
    // user.
    if (!owner) {
        PLX_DEBUG("the vacuum finished after its window was gone");
    } else if (job->failure) {
        tell(owner, QMessageBox::Warning, plx_i18n::tr("vacuum_failed_title"), _scrub_paths(*job->failure));
    } else {
        // The saving is held at 0 or above, so a file that grew by a page reads as nothing saved
        // and not as a negative size.
        tell(owner, QMessageBox::Information, plx_i18n::tr("vacuum_complete_title"),
             fill("cache_optimized", {{u"size", plx_const::human_size(std::max<std::int64_t>(0, job->saved))}}));
    }
    // Tested after the box and not before it, since the dialog may be closed while the box is
    // open.
    if (dialog) dialog->_restate_cache_usage();
}

}  // namespace

// ---- Privacy -------------------------------------------------------------------------------

void SettingsDialog::_build_privacy_tab() {
    QWidget* content = _tab_content();
    // The cast is unchecked: it relies on _tab_content giving the tab a QVBoxLayout, whose
    // addSpacing is used further down.
    auto* content_column = static_cast<QVBoxLayout*>(content->layout());
    // Placeholder for the usage texts. The builder measures nothing itself, so opening the dialog
    // does not wait for the thumbnail folder to be walked; _measure_cache_usage replaces it later.
    const QString measuring = plx_i18n::tr("st_cache_measuring");

    auto* privacy = new QWidget;
    QVBoxLayout* p = box_column(privacy);
    p->addWidget(_section(plx_i18n::tr("tab_privacy")));
    p->addWidget(note(plx_i18n::tr("st_no_telemetry"), "PathLabel"));
    _clear_on_exit_cb = new QCheckBox(plx_i18n::tr("st_clear_thumbs_exit"));
    // A preference like those of the other tabs: it takes effect through Apply or OK, unlike the
    // buttons further down, which act at once. It starts off when the configuration has no boolean
    // for it.
    _clear_on_exit_cb->setChecked(flag(cfg_, u"clear_thumbs_on_exit", false));
    p->addWidget(_clear_on_exit_cb);

    auto* learned = new QWidget;
    QVBoxLayout* l = box_column(learned);
    l->addWidget(_section(plx_i18n::tr("st_learned")));
    _learn_keep_cb = new QCheckBox(plx_i18n::tr("ss_learn_h"));
    const plx_json::Value* learn = cfg_.find(u"learn_keep");
    // Learning is on unless the configuration holds an explicit false; a missing key or a value of
    // another type, such as 0, leaves the box checked.
    _learn_keep_cb->setChecked(!(learn && learn->is_bool() && !learn->as_bool()));
    _learn_keep_cb->setToolTip(_wrap_tip(plx_i18n::tr("ss_learn_d")));
    l->addWidget(_learn_keep_cb);
    // A holder with a layout of its own, so that _fill_learn_counts can empty and refill it
    // without disturbing the rest of the box. It must exist before that call.
    privacy_.learn_counts = new QWidget;
    auto* counts = new QVBoxLayout(privacy_.learn_counts);
    counts->setContentsMargins(0, 0, 0, 0);
    l->addWidget(privacy_.learn_counts);
    privacy_.reset_prefs = ghost(plx_i18n::tr("st_reset_prefs"));
    connect(privacy_.reset_prefs, &QPushButton::clicked, this, &SettingsDialog::_reset_preferences);
    l->addWidget(privacy_.reset_prefs, 0, Qt::AlignLeft);
    _fill_learn_counts();

    auto* health = new QWidget;
    QVBoxLayout* h = box_column(health);
    h->addWidget(_section(plx_i18n::tr("st_cache_health")));
    privacy_.health_line = note(measuring, "PathLabel");
    privacy_.health_line->setMinimumWidth(160);
    // Its width hint ignored, so a long line never widens the window; the
    // height still follows the wrapped text.
    QSizePolicy health_policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    health_policy.setHeightForWidth(true);
    privacy_.health_line->setSizePolicy(health_policy);
    privacy_.health_line->setTextFormat(Qt::PlainText);
    h->addWidget(privacy_.health_line);
    // The cache's states are read once, while the tab is built, so a change during the dialog's
    // life does not alter the warnings. More than one can hold, and each then gets its own line in
    // this order.
    const std::pair<bool, const char*> warnings[] = {
        {plx_cache::cache_is_unencrypted(), "st_cache_plain"},
        {plx_cache::cache_is_cacheless(), "st_cache_cacheless"},
        {plx_cache::cache_writes_failed(), "st_cache_unwritable"},
    };
    for (const auto& [holds, key] : warnings) {
        if (!holds) continue;
        QLabel* w = note(QStringLiteral("\u26A0  ") + plx_i18n::tr(key), "ConfirmWarn");
        privacy_.cache_warnings.push_back(w);
        h->addWidget(w);
    }
    // The tools the scan lock disables, in one holder.
    privacy_buttons_ = new QWidget;
    QVBoxLayout* tools = box_column(privacy_buttons_);
    privacy_.vacuum = ghost(plx_i18n::tr("st_vacuum"));
    connect(privacy_.vacuum, &QPushButton::clicked, this, &SettingsDialog::_vacuum_cache);
    tools->addWidget(privacy_.vacuum, 0, Qt::AlignLeft);
    tools->addSpacing(6);
    tools->addWidget(_section(plx_i18n::tr("st_clear_data")));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    privacy_.clear_hash = ghost(plx_i18n::tr("st_clear_hash"));
    privacy_.clear_thumb = ghost(plx_i18n::tr("st_clear_thumb"));
    privacy_.clear_all = ghost(plx_i18n::tr("st_clear_all"), "Danger");
    connect(privacy_.clear_hash, &QPushButton::clicked, this, &SettingsDialog::_clear_hash_cache);
    connect(privacy_.clear_thumb, &QPushButton::clicked, this, &SettingsDialog::_clear_thumb_cache);
    connect(privacy_.clear_all, &QPushButton::clicked, this, &SettingsDialog::_clear_all_cache);
    for (QPushButton* b : {privacy_.clear_hash, privacy_.clear_thumb, privacy_.clear_all}) row->addWidget(b);
    row->addStretch(1);
    tools->addLayout(row);
    h->addWidget(privacy_buttons_);
    // Placed outside the holder above, so the scan lock greys out the tools but leaves this figure
    // readable.
    privacy_.clear_total = note(measuring, "PathLabel");
    h->addWidget(privacy_.clear_total);
    h->addWidget(note(trt(QStringLiteral("Clearing the hash cache makes the next scan as slow as the first one. "
                                         "Your photos are never touched.")),
                      "ConfirmWarn"));

    auto* places = new QWidget;
    QVBoxLayout* c = box_column(places);
    c->addWidget(_section(plx_i18n::tr("st_cache_locations")));
    std::vector<std::pair<QString, QString>> rows;
    // The paths are resolved here. The fixed places come first, and damaged settings copies follow
    // only when there are some, so an ordinary list shows no row for them.
    for (const LocationRow& r : LOCATIONS) rows.emplace_back(plx_i18n::tr(r.key), r.path());
    for (const QString& bad : damaged_settings_copies()) rows.emplace_back(plx_i18n::tr("cache_config_bad"), bad);
    for (const auto& [label_text, path] : rows) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* name = new QLabel(label_text);
        name->setTextFormat(Qt::PlainText);
        name->setMinimumWidth(180);
        line->addWidget(name);
        // The text is shortened at its left end, because the last part of a path tells the rows
        // apart. The tooltip carries the whole path.
        auto* where = new ElideLabel(path, nullptr, Qt::ElideLeft);
        where->setTextFormat(Qt::PlainText);
        where->setObjectName(QStringLiteral("PathLabel"));
        where->setToolTip(_as_plain(path));
        where->setMinimumWidth(120);
        where->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(where, 1);
        QPushButton* open = _fit_button(ghost(plx_i18n::tr("open")), 52);
        // The handler needs a copy of its own: the rows are local to this builder and gone when
        // the button is clicked.
        connect(open, &QPushButton::clicked, this, [path = path] { open_location_folder(path); });
        line->addWidget(open);
        c->addLayout(line);
        privacy_.locations.push_back({label_text, path, open});
    }

    // Four separate widgets, so that a search can hide one box and keep its neighbours. The
    // spacing goes between them, not above the first.
    const std::array<QWidget*, 4> boxes = {privacy, learned, health, places};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (i > 0) content_column->addSpacing(6);
        content_column->addWidget(boxes[i]);
    }
    add_tab(content, plx_i18n::tr("tab_privacy"));
}

// The call returns at once, so a command can go on to tell its outcome without waiting for the
// measuring. With the dialog as the timer's context, Qt drops the call if the dialog is destroyed
// first.
void SettingsDialog::_restate_cache_usage() {
    QTimer::singleShot(0, this, &SettingsDialog::_measure_cache_usage);
}

// Runs on the GUI thread and takes the sizes and counts before it touches a label. If something
// throws, the health line shows the error and the labels not yet reached keep their last text.
void SettingsDialog::_measure_cache_usage() {
    try {
        const std::int64_t db = _cache_file_bytes(plx_const::CACHE_DB_PATH());
        const std::int64_t thumbs = _cache_dir_bytes(plx_const::THUMB_DIR());
        const std::int64_t log = _cache_file_bytes(plx_const::LOG_PATH());
        const std::int64_t entries = cache_entries(plx_const::CACHE_DB_PATH());
        const std::int64_t records = log_records(plx_const::LOG_PATH());
        const QString cap = plx_const::human_size(THUMB_CACHE_MAX_BYTES()), used = plx_const::human_size(thumbs);
        set_label(thumb_cap_hint_, fill("st_thumb_cap_hint", {{u"cap", cap}, {u"used", used}}));
        set_label(log_hint_, plx_i18n::tr_n("st_log_cap_hint", records,
                                            {{"n", group_num(records)}, {"used", plx_const::human_size(log)}}));
        // Saved results and notes are part of the sum because _clear_all_cache deletes them as
        // well. With 40 MB of hash cache, 100 MB of thumbnails, 2 MB of results and no notes,
        // these parts come to 142 MB.
        const std::int64_t all = db + thumbs + _cache_file_bytes(plx_const::RESULTS_PATH()) +
                                 _cache_file_bytes(plx_const::NOTES_PATH());
        set_label(privacy_.clear_total,
                  trt(QStringLiteral("Clearing everything frees {size}.")).replace(QStringLiteral("{size}"), plx_const::human_size(all)));
        set_label(privacy_.health_line,
                  plx_i18n::tr_n("hash_cache_entries", entries, {{"n", group_num(entries)}}) + QStringLiteral(" \u00B7 ") +
                      plx_const::human_size(db) + u'\n' + fill("st_thumb_cache_line", {{u"used", used}, {u"cap", cap}}));
    } catch (const std::exception& e) {
        set_label(privacy_.health_line,
                  plx_i18n::tr("cache_stats_error") + QStringLiteral(": ") + _scrub_paths(QString::fromUtf8(e.what())));
    }
}

// Checks, starts the thread and returns while it works. The result reaches the user through
// poll_vacuum.
void SettingsDialog::_vacuum_cache() {
    // The sender is the clicked button; a direct call has none, and then the tab's own button
    // shows the progress.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button) button = privacy_.vacuum;
    const QString db = plx_const::CACHE_DB_PATH();
    // Answered before the thread starts, so the user learns that there is nothing to optimise and
    // no connection is opened for a file that is not there.
    if (!QFileInfo::exists(db)) {
        tell(this, QMessageBox::Information, plx_i18n::tr("vacuum_title"), plx_i18n::tr("no_cache_file"));
        return;
    }
    // VACUUM needs the database to itself, so it is refused while the cache is in use.
    if (cache_is_in_use(host_of<BusyHost>(parentWidget()))) {
        tell(this, QMessageBox::Information, plx_i18n::tr("toast_scan_running"), plx_i18n::tr("toast_scan_running"));
        return;
    }
    // Stays disabled until poll_vacuum restores it, which keeps a second click from starting
    // another run on the same file.
    button->setEnabled(false);
    _set_btn_busy(button, true, plx_i18n::tr("st_vacuum_busy"));
    // Held by the thread and by the poller's timer together; the last one to let go frees it.
    auto job = std::make_shared<VacuumJob>();
    job->db_path = db;
    // Detached: it keeps nothing alive and is never destroyed while it runs;
    // at exit the process ends around it.
    std::thread([job] {
        // An exception that leaves a thread's function ends the whole process through
        // std::terminate. This outer handler also covers a throw from inside run_vacuum's own
        // handlers, which build strings.
        try {
            run_vacuum(job);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Critical, "the vacuum thread failed");
        }
    }).detach();
    // The parent window is preferred because it outlasts the dialog, so the outcome can still be
    // shown after a close. Without a parent the dialog's own window stands in, and the box is then
    // lost along with it.
    QWidget* owner = parentWidget() ? parentWidget() : window();
    // The first poll happens right here, on the GUI thread; unless the job is already done, it
    // just arms the timer.
    poll_vacuum(job, QPointer<SettingsDialog>(this), QPointer<QPushButton>(button), QPointer<QWidget>(owner));
}

// The order matters: ask, let the main window close its own connections, delete the files, measure
// again, then report. Windows can refuse to delete a database file that is still open.
void SettingsDialog::_clear_hash_cache() {
    BusyHost* busy = host_of<BusyHost>(parentWidget());
    if (!confirm_clear_hash_cache(this, busy)) return;
    if (busy) {
        // A failure to close is logged and the deletion is tried all the same; files that could
        // not go come back in the list below and turn the report into a warning.
        try {
            busy->_close_own_stores();
        } catch (const std::exception& e) {
            PLX_WARNING("the window could not close its stores: %1", QString::fromUtf8(e.what()));
        }
    }
    const QStringList left = clear_hash_cache_files();
    _restate_cache_usage();
    if (!left.isEmpty())
        tell(this, QMessageBox::Warning, plx_i18n::tr("cache_in_use_title"), plx_i18n::tr("cache_in_use_body"));
    else
        tell(this, QMessageBox::Information, plx_i18n::tr("cache_cleared_title"), plx_i18n::tr("hash_cache_cleared"));
}

namespace {

void tell_stuck(QWidget* parent, qsizetype n) {
    tell(parent, QMessageBox::Warning, plx_i18n::tr("clear_locked_title"),
         plx_i18n::tr_n("clear_stuck_body", n, {{"n", group_num(n)}}));
}

}  // namespace

// Sweeps the thumbnail folder without asking first. Files that could not be removed are reported
// by their number, and the usage is measured again in either case, since part of the folder may
// have gone.
void SettingsDialog::_clear_thumb_cache() {
    const FolderSweep sweep = wipe_thumb_dir();
    _restate_cache_usage();
    if (!sweep.stuck.isEmpty()) tell_stuck(this, sweep.stuck.size());
    else tell(this, QMessageBox::Information, plx_i18n::tr("cache_cleared_title"), plx_i18n::tr("thumb_cache_cleared"));
}

void SettingsDialog::_clear_all_cache() {
    // May be null when no such host is found; the hook that closes the window's stores is then
    // left unset.
    BusyHost* busy = host_of<BusyHost>(parentWidget());
    // Tested before the question, so the user is not asked to confirm something that would then be
    // refused.
    if (cache_is_in_use(busy)) {
        tell(this, QMessageBox::Information, plx_i18n::tr("toast_scan_running"), plx_i18n::tr("toast_scan_running"));
        return;
    }
    AskRequest ask;
    ask.icon = QMessageBox::Question;
    ask.title = plx_i18n::tr("clear_all_cache_title");
    ask.text = plx_i18n::tr("clear_all_cache_body");
    // The logs go too, the deletion log among them: the only record of where
    // removed files went. The question says so.
    ask.informative = plx_i18n::tr("clear_all_cache_logs");
    ask.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    // Cancel is the default, so pressing Enter by habit deletes nothing.
    ask.default_button = QMessageBox::Cancel;
    if (asker_of(this).ask(this, ask) != QMessageBox::Yes) return;

    // Collects what could not be removed from two sources: clear_cached_data writes through the
    // pointer in the options, and the loop below adds its own failures. It must therefore outlive
    // both.
    QStringList stuck;
    ClearOptions options;
    options.unresolved = &stuck;
    // The same test is handed on, because the answer from before the question may be out of date
    // once the user has confirmed.
    options.in_use = [busy] { return cache_is_in_use(busy); };
    if (busy) options.close_own_stores = [busy] { busy->_close_own_stores(); };
    int removed = clear_cached_data(options);
    // Saved results, notes and damaged settings copies are deleted here, one by one, and added to
    // the same count.
    QStringList extra = {plx_const::RESULTS_PATH(), plx_const::NOTES_PATH()};
    extra << damaged_settings_copies();
    for (const QString& path : extra) {
        const QFileInfo info(path);
        // What is not there is neither counted nor reported as stuck. A link whose target is gone
        // still passes, and the removal takes the link itself.
        if (!info.exists() && !info.isSymLink()) continue;
        if (QFile::remove(path)) ++removed;
        else stuck << path;
    }
    _restate_cache_usage();
    // One stuck file is enough to replace the success message. With 12 items removed above and the
    // results file deleted here, a run without failures reports 13.
    if (!stuck.isEmpty()) tell_stuck(this, stuck.size());
    else
        tell(this, QMessageBox::Information, plx_i18n::tr("done_title"),
             plx_i18n::tr_n("cleared_n_cache", removed, {{"n", group_num(removed)}}));
}

// ---- Learned preferences -------------------------------------------------------------------

void SettingsDialog::_fill_learn_counts() {
    // Empties the holder before filling it, so the method can run again after a reset. takeAt only
    // detaches an item, and deleting the item does not delete its widget, so both are deleted, the
    // widget first while the item can still name it.
    QLayout* area = privacy_.learn_counts->layout();
    while (QLayoutItem* item = area->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QStringList lines;
    try {
        // Opened for this one read and closed again before the labels are made, so the dialog
        // keeps no hold on the database.
        plx_cache::PreferenceDB db(plx_const::PREF_DB_PATH());
        const auto counts = db.rule_counts();
        db.close();
        // Shows at most four rules, in the order the database returns them: six rules give four
        // lines, two give two. With none, a single line says that there is no data yet.
        for (std::size_t i = 0; i < counts.size() && i < 4; ++i)
            lines << plx_i18n::tr_n("pref_rule_decisions", counts[i].second,
                                    {{"rule", counts[i].first}, {"count", group_num(counts[i].second)}});
        if (lines.isEmpty()) lines << plx_i18n::tr("no_pref_data_yet");
    } catch (const std::exception& e) {
        PLX_DEBUG("could not read the learned preferences: %1", QString::fromUtf8(e.what()));
        // The assignment replaces the list, so lines gathered before the failure do not appear
        // next to the message.
        lines = {plx_i18n::tr("pref_data_unavailable")};
    }
    for (const QString& text : lines) {
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("PathLabel"));
        label->setTextFormat(Qt::PlainText);
        area->addWidget(label);
    }
}

// Deletes the learned data at once and without a question of its own. A throw at any database step
// returns before the refresh and the success message, so a reset that stopped part-way is not
// announced as done.
void SettingsDialog::_reset_preferences() {
    try {
        plx_cache::PreferenceDB db(plx_const::PREF_DB_PATH());
        db.clear();
        db.reset_terms();
        db.close();
    } catch (const std::exception& e) {
        tell(this, QMessageBox::Warning, plx_i18n::tr("error_title"), _scrub_paths(QString::fromUtf8(e.what())));
        return;
    }
    // Called after the close above, because it opens a connection of its own to the same file.
    _fill_learn_counts();
    // The main window is told to refresh its learned weights, so that it does not go on with those
    // from before the reset. A failure there is just logged, as the stored data is already gone.
    if (auto* host = host_of<SettingsWindowHost>(parentWidget())) {
        try {
            host->_refresh_learn_weights();
        } catch (const std::exception& e) {
            PLX_DEBUG("could not refresh the learned weights: %1", QString::fromUtf8(e.what()));
        }
    }
    tell(this, QMessageBox::Information, plx_i18n::tr("reset_title"), plx_i18n::tr("prefs_cleared"));
}

// ---- About ---------------------------------------------------------------------------------

void SettingsDialog::_build_about_tab() {
    QWidget* content = _tab_content();
    content->layout()->addWidget(_section(plx_i18n::tr("st_about")));
    // The body is shown as rich text, so the version is escaped before it is put in; a "<" in it
    // would otherwise be read as markup.
    privacy_.about_body =
        new QLabel(fill("about_body", {{u"ver", QString::fromLatin1(plx_const::APP_VERSION).toHtmlEscaped()}}));
    privacy_.about_body->setTextFormat(Qt::RichText);
    privacy_.about_body->setWordWrap(true);
    content->layout()->addWidget(privacy_.about_body);

    const plx_const::Capabilities& caps = plx_const::capabilities();
    QStringList system;
    system << QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()));
    // A build without OpenCV says so, whereas Eigen is named when present and left out when not.
    system << (caps.HAS_OPENCV ? QStringLiteral("OpenCV") : QStringLiteral("no OpenCV"));
    if (caps.HAS_ARRAYS) system << QStringLiteral("Eigen");
    // Asked directly, through the test's function or the system probe, so that an unknown count
    // stays unknown: none, 0 or a negative number shows as "?" and not as an assumed figure.
    const std::optional<int> cores = seams_.logical_cores ? seams_.logical_cores()
                                                          : plx_platform::system_probes().logical_cpu_count();
    system << (cores && *cores > 0 ? QString::number(*cores) : QStringLiteral("?")) + QStringLiteral(" cores");
    system << group_num(total_ram_gb(), 1) + QStringLiteral(" GB RAM");
    // The parts are joined with middle dots; with both libraries, 8 cores and 15.9 GB, the line
    // ends in "OpenCV · Eigen · 8 cores · 15.9 GB RAM".
    privacy_.about_system = note(system.join(QStringLiteral(" \u00B7 ")), "PathLabel");
    privacy_.about_system->setTextFormat(Qt::PlainText);
    content->layout()->addWidget(privacy_.about_system);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    privacy_.licenses = ghost(plx_i18n::tr("licenses_button"));
    privacy_.licenses->setToolTip(trt(QStringLiteral("Open-source components & their licenses")));
    connect(privacy_.licenses, &QPushButton::clicked, this, [this] {
        // The host is looked up at the click and gets this dialog as the argument; without a host
        // the button does nothing.
        if (auto* host = host_of<SettingsWindowHost>(parentWidget())) host->_show_licenses(this);
    });
    privacy_.copy_diag = ghost(plx_i18n::tr("copy_diag"));
    // The tooltip shows the same identity text that the button copies, so the user can read it
    // beforehand. It is marked as plain because Qt would otherwise guess whether a tooltip is rich
    // text.
    privacy_.copy_diag->setToolTip(_as_plain(plx_log::build_identity()));
    connect(privacy_.copy_diag, &QPushButton::clicked, this, &SettingsDialog::_copy_diagnostics);
    row->addWidget(privacy_.licenses);
    row->addWidget(privacy_.copy_diag);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(content->layout())->addLayout(row);
    add_tab(content, plx_i18n::tr("st_about"));
}

void SettingsDialog::_copy_diagnostics() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(clip_safe(plx_log::build_identity()));
    // The notice appears over the parent window, not in this dialog, and is skipped when that
    // window offers no toasts.
    if (ToastHost* toasts = toast_host_of(parentWidget())) toasts->toast(plx_i18n::tr("toast_copied"));
}

}  // namespace plx_ui
