#include "ui/removal/removal_progress.h"

#include "i18n/i18n.h"
#include "ui/kit/host/bulk_bar_host.h"
#include "ui/services/bulk_progress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

namespace plx_ui {

RemovalProgressDisplay::RemovalProgressDisplay(QWidget* parent, BulkBarHost* bar) : parent_(parent), bar_(bar) {}

RemovalProgressDisplay::~RemovalProgressDisplay() { delete dialog_.data(); }

QProgressDialog* RemovalProgressDisplay::dialog() const { return dialog_; }

void RemovalProgressDisplay::begin(int total) {
    delete dialog_.data();
    started_ = bulk_clock_now();
    if (total >= REMOVAL_DIALOG_MIN_FILES) {
        const QString title = plx_i18n::tr(words_.title);
        dialog_ = new QProgressDialog(title, plx_i18n::tr("cancel"), 0, total, parent_);
        dialog_->setObjectName(QStringLiteral("RemovalProgress"));
        dialog_->setWindowTitle(title);
        // Enter must not stop a removal half way: Cancel is no default button.
        auto* cancel = new QPushButton(plx_i18n::tr("cancel"), dialog_);
        cancel->setObjectName(QStringLiteral("Ghost"));
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
        dialog_->setCancelButton(cancel);
        // The sheet draws the bar a few pixels high: a percentage on it
        // would be an unreadable smudge.
        if (auto* bar = dialog_->findChild<QProgressBar*>()) bar->setTextVisible(false);
        // Wide enough for the whole line with its time left, so the dialog
        // does not grow while the user reads it.
        dialog_->setMinimumWidth(REMOVAL_DIALOG_MIN_W);
        dialog_->setWindowModality(Qt::WindowModal);
        // The window handles the end itself: the last value neither hides
        // nor resets the dialog before the batch has read its Cancel.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(show_after_ms_);
    }
    bar_lent_ = bar_ && bar_->_bulk_bar_begin(total, true, words_.danger);
}

RemovalProgress::Answer RemovalProgressDisplay::tick(const RemovalTick& t) {
    if (dialog_ && t.index % REMOVAL_LINE_EVERY == 0) {
        BulkProgress p;
        p.done = t.index;
        p.total = t.total;
        p.done_b = t.bytes_done;
        p.total_b = t.bytes_total;
        p.skipped = t.skipped;
        p.t0 = started_;
        dialog_->setLabelText(_bulk_progress_line(p));
    }
    if (bar_lent_) {
        bar_->_bulk_bar_step(t.index);
        if (bar_->_bulk_bar_cancelled()) return Answer::Stop;
    }
    if (stop_requested_ && stop_requested_()) return Answer::Stop;
    if (dialog_) {
        if (dialog_->wasCanceled()) return Answer::Cancel;
        // A shown modal dialog handles the window's events on every new
        // value: once every few files keeps a long batch from paying that
        // for each file.
        if (t.index % REMOVAL_LINE_EVERY == 0) dialog_->setValue(t.index);
    }
    return Answer::Go;
}

void RemovalProgressDisplay::pump() { QCoreApplication::processEvents(); }

void RemovalProgressDisplay::finish(int removed, bool move_route) {
    if (dialog_) {
        dialog_->setValue(dialog_->maximum());
        dialog_->close();
        delete dialog_.data();
    }
    if (bar_lent_) bar_->_bulk_bar_end(words_.end_key ? words_.end_key : move_route ? "bulk_moved" : "bulk_deleted", removed);
    bar_lent_ = false;
    started_.reset();
}

}  // namespace plx_ui
