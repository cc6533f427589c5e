// The central widget tree. _assemble_central runs once at construction and
// again for every live language switch: every widget it makes is new each
// time, while the thumbnail pool, its signal object, the virtualisation
// timer and the constructor's timers are made once and survive.

#include "ui/shell/main_window.h"

#include "core/budgets.h"
#include "core/log.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/glide_scroll.h"
#include "ui/results/thumb_job.h"
#include "ui/services/ui_state.h"
#include "ui/theme/motion.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <chrono>

namespace plx_ui {

void MainWindow::_assemble_central() {
    auto* root = new QFrame;
    root->setObjectName(QStringLiteral("CentralRoot"));
    setCentralWidget(root);   // deletes the tree of an earlier assembly
    // Dropped along with the old tree, so that no later code reaches a scrim belonging to widgets
    // that have been replaced.
    central._scan_scrim.clear();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    central.title_bar = _make_title_bar();
    // The bar is built in both cases, because other code looks it up through central.title_bar.
    // Under a native frame it is hidden but still a child of root, so it goes away with the tree.
    if (look._frameless) column->addWidget(central.title_bar);
    else {
        central.title_bar->setParent(root);
        central.title_bar->hide();
    }

    auto* shell = new QHBoxLayout;
    shell->setContentsMargins(PANEL_GAP, PANEL_GAP, 0, 0);
    shell->setSpacing(0);
    column->addLayout(shell, 1);

    central.scan_model_widget = _build_scan_model();
    central.sidebar_widget = _build_sidebar();
    central.rail_widget = _build_icon_rail();

    central._left_stack = new QStackedWidget(root);
    central._left_stack->setContentsMargins(0, 0, 0, PANEL_GAP);
    central._left_stack->addWidget(central.sidebar_widget);
    central._left_stack->addWidget(central.rail_widget);
    // Page 0 is the full panel and page 1 the narrow rail. Each build starts on the panel; the end
    // of this method collapses it where needed.
    central._left_stack->setCurrentIndex(0);
    _fit_sidebar_width();
    shell->addWidget(central._left_stack);
    central._sidebar_grip = _make_sidebar_grip(root);
    shell->addWidget(central._sidebar_grip);

    // The pool belongs to the window and not to root, so a rebuild does not interrupt its work.
    // The queued connection makes _on_thumb_ready run in the window's thread even when the signal
    // is emitted from a worker.
    if (!central._thumb_pool) {
        central._thumb_pool = new QThreadPool(this);
        central._thumb_pool->setMaxThreadCount(plx_const::_thumb_pool_size());
        central._thumb_signals = new ThumbSignals(this);
        connect(central._thumb_signals, &ThumbSignals::ready, this, &MainWindow::_on_thumb_ready,
                Qt::QueuedConnection);
    }
    // One hook serves all cards, and it captures this window, so it may only be called while the
    // window exists.
    ThumbnailCard::enqueue_loader = [this](ThumbnailCard* card) { _enqueue_thumb(card); };

    auto* main_column = new QWidget(root);
    auto* main_layout = new QVBoxLayout(main_column);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->setSpacing(0);
    central.topbar = _build_topbar();
    main_layout->addWidget(central.topbar);
    central.action_row = _build_action_row();
    main_layout->addWidget(central.action_row);
    // Built here but added to the layout further down: the order of the addWidget calls sets the
    // rows on screen, and the tabs and the warning bar belong above the results. The stretch of 1
    // given there lets the results take the spare height.
    central.scroll_area = _build_results();
    _place_result_controls();
    central.result_tabs_row = _build_result_tabs();
    main_layout->addWidget(central.result_tabs_row);
    central._warn_bar = _build_warn_bar();   // hidden and empty on every build
    main_layout->addWidget(central._warn_bar);
    // Needs the new warning bar, so it comes after it. The list is moved out and reset first, so
    // the next rebuild cannot show the same warnings again, and each is guarded alone so that one
    // failure does not lose the others.
    if (central._warnings_carried) {
        const auto carried = std::move(*central._warnings_carried);
        central._warnings_carried.reset();
        for (const auto& w : carried) {
            try {
                _show_warning(w.text, w.action_label, w.action);
            } catch (const std::exception& e) {
                PLX_DEBUG("could not carry a warning across the rebuild: %1", QString::fromUtf8(e.what()));
            }
        }
    }
    main_layout->addWidget(central.scroll_area, 1);
    central.detect_bar = _build_detect_bar();
    main_layout->addWidget(central.detect_bar);
    central.footer_bar = _build_footer();
    main_layout->addWidget(central.footer_bar);
    shell->addWidget(main_column, 1);

    _wire_results_scroll();
    _refresh_panel_panes();
    _fit_sidebar_width();

    if (central._assembled_once) {
        // A rebuilt tree starts with the panel open: a collapsed one stays so.
        if (!panel._sidebar_open) _init_sidebar_collapsed();
        else _sync_sidebar_chrome(true);
    } else {
        central._assembled_once = true;
        // On the first build the panel starts collapsed with a reveal pending, unless motion is
        // reduced or the platform is offscreen; then it simply stays open.
        const bool offscreen = qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
        if (!REDUCE_MOTION().get() && !offscreen) {
            _init_sidebar_collapsed();
            central._reveal_pending = true;
        }
    }
}

// The scroll bar is new with every tree and is connected each time, while the timer is made once,
// since a second one would run the pass twice.
void MainWindow::_wire_results_scroll() {
    if (!timers._virt_timer) {
        timers._virt_timer = new QTimer(this);
        timers._virt_timer->setSingleShot(true);
        connect(timers._virt_timer, &QTimer::timeout, this, &MainWindow::_virtualize_pass);
    }
    QScrollBar* bar = central.scroll_area->verticalScrollBar();
    // Only cheap work per step; loading and virtualising wait for their timers.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        // Starting a running timer restarts it. During a steady scroll both timers are pushed back
        // at every step, so their work runs once the scrolling has paused.
        timers._lazy_timer->start(LAZY_SCROLL_MS);
        _on_scroll_load_more();
        ui_state().last_scroll_ms = _now_ms();
        QToolTip::hideText();
        timers._virt_timer->start(VIRT_SCROLL_MS);
    });
    bar->setSingleStep(RESULTS_SCROLL_STEP);
}

}  // namespace plx_ui
