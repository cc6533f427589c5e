#pragma once
// What saved scans ask of the main window besides its result model: the
// refusal test, the strength on the slider, which sets a save writes, the
// recent list and its menu, the steps that take the shown results down and
// put loaded ones up (hero, stat pills, paged rendering), the notes of the
// rendered cards, and the warnings strip. The shell implements it; tests fake
// it.
//
// GUI thread only.

#include "core/models.h"
#include "ui/results/result_model.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace plx_ui {

class Asker;
class Picker;
class SavedNotes;
class ToastHost;

class SavedScansHost {
public:
    virtual ~SavedScansHost() = default;

    // ---- Surroundings ------------------------------------------------------------
    virtual QWidget* _box_parent() = 0;
    virtual Asker& _asker() = 0;
    virtual Picker& _picker() = 0;
    virtual ToastHost& _toasts() = 0;
    virtual ResultModel& _results() = 0;
    virtual SavedNotes& _saved_notes() = 0;
    // The recent list (newest first) and its submenu (null when not built).
    virtual QStringList& _saved_scans() = 0;
    // Writes the settings file now, the recent list with it, so that a scan
    // saved shortly before a crash is still offered; false when not written.
    virtual bool _save_settings() = 0;
    virtual QMenu* _recent_scans_menu() = 0;
    // The warnings strip.
    virtual void _show_warning(const QString& text) = 0;
    // The last run of the program ended properly.
    virtual bool _last_exit_clean() const = 0;

    // ---- Refusals and inputs -----------------------------------------------------
    // A scan runs, a background pass holds the window, or a removal is under way.
    virtual bool _results_busy() const = 0;
    // The strength slider's value; nothing when it cannot be read.
    virtual std::optional<int> _slider_value() const = 0;
    // The duplicate sets, else the sets on show (what a report covers).
    virtual SetListPtr _report_groups() = 0;

    // ---- Replacing the shown results ---------------------------------------------
    // The window idle and not scanning, then the cards and result state down.
    virtual void _take_down_results() = 0;
    // The watch baseline follows the new sets; `pending` when the scan they
    // come from did not see every file.
    virtual void _sync_watch_baseline(const SetListPtr& groups, bool pending) = 0;
    // No applied or pending strength any more: the apply button follows.
    virtual void _forget_strength_change() = 0;
    // The view back on the duplicates, marks forgotten, and the window's own
    // mark sets emptied.
    virtual void _reset_view_and_marks() = 0;
    // The hero for `groups` with the sub-line `sub`.
    virtual void _set_result_hero(const SetListPtr& groups, const QString& sub) = 0;
    // Empty state hidden, stat pills refreshed, the sets rendered page by page.
    virtual void _show_loaded_sets() = 0;
    // Runs `fn` once the current page of cards is built.
    virtual void _run_after_render(std::function<void()> fn) = 0;
    // Gives every rendered set card whose first member's note key is in
    // `notes` that note.
    virtual void _give_card_notes(const QHash<QString, QString>& notes) = 0;
};

}  // namespace plx_ui
