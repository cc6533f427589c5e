/*
 * Stands in for the window, controls, cards and protection list so that tests can drive the review
 * controllers directly. FakeRenderWindow turns most calls into short strings in a CallLog shared
 * with the chrome fake, which lets a test check the order of steps across both. RenderRig owns the
 * fakes and both controllers, gives the controllers raw pointers to the fakes, and steps pages by
 * calling the batch method itself. PassingBulkHost forwards the pass between pages to a real
 * Virtualizer.
 */
#pragma once
// Fakes of what paged rendering and the selection model reach: a results
// area of real widgets, the marking controls, a card factory of fake set
// cards and a protection list; and a rig that wires both controllers.

#include "review_fakes.h"

#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/protection_host.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/rerender.h"
#include "ui/review/selection.h"
#include "ui/review/virtualize.h"
#include "ui/support/host_fakes.h"

#include <QVBoxLayout>

namespace plx_test {

class FakeRenderWindow final : public plx_ui::RenderWindow {
public:
    explicit FakeRenderWindow(CallLog& log) : log_(log) {
        area.resize(800, 600);
        area.setWidgetResizable(true);
        auto* host = new QWidget;
        // The layout is installed before setWidget, as QScrollArea needs for the host to be shown
        // properly; setWidget then takes ownership of the host and, through it, of the layout.
        layout = new plx_ui::TallColumn(host);
        // This stretch stays the last item: cards and show-more controls go in above it, and a
        // cleared list is left with it alone.
        layout->addStretch(1);
        area.setWidget(host);
    }
    plx_ui::GlideScrollArea* scroll_area() override { return &area; }
    QWidget* results_host() override { return area.widget(); }
    QVBoxLayout* results_layout() override { return layout; }
    void _cancel_pending_thumbs() override { log_.note(QStringLiteral("cancel_thumbs")); }
    void _clear_thumb_pool() override { log_.note(QStringLiteral("clear_pool")); }
    void _restart_lazy_timer(int ms) override { lazy_ms = ms; }
    void _set_results_chrome_visible(bool on) override { log_.note(QStringLiteral("chrome(%1)").arg(on)); }
    void _update_detect_bar() override { log_.note(QStringLiteral("detect_bar")); }
    void _measure_list_width() override { log_.note(QStringLiteral("list_width")); }
    void _reset_nav() override { log_.note(QStringLiteral("nav")); }
    void _restate_panel() override { log_.note(QStringLiteral("panel")); }
    void _drop_last_removal() override { log_.note(QStringLiteral("drop_receipt")); }
    void _reset_batch_bar() override { log_.note(QStringLiteral("batch_bar")); }
    // Answers from the flag and leaves it set, so a test that sets it once gets the same answer on
    // every later call.
    bool _abort_regroup() override { return regroup_running; }
    void _after_regroup_abort() override { log_.note(QStringLiteral("regroup_aborted")); }
    void _protect_folder_path(const QString& p) override { log_.note(QStringLiteral("protect(%1)").arg(p)); }
    void _unprotect_folder_path(const QString& p) override { log_.note(QStringLiteral("unprotect(%1)").arg(p)); }
    void _on_note_committed(plx_ui::SetCardView*) override { log_.note(QStringLiteral("note_committed")); }
    void _run_power_select() override { log_.note(QStringLiteral("power_select")); }

    plx_ui::GlideScrollArea area;
    QVBoxLayout* layout = nullptr;
    int lazy_ms = -1;
    bool regroup_running = false;

private:
    CallLog& log_;
};

class FakeControls final : public plx_ui::MarkingControls {
public:
    bool _auto_checked() const override { return automatic; }
    void _check_auto() override { automatic = true; }
    void _check_manual() override { automatic = false; }
    QString _rule_key() const override { return rule; }
    void _set_rule_enabled(bool on) override { rule_enabled = on; }
    bool automatic = false;
    bool rule_enabled = true;
    QString rule = QStringLiteral("smart");
};

// Matches whole path strings only: with /s1 in the set, /s1/a.jpg is still unprotected.
class FakeProtection final : public plx_test::PathTestProtectionHost {
public:
    bool _path_is_protected(const QString& path) override { return paths.contains(path); }
    QSet<QString> paths;
};

// Builds fake set cards; `prepare` may adjust each before it is handed out.
class FakeCardFactory final : public plx_ui::SetCardFactory {
public:
    plx_ui::SetCardView* make_set_card(int, plx_models::SetPtr set, plx_ui::SetCardCallbacks cb,
                                       QWidget* parent) override {
        auto* card = new FakeSetCard(set, std::move(cb), parent);
        // Runs before the card is recorded, so a hook that throws leaves the card out of `made`
        // and the exception goes on to the caller.
        if (prepare) prepare(*card);
        made.push_back(card);
        return card;
    }
    std::vector<QStringView> dropped_columns(std::optional<int>) override { return {}; }
    std::function<void(FakeSetCard&)> prepare;
    std::vector<QPointer<FakeSetCard>> made;
};

// Member order matters: the log comes before the window and chrome built from it, and the
// controllers come last, so they are destroyed before the fakes they point to.
struct RenderRig {
    RenderRig() {
        plx_ui::RenderHosts rh;
        rh.model = &model;
        rh.window = &window;
        rh.chrome = &chrome;
        rh.cards = &cards;
        rh.protection = &protection;
        rh.toasts = &toasts;
        rh.notes = &notes;
        render = std::make_unique<plx_ui::RenderController>(rh);
        plx_ui::SelectionHosts sh;
        sh.model = &model;
        sh.render = render.get();
        sh.controls = &controls;
        sh.scan = &scan;
        sh.protection = &protection;
        sh.toasts = &toasts;
        selection = std::make_unique<plx_ui::SelectionController>(sh);
        // The controllers refer to each other: selection takes render through its hosts, so render
        // can only be given selection once both exist.
        render->selection = selection.get();
    }
    // Builds every queued card of the page now, as the timer would.
    void finish_page() {
        while (render->_page_building()) render->_render_batch();
    }
    // The card of set number `n` (1-based) as built.
    FakeSetCard* card(int n) const {
        // Searches by the card's own number, not its position, and gives null for a set without a
        // live card. The cast holds because the rig's factory makes nothing but FakeSetCard.
        for (const auto& c : render->live_cards())
            if (c->_slot_idx() == n) return static_cast<FakeSetCard*>(c);
        return nullptr;
    }
    plx_ui::ResultModel model;
    CallLog log;
    FakeRenderWindow window{log};
    FakeChrome chrome{log};
    FakeCardFactory cards;
    FakeProtection protection;
    RecordingToasts toasts;
    MemoryNotes notes;
    FakeControls controls;
    FakeScan scan;
    std::unique_ptr<plx_ui::RenderController> render;
    std::unique_ptr<plx_ui::SelectionController> selection;

    // The virtualiser's hosts over this rig; nothing runs between its steps.
    plx_ui::VirtHosts virt_hosts() {
        plx_ui::VirtHosts vh;
        vh.model = &model;
        vh.render = render.get();
        vh.window = &window;
        vh.controls = &controls;
        vh.protection = &protection;
        vh.notes = &notes;
        vh.pump = [] {};
        // Gives the list only while the optional holds one, and null otherwise. The lambda
        // captures the rig, which must outlive these hosts.
        vh.drain_dying = [this]() -> std::vector<QPointer<QWidget>>* {
            return render->_drain_dying ? &*render->_drain_dying : nullptr;
        };
        return vh;
    }
};

// The window's side of the bulk render with the real virtualisation pass
// between pages: the list is built as the drain builds it, with only the
// cards near the viewport alive.
class PassingBulkHost final : public plx_ui::BulkRenderHost {
public:
    explicit PassingBulkHost(plx_ui::Virtualizer& virt) : virt_(virt) {}
    // False says no filter was lifted, so the drain does not ask for one to be put back.
    bool _lift_event_filter() override { return false; }
    void _restore_event_filter() override {}
    void _set_status_line(const QString&) override {}
    QWidget* _drain_dialog_parent() override { return nullptr; }
    void _virtualize_pass() override { virt_._virtualize_pass(); }
    void _replay_parked_results() override {}

private:
    plx_ui::Virtualizer& virt_;
};

}  // namespace plx_test
