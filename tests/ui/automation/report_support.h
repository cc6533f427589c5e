/*
 * Tests fill the public fields, hand the window to the code under test, then read back the
 * recording fields. Most host getters answer straight from the scripted fields, so a change made
 * in the middle of a run, for instance from on_pump, shows at the next call. The bulk bar works on
 * one counter: begin zeroes it, step raises it, and the cancel query compares it with the scripted
 * limit. The status text is both input and record, because the host setter and the end of the bulk
 * bar overwrite it.
 */
#pragma once
// A fake main window for the report export: it serves the report host, the
// toasts, the message boxes and the save picker, records what it was told,
// and holds a result model over the sets a test gives it.

#include "i18n/i18n.h"
#include "ui/automation/report_host.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/toast_host.h"

#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace plx_test {

// Sharpness is assigned only when a value is passed, so a passed 0.0 still counts as given, while
// nullopt leaves the default of PhotoFields alone.
inline plx_models::PhotoPtr record(const QString& path, std::int64_t size, int w = 0, int h = 0, double mtime = 0,
                                   std::optional<double> sharpness = std::nullopt) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = size;
    f.width = w;
    f.height = h;
    f.mtime = mtime;
    if (sharpness) f.sharpness = *sharpness;
    return std::make_shared<plx_models::PhotoInfo>(std::move(f));
}
inline plx_ui::SetPtr plain(plx_models::PhotoList members) {
    return std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members)));
}
inline plx_ui::SetPtr related(plx_models::PhotoList members, const QString& label) {
    return std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::related(std::move(members), label));
}

class FakeReportWindow final : public QWidget,
                               public plx_ui::ReportHost,
                               public plx_ui::ToastHost,
                               public plx_ui::Asker,
                               public plx_ui::Picker {
public:
    // ---- Scripted state ----
    std::vector<plx_ui::SetPtr> sets;              // on show, in the list's order
    std::vector<plx_ui::SetPtr> scan_sets;         // the scan's duplicate sets; empty: none kept
    plx_ui::SetPredicate predicate;                // empty: every set passes
    bool predicate_throws = false;
    bool must_wait = false;
    int view_idx = 0;
    std::optional<QString> review_view;
    QString rule = QStringLiteral("largest");
    plx_ui::ReportScanFacts facts;
    bool notes = false;
    bool bar_free = true;                          // the bulk bar can be lent
    int stop_after_steps = -1;                     // Stop pressed once this many steps were shown
    std::function<void()> on_pump;                 // runs at each event turn of the page build
    std::deque<QString> picks;                     // save picker answers; then cancel

    // ---- What it was told ----
    QStringList toasts;                            // "kind: text"
    std::vector<plx_ui::AskRequest> boxes;
    QStringList picker_calls;                      // "caption|start|filter"
    QString status;
    QStringList bar_calls;
    int pumps = 0;

    plx_ui::ResultModel model;

    // ---- ReportHost ----
    bool _export_must_wait() const override { return must_wait; }
    // The list is made from the vector at the time of the call, so sets a test adds or removes
    // between two calls show up in the next one.
    plx_ui::SetListPtr _shown_sets() const override { return plx_ui::make_set_list(sets); }
    plx_ui::SetListPtr _scan_dup_sets() const override { return plx_ui::make_set_list(scan_sets); }
    std::vector<plx_ui::SetPtr> _sorted_groups() override { return sets; }
    plx_ui::SetPredicate _filter_predicate() override {
        // The exception comes from fetching the predicate, before any set is tested, so the caller
        // has to guard this call and not just the use of what it returns.
        if (predicate_throws) throw std::runtime_error("no filter");
        return predicate;
    }
    int _cur_view_idx() const override { return view_idx; }
    std::optional<QString> _review_view() const override { return review_view; }
    std::optional<QString> _chip_kind() const override { return std::nullopt; }
    std::optional<QString> _chip_ext() const override { return std::nullopt; }
    std::optional<QString> _dup_tab() const override { return std::nullopt; }
    QString _keep_rule_key() const override { return rule; }
    plx_ui::LinkReader _link_id_reader() override { return {}; }
    plx_ui::Reclaimable _reclaimable_of(const plx_ui::SetListPtr& s) override { return model._reclaimable_of(s); }
    plx_ui::ReportScanFacts _scan_facts() const override { return facts; }
    bool _has_stored_notes() override { return notes; }
    QString _status_text() const override { return status; }
    void _set_status_text(const QString& text) override { status = text; }
    // A refused bar is recorded too and also zeroes the counter. The flag is written as a number,
    // so a cancellable run over 12 items reads "begin(12,1)".
    bool _bulk_bar_begin(int total, bool cancellable) override {
        bar_calls << QStringLiteral("begin(%1,%2)").arg(total).arg(cancellable);
        steps_ = 0;
        return bar_free;
    }
    void _bulk_bar_step(int done) override {
        bar_calls << QStringLiteral("step(%1)").arg(done);
        ++steps_;
    }
    // The comparison is strict: with a limit of 2 the answer is false after the second step and
    // true from the third. A limit of 0 cancels after the first step, and the default of -1 never
    // does.
    bool _bulk_bar_cancelled() const override { return stop_after_steps >= 0 && steps_ > stop_after_steps; }
    // A count of 0 clears the status; any other count puts the translated key there without the
    // number, which only the recorded call keeps.
    void _bulk_bar_end(const char* key, int n) override {
        bar_calls << QStringLiteral("end(%1,%2)").arg(QLatin1String(key)).arg(n);
        status = n ? plx_i18n::tr(key) : QString();
    }
    void _bulk_bar_release() override { bar_calls << QStringLiteral("release"); }
    // The counter rises before the callback runs, so on_pump sees 1 in the first turn and can act
    // on a chosen turn.
    void _pump_events() override {
        ++pumps;
        if (on_pump) on_pump();
    }

    // ---- ToastHost, Asker, Picker ----
    using ToastHost::toast;
    // Only kind and text are kept. The last two arguments are dropped, so no callback passed with
    // a toast ever runs here.
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        toasts << kind + QStringLiteral(": ") + text;
    }
    // Nothing is opened: the request is stored and Ok is returned at once, so a test must look at
    // boxes to know that a question was put.
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        boxes.push_back(request);
        return QMessageBox::Ok;
    }
    QString pick_folder(QWidget*, const QString&, const QString&) override { return {}; }
    QString pick_open_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList pick_open_files(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    // The call is recorded before the queue is looked at, so a cancelled dialog counts as well. An
    // empty string is the cancel answer.
    QString pick_save_file(QWidget*, const QString& caption, const QString& start, const QString& filter) override {
        picker_calls << caption + u'|' + start + u'|' + filter;
        if (picks.empty()) return {};
        QString answer = picks.front();
        picks.pop_front();
        return answer;
    }

private:
    // Counts step calls since the last begin, not the done values passed in: step(10) followed by
    // step(20) makes 2.
    int steps_ = 0;
};

}  // namespace plx_test
