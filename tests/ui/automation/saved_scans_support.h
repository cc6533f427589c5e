/*
 * The host getters hand out the scripted fields, and the steps of a replacement append their names
 * to one list, so a test can compare their whole order at once. Work meant for after rendering is
 * parked until run_after_render is called, which lets a test look at the state on both sides of
 * it. A box takes the next queued answer without opening, unless on_real_box is set; then a real
 * modal box runs and a timer closes it. Opening and saving draw their paths from the same queue.
 */
#pragma once
// A fake main window for saved scans: it serves SavedScansHost, the toasts,
// the message boxes and the pickers, holds a result model and a notes store,
// answers boxes and pickers as scripted, and records the replacement steps.

#include "ui/automation/saved_scans.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/toast_host.h"
#include "ui/services/notes_store.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

namespace plx_test {

class FakeSavedWindow final : public QWidget,
                              public plx_ui::SavedScansHost,
                              public plx_ui::ToastHost,
                              public plx_ui::Asker,
                              public plx_ui::Picker {
public:
    // The three functions keep the notes store off the disk: one returns an empty map, one accepts
    // any map and returns true, one answers false. The card_notes callback reads a member that is
    // built after notes, so it is attached in the body, when both exist, and it sees later changes
    // to that field.
    FakeSavedWindow()
        : notes(plx_ui::NotesIo{[] { return QMap<QString, QString>{}; },
                                [](const QMap<QString, QString>&) { return true; }, [] { return false; }}) {
        notes.card_notes = [this] { return card_notes; };
        notes.removed_paths = [] { return QSet<QString>{}; };
    }

    // ---- Scripted state ----
    plx_ui::ResultModel model;
    plx_ui::SavedNotes notes;
    plx_ui::CardNotes card_notes;   // what the rendered cards hold
    QStringList saved;
    // Goes back to null when the menu is destroyed, so the getter cannot hand out a dangling
    // pointer. Null is also the case of a window without this menu.
    QPointer<QMenu> menu;
    bool busy = false;
    bool clean_exit = true;
    bool busy_after_box = false;   // a scan starts while a box is open
    std::optional<int> slider = 90;
    std::deque<QMessageBox::StandardButton> answers;
    // Set: boxes are real ones, handed to this once shown and then closed
    // with their escape answer (the snapshots).
    std::function<void(QMessageBox*)> on_real_box;
    std::deque<QString> picks;

    // ---- Records ----
    QStringList calls;
    QStringList toasts;     // "kind: text"
    QStringList warnings;
    std::vector<plx_ui::AskRequest> boxes;
    QStringList pick_starts;
    QHash<QString, QString> given_notes;
    QString hero_sub;
    std::vector<std::function<void()>> after_render;

    // The queue is moved out before anything runs. A callback that queues more work then appends
    // to the emptied member and not to the vector being walked, and that work waits for the next
    // call.
    void run_after_render() {
        auto queued = std::move(after_render);
        after_render.clear();
        for (auto& fn : queued) fn();
    }

    // SavedScansHost
    QWidget* _box_parent() override { return this; }
    plx_ui::Asker& _asker() override { return *this; }
    plx_ui::Picker& _picker() override { return *this; }
    plx_ui::ToastHost& _toasts() override { return *this; }
    plx_ui::ResultModel& _results() override { return model; }
    plx_ui::SavedNotes& _saved_notes() override { return notes; }
    QStringList& _saved_scans() override { return saved; }
    bool _save_settings() override {
        calls << "_save_settings";
        return true;
    }
    QMenu* _recent_scans_menu() override { return menu; }
    void _show_warning(const QString& text) override { warnings << text; }
    bool _last_exit_clean() const override { return clean_exit; }
    bool _results_busy() const override { return busy; }
    std::optional<int> _slider_value() const override { return slider; }
    // The scan's duplicate sets come first; the sets on show stand in only when the scan left
    // none. The model's own list pointer is returned, so callers can compare identity.
    plx_ui::SetListPtr _report_groups() override {
        return model._dup_groups->empty() ? model.current_groups : model._dup_groups;
    }
    void _take_down_results() override { calls << "_take_down_results"; }
    // The flag is recorded as a digit, so a pending baseline reads "_sync_watch_baseline(1)". The
    // list itself is not kept.
    void _sync_watch_baseline(const plx_ui::SetListPtr&, bool pending) override {
        calls << QStringLiteral("_sync_watch_baseline(%1)").arg(int(pending));
    }
    void _forget_strength_change() override { calls << "_forget_strength_change"; }
    void _reset_view_and_marks() override { calls << "_reset_view_and_marks"; }
    void _set_result_hero(const plx_ui::SetListPtr&, const QString& sub) override {
        calls << "_set_result_hero";
        hero_sub = sub;
    }
    void _show_loaded_sets() override { calls << "_show_loaded_sets"; }
    void _run_after_render(std::function<void()> fn) override { after_render.push_back(std::move(fn)); }
    void _give_card_notes(const QHash<QString, QString>& given) override { given_notes = given; }

    // ToastHost
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        toasts << kind + ": " + text;
    }
    // Asker
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        boxes.push_back(request);
        // Set before any answer goes back, so a caller that checks for a running scan again after
        // the box finds one.
        if (busy_after_box) busy = true;
        if (on_real_box) {
            // The timer has to be queued before the box opens, because the ask call below blocks
            // in the box's own event loop. The timer fires inside that loop, when the box is the
            // active modal widget, and done() ends the loop so that ask can return.
            QTimer::singleShot(0, this, [this] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    on_real_box(box);
                    box->done(QMessageBox::Cancel);
                }
            });
            return plx_ui::BoxAsker().ask(this, request);
        }
        // A question no test has answered counts as cancelled, so an unexpected box cannot let a
        // replacement through.
        if (answers.empty()) return QMessageBox::Cancel;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Picker
    QString pick_folder(QWidget*, const QString&, const QString&) override { return {}; }
    QString pick_open_file(QWidget*, const QString&, const QString& start, const QString&) override {
        return next_pick(start);
    }
    QStringList pick_open_files(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString pick_save_file(QWidget*, const QString&, const QString& start, const QString&) override {
        return next_pick(start);
    }

private:
    // The start path is recorded even when no answer is left, so a test can count cancelled
    // dialogs and can prove that none was opened.
    QString next_pick(const QString& start) {
        pick_starts << start;
        if (picks.empty()) return {};
        const QString p = picks.front();
        picks.pop_front();
        return p;
    }
};

}  // namespace plx_test
