// The result pane (what the last scan found: the bytes that can be freed,
// the sets, the scan line, the marked bar, the warning notice, the scan
// report (scan_report.cpp), the link to the review and the empty state) and the result tabs' counts, availability
// and visibility, with the counts beside the group-by views.

#include "ui/shell/panel/side_panel.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/widget_helpers.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/detect_kinds.h"
#include "ui/shell/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace plx_ui {

namespace {

// Fills the named fields of a translated text. If that fails, the raw text is shown rather than
// nothing.
QString filled(const char* key, plx_i18n::Fields fields) {
    const QString text = plx_i18n::tr(key);
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// Zero stands both for no scan yet and for a scan that found no files; callers leave the figure
// out in either case.
std::int64_t files_of_last_scan(const ScanLive& live) { return live._last_scan_stats ? live._last_scan_stats->files : 0; }

// A path key without its trailing separators.
QString root_key(const QString& root) {
    // Without its trailing slash a root can be matched by asking for a slash right after it. A key
    // that is just "/" becomes empty and then matches every path that starts with a slash.
    QString key = plx_const::normpath_key(root);
    while (key.endsWith(QLatin1Char('/'))) key.chop(1);
    return key;
}

// Counts the sets that still hold two or more files, either all of them or those with the given
// label. Null entries are skipped, but the list itself must not be null.
std::int64_t sets_of_two_or_more(const SetListPtr& groups, QStringView label = {}) {
    std::int64_t n = 0;
    for (const SetPtr& set : *groups)
        if (set && set->size() >= 2 && (label.isEmpty() || set->label == label)) ++n;
    return n;
}

}  // namespace

// ---- Building --------------------------------------------------------------------------

void SidePanel::_fill_result_pane(QVBoxLayout* lay) {
    // The widgets are created once and registered under "pn_" keys. The refresh methods below find
    // them by these keys and not through fields, so a key changed here has to change there too.
    auto* warn = new KitNotice({}, QStringLiteral("warn"));
    // Registered on its own besides the notice, because the notice can show for a lost folder
    // while there are no unread files to list.
    QPushButton* details = warn->add_action(plx_i18n::tr("pn_details"), [this] { _show_unread_files(); });
    warn->hide();
    lay->addWidget(warn);
    register_pn(QStringLiteral("pn_warn"), warn);
    register_pn(QStringLiteral("pn_details"), details);

    auto* headline = new QHBoxLayout;
    headline->setContentsMargins(0, 0, 0, 0);
    headline->setSpacing(9);
    auto* big = new QLabel;
    big->setObjectName(QStringLiteral("PanelBig"));
    auto* big_sub = new QLabel(plx_i18n::tr("pn_can_be_freed"));
    big_sub->setObjectName(QStringLiteral("PanelDim"));
    auto* sets = new QLabel;
    sets->setObjectName(QStringLiteral("PanelHeadVal"));
    headline->addWidget(big, 0, Qt::AlignBottom);
    headline->addWidget(big_sub, 0, Qt::AlignBottom);
    headline->addStretch(1);
    headline->addWidget(sets, 0, Qt::AlignBottom);
    lay->addLayout(headline);
    register_pn(QStringLiteral("pn_big"), big);
    register_pn(QStringLiteral("pn_big_sub"), big_sub);
    register_pn(QStringLiteral("pn_sets"), sets);

    // The folder leads and the figures end the line: a long folder gives
    // way in its middle, never the figures.
    auto* scan_line = new ElideLabel(nullptr, Qt::ElideMiddle);
    scan_line->setObjectName(QStringLiteral("PanelDim"));
    // The line takes the width it is given, so a long folder is shortened instead of stretching
    // the panel.
    scan_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    scan_line->setMinimumWidth(0);
    lay->addWidget(scan_line);
    register_pn(QStringLiteral("pn_scan_line"), scan_line);

    auto* marked_bar = new PanelBar(1);
    lay->addWidget(marked_bar);
    register_pn(QStringLiteral("pn_marked_bar"), marked_bar);
    auto* marked_split = new PanelSplit;
    lay->addWidget(marked_split);
    register_pn(QStringLiteral("pn_marked_split"), marked_split);

    // The report comes from another file but takes its place in this order, between the marked bar
    // and the link to the review.
    _fill_report(lay);

    auto* insights = new PanelPair(plx_i18n::tr("pn_insights"), _forward_arrow());
    insights->make_clickable();
    // A sentence, not a name: it wraps in the panel's width rather than lose its end.
    insights->name_label()->setWordWrap(true);
    // The line and its arrow report through two signals; both lead to the same place.
    connect(insights, &PanelPair::clicked, this, [this] { _open_review_insights(); });
    connect(insights, &PanelPair::acted, this, [this] { _open_review_insights(); });
    lay->addWidget(insights);
    register_pn(QStringLiteral("pn_insights"), insights);

    // The empty state is one widget so that it shows and hides as a whole. The stretches above and
    // below keep its content in the vertical middle.
    auto* empty = new QWidget;
    auto* empty_lay = new QVBoxLayout(empty);
    empty_lay->setContentsMargins(0, 0, 0, 0);
    empty_lay->setSpacing(9);
    empty_lay->addStretch(1);
    auto* head = new QLabel(plx_i18n::tr("pn_empty_h"));
    head->setObjectName(QStringLiteral("PanelBig"));
    head->setWordWrap(true);
    empty_lay->addWidget(head);
    auto* says = new PanelDim(plx_i18n::tr("pn_empty_d"));
    empty_lay->addWidget(says);
    auto* add = new QPushButton(plx_i18n::tr("pn_empty_add"));
    add->setObjectName(QStringLiteral("PanelGo"));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this] { w_.add_folder_and_setup(); });
    empty_lay->addWidget(add);
    auto* open = new QPushButton(plx_i18n::tr("pn_empty_open"));
    open->setObjectName(QStringLiteral("PanelGhost"));
    open->setCursor(Qt::PointingHandCursor);
    connect(open, &QPushButton::clicked, this, [this] { _load_results_action(); });
    empty_lay->addWidget(open);
    empty_lay->addStretch(1);
    lay->addWidget(empty);
    register_pn(QStringLiteral("pn_empty"), empty);
    register_pn(QStringLiteral("pn_empty_d"), says);
    register_pn(QStringLiteral("pn_empty_add"), add);
    register_pn(QStringLiteral("pn_empty_open"), open);

    // Takes up the height left over, so the lines above stay together at the top.
    lay->addStretch(1);
}

// ---- Restating ---------------------------------------------------------------------------

void SidePanel::_refresh_result_pane() {
    // Restates the whole pane from the present results. The headline label stands for the pane:
    // while it is missing, the pane has not been built and there is nothing to restate.
    auto* big = pn_peek_as<QLabel>(QStringLiteral("pn_big"));
    if (!big) return;
    const SetListPtr sets = _report_groups();
    // Decides between the figures and the empty look. It rests on _report_groups, so a filter that
    // leaves no set on show does not blank the report while the scan's own sets remain.
    const bool has_sets = !sets->empty();
    // The empty state is handed over separately, since _refresh_empty_state sets its visibility at
    // the end. The branch goes first so that the steps below can still hide single lines.
    if (const auto pane = panel_panes.find(QStringLiteral("result")); pane != panel_panes.end())
        _set_branch_visible(pane->second, has_sets, dynamic_cast<QWidget*>(pn_peek(QStringLiteral("pn_empty"))));

    const Reclaimable counted = w_.results._reclaimable_of(sets);
    // With no bytes to free, a dash takes the place of a size of zero.
    big->setText(counted.bytes > 0 ? plx_const::human_size(counted.bytes) : QStringLiteral("\u2014"));
    if (auto* n_sets = pn_peek_as<QLabel>(QStringLiteral("pn_sets")))
        n_sets->setText(plx_i18n::tr_n("pn_n_sets", counted.sets, {{"n", plx_i18n::group_num(counted.sets)}}));

    if (auto* line = pn_peek_as<ElideLabel>(QStringLiteral("pn_scan_line"))) {
        // The line is hidden when the last scan has no file count, for example before the first
        // scan.
        const std::int64_t files = files_of_last_scan(w_.scan_control().live);
        const QString text = files ? _panel_scan_line() : QString();
        line->setText(text);
        line->setVisible(!text.isEmpty() && files != 0);
    }
    _refresh_result_marks();
    for (const char* name : {"pn_marked_bar", "pn_marked_split", "pn_big_sub"})
        if (auto* w = pn_peek_as<QWidget>(QString::fromLatin1(name))) w->setVisible(has_sets);
    // Filled in by _refresh_report_first through references and handed on to
    // _refresh_report_second, so the first has to run before the second.
    std::int64_t exact = 0;
    std::int64_t close = 0;
    const bool any_kind = _refresh_report_first(exact, close);
    if (auto* insights = pn_peek_as<QWidget>(QStringLiteral("pn_insights"))) insights->setVisible(has_sets);
    _refresh_result_tabs();
    _refresh_report_second(sets, exact, close, any_kind);
    _refresh_panel_warn();
    _refresh_empty_state();
}

QString SidePanel::_panel_scan_line() {
    const QString last = _panel_last_line();
    if (last.isEmpty()) return {};
    const qsizetype colon = last.indexOf(QLatin1String(": "));
    QString line = colon >= 0 ? last.mid(colon + 2) : last;
    if (const std::int64_t n = files_of_last_scan(w_.scan_control().live))
        line += QStringLiteral(" \u00B7 ") + plx_i18n::tr_n("pn_n_files", n, {{"n", plx_i18n::group_num(n)}});
    return line;
}

// Gives zeros while there is no results view. The second of the three is the number of bytes,
// which the marked bar uses.
std::tuple<std::int64_t, std::int64_t, std::int64_t> SidePanel::_panel_marked() const {
    return results ? results->_marked_now() : std::tuple<std::int64_t, std::int64_t, std::int64_t>{0, 0, 0};
}

// Shows how much of the space that can be freed is already marked. With 3 GB marked out of 12 GB
// the bar stands at 0.25 and the right side names the 9 GB to go; with nothing left that side is
// empty.
void SidePanel::_refresh_result_marks() {
    auto* bar = pn_peek_as<PanelBar>(QStringLiteral("pn_marked_bar"));
    if (!bar) return;
    const std::int64_t marked = std::get<1>(_panel_marked());
    // Measured on current_groups, not on the list from _report_groups that the headline uses.
    const std::int64_t room = w_.results._reclaimable_of(w_.results.current_groups, true).bytes;
    // With no room there is nothing to divide by, and the bar stays empty.
    bar->set_fraction(room > 0 ? double(marked) / double(room) : 0.0);
    const std::int64_t left = room - marked;
    if (auto* split = pn_peek_as<PanelSplit>(QStringLiteral("pn_marked_split")))
        split->set_both(filled("pn_marked", {{"size", plx_const::human_size(marked)}}),
                        left > 0 ? filled("pn_to_go", {{"size", plx_const::human_size(left)}}) : QString());
}

// Chooses one message for the notice. A lost folder outranks unread files, and its text depends on
// what else is known: results lying in lost folders, otherwise unread files, otherwise the bare
// loss. With neither, the old text stays but the notice is hidden.
void SidePanel::_refresh_panel_warn() {
    auto* warn = pn_peek_as<KitNotice>(QStringLiteral("pn_warn"));
    if (!warn) return;
    QStringList lost;
    for (const QString& root : w_.scan_control().live._scan_roots_lost)
        if (!root.isEmpty()) lost << root;
    // unread_total is a function that may not be set; the count is then zero.
    const std::int64_t unread = unread_total ? unread_total() : 0;
    // The notice is rich text: the folder's name is escaped.
    if (!lost.isEmpty()) {
        const QString root = lost.first().toHtmlEscaped();
        // The message names the first lost folder, while the count covers the results under all of
        // them.
        if (const std::int64_t n = lost_drive_result_count(); n > 0)
            warn->set_text(plx_i18n::tr_n("pn_warn_lost_n", n, {{"root", root}, {"n", plx_i18n::group_num(n)}}));
        else if (unread > 0)
            warn->set_text(
                plx_i18n::tr_n("pn_warn_lost", unread, {{"root", root}, {"n", plx_i18n::group_num(unread)}}));
        else
            warn->set_text(filled("pn_warn_lost_bare", {{"root", root}}));
    } else if (unread > 0) {
        warn->set_text(plx_i18n::tr_n("pn_warn_unread", unread, {{"n", plx_i18n::group_num(unread)}}));
    }
    warn->setVisible(!lost.isEmpty() || unread > 0);
    // The button opens the list of unread files, so it is hidden when there are none, even while a
    // lost folder keeps the notice up.
    if (auto* details = pn_peek_as<QWidget>(QStringLiteral("pn_details"))) details->setVisible(unread > 0);
}

// Shows the empty state when there are no current sets, and fits its sentence to the next step.
// The text for listed folders has the Scan button's own label put into it, so both read the same
// in every language.
void SidePanel::_refresh_empty_state() {
    if (auto* empty = pn_peek_as<QWidget>(QStringLiteral("pn_empty")))
        empty->setVisible(w_.results.current_groups->empty());
    // With folders listed the next step is the scan, not adding one.
    if (auto* says = pn_peek_as<QLabel>(QStringLiteral("pn_empty_d")))
        says->setText(w_.lists.folders.isEmpty()
                          ? plx_i18n::tr("pn_empty_d")
                          : plx_i18n::tr("pn_empty_ready").replace(QStringLiteral("{scan}"), plx_i18n::tr("pn_scan")));
}

// Prefers the scan's duplicate sets, then the sets on show, then a shared empty list. The result
// can thus be dereferenced without a null check, which _refresh_result_pane relies on.
SetListPtr SidePanel::_report_groups() const {
    if (!w_.results._dup_groups->empty()) return w_.results._dup_groups;
    if (!w_.results.current_groups->empty()) return w_.results.current_groups;
    return empty_set_list();
}

// Counts the result files that lie under a folder lost during the scan. Roots and paths go through
// the same key function, so both sides compare in one form.
std::int64_t SidePanel::lost_drive_result_count() const {
    QStringList roots;
    for (const QString& root : w_.scan_control().live._scan_roots_lost)
        if (!root.isEmpty()) roots << root_key(root);
    // Without lost folders the walk over all files is spared.
    if (roots.isEmpty()) return 0;
    std::int64_t n = 0;
    for (const SetPtr& set : *w_.results.current_groups) {
        if (!set) continue;
        for (const plx_models::PhotoPtr& info : set->members) {
            if (!info) continue;
            const QString key = plx_const::normpath_key(info->path);
            for (const QString& root : roots) {
                // The slash test keeps a root from matching a neighbour with a longer name:
                // "d:/pics" matches "d:/pics/a.jpg", but in "d:/pics2/a.jpg" the character at 7 is
                // "2".
                if (key == root || (key.startsWith(root) && key.size() > root.size() &&
                                    key[root.size()] == QLatin1Char('/'))) {
                    ++n;
                    // A file under two lost roots, one inside the other, counts once.
                    break;
                }
            }
        }
    }
    return n;
}

// With nothing protected the answer is known without testing a single path.
std::int64_t SidePanel::protected_result_count() const {
    if (w_.lists.protected_dirs.isEmpty() && w_.lists.protected_files.isEmpty()) return 0;
    return protected_count_of(w_.results.current_groups, [this](const QString& p) { return w_._path_is_protected(p); });
}

// Takes the test as a function, so the counting does not depend on the window. A null list counts
// as zero, and a file that is in two sets counts twice.
std::int64_t SidePanel::protected_count_of(const plx_models::SetListPtr& groups,
                                           const std::function<bool(const QString&)>& is_protected) {
    std::int64_t n = 0;
    if (!groups) return n;
    for (const SetPtr& set : *groups) {
        if (!set) continue;
        for (const plx_models::PhotoPtr& info : set->members)
            if (info && is_protected(info->path)) ++n;
    }
    return n;
}

// ---- Result tabs --------------------------------------------------------------------------

void SidePanel::_on_result_tab(int i) {
    // Opens the view that belongs to a tab. An index outside the tab keys is ignored, as is any
    // click before the results view exists.
    if (!results || i < 0 || i >= int(std::size(RESULT_TAB_KEYS))) return;
    try {
        // The order of these cases has to match the order of counts in _result_tabs_state, or a
        // tab would show one view's number and open another.
        switch (i) {
        case 0: results->_show_confirmed_tab(); break;
        case 1: results->_show_unsure_tab(); break;
        case 2: results->_show_unique_view(); break;
        case 3: results->_show_false_positive_view(); break;
        default: results->_show_cleanup_view(); break;
        }
    } catch (const std::exception& e) {
        PLX_WARNING("result tab %1 failed: %2", i, QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_WARNING("result tab %1 failed: %2", i, QStringLiteral("an unknown error"));
    }
}

std::pair<SetListPtr, SetListPtr> SidePanel::_split_confirmed_unsure(const SetListPtr& groups) {
    // Sorts the sets by label into two new lists and keeps their order. Null sets are dropped, and
    // a null input gives two empty lists.
    std::vector<SetPtr> confirmed;
    std::vector<SetPtr> unsure;
    if (groups)
        for (const SetPtr& set : *groups)
            if (set) (is_unsure_tab_label(set->label) ? unsure : confirmed).push_back(set);
    return {make_set_list(std::move(confirmed)), make_set_list(std::move(unsure))};
}

std::vector<RuledOutCard> SidePanel::_ruled_out_cards() const {
    // A card holds either a set or a single file. Sets with at least two files come first; the
    // single files are used just when no such set exists, so the two kinds are not mixed and
    // nothing is listed in both forms.
    std::vector<RuledOutCard> cards;
    for (const SetPtr& set : *w_.results._false_positive_sets)
        if (set && set->size() > 1) cards.push_back({set, nullptr});
    if (!cards.empty()) return cards;
    for (const plx_models::PhotoPtr& info : w_.results._false_positive_infos)
        if (info) cards.push_back({nullptr, info});
    return cards;
}

ResultTabsState SidePanel::_result_tabs_state() {
    // The same order of preference as _report_groups, so the tabs and the report speak of the same
    // sets.
    const SetListPtr base = !w_.results._dup_groups->empty()     ? w_.results._dup_groups
                            : !w_.results.current_groups->empty() ? w_.results.current_groups
                                                                  : empty_set_list();
    const auto [confirmed, unsure] = _split_confirmed_unsure(base);
    ResultTabsState state;
    // One number per tab, in tab order: confirmed, unsure, unique, ruled out, cleanup. What comes
    // from the results view is zero while that view is missing.
    state.counts = {(long long)confirmed->size(), (long long)unsure->size(),
                    results ? (long long)results->_unique_count() : 0LL, (long long)_ruled_out_cards().size(),
                    results ? (long long)results->_cleanup_found_total() : 0LL};
    // The first tab can be chosen even when empty, so there is one to fall back to; the others
    // need a count. Counts of 3, 0, 12, 0, 1 make the first, third and fifth available.
    state.available.push_back(true);
    for (std::size_t i = 1; i < state.counts.size(); ++i) state.available.push_back(state.counts[i] > 0);
    // The strip also shows without any set when some tab has something, such as cleanup finds
    // alone.
    state.visible = !base->empty() || std::any_of(state.counts.begin(), state.counts.end(), [](long long n) {
                        return n > 0;
                    });
    return state;
}

// The state is stored before the strip is looked at, so tabs_state is up to date even when there
// is no strip to show it.
void SidePanel::_refresh_result_tabs() {
    tabs_state = _result_tabs_state();
    ResultTabs* strip = result_tabs;
    if (!strip) return;
    std::vector<std::optional<long long>> counts(tabs_state.counts.begin(), tabs_state.counts.end());
    strip->set_counts(counts);
    strip->set_available(tabs_state.available);
    strip->setVisible(tabs_state.visible);
    if (QWidget* row = result_tabs_row) row->setVisible(tabs_state.visible);
    if (results) results->_sync_view_switch();
}

// Keeps the number a view reported for itself. It is used where _known_view_count has no answer,
// and the labels are restated at once.
void SidePanel::_note_view_count(int idx, long long n) {
    w_.scan._view_counts[idx] = n;
    _sync_view_counts();
}

namespace {

// The view counts of one list object (its sets never change): the pane
// restates them on every filter pass. The address holds only while the weak
// pointer still leads to it (a new list may take a freed one's). GUI thread.
struct ViewCounts {
    const void* list = nullptr;
    std::weak_ptr<const std::vector<SetPtr>> held;
    // Empty means not counted yet, which is different from a count of zero.
    std::optional<std::int64_t> all, raw_jpeg, filename;
};

ViewCounts& view_counts_of(const SetListPtr& groups) {
    static ViewCounts memo;
    // A new list clears all three counts. If it took over a freed list's address, the addresses
    // match but the weak pointer no longer leads to it, so old numbers are not reused. One list is
    // remembered at a time.
    if (memo.list != groups.get() || memo.held.lock() != groups) memo = {groups.get(), groups, {}, {}, {}};
    return memo;
}

}  // namespace

// Gives the counts that follow from the duplicate sets alone. None means unknown and not zero, and
// _sync_view_counts then turns to the noted numbers.
std::optional<long long> SidePanel::_known_view_count(int idx) const {
    const SetListPtr& groups = w_.results._dup_groups;
    ViewCounts& memo = view_counts_of(groups);
    // Walks the sets on the first request and reads the stored number afterwards.
    const auto count = [&](std::optional<std::int64_t>& slot, QStringView label) -> long long {
        if (!slot) slot = sets_of_two_or_more(groups, label);
        return *slot;
    };
    switch (idx) {
    case 0: return count(memo.all, {});
    // The count for this view is given just while its kind of match is switched on; otherwise a
    // zero would look like a search that found nothing.
    case 4:
        if (const QCheckBox* box = w_.scan_model.raw_jpeg_cb; box && box->isChecked())
            return count(memo.raw_jpeg, u"raw+jpeg");
        return std::nullopt;
    case 5:
        if (const QCheckBox* box = w_.scan_model.fname_cb; box && box->isChecked())
            return count(memo.filename, u"filename");
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Writes the counts beside the group-by views, in the combo and on the chips that mirror it.
// Nothing happens until the combo exists and the bare names have been recorded.
void SidePanel::_sync_view_counts() {
    QComboBox* views = combo_named(QStringLiteral("view_combo"));
    if (!views || _view_base_texts.isEmpty()) return;
    std::vector<std::optional<long long>> counts;
    for (int i = 0; i < _view_base_texts.size(); ++i) {
        // A count worked out from the sets comes before a noted one; with neither the view stays
        // without a number.
        std::optional<long long> n = _known_view_count(i);
        if (!n)
            if (const auto noted = w_.scan._view_counts.find(i); noted != w_.scan._view_counts.end()) n = noted->second;
        counts.push_back(n);
    }
    for (int i = 0; i < std::min<int>(_view_base_texts.size(), views->count()); ++i) {
        const std::optional<long long>& n = counts[std::size_t(i)];
        // Each text is built from the bare name, not from the item's present text, so repeated
        // calls replace the number instead of adding another. A view without a count goes back to
        // its bare name.
        views->setItemText(i, n ? _view_base_texts[i] + QStringLiteral("  ") + plx_i18n::group_num(*n)
                                : _view_base_texts[i]);
    }
    // The item texts may have grown or shrunk with their numbers, so the popup is fitted after
    // they are all written.
    _fit_combo_popup(views);
    ChipHost* chips = chip_host_of(pn<QWidget>(QStringLiteral("pn_group_chips")));
    if (!chips) return;
    // The chips are filled separately from the combo and may be fewer or more than the counts, so
    // both lengths bound the loop.
    for (std::size_t i = 0; i < chips->chips.size() && i < counts.size(); ++i) {
        KitChip* chip = chips->chips[i];
        if (!chip) continue;
        chip->setText(_view_base_texts[int(i)]);
        // A chip holds its count apart from its name; an empty string takes an old count away.
        chip->set_count(counts[i] ? plx_i18n::group_num(*counts[i]) : QString());
    }
}

}  // namespace plx_ui
