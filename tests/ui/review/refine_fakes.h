/*
 * Stands in for the window around the regroup and deep refine controllers, so tests can drive the
 * controllers without it. The fakes record most of what they are told in public fields and answer
 * queries from fields or constants. The rig hands the same set of pointers to both controllers, so
 * what either one does shows up in one host, one bar and one model. A test sets fields, calls a
 * controller, then pumps events with the rig's wait until the result is in.
 */
#pragma once
// Fakes of what the regroup and the deep check reach: the window's strength
// controls, headline, deep button and busy overlay, and the bulk bar; and a
// rig that wires both controllers over the render rig.

#include "render_fakes.h"

#include "support/waits.h"
#include "ui/kit/host/bulk_bar_host.h"
#include "ui/review/deep_refine.h"
#include "ui/review/refine_host.h"
#include "ui/review/regroup.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace plx_test {

class FakeRefineHost final : public plx_ui::RefineHost {
public:
    bool _has_strength_controls() const override { return controls; }
    void _set_strength_label(const QString& text) override { label = text; }
    void _set_apply_visible(bool on) override { apply_visible = on; }
    void _set_slow_hint(const QString& text) override { slow_hint = text; }
    void _set_regroup_note(const QString& text) override { note = text; }
    bool _slow_matching_on() const override { return slow_matching; }
    bool _busy_pass_registered() const override { return busy; }
    void _bar_endless() override { ++endless_bars; }
    QString _hero_headline() const override { return headline; }
    void _set_headline(const QString& text) override { headline = text; }
    void _hero_sub(const QString& text) override { sub = text; }
    // Writes the same field as _set_headline, so the later call wins; a list of two sets reads "2
    // sets". The list must not be null.
    void _set_result_hero(const plx_models::SetListPtr& sets, const QString& extra) override {
        headline = QStringLiteral("%1 sets").arg(sets->size());
        hero_extra = extra;
    }
    plx_ui::EmptyState _empty_result_actions() override { return {}; }
    void _teardown_results_chrome() override { ++teardowns; }
    void _clear_search_box() override { ++search_cleared; }
    void _set_deep_button(const QString& text, std::optional<bool> enabled) override {
        deep_text = text;
        // An empty optional changes the text alone and keeps the earlier enabled state.
        if (enabled) deep_enabled = *enabled;
    }
    void _set_progress(std::optional<int> percent) override { progress = percent; }
    void _band_work(double fraction) override { band = fraction; }
    int _results_strength() const override { return 90; }
    std::optional<plx_hashing::PairCosineMap> _ai_pair_cos() const override { return std::nullopt; }
    void _set_deep_refine_pending(bool on) override { deep_pending = on; }
    void _busy_show(int, QThread* worker) override { busy_worker = worker; }
    void _busy_hide() override { busy_worker = nullptr; }

    bool controls = true, apply_visible = false, slow_matching = true, busy = false;
    QString label, slow_hint, note, headline, sub, hero_extra, deep_text;
    int teardowns = 0, search_cleared = 0, endless_bars = 0;
    bool deep_enabled = true, deep_pending = true;
    std::optional<int> progress;
    // Starts outside the range of a fraction, so a reported 0 can be told from no report.
    double band = -1;
    QThread* busy_worker = nullptr;
};

class FakeBar final : public plx_ui::BulkBarHost {
public:
    bool _bar_is_taken(bool) const override { return taken; }
    bool _bulk_bar_begin(int, bool, bool) override {
        // A refusal leaves held and cancelled as they were; a granted start clears a cancel left
        // by an earlier run.
        if (taken) return false;
        held = true;
        cancelled = false;
        return true;
    }
    void _bulk_bar_step(int) override {}
    // Only raises the flag: the bar stays held until it is ended or released.
    void _bulk_bar_cancel() override { cancelled = true; }
    bool _bulk_bar_cancelled() const override { return cancelled; }
    void _bulk_bar_end(const char*, int) override { held = false; }
    void _bulk_bar_release() override { held = false; }
    bool taken = false, held = false, cancelled = false;
};

struct RefineRig : RenderRig {
    RefineRig() {
        plx_ui::RefineHosts h;
        h.model = &model;
        h.render = render.get();
        h.chrome = &chrome;
        h.scan = &scan;
        h.automation = &automation;
        h.bar = &bar;
        h.toasts = &toasts;
        h.host = &host;
        regroup = std::make_unique<plx_ui::RegroupController>(h);
        deep = std::make_unique<plx_ui::DeepRefineController>(h);
    }
    // Runs the event loop until `done` holds; false after the broken-build bound.
    template <class F>
    bool wait_for(F done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            // The condition is tested before the clock, so one that already holds succeeds without
            // running any events.
            if (t.elapsed() > std::chrono::milliseconds(BROKEN_BUILD_WAIT).count()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // With no event loop running, processEvents alone leaves deleteLater objects alive,
            // and a wait for such an object to go would time out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
    FakeRefineHost host;
    FakeBar bar;
    FakeAutomation automation{log};
    // Declared after the fakes, so the controllers are destroyed first and their pointers stay
    // valid until then.
    std::unique_ptr<plx_ui::RegroupController> regroup;
    std::unique_ptr<plx_ui::DeepRefineController> deep;
};

}  // namespace plx_test
