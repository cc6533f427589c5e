// The side panel's frame, its panes built on first use, the registry of pane
// widgets by name with the keyed row maps, the tab switch and the refresh of
// the built panes.

#include "ui/shell/panel/side_panel.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/automation/watch_controller.h"
#include "ui/kit/fades.h"
#include "ui/kit/panel_report.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/small_controls.h"
#include "ui/scan/scan_model.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/pane_hosts.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/scan_bridge.h"

#include <QFrame>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace plx_ui {

namespace {

QString quoted(const QString& key) { return QLatin1Char('\'') + key + QLatin1Char('\''); }

}  // namespace

// The default for each panel's `fillers` member, which copies it, so a panel can swap its own
// table without touching this one. Every key here has to equal a key of PANEL_TABS, because
// `_ensure_pane` uses it to find the layout handed to `fill`. The table order is also the order in
// which panes are tried during a lookup.
const std::vector<PaneFiller>& pane_fillers() {
    static const std::vector<PaneFiller> table = {
        {QStringLiteral("result"), [](SidePanel& p, QVBoxLayout* lay) { p._fill_result_pane(lay); },
         QStringLiteral("_refresh_empty_state"), [](SidePanel& p) { p._refresh_empty_state(); }},
        {QStringLiteral("filter"), [](SidePanel& p, QVBoxLayout* lay) { p._fill_filter_pane(lay); },
         QStringLiteral("_refresh_filter_pane"), [](SidePanel& p) { p._refresh_filter_pane(); }},
        {QStringLiteral("choices"), [](SidePanel& p, QVBoxLayout* lay) { p._fill_choices_pane(lay); },
         QStringLiteral("_refresh_choices_pane"), [](SidePanel& p) { p._refresh_choices_pane(); }},
        {QStringLiteral("toolbox"), [](SidePanel& p, QVBoxLayout* lay) { p._fill_toolbox_pane(lay); },
         QStringLiteral("_refresh_toolbox_pane"), [](SidePanel& p) { p._refresh_toolbox_pane(); }},
    };
    return table;
}

// `_ensure_pane` writes this map and `pn_object` reads it. `forget_pane_widgets` leaves it alone,
// which is how a rebuilt frame still knows the owner of a name whose widget is gone.
std::map<QString, QString>& PANE_OF() {
    static std::map<QString, QString> owners;
    return owners;
}

// ---- Keyed rows --------------------------------------------------------------------------

bool LazyRows::_build_until(const QString& key) {
    SidePanel* panel = panel_.data();
    // With no panel or an empty table nothing can be built. The callers peeked just before, so the
    // key is known to be absent.
    if (!panel || panel->fillers.empty()) return false;
    const std::vector<PaneFiller> order = panel->fillers;   // a filler may not change it under us
    for (const PaneFiller& f : order)
        if (panel->_ensure_pane(f.key) && peek(key)) return true;
    // `_ensure_pane` also answers false for a filler that threw, yet that filler may have inserted
    // the row before it failed. This last look finds such a row.
    return peek(key) != nullptr;
}

bool LazyRows::contains(const QString& key) { return peek(key) || _build_until(key); }

// A row whose widget was destroyed counts as absent. Its pane is still marked as built, so it is
// not built again for that row and the call ends in the exception.
QWidget* LazyRows::at(const QString& key) {
    if (QWidget* row = peek(key)) return row;
    if (_build_until(key))
        if (QWidget* row = peek(key)) return row;
    throw std::out_of_range("no panel row " + key.toStdString());
}

// Throws like `at` for a missing key, but answers null when the row exists and is not a PanelRow.
PanelRow* LazyRows::row(const QString& key) { return dynamic_cast<PanelRow*>(at(key)); }

QWidget* LazyRows::peek(const QString& key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second.data();
}

void LazyRows::insert(const QString& key, QWidget* row) { rows_[key] = row; }

// Destroyed widgets are skipped here while `size` still counts their keys, so the two can differ.
std::vector<std::pair<QString, QWidget*>> LazyRows::entries() const {
    std::vector<std::pair<QString, QWidget*>> out;
    for (const auto& [key, row] : rows_)
        if (row) out.emplace_back(key, row.data());
    return out;
}

// ---- Panel -------------------------------------------------------------------------------

SidePanel::SidePanel(MainWindow& window)
    : QObject(&window), results(&window), w_(window), own_hosts_(std::make_unique<WindowPaneHosts>(window)) {
    // One WindowPaneHosts object serves all three interfaces. These are plain pointers into
    // `own_hosts_`, which lives as long as the panel.
    review = own_hosts_.get();
    undo_history = own_hosts_.get();
    toolbox = own_hosts_.get();
    unread_total = [this] { return w_.review_bridge()._unread_summary().first; };
}

// Defined here because the header only forward-declares WindowPaneHosts, and deleting it through
// the unique_ptr needs the complete type.
SidePanel::~SidePanel() = default;

const PaneFiller* SidePanel::filler_of(const QString& key) const {
    for (const PaneFiller& f : fillers)
        if (f.key == key) return &f;
    return nullptr;
}

QString SidePanel::_panel_tab_key(int i) {
    // An index outside the strip, such as -1 or 4 with four tabs, gives an empty key, which
    // `_ensure_pane` turns down.
    if (i < 0 || i >= int(std::size(PANEL_TABS))) return {};
    return QString::fromUtf16(PANEL_TABS[i].key);
}

std::pair<QWidget*, QVBoxLayout*> SidePanel::_panel_pane() {
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("PanelPane"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("PanelPaneBody"));
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 2, 16, 12);
    lay->setSpacing(7);
    // The body gets its layout before it is handed over, as QScrollArea requires for the content
    // to show. The area then owns the body, and the caller has to give the area itself a parent.
    area->setWidget(body);
    return {area, lay};
}

// Drops only the bookkeeping and deletes no widget. `chip_hosts` owns its ChipHost objects while
// `pn_filter_chips` holds plain pointers to such objects, so the two have to be emptied together.
void SidePanel::forget_pane_widgets() {
    pn_.clear();
    pn_rows.clear();
    pn_tool_links.clear();
    chip_hosts.clear();
    pn_bands.clear();
    pn_rep_rows.clear();
    pn_rep_scope_rows.clear();
    pn_where.clear();
    pn_rep_run_rows.clear();
    pn_kind_lines.clear();
    pn_filter_cards.clear();
    pn_filter_chips.clear();
    pn_filter_forms.clear();
    // Only combos with the `pn_` prefix belong to the panes; the others stay registered across a
    // rebuild. `erase` returns the next iterator, so the loop advances only when it keeps an
    // entry.
    for (auto it = combos.begin(); it != combos.end();)
        it = it->first.startsWith(QLatin1String("pn_")) ? combos.erase(it) : std::next(it);
}

QWidget* SidePanel::_build_sidebar() {
    auto* sidebar = new QFrame;
    sidebar->setObjectName(QStringLiteral("Sidebar"));
    sidebar->setFixedWidth(PANEL_W_DEFAULT);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* head_host = new QWidget(sidebar);
    head_host->setObjectName(QStringLiteral("PanelHeadHost"));
    auto* head_lay = new QVBoxLayout(head_host);
    head_lay->setContentsMargins(16, 13, 16, 10);
    head_lay->setSpacing(0);
    panel_head = new PanelHead(head_host);
    head_lay->addWidget(panel_head);
    connect(panel_head, &PanelHead::collapse_clicked, this, [this] { _toggle_sidebar(); });
    column->addWidget(head_host);

    auto* tab_host = new QWidget(sidebar);
    tab_host->setObjectName(QStringLiteral("PanelTabHost"));
    auto* tab_lay = new QVBoxLayout(tab_host);
    tab_lay->setContentsMargins(16, 0, 16, 12);
    tab_lay->setSpacing(0);
    QStringList names;
    for (const PanelTab& tab : PANEL_TABS) names << plx_i18n::tr(tab.label_key);
    panel_tabs = new PanelTabs(names, tab_host);
    tab_lay->addWidget(panel_tabs);
    column->addWidget(tab_host);

    panel_body = new QStackedWidget(sidebar);
    panel_body->setObjectName(QStringLiteral("PanelBody"));
    column->addWidget(panel_body, 1);
    panel_panes.clear();
    // Pages are added in the order of PANEL_TABS, the same order as the names given to the strip,
    // so a tab index is also a page index. `_on_panel_tab` relies on this.
    for (const PanelTab& tab : PANEL_TABS) {
        const auto [page, lay] = _panel_pane();
        panel_body->addWidget(page);
        panel_panes[QString::fromUtf16(tab.key)] = lay;
    }
    connect(panel_tabs, &PanelTabs::changed, this, &SidePanel::_on_panel_tab);

    // Added while the filter page is still empty, so the box stands above whatever the filter
    // filler appends later.
    if (QWidget* box = w_.scan_model._strength_box) panel_panes[QStringLiteral("filter")]->addWidget(box);

    // Has to run before the result pane is filled, or it would wipe the registrations that filler
    // makes. Replacing `_panes_filled` afterwards makes the other panes count as unbuilt in the
    // new frame.
    forget_pane_widgets();
    _fill_result_pane(panel_panes[QStringLiteral("result")]);
    _panes_filled = {QStringLiteral("result")};

    column->addWidget(_build_panel_foot());
    frame = sidebar;
    // The refreshes come last because they restate widgets that the result filler and the foot
    // have just made.
    _refresh_panel_foot();
    _refresh_result_pane();
    _update_scan_enabled();
    return sidebar;
}

// False covers several cases: an empty or unknown key, no frame yet, a pane already built and a
// build that threw. Callers therefore cannot read it as "the pane does not exist".
bool SidePanel::_ensure_pane(const QString& key) {
    if (key.isEmpty() || _panes_filled.count(key)) return false;
    const PaneFiller* filler = filler_of(key);
    if (!filler) return false;
    if (panel_panes.empty()) return false;
    // Marked first: a failed build is not tried again, and a lookup made
    // while the filler runs does not start it a second time.
    _panes_filled.insert(key);
    // The names live before the build are compared with those after it to learn which ones this
    // filler added. `try_emplace` keeps the first owner recorded for a name.
    const QStringList before = pn_names();
    const PaneFiller f = *filler;   // the table may be replaced while it runs
    try {
        f.fill(*this, panel_panes[key]);
    } catch (...) {
        PLX_EXCEPTION("panel pane %1 failed to build", quoted(key));
        return false;
    }
    for (const QString& name : pn_names())
        if (!before.contains(name)) PANE_OF().try_emplace(name, key);

    // Each step has its own guard, so a failure in one is logged and the next still runs; the pane
    // counts as built either way. A refresh may look up a widget and so build another pane, but
    // this nesting ends because each pane is marked before its filler runs.
    std::vector<std::pair<const char*, std::function<void()>>> after;
    if (key == QLatin1String("choices"))
        after.emplace_back("_reflect_watch_interval", [this] { _reflect_watch_interval(); });
    after.emplace_back("_refresh_panel_panes", [this] { _refresh_panel_panes(); });
    for (const auto& [name, step] : after) {
        try {
            step();
        } catch (...) {
            PLX_EXCEPTION("panel pane %1: %2 failed after the build", quoted(key), QString::fromLatin1(name));
        }
    }
    return true;
}

void SidePanel::_on_panel_tab(int i) {
    // Built before the page is raised, so the first visit shows a filled pane. The result is
    // ignored: the switch goes ahead for a pane built earlier and for one that failed.
    _ensure_pane(_panel_tab_key(i));
    QStackedWidget* body = panel_body;
    if (!body || i < 0 || i >= body->count()) return;
    body->setCurrentIndex(i);
    if (QWidget* page = body->widget(i)) _fade_in_widget(page, PANEL_FADE_MS);
}

void SidePanel::_refresh_panel_panes() {
    if (const QAbstractButton* watch = w_.scan_model.watch_cb; watch && watch->isChecked()) {
        // An exception from the watch check is logged here so that the panes below are still
        // refreshed.
        try {
            _ensure_watch_alive();
        } catch (...) {
            PLX_EXCEPTION("panel: the watch health check failed");
        }
    }
    const std::vector<PaneFiller> order = fillers;
    for (const PaneFiller& f : order) {
        // The set is read anew for each entry, so a pane built by an earlier refresh in this loop
        // is refreshed too when its turn comes. Unbuilt panes are passed over, not built.
        if (!_panes_filled.count(f.key) || !f.refresh) continue;
        try {
            f.refresh(*this);
        } catch (...) {
            PLX_EXCEPTION("panel: %1 failed", f.refresher_name);
        }
    }
}

// The qualification is needed: inside the class the unqualified name finds this member, which
// takes no argument, and hides the free function.
void SidePanel::reclaim_scan_widgets() { plx_ui::reclaim_scan_widgets(w_.scan_model); }

// ---- Pane widgets by name ------------------------------------------------------------

void SidePanel::register_pn(const QString& name, QObject* widget) { pn_[name] = widget; }

// Null means either that the name was never registered or that its widget has since been
// destroyed.
QObject* SidePanel::pn_peek(const QString& name) const {
    const auto it = pn_.find(name);
    return it == pn_.end() ? nullptr : it->second.data();
}

QStringList SidePanel::pn_names() const {
    QStringList names;
    for (const auto& [name, widget] : pn_)
        if (widget) names << name;
    return names;
}

QObject* SidePanel::pn_object(const QString& name) {
    if (QObject* held = pn_peek(name)) return held;
    if (!name.startsWith(QLatin1String("pn_"))) return nullptr;
    // Without a frame, a pane table or the window's ready flag, a lookup must not start a build,
    // so the name is simply reported absent.
    if (panel_panes.empty() || fillers.empty() || !w_.look._panes_ready) return nullptr;
    // The recorded owner goes first to avoid building unrelated panes. After a rebuild, a name
    // owned by "toolbox" gives toolbox, result, filter, choices, toolbox; if toolbox makes the
    // widget, filter and choices stay unbuilt. The repeated key does no harm, since `_ensure_pane`
    // declines it the second time.
    QStringList candidates;
    if (const auto owner = PANE_OF().find(name); owner != PANE_OF().end()) candidates << owner->second;
    for (const PaneFiller& f : fillers) candidates << f.key;
    for (const QString& key : candidates) {
        if (!_ensure_pane(key)) continue;
        if (QObject* made = pn_peek(name)) return made;
    }
    return nullptr;
}

ChipHost* SidePanel::chip_host_of(const QObject* widget) const {
    // Without this check, null would match a host whose own widget has been destroyed, because its
    // QPointer then reads as null. The pointer returned stays owned by `chip_hosts`.
    if (!widget) return nullptr;
    for (const auto& host : chip_hosts)
        if (host->widget == widget) return host.get();
    return nullptr;
}

// ---- Routines of later pieces --------------------------------------------------------------

void SidePanel::_toggle_sidebar() { w_._toggle_sidebar(); }
// The watch controller is fetched from the window on each call, so the panel keeps no pointer to
// it.
void SidePanel::_reflect_watch_interval() { w_.watch_control()._reflect_watch_interval(); }
void SidePanel::_ensure_watch_alive() { w_.watch_control()._ensure_watch_alive(); }
void SidePanel::_show_unread_files() { w_.scan_bridge()._show_unread_files(); }
void SidePanel::_load_results_action() { w_._load_results_action(); }
void SidePanel::_open_review_insights() { w_._open_review_insights(); }
void SidePanel::_busy_stop() { w_._busy_stop(); }

}  // namespace plx_ui
