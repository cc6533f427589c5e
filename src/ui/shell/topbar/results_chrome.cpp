// The results area (batch bar, empty state, find button and view switch),
// the result tabs row, and keeping the find button and view switch in step
// with the results.

#include "ui/shell/main_window.h"

#include "core/budgets.h"
#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/automation/saved_scans.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/labels.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/feature_tips.h"
#include "ui/services/ui_numbers.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/scan_bridge.h"
#include "ui/review/result_chrome.h"
#include "ui/shell/topbar/top_bar.h"
#include "ui/theme/colours.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

QString t(const char* key) { return plx_i18n::tr(key); }
// Takes the English sentence itself for the lookup, where t() takes a short key, so rewording a
// literal passed here also changes what its translation is looked up by.
QString tt(const char* english) { return plx_i18n::trt(QString::fromUtf8(english)); }

QPushButton* ghost(const QString& text, QWidget* parent) {
    auto* btn = new QPushButton(text, parent);
    btn->setObjectName(QStringLiteral("Ghost"));
    return btn;
}


}  // namespace

// Picks one of four outcomes in a fixed order: over the cap, everything cached, too quick to
// mention (empty text), or a first run with its estimated time. The order matters: 120,000 photos
// with need 0 and the default cap of 100,000 give the over-cap text, not the cached one.
QString ai_cost_hint(const AiCostFacts& f) {
    // An override of 0 means none was set, so the built-in 100,000 applies.
    const long long cap = f.cap_override != 0 ? f.cap_override : AI_MAX_PHOTOS;
    // Either number above the cap is enough, so 120,000 scanned photos trip it even when only 500
    // still need work. A count equal to the cap passes, and no_limits skips the test whatever the
    // numbers are.
    if (!f.no_limits && (f.need > cap || f.photos > cap))
        return plx_i18n::tr_n("ai_cost_over_cap", f.photos,
                              {{"n", plx_i18n::group_num(f.photos)}, {"cap", plx_i18n::group_num(cap)}});
    if (f.need <= 0) return t("ai_cost_cached");
    const long long seconds = ai_cost_seconds(f.need, f.adaptive_workers);
    // Short waits give an empty string, which callers take as having no hint to show.
    if (double(seconds) < AI_COST_WORTH_SAYING) return {};
    return plx_i18n::tr_n("ai_cost_first_run", f.need,
                          {{"t", plx_const::_fmt_eta(double(seconds))}, {"n", plx_i18n::group_num(f.need)}});
}

// ---- Results area ---------------------------------------------------------------------

GlideScrollArea* MainWindow::_build_results() {
    TopBarWidgets& tb = top;
    auto* area = new GlideScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    tb.scroll_area = area;
    auto* host = new QWidget;
    auto* layout = new TallColumn(host);
    layout->setContentsMargins(20, 10, 20, 20);
    layout->setSpacing(18);
    tb.results_host = host;
    tb.results_layout = layout;

    // Batch bar.
    auto* batch = new QFrame(host);
    batch->setObjectName(QStringLiteral("BatchBar"));
    auto* batch_row = new QHBoxLayout(batch);
    batch_row->setContentsMargins(12, 6, 12, 6);
    batch_row->setSpacing(8);
    tb._batch_count_lbl = new QLabel(plx_i18n::tr_n("n_sets_selected", 0, {{"n", plx_i18n::group_num(0)}}), batch);
    tb._batch_count_lbl->setObjectName(QStringLiteral("GroupMeta"));
    batch_row->addWidget(tb._batch_count_lbl);
    // Icons in the theme's ink, drawn again at a theme change.
    tb.batch_apply_btn = ghost({}, batch);
    _set_btn_icon(tb.batch_apply_btn.data(), u"check");
    tb.batch_apply_btn->setToolTip(tt("Auto-select best in each checked set"));
    connect(tb.batch_apply_btn, &QPushButton::clicked, this, [this] { _batch_apply_rule(); });
    batch_row->addWidget(tb.batch_apply_btn);
    auto* del = ghost(t("delete_extras"), batch);
    _set_btn_icon(del, u"trash");
    del->setToolTip(tt("Delete extras in checked sets (keeps best)"));
    connect(del, &QPushButton::clicked, this, [this] { _batch_delete_extras(); });
    batch_row->addWidget(del);
    batch_row->addStretch(1);
    auto* clear = ghost(t("deselect_all"), batch);
    _set_btn_icon(clear, u"close");
    connect(clear, &QPushButton::clicked, this, [this] { _batch_deselect(); });
    batch_row->addWidget(clear);
    // Hidden from the start, as no set is checked in a new results area; the label above starts at
    // 0 for the same reason.
    batch->hide();
    tb.batch_bar = batch;
    layout->addWidget(batch);
    _sync_batch_rule_label();

    auto* empty = new EmptyStateBlock(host);
    connect(empty->empty_cta, &QPushButton::clicked, this, [this] { add_folder_and_setup(); });
    connect(empty->pictures_cta, &QPushButton::clicked, this, [this] { _scan_my_pictures(); });
    connect(empty->wizard_cta, &QPushButton::clicked, this, [this] { _show_wizard(); });
    // A window that has not scanned yet greets with the first-run state; the
    // scan's own empty states replace it later.
    _show_first_run(empty, intake_ && !intake_->_pictures_dir().isEmpty());
    layout->addWidget(empty);
    central.empty_wrap = empty;
    // Takes up the spare height below the blocks, so that they stay at the top when the column is
    // shorter than the view.
    layout->addStretch(1);
    area->setWidget(host);

    // Find button.
    tb._ai_find_btn = new QPushButton(t("find_edited"));
    tb._ai_find_btn->setObjectName(QStringLiteral("BreakdownBtn"));
    tb._ai_find_btn->setMinimumWidth(ACTION_BTN_MIN_W);
    tb._ai_find_btn->hide();
    tb._ai_find_btn->setToolTip(_ai_find_tip());
    // Without its dependencies the button stays visible but disabled, and its tooltip gives the
    // reason. _sync_ai_cost_hint checks isEnabled before it writes a tooltip, so this reason is
    // not overwritten by a cost hint.
    if (!_ai_deps_ok()) {
        tb._ai_find_btn->setEnabled(false);
        tb._ai_find_btn->setToolTip(_warn_tip(_ai_deps_reason()));
    }
    connect(tb._ai_find_btn, &QPushButton::clicked, this, [this] {
        _find_edited_copies();
        _stop_ai_glow();
    });

    // View switch.
    auto* views = new QWidget;
    auto* views_row = new QHBoxLayout(views);
    views_row->setContentsMargins(0, 0, 0, 0);
    views_row->setSpacing(6);
    // The positions here are list, small, large. In thumb_combo the list comes last, at index 4,
    // so an index of one control cannot be used directly as an index of the other.
    tb.view_seg = new ViewSeg({QStringLiteral("list"), QStringLiteral("grid"), QStringLiteral("maximize")}, views, true,
                              {t("list_view"), t("small"), t("large")});
    tb.view_seg->setToolTip(
        _key_hint(tt("How the results are shown: rows, bare thumbnails, or thumbnails with their details"), u"viewlist"));
    connect(tb.view_seg, &KitPickGroup::changed, this, [this](int i) { _on_view_seg(i); });
    views_row->addWidget(tb.view_seg, 0, Qt::AlignVCenter);
    views->hide();
    tb._stat_views = views;
    // The hidden combo already holds the tile size restored from the settings if the top bar was
    // built before this, and the switch is brought in line with it. Without a combo the switch
    // keeps its own starting position.
    if (tb.thumb_combo) _sync_view_controls(tb.thumb_combo->currentIndex());
    return area;
}

// Needs both the action row and the results area to have been built: with no row it returns at
// once, and a missing control is skipped. Both controls go in at the same slot, so the one
// inserted last ends up on the left. With slot 2, the switch goes to 2, then the find button takes
// 2 and pushes the switch to 3.
void MainWindow::_place_result_controls() {
    TopBarWidgets& tb = top;
    QHBoxLayout* lay = tb._action_row_lay;
    if (!lay || !tb.action_row) return;
    if (tb._stat_views) {
        tb._stat_views->setParent(tb.action_row);
        lay->insertWidget(tb._action_row_slot, tb._stat_views, 0, Qt::AlignVCenter);
    }
    if (tb._ai_find_btn) {
        tb._ai_find_btn->setParent(tb.action_row);
        lay->insertWidget(tb._action_row_slot, tb._ai_find_btn, 0, Qt::AlignVCenter);
    }
    // Parenting shows a widget's hidden state anew: they wait for results.
    if (tb._stat_views) tb._stat_views->hide();
    if (tb._ai_find_btn) tb._ai_find_btn->hide();
}

QWidget* MainWindow::_build_result_tabs() {
    TopBarWidgets& tb = top;
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("ResultTabsRow"));
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    QStringList labels;
    for (const char* key : RESULT_TAB_LABELS) labels << t(key);
    auto* tabs = new ResultTabs(labels, row);
    // The side margins are copied from the results column so that the tabs line up with the sets
    // below them. The 20s only serve when there is no results column yet, and match the margins
    // _build_results gives it.
    int left = 20, right = 20;
    if (QVBoxLayout* results = tb.results_layout) {
        const QMargins m = results->contentsMargins();
        left = m.left();
        right = m.right();
    }
    tabs->setContentsMargins(left, 0, right, 0);
    tabs->hide();
    lay->addWidget(tabs, 1);
    tb.result_tabs = tabs;
    tb.result_back_btn = ghost(QStringLiteral("\u2190  ") + t("back_to_all_results"), row);
    tb.result_back_btn->hide();
    connect(tb.result_back_btn, &QPushButton::clicked, this, [this] { _exit_review_view(); });
    lay->addWidget(tb.result_back_btn, 0, Qt::AlignBottom);
    tb.result_tabs_row = row;

    SidePanel& panel = side_panel();
    // The panel is the context object, so Qt drops the connection when either the panel or the
    // tabs go away, and the captured reference is not used after the panel's end.
    connect(tabs, &KitPickGroup::changed, &panel, [&panel](int i) { panel._on_result_tab(i); });
    // The panel must hold the new row before the refresh below, or the refresh would work on
    // whatever tabs it held from an earlier build.
    panel.result_tabs = tabs;
    panel.result_tabs_row = row;
    // The counts, availability and visibility the panel worked out.
    panel._refresh_result_tabs();
    return row;
}

// ---- Find button and view switch in step with the results ---------------------------------

void MainWindow::_update_stat_pills(const plx_models::SetListPtr& groups) {
    TopBarWidgets& tb = top;
    const bool any = groups && !groups->empty();
    if (tb._ai_find_btn) tb._ai_find_btn->setVisible(any);
    if (tb._stat_views) tb._stat_views->setVisible(any);
    // Raised on every call, also for an empty result, which makes all earlier delayed starts void.
    // If one call takes ticket 5 and another takes 6 within the 600 ms, the first callback finds 5
    // against 6 and does nothing; only the second starts the glow.
    const int ticket = ++tb._ai_glow_ticket;
    if (any) {
        _later(AI_GLOW_DELAY_MS, [this, ticket] {
            if (ticket == top._ai_glow_ticket) _start_ai_glow();
        });
    } else {
        _stop_ai_glow();
    }
    _sync_ai_cost_hint();
}

void MainWindow::_sync_ai_cost_hint() {
    TopBarWidgets& tb = top;
    QPushButton* btn = tb._ai_find_btn;
    if (!btn) return;
    QString hint;
    // The hint is an extra, so a failure while gathering its facts leaves it empty and does not
    // disturb the results update that called this.
    try {
        const auto infos = results.scanned_infos;
        if (btn->isEnabled() && infos && !infos->empty()) {
            AiCostFacts f;
            for (const auto& info : *infos)
                if (info && !plx_const::_is_video(info->path)) ++f.photos;
            // With no answer on how many photos lack an embedding, every photo is counted as
            // needing one, so the estimate errs on the long side.
            f.need = _ai_photos_needing_embedding().value_or(f.photos);
            f.cap_override = plx_const::USER_AI_MAX.load();
            f.no_limits = plx_const::USER_NO_LIMITS.load();
            f.adaptive_workers = plx_const::adaptive_worker_count();
            hint = ai_cost_hint(f);
        }
    } catch (...) {
        hint.clear();
    }
    // Stored even when empty or when the button is disabled, so that a hint from earlier results
    // does not linger.
    tb._ai_cost_text = hint;
    if (btn->isEnabled()) btn->setToolTip(_ai_find_tip(hint));
}

// Before any scan the window greets with the first-run state; once folders
// are listed, with the state that fits them: press Scan, or open the scan
// saved last, and the header's sub-line says the same. A scan's own states,
// and any result, leave it alone.
void MainWindow::_sync_start_state() {
    auto* block = dynamic_cast<EmptyStateBlock*>(central.empty_wrap.data());
    // Each test protects something: a missing block, a state that a scan has put up, a scan in
    // progress, and results already on show.
    if (!block || !block->start_state || scan._scanning || !results.current_groups->empty()) return;
    const QString scan_word = plx_i18n::tr("pn_scan");
    // The scan word is filled into the sentences from the same text that labels the action button,
    // so the instruction and the button read alike in every language.
    const auto fill_scan = [&scan_word](const char* key) {
        return plx_i18n::tr(key).replace(QStringLiteral("{scan}"), scan_word);
    };
    if (lists.folders.isEmpty()) {
        _show_first_run(block, intake_ && !intake_->_pictures_dir().isEmpty());
        scan_bridge().live_display()._hero_sub(plx_i18n::tr("add_folder_then_scan"));
        return;
    }
    EmptyArgs args;
    args.action = scan_word;
    args.action_slot = [this] { scan_button_clicked(); };
    args.action_icon = QStringLiteral("search");
    if (const std::optional<QString> last = saved_scans()._last_saved_scan()) {
        args.action2 = plx_i18n::tr("empty_open_last");
        // The path is copied into the slot because the optional it comes from ends with this
        // block, long before the button can be clicked.
        args.action2_slot = [this, path = *last] { _load_results_action(path, true); };
        args.action2_icon = QStringLiteral("open");
    }
    _set_empty(block, QStringLiteral("search"), fill_scan("empty_folders_listed"), args);
    // Keeps the block marked as a start state, so that a later change to the folder list passes
    // the guard at the top and can replace this text again.
    block->start_state = true;
    scan_bridge().live_display()._hero_sub(fill_scan("hero_press_scan"));
}

}  // namespace plx_ui
