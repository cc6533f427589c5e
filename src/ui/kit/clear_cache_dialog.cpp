/*
 * Measures the stores on disk, offers a check box for each and clears the chosen ones through
 * clear_stores. The outcome stays in the dialog's summary and unresolved members, which
 * _show_clear_dialog reads after the dialog has run and turns into a warning or a toast. Whether a
 * scan is running is checked twice: before the dialog opens and again in run_clear, since one may
 * start while the dialog is up. Message boxes and the running of the dialog go through one shared
 * set of functions, prompts(), which ScopedClearPrompts swaps for a scope.
 */
#include "ui/kit/clear_cache_dialog.h"

#include "core/display_format.h"
#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/services/cache_clear_stores.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

// The key ties a row to size_of, to the dialog's maps and to CLEAR_STORE_KEYS. ticked is only a
// wish: a store of size 0 starts unticked whatever it says.
struct StoreRow {
    const char* key;
    const char* label_key;
    const char* note_key;
    bool ticked;
};
// The rows appear in this order, with the memory's row added after them. run_clear uses the box of
// each key in CLEAR_STORE_KEYS without a null check, so each of those keys needs a row here.
constexpr StoreRow STORE_ROWS[] = {
    {"hash", "cd_hash", "cd_hash_d", true},
    {"thumbs", "cd_thumbs", "cd_thumbs_d", true},
    {"results", "cd_results", "cd_results_d", false},
    {"notes", "cd_notes", "cd_notes_d", false},
    {"backups", "cache_backup_dir", "cd_backups_d", false},
};

const QString IGNORE_KEY = QStringLiteral("ignore");
// add_row measures these spaces and turns them into a pixel indent, so their number sets how far
// the notes stand in.
const QString NOTE_INDENT(6, u' ');
const QString ROW_SEPARATOR = QStringLiteral("   \u00B7   ");

// A button's text with its ampersands shown rather than taken as shortcuts.
QString button_text(QString text) { return text.replace(u'&', QLatin1String("&&")); }

// The last return serves "backups" and any key not named above it, so a new store needs its own
// line before it.
std::int64_t size_of(const CacheSizes& sizes, const QString& key) {
    if (key == QLatin1String("hash")) return sizes.hash;
    if (key == QLatin1String("thumbs")) return sizes.thumbs;
    if (key == QLatin1String("results")) return sizes.results;
    if (key == QLatin1String("notes")) return sizes.notes;
    return sizes.backups;
}

void message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // Keeps a text that happens to look like markup from being rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    _exec_dialog(box);
}

ClearPrompts default_prompts() {
    ClearPrompts p;
    p.info = [](QWidget* parent, const QString& title, const QString& text) {
        message_box(QMessageBox::Information, parent, title, text);
    };
    p.warn = [](QWidget* parent, const QString& title, const QString& text) {
        message_box(QMessageBox::Warning, parent, title, text);
    };
    p.ask = [](QWidget* parent, const QString& title, const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box->setTextFormat(Qt::PlainText);
        _word_standard_buttons(box);
        // Any result other than Yes counts as a refusal.
        return _exec_dialog(box) == QMessageBox::Yes;
    };
    p.run = [](ClearCacheDialog* dialog) { return _exec_dialog(dialog); };
    return p;
}

// Built at the first call and then shared. It is returned by reference so that ScopedClearPrompts
// can replace the functions in place.
ClearPrompts& prompts() {
    static ClearPrompts p = default_prompts();
    return p;
}

void say_scan_running(QWidget* parent) {
    const QString text = plx_i18n::tr("toast_scan_running");
    prompts().info(parent, text, text);
}

// The style sheet's marks (ticks, dots, chevrons) are files in the
// thumbnail cache: written again for the live theme after the cache was
// swept, so that widgets made from now on still find them.
void restore_sheet_marks() {
    // Called for the files it writes; the sheet itself is dropped. A failure is only logged, so
    // the result of the clear is still reported.
    try {
        (void)plx_theme::build_stylesheet(*plx_theme::DARK().snapshot());
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not write the style sheet's marks again");
    }
}

// The wait cursor for a scope.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // gives it even when an exception leaves the scope, and copying is deleted because a copy
    // would restore twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// ---- The dialog ----------------------------------------------------------------------

ClearCacheDialog::ClearCacheDialog(QWidget* parent, BusyHost* busy) : QDialog(parent), busy_(busy) {
    setWindowTitle(plx_i18n::tr("clear_cached"));
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(plx_i18n::tr("clear_data_intro"), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(4);

    // Measured once, while the dialog is built; the sizes shown do not follow later changes.
    const CacheSizes sizes = measure_cache_sizes();
    for (const StoreRow& row : STORE_ROWS) {
        const QString key = QLatin1String(row.key);
        const std::int64_t size = size_of(sizes, key);
        QString note = NOTE_INDENT + plx_i18n::tr(row.note_key);
        if (size == 0) note += plx_i18n::tr("nothing_cached");
        // With 0 bytes, "thumbs" is disabled and unticked although its table entry says true; with
        // 500 bytes, "results" is enabled but still unticked.
        add_row(key, plx_i18n::tr(row.label_key) + ROW_SEPARATOR + plx_const::human_size(size), note, size > 0,
                size > 0 && row.ticked);
    }
    // The memory is counted in pairs, not bytes. Its row starts unticked even when pairs are
    // stored, so forgetting them takes a deliberate tick.
    const std::int64_t pairs = stored_pair_count();
    QString memory_note = plx_i18n::tr("not_dupes_clear_note");
    if (pairs == 0) memory_note += plx_i18n::tr("nothing_stored");
    add_row(IGNORE_KEY, plx_i18n::tr_n("never_match_memory", pairs, {{"n", plx_i18n::group_num(pairs)}}), memory_note,
            pairs > 0, false);

    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_btn_ = new QPushButton(button_text(plx_i18n::tr("cancel")), this);
    cancel_btn_->setObjectName(QStringLiteral("Ghost"));
    clear_btn_ = new QPushButton(button_text(plx_i18n::tr("clear_selected")), this);
    clear_btn_->setObjectName(QStringLiteral("Danger"));
    buttons->addWidget(cancel_btn_);
    buttons->addWidget(clear_btn_);
    column->addLayout(buttons);
    connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(clear_btn_, &QPushButton::clicked, this, &ClearCacheDialog::run_clear);
}

// Needs the dialog's QVBoxLayout to be installed already, as the cast of layout() relies on it.
// The maps hold plain pointers; the dialog owns the widgets as their parent.
void ClearCacheDialog::add_row(const QString& key, const QString& text, const QString& note, bool enabled,
                               bool ticked) {
    auto* box = new QCheckBox(button_text(text), this);
    box->setEnabled(enabled);
    box->setChecked(ticked);
    // The note's leading spaces become an indent of the same width, so that
    // every wrapped line of it lines up, not only the first.
    qsizetype lead = 0;
    while (lead < note.size() && note[lead] == u' ') ++lead;
    auto* label = new QLabel(note.mid(lead), this);
    label->setObjectName(QStringLiteral("MiniLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Applies the style for MiniLabel first, so that the indent is measured in the font the note
    // is drawn with.
    label->ensurePolished();
    label->setIndent(label->fontMetrics().horizontalAdvance(note.left(lead)));
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(box);
    column->addWidget(label);
    boxes_[key] = box;
    notes_[key] = label;
}

QCheckBox* ClearCacheDialog::box(const QString& key) const {
    const auto it = boxes_.find(key);
    return it == boxes_.end() ? nullptr : it->second;
}

QLabel* ClearCacheDialog::note(const QString& key) const {
    const auto it = notes_.find(key);
    return it == notes_.end() ? nullptr : it->second;
}

// Goes from the ticks to the clear in a fixed order: collect, check for use, close the window's
// stores, clear, publish the result, accept. Only the path through clear_stores sets summary.
void ClearCacheDialog::run_clear() {
    QStringList chosen;
    // The keys are gathered in the order of CLEAR_STORE_KEYS, not in the order they were ticked.
    for (const QString& key : CLEAR_STORE_KEYS)
        if (QCheckBox* b = box(key); b->isChecked() && b->isEnabled()) chosen << key;
    const bool memory = box(IGNORE_KEY)->isChecked() && box(IGNORE_KEY)->isEnabled();
    if (chosen.isEmpty() && !memory) {
        reject();
        return;
    }
    // The stores are written by scans and background passes: never cleared under them.
    if (cache_is_in_use(busy_)) {
        say_scan_running(this);
        return;
    }
    ClearTally tally;
    {
        // Lives until the end of this block, so the normal cursor is back before the dialog
        // closes.
        WaitCursor wait;
        if (busy_) {
            try {
                // The window lets go of its own stores before they are cleared. If that fails the
                // clear still goes ahead, and paths it cannot deal with end up in unresolved.
                busy_->_close_own_stores();
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Warning, "[clear] the window could not close its stores");
            }
        }
        tally = clear_stores(chosen, memory);
    }
    // Both results are set before accept(), so they are in place when the caller's run returns.
    summary = ClearSummary{tally.keys, tally.removed, tally.freed};
    unresolved = tally.unresolved;
    accept();
}

// ---- Callers' checks and the window's road ----------------------------------------------

bool cache_is_in_use(const BusyHost* window) {
    // Without a window there is nothing to ask, so a dialog made without one clears with no check
    // for scans.
    if (!window) return false;
    return window->_scan_worker_running() || window->_busy_worker_set();
}

bool confirm_clear_hash_cache(QWidget* parent, const BusyHost* window) {
    if (cache_is_in_use(window)) {
        say_scan_running(parent);
        return false;
    }
    // The body has a field "why", filled with the same note the dialog shows under the hash cache;
    // if the filling gives no value, the body is shown as it stands.
    const QString body = plx_i18n::tr("clear_hash_only_body");
    const QString text =
        plx_i18n::fill_fields(body, {{"why", plx_i18n::tr("cd_hash_d")}}, nullptr).value_or(body);
    return prompts().ask(parent, plx_i18n::tr("cd_hash"), text);
}

QString cleared_what(const QStringList& keys) {
    QStringList names;
    // The key "thumbs" looks up "cd_frag_thumbs", so each key that can be cleared needs a fragment
    // of that name in the catalogue.
    for (const QString& key : keys) names << plx_i18n::tr(("cd_frag_" + key).toStdString());
    return names.join(QStringLiteral(", "));
}

void _show_clear_dialog(QWidget* window, ToastHost& toasts, BusyHost* busy) {
    if (cache_is_in_use(busy)) {
        say_scan_running(window);
        return;
    }
    auto* dialog = new ClearCacheDialog(window, busy);
    const int result = prompts().run(dialog);
    // The dialog is read after run returns, so whatever stands in for run must not have destroyed
    // it by then. Testing summary as well covers a run that answers Accepted without clearing.
    if (result != QDialog::Accepted || !dialog->summary) return;
    const ClearSummary done = *dialog->summary;
    const QStringList stuck = dialog->unresolved;
    // Done before the check for stuck paths, because a partial clear may have swept the marks too.
    if (done.keys.contains(QLatin1String("thumbs"))) restore_sheet_marks();
    // With stuck paths the warning takes the toast's place, and the amount cleared is not shown.
    if (!stuck.isEmpty()) {
        const auto n = stuck.size();
        prompts().warn(window, plx_i18n::tr("clear_locked_title"),
                       plx_i18n::tr_n("clear_stuck_body", n, {{"n", plx_i18n::group_num(n)}}));
        return;
    }
    const QString text = plx_i18n::tr_n("toast_cleared_what", done.removed,
                                        {{"what", cleared_what(done.keys)},
                                         {"removed", plx_i18n::group_num(done.removed)},
                                         {"size", plx_const::human_size(done.freed)}});
    // The data is already gone at this point, so a toast that fails is only logged.
    try {
        toasts.toast(text, QStringLiteral("info"));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not show what was cleared");
    }
}

// The whole current set is saved before anything changes, and only the functions given are
// replaced: a fake with just ask keeps the present info, warn and run.
ScopedClearPrompts::ScopedClearPrompts(ClearPrompts fake) : previous_(prompts()) {
    ClearPrompts& p = prompts();
    if (fake.info) p.info = std::move(fake.info);
    if (fake.ask) p.ask = std::move(fake.ask);
    if (fake.warn) p.warn = std::move(fake.warn);
    if (fake.run) p.run = std::move(fake.run);
}
// Puts the entire saved set back, so nested scopes must end in reverse order of their making.
ScopedClearPrompts::~ScopedClearPrompts() { prompts() = std::move(previous_); }

}  // namespace plx_ui
