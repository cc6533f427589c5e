// The window's openers of the auxiliary windows (welcome tour, cleanup
// wizard, ignored pairs, folder tree, power select, the settings window's
// notices) and what those windows ask of it through windows_host.h.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/services/keep_rules.h"
#include "ui/services/path_keys.h"
#include "ui/windows/window_openers.h"

#include <QComboBox>
#include <QFileInfo>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

namespace plx_ui {

// Runs the window's delayed first-show steps, opens the auxiliary windows and carries the wizard's
// answer back into the folder list, the mode and a new scan. Delayed work goes through _later,
// which uses the injected scheduler if there is one and otherwise a single-shot timer bound to the
// window, so that timer's callback is dropped once the window is destroyed. Power select works on
// wrappers around the built file cards. The window owns those wrappers and replaces them at each
// request.
void MainWindow::_later(int ms, std::function<void()> fire) {
    if (seams_.later) seams_.later(ms, this, std::move(fire));
    else QTimer::singleShot(ms, this, std::move(fire));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window gets a show event each time it reappears, for instance after being hidden, so this
    // latch keeps the reveal and the tour to the first one.
    if (first_show_done_) return;
    first_show_done_ = true;
    if (central._reveal_pending) {
        central._reveal_pending = false;
        _later(SIDEBAR_REVEAL_DELAY_MS, [this] { _startup_sidebar_reveal(); });
    }
    if (look._seen_intro) return;
    // Not when the window was closed meanwhile, nor when the tour was
    // opened by hand before the wait ended.
    _later(INTRO_DELAY_MS, [this] {
        if (isVisible() && !look._seen_intro) _show_intro();
    });
}

// ---- Openers -------------------------------------------------------------------------

void MainWindow::_show_intro() {
    // Saved before the tour opens: however it ends, it never opens by itself again.
    look._seen_intro = true;
    // A failed save is only logged and the tour still opens. The flag set in memory holds for the
    // rest of this run.
    try {
        if (!_save_settings()) PLX_DEBUG("the seen tour could not be saved");
    } catch (const std::exception& e) {
        PLX_DEBUG("the seen tour could not be saved: %1", QString::fromUtf8(e.what()));
    }
    run_onboarding(this);
}

// Leaves the window as it was when the wizard is cancelled or its folder is empty or no longer a
// directory. Otherwise the folder is settled first, then mode and rule, and the scan starts last,
// after a delay.
void MainWindow::_show_wizard() {
    const std::optional<WizardChoice> choice = run_cleanup_wizard(this);
    if (!choice || choice->folder.isEmpty() || !QFileInfo(choice->folder).isDir()) return;
    // Folders are compared by key, so two spellings that give the same key count as one folder.
    const QString key = _under_dir_key(choice->folder);
    const bool listed = std::any_of(lists.folders.cbegin(), lists.folders.cend(),
                                    [&](const QString& f) { return _under_dir_key(f) == key; });
    if (!listed) {
        // A new folder replaces the whole list. If the list is still empty after _set_folder, the
        // folder was not taken: the old list comes back and neither mode, rule nor scan is
        // touched.
        const QStringList aside = lists.folders;
        lists.folders.clear();
        _set_folder(choice->folder);
        if (lists.folders.isEmpty()) {
            lists.folders = aside;
            _refresh_folders_list();
            return;
        }
    }
    if (scan_model.auto_btn) scan_model.auto_btn->setChecked(true);
    set_mode(true);
    // A negative index would leave the combo box with no selection, so a position of -1 becomes 0,
    // the first entry.
    if (scan_model.rule_combo) scan_model.rule_combo->setCurrentIndex(std::max(0, rule_position(choice->rule)));
    toast(plx_i18n::tr("toast_wizard_scanning"), QStringLiteral("info"));
    _later(WIZARD_SCAN_DELAY_MS, [this] { start_scan(); });
}

void MainWindow::_manage_ignored_pairs() { run_ignored_pairs(this); }

void MainWindow::_open_power_select() { render_->_open_power_select(); }

void MainWindow::set_mode(bool automatic) { selection_->set_mode(automatic); }

bool MainWindow::_show_licenses(QWidget* over) {
    run_licenses(over ? over : this);
    return true;
}

// ---- What the windows ask of the window ----------------------------------------------

bool MainWindow::_shows_sets() const { return _has_sets_on_show(); }

bool MainWindow::_render_remaining_pages() { return render_->_render_remaining_pages(); }
void MainWindow::_materialize_slots() { render_->_materialize_slots(); }

namespace {

// A built file card as power select sees it.
class MarkableFile final : public MarkableCard {
public:
    // card_ is a plain pointer and does not notice when its card goes away. The guard on the
    // card's widget turns null when that widget is destroyed, and each accessor asks live() before
    // it uses card_.
    explicit MarkableFile(FileCardView* card) : card_(card), guard_(card->widget()) {}
    QString path() const override { return live() ? card_->record()->path : QString(); }
    long long size() const override { return live() ? card_->record()->size : 0; }
    double mtime() const override { return live() ? card_->record()->mtime : 0.0; }
    bool is_protected_flag() const override { return live() && card_->is_protected(); }
    bool is_selected() const override { return live() && card_->is_selected(); }
    void set_selected(bool value) override {
        if (live()) card_->set_selected(value);
    }

private:
    // The guard is tested first, because record() must not be called through card_ once the widget
    // is gone.
    bool live() const { return guard_ && card_->record(); }
    FileCardView* card_;
    QPointer<QWidget> guard_;
};

}  // namespace

// The sets hold raw pointers into markable_cards_, which the next call clears, so a result must
// not be used after a newer one was asked for.
std::vector<MarkableSet> MainWindow::_markable_sets() {
    markable_cards_.clear();
    std::vector<MarkableSet> out;
    for (SetCardView* card : render_->live_cards()) {
        MarkableSet set;
        set.label = card->group() ? card->group()->label : QString();
        // Sets that the filters hide are listed too, with visible set to false.
        set.visible = render_->_passes_filters(card);
        for (FileCardView* f : card->file_card_views()) {
            if (!f || !f->widget()) continue;
            markable_cards_.push_back(std::make_unique<MarkableFile>(f));
            // Growing the vector moves the unique_ptrs but not the objects they own, so pointers
            // handed out earlier in the loop stay valid.
            set.cards.push_back(markable_cards_.back().get());
        }
        out.push_back(std::move(set));
    }
    return out;
}

}  // namespace plx_ui
