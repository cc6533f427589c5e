/*
 * Answers the calls that background passes make on the window, by reading and writing the main
 * window's widgets and handing larger steps to its scan, side panel and removal parts. The bridge
 * keeps no state besides the window reference, so an answer reflects the window at the moment of
 * the call. Where a widget is touched here directly it is tested first: a setter then does
 * nothing, and a getter returns null, an empty text or a fallback.
 */
#include "ui/shell/passes_bridge.h"

#include "core/log.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"
#include "ui/removal/removal_road.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/scan_bridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace plx_ui {

// ---- Busy overlay ------------------------------------------------------------------------

bool PassesBridge::_scanning() const { return w_.scan._scanning; }
// Returns the window's own slot by reference, so a worker stored through it is what other readers
// of _busy_worker see.
QPointer<QThread>& PassesBridge::_busy_slot() { return w_.scan._busy_worker; }
QProgressBar* PassesBridge::_busy_progress() { return w_.side_panel().progress.data(); }
ProgressBand* PassesBridge::_busy_band() { return w_.top.band.data(); }
QPushButton* PassesBridge::_busy_stop_button() { return w_.side_panel()._post_stop_btn.data(); }

void PassesBridge::_lock_for_pass(bool locked) {
    // Locking greys out the scan button, but unlocking does not switch it back on here: whether it
    // may be enabled again is decided by _restate_scan_button(). The extra scan actions follow the
    // flag both ways.
    if (locked)
        if (QPushButton* scan = w_.side_panel().scan_btn.data()) scan->setEnabled(false);
    w_.scan_control()._set_more_actions_scan_locked(locked);
}

void PassesBridge::_restate_scan_button() { w_._update_scan_enabled(); }

std::pair<QString, QString> PassesBridge::_hero_texts() const {
    return {w_.top.hero ? w_.top.hero->text() : QString(), w_.top.hero_label ? w_.top.hero_label->text() : QString()};
}

void PassesBridge::_restate_result_hero() { w_._restate_hero_for_view(w_.results.current_groups); }
void PassesBridge::_set_status(const QString& text) { w_._set_status_text(text); }

// ---- Group and review views --------------------------------------------------------------

int PassesBridge::_view_combo_index() const {
    // Without the combo the index last kept in the results model answers instead.
    const QComboBox* views = w_.top.view_combo;
    return views ? views->currentIndex() : w_.results._cur_view_idx;
}

void PassesBridge::_set_view_combo_quietly(int index) {
    QComboBox* views = w_.top.view_combo;
    if (!views) return;
    // Blocks the combo's signals until the function returns, so that setting the index does not
    // run the handlers of a user's view change.
    const QSignalBlocker quiet(views);
    views->setCurrentIndex(index);
}

void PassesBridge::_hero_sub(const QString& text) { w_.scan_bridge()._hero_sub(text); }
void PassesBridge::_teardown_results_chrome() { w_.removal_bridge().road()._teardown_results_chrome(); }
void PassesBridge::_restate_dup_hero() { w_._restate_dup_hero(); }
void PassesBridge::_note_view_count(int index, long long n) { w_.side_panel()._note_view_count(index, n); }
void PassesBridge::_sync_view_counts() { w_.side_panel()._sync_view_counts(); }

void PassesBridge::_clear_search() {
    // The cast gives null when the box is missing or is no line edit; an empty box is left
    // untouched.
    if (auto* search = qobject_cast<QLineEdit*>(w_.central.search_box); search && !search->text().isEmpty())
        search->clear();
}

std::optional<bool> PassesBridge::_scan_option_ticked(const QString& name) const {
    const QCheckBox* box = nullptr;
    if (name == u"raw_jpeg_cb") box = w_.scan_model.raw_jpeg_cb.data();
    else if (name == u"fname_cb") box = w_.scan_model.fname_cb.data();
    // An unknown name or a missing box gives nullopt, which keeps "no such option" apart from an
    // unticked box.
    if (!box) return std::nullopt;
    return box->isChecked();
}

void PassesBridge::_forget_marks_of(const QStringList& paths) { w_.removal_bridge()._forget_marks_of(paths); }
void PassesBridge::_cleanup_empty_dirs(const QStringList& folders) {
    w_.removal_bridge().road()._cleanup_empty_dirs(folders);
}

// ---- Edited copies -----------------------------------------------------------------------

QPushButton* PassesBridge::_ai_find_btn() { return w_.top._ai_find_btn.data(); }
void PassesBridge::_refresh_ai_line() { w_.side_panel()._refresh_ai_line(); }

}  // namespace plx_ui
