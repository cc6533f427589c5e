/*
 * Shows the undo and redo batches, the deletion history and the past scans, each as a page that is
 * a dialog of its own, and joins the three as tabs in one window. The undo page is filled from the
 * stacks it is handed and keeps what it showed until refresh() is called, which the tabbed window
 * does when that tab is entered. The scan page works on the caller's list itself, so clearing it
 * there empties the host's history. Without a host the undo and scan pages start from empty lists.
 */
#include "ui/removal/history_window.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/key_cell.h"
#include "ui/kit/modal.h"
#include "ui/kit/widget_helpers.h"
#include "ui/removal/deletion_history.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace plx_ui {

namespace {

QLabel* heading(const char* key, QWidget* parent) {
    auto* label = new QLabel(plx_i18n::tr(key), parent);
    label->setObjectName(QStringLiteral("ConfirmHeader"));
    return label;
}

QPushButton* ghost(const char* key, QWidget* parent) {
    auto* button = new QPushButton(plx_i18n::tr(key), parent);
    button->setObjectName(QStringLiteral("Ghost"));
    // Push buttons inside a QDialog are auto-default, so Enter could press one; with this off,
    // Enter does not set off Clear history.
    button->setAutoDefault(false);
    return button;
}

// A list for reading only: rows can't be selected, and a long row is neither wrapped nor reachable
// by sideways scrolling.
QListWidget* history_list(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWordWrap(false);
    return list;
}

// Sizes the batch records are kept as whole numbers; anything else counts 0.
std::int64_t positive(std::int64_t v) { return v > 0 ? v : 0; }

// A scan record's field as a number, 0 when absent or not a number.
double number_field(const plx_json::Object& rec, QStringView key) {
    const plx_json::Value* v = rec.find(key);
    const std::optional<double> d = v ? v->to_double() : std::nullopt;
    // NaN and infinity count as 0 too, because grouped_field() casts the result to an integer and
    // such a cast has no defined value.
    return d && std::isfinite(*d) ? *d : 0.0;
}

// The fraction is dropped, not rounded: a stored 12.9 shows as 12, and a missing field as 0.
QString grouped_field(const plx_json::Object& rec, QStringView key) {
    return plx_i18n::group_num(std::int64_t(number_field(rec, key)));
}

// Gives the last part of the scanned path, the whole path when that part is empty, and a dash when
// the record holds no folder text.
QString scan_folder_text(const plx_json::Object& rec) {
    const plx_json::Value* v = rec.find(u"folder");
    if (!v || !v->is_string() || v->as_string().isEmpty()) return QStringLiteral("—");
    const QString last = plx_const::base_name(v->as_string());
    return last.isEmpty() ? v->as_string() : last;
}

// Turns a page that is a dialog into a plain child widget. A QDialog is a window of its own even
// with a parent, so the flag has to be cleared before the page can sit in a tab. Button boxes at
// any depth are hidden, since the outer window has its own.
void embed(QDialog* page) {
    page->setWindowFlags(Qt::Widget);
    for (QDialogButtonBox* box : page->findChildren<QDialogButtonBox*>()) box->hide();
    if (QLayout* lay = page->layout()) lay->setContentsMargins(2, 8, 2, 0);
}

}  // namespace

// Adds up one size per entry, taken from the first place that has a positive one: the verify
// record of the source, then the charge under the destination, then the charge under the source.
// With a verified 700 the charges are not looked at; with no verify record and 500 charged to the
// destination, the entry counts 500; with none of the three it adds 0.
std::int64_t batch_bytes(const DeleteBatch& b) {
    std::int64_t total = 0;
    for (const BatchEntry& e : b) {
        std::int64_t size = 0;
        if (e.source) {
            // The verify table is searched by the normalized path key, while the charges below are
            // looked up by the path as it stands in the entry.
            const auto v = b.verify.constFind(plx_const::normpath_key(*e.source));
            if (v != b.verify.constEnd()) size = positive(v->size);
        }
        if (size == 0 && e.destination) size = positive(b.charged_by_dst.value(*e.destination, 0));
        if (size == 0 && e.source) size = positive(b.charged_by_dst.value(*e.source, 0));
        total += size;
    }
    return total;
}

// ---- The undo page ----------------------------------------------------------------------------

UndoHistoryDialog::UndoHistoryDialog(const std::vector<BatchPtr>& undo_stack, const std::vector<BatchPtr>& redo_stack,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(plx_i18n::tr("undo_history"));
    setMinimumSize(620, 400);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);
    root->addWidget(heading("recent_ops_newest", this));
    auto* help = new QLabel(plx_i18n::tr("undo_hist_help"), this);
    help->setObjectName(QStringLiteral("ConfirmNote"));
    help->setWordWrap(true);
    root->addWidget(help);
    list_ = history_list(this);
    root->addWidget(list_, 1);
    close_ = ghost("close", this);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close_);
    root->addLayout(row);
    // Has to come after list_ is created, as refresh() clears and fills it.
    refresh(undo_stack, redo_stack);
}

// Rebuilds the whole list, undo batches first and redo batches after them, each stack from its
// back to its front. A batch gives one header row with its tag, file count and size, then indented
// file names.
void UndoHistoryDialog::refresh(const std::vector<BatchPtr>& undo_stack, const std::vector<BatchPtr>& redo_stack) {
    list_->clear();
    const auto add_batch = [&](const DeleteBatch& b, const QString& tag) {
        const QString count = plx_i18n::tr("n_files").replace(QStringLiteral("{n}"), QString::number(b.size()));
        list_->addItem(u'[' + tag + QStringLiteral("]  ") + count + QStringLiteral("  ·  ") +
                       plx_const::human_size(batch_bytes(b)));
        // At most UNDO_PAGE_NAMES names are listed. A batch of exactly that many gets no closing
        // row; one with three more gets a row that says 3.
        const qsizetype shown = std::min<qsizetype>(b.size(), UNDO_PAGE_NAMES);
        for (qsizetype i = 0; i < shown; ++i) {
            const BatchEntry& e = b[i];
            // An entry without a source is named by its destination, and one with neither gives a
            // row with no name.
            list_->addItem(QStringLiteral("      ") + plx_const::base_name(e.source.value_or(e.destination.value_or(QString()))));
        }
        if (b.size() > UNDO_PAGE_NAMES)
            list_->addItem(plx_i18n::tr("list_and_n_more")
                               .replace(QStringLiteral("{n}"), plx_i18n::group_num(b.size() - UNDO_PAGE_NAMES)));
    };
    const QString undoable = plx_i18n::tr("undoable"), redoable = plx_i18n::tr("redoable");
    for (auto it = undo_stack.rbegin(); it != undo_stack.rend(); ++it)
        if (*it) add_batch(**it, undoable);
    for (auto it = redo_stack.rbegin(); it != redo_stack.rend(); ++it)
        if (*it) add_batch(**it, redoable);
    // Null batches are skipped above, so the row count, not the size of the stacks, tells whether
    // anything was shown.
    if (list_->count() == 0) _add_empty_row(list_, plx_i18n::tr("nothing_undo_redo"));
}

// ---- The scan page ----------------------------------------------------------------------------

ScanHistoryDialog::ScanHistoryDialog(plx_json::Array& history, QWidget* parent) : QDialog(parent), history_(history) {
    setWindowTitle(plx_i18n::tr("scan_history"));
    setMinimumSize(560, 360);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);
    root->addWidget(heading("recent_scans", this));
    list_ = history_list(this);
    root->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    clear_ = ghost("clear_history", this);
    connect(clear_, &QPushButton::clicked, this, &ScanHistoryDialog::_clear);
    row->addWidget(clear_);
    row->addStretch(1);
    close_ = ghost("close", this);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close_);
    root->addLayout(row);
    _rebuild();
}

void ScanHistoryDialog::_rebuild() {
    list_->clear();
    // Records are stored oldest first, so walking backwards puts the latest scan on top. Entries
    // that are not JSON objects give no row.
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        const plx_json::Object* rec = it->if_object();
        if (!rec) continue;
        const plx_json::Value* ts = rec->find(u"timestamp");
        // A negative duration is shown as zero.
        const double elapsed = std::max(0.0, number_field(*rec, u"elapsed"));
        QString text = plx_i18n::tr("hist_row");
        text.replace(QStringLiteral("{ts}"), _log_stamp_text(ts && ts->is_string() ? ts->as_string() : QString()))
            .replace(QStringLiteral("{folder}"), scan_folder_text(*rec))
            .replace(QStringLiteral("{files}"), grouped_field(*rec, u"files_scanned"))
            .replace(QStringLiteral("{dupes}"), grouped_field(*rec, u"duplicates_found"))
            .replace(QStringLiteral("{sets}"), grouped_field(*rec, u"sets"))
            .replace(QStringLiteral("{et}"), plx_const::_fmt_eta(elapsed));
        list_->addItem(text);
    }
    if (list_->count() == 0) _add_empty_row(list_, plx_i18n::tr("no_scan_history"));
}

void ScanHistoryDialog::_clear() {
    // The list is emptied before the rebuild, which then finds no records and puts in the row that
    // says so.
    history_.clear();
    _rebuild();
}

// ---- The tabbed window ------------------------------------------------------------------------

HistoryDialog::HistoryDialog(HistoryHost* main, QWidget* parent) : QDialog(parent), main_(main) {
    setWindowTitle(plx_i18n::tr("history"));
    setMinimumSize(680, 460);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);
    tabs_ = new QTabWidget(this);

    // Without a host the undo page reads both stacks from this one empty vector and shows its
    // "nothing to undo" row.
    static const std::vector<BatchPtr> none;
    UndoStacks* stacks = main_ ? &main_->undo_stacks() : nullptr;
    undo_ = new UndoHistoryDialog(stacks ? stacks->undo_stack() : none, stacks ? stacks->redo_stack() : none, this);
    deletion_ = new DeletionHistoryDialog(this, main_);
    scan_ = new ScanHistoryDialog(main_ ? main_->scan_history() : no_history_, this);
    const std::pair<QDialog*, const char*> pages[] = {
        {undo_, "undo_history"}, {deletion_, "deletion_history"}, {scan_, "scan_history"}};
    for (const auto& [page, key] : pages) {
        embed(page);
        tabs_->addTab(page, plx_i18n::tr(key));
    }
    // The pages' own close buttons are plain push buttons outside any button box, so embed() does
    // not reach them. Pressing one would accept the page, which hides that page and leaves the
    // window open.
    undo_->_page_close_btn()->hide();
    deletion_->_page_close_btn()->hide();
    scan_->_page_close_btn()->hide();
    root->addWidget(tabs_, 1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Qt's own word for the button is English whatever the language.
    box->button(QDialogButtonBox::Close)->setText(plx_i18n::tr("close"));
    // A Close button has the reject role, so the box reports it through rejected, not accepted.
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(box);
    // Connected last because adding the first tab already changes the current index; the undo page
    // was filled by its constructor and needs no second pass then.
    connect(tabs_, &QTabWidget::currentChanged, this, &HistoryDialog::_on_tab);
}

// The stacks can change while another tab is in front, so the undo page is filled again each time
// it is entered. Other tabs, and a window without a host, are left alone.
void HistoryDialog::_on_tab(int index) {
    if (index != tabs_->indexOf(undo_) || !main_) return;
    try {
        UndoStacks& stacks = main_->undo_stacks();
        undo_->refresh(stacks.undo_stack(), stacks.redo_stack());
    } catch (...) {
        // Qt does not support exceptions leaving a slot, so a failure is only logged. The list may
        // then be empty or partly filled until the tab is entered again.
        PLX_DEBUG("could not refresh the Undo page: %1", plx_log::detail::describe_current_exception());
    }
}

void open_history_window(HistoryHost& main, QWidget* parent) { _exec_dialog(new HistoryDialog(&main, parent)); }

}  // namespace plx_ui
