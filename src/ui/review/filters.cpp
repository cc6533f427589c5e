/*
 * Turns the window's filter controls into a test on sets and puts it on the built cards and the
 * virtual slots. A filter change runs through _apply_content_filter: the list is rendered again, a
 * pass sets what is visible, and chips, no-match message and pane are restated. The controls stay
 * the one source: the state is read afresh for a test, and a chip clears its filter by changing
 * its control. Clearing holds the controls' signals and raises a flag, so that several cleared
 * filters end in one pass. The tests share a memo, and their numbered answers start anew when the
 * list or the files change.
 */
#include "ui/review/filters.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/work_controls.h"
#include "ui/review/filter_host.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/selection.h"
#include "ui/review/view.h"
#include "ui/review/view_host.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/search_fold.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

// What a filter state reads besides the sets: the memo, the review store and
// the model's link identities (kept per path until files change).
FilterInputs inputs_for(const FilterState& state, ResultModel& m, FilterMemo& memo) {
    // The inputs point at the memo and the review store instead of copying them, so a test that
    // holds them must not outlive the controller or the model. The review store is attached for
    // the two review choices alone.
    FilterInputs in;
    in.memo = &memo;
    if (state.show == SHOW_REVIEWED || state.show == SHOW_UNREVIEWED) in.reviews = &m._review_store();
    if (state.exclude_hardlinks) {
        // Raised on the model before the reader is asked for: building a test with this setting on
        // also changes the model.
        m._exclude_hardlinks = true;
        in.links = m._link_id_reader();
    }
    return in;
}

// Holds a control's signals for a scope; gives them back also on a throw.
class SignalHold {
public:
    // blockSignals returns the state before the call. Keeping it lets holds nest: an inner hold
    // gives back "blocked", and the outer one gives back what was there at first. A null control
    // is held as nothing.
    explicit SignalHold(QObject* o) : o_(o), was_(o ? o->blockSignals(true) : false) {}
    ~SignalHold() {
        // The QPointer is null when the control was destroyed within the scope.
        if (o_) o_->blockSignals(was_);
    }
    // A copy would give the signals back a second time, perhaps in the middle of another hold.
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    QPointer<QObject> o_;
    bool was_;
};

// A button text shows "&" as a mnemonic: a label is plain text.
QString button_text(const QString& label) {
    // "Cats & dogs" becomes "Cats && dogs", which a button draws with one "&". The chips cut the
    // label first and double afterwards, so the cut cannot split a pair.
    QString out = label;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

// -1 covers both a missing combo and one with nothing selected; most callers raise it to 0, the
// "no filter" entry.
int index_of(QComboBox* combo) { return combo ? combo->currentIndex() : -1; }

// Entry 0 is "no filter" whatever data it carries, so it gives 0 as a missing combo does. Later
// entries carry their limit as item data; data that is no number also turns into 0.
std::int64_t data_of(QComboBox* combo) {
    if (!combo || combo->currentIndex() <= 0) return 0;
    return combo->currentData().toLongLong();
}

}  // namespace

// A label of 28 characters stays whole; one of 30 keeps its first 27 and gets "…", which makes 28
// again. The count is in UTF-16 units, as QString counts.
QString chip_label(const QString& label) {
    if (label.size() <= CHIP_MAX_CHARS) return label;
    return label.left(CHIP_MAX_CHARS - 1) + QStringLiteral("…");
}

FilterController::FilterController(FilterHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

// ---- The test ----------------------------------------------------------------------

FilterState FilterController::_filter_state() const {
    // Without a host the default state comes back, with no control read and no clock asked.
    FilterHost* host = h_.host;
    FilterState s;
    if (!host) return s;
    // Trimmed before folding, so a field holding only blanks gives the same state as an empty one.
    if (QLineEdit* search = host->search_field()) s.search = search_fold(search->text().trimmed());
    s.show = std::max(0, index_of(host->filter_combo(u"show_combo")));
    // The raw index goes in here, -1 included: unlike the choices around it, this one is not
    // raised to 0 first, so minsim_threshold has to take a negative index.
    s.min_sim = minsim_threshold(index_of(host->filter_combo(u"minsim_combo")));
    s.min_file_bytes = data_of(host->filter_combo(u"showsize_combo"));
    s.type = std::max(0, index_of(host->filter_combo(u"type_combo")));
    s.date = std::max(0, index_of(host->filter_combo(u"date_combo")));
    // The folder comes from the entry's data, not from the text on show. At entry 0 the state
    // keeps its default folder.
    if (QComboBox* folder = host->filter_combo(u"folder_filter_combo"); folder && folder->currentIndex() > 0)
        s.folder = folder->currentData().toString();
    s.min_copies = int(data_of(host->filter_combo(u"copies_combo")));
    s.min_set_bytes = data_of(host->filter_combo(u"setsize_combo"));
    // Custom bounds go into fields of their own beside the combo's minimum, so neither reading
    // overwrites the other.
    if (const auto custom = host->custom_filter(u"showsize_combo")) s.file_bounds = custom_size_bounds(*custom);
    if (const auto custom = host->custom_filter(u"setsize_combo")) s.set_bounds = custom_size_bounds(*custom);
    s.ignore_same_folder = host->ignore_same_folder();
    s.exclude_hardlinks = host->exclude_hardlinks();
    // The time is part of the state, read once for each state, so that one test measures all sets
    // against the same moment. A now_s given in the hosts fixes it.
    s.now_s = h_.now_s ? h_.now_s() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return s;
}

// Makes the test in force. The steps depend on their order: adopt brings the memo to the present
// list and file epoch, and what it returns decides whether earlier answers may still be used under
// their number.
SetFilter FilterController::_filter_predicate() {
    FilterState state = _filter_state();
    ResultModel& m = *h_.model;
    const bool fresh = _show_memo.adopt(m.current_groups, m._files_epoch);
    FilterInputs in = inputs_for(state, m, _show_memo);
    // A re-render, the pane's count and the summary ask the same question
    // of every set in one turn: the second time it is a look-up. A search
    // that only grew or shrank keeps the earlier answers it implies.
    if (answers_keep(state)) {
        // A new number is due after a fresh memo, for the first kept state, and when the state
        // would answer otherwise. In other cases the number stays, and sets already asked about
        // are looked up.
        if (fresh || !answers_state_ || !same_answers(*answers_state_, state)) {
            // A fresh memo has no answers of this list to carry over, so the comparison with the
            // old state is made only when the memo went on.
            const std::optional<bool> carry =
                !fresh && answers_state_ ? answers_carry(*answers_state_, state) : std::nullopt;
            // Has to read the old number before it is replaced below: with answers 4 in force and
            // a carry found, carry_from becomes 4 and number 5. Without a carry it is 0, which
            // stands for no answers.
            answers_.carry_from = carry ? answers_.number : 0;
            answers_.carried = carry.value_or(false);
            // Counted up before use, so the first number is 1 and 0 stays free for "none". The
            // counter is not set back with answers_, so a number is not given out twice: after 5
            // and a reset, the next is 6.
            answers_.number = ++answers_made_;
            answers_state_ = state;
        }
    } else {
        // For a state whose answers cannot be kept. With the kept state dropped too, the next
        // state that can keep answers gets a new number and carries nothing.
        answers_state_.reset();
        answers_ = {};
    }
    in.answers = answers_;
    // Only the test in force tells the renderer the similarity choice; _filter_probe leaves it
    // alone.
    if (h_.render) h_.render->minsim_index = std::max(0, index_of(h_.host ? h_.host->filter_combo(u"minsim_combo") : nullptr));
    return make_filter_predicate(std::move(state), std::move(in));
}

SetFilter FilterController::_filter_probe() {
    // Unlike _filter_predicate, this sets no answers on the inputs, so a count for a choice merely
    // looked at cannot be stored as an answer of the state in force.
    FilterState state = _filter_state();
    ResultModel& m = *h_.model;
    // A memo started afresh here must give the state in force new answers
    // too: its last ones were for the list or files before.
    if (_show_memo.adopt(m.current_groups, m._files_epoch)) answers_state_.reset();
    return make_filter_predicate(state, inputs_for(state, m, _show_memo));
}

// ---- Passes ------------------------------------------------------------------------

void FilterController::_apply_content_filter() {
    // Holding a control's signals does not stop a clear that leads here by a direct call; this
    // flag does. _clear_filters lowers it again before it runs the pass itself.
    if (clearing_) return;
    // Without sets there is nothing to list again: a render would only take
    // the empty state away (a saved filter put back at start).
    if (h_.view_host && !h_.model->current_groups->empty()) {
        // Comes before the pass below, which has to work on the cards this render leaves.
        h_.view_host->_rerender_preserving_marks(false);
        // The headline counts what the filters leave on show.
        h_.view_host->_restate_dup_hero();
    }
    // Runs without sets too: chips and filter pane must still show what the controls say.
    _apply_all_filters();
    // Last, because it judges by the sorted list that the render above left behind.
    _follow_filter_to_the_other_tab();
}

namespace {

// A set the test throws on stays shown.
bool passes_safely(const SetFilter& passes, const plx_models::PhotoSet* set) {
    // A card without a set has nothing to be tested by, so it counts as passing.
    if (!set) return true;
    try {
        return passes(*set);
    } catch (...) {
        return true;
    }
}

// Shows or hides each card by the test; the first card of each run in one
// block goes to `touched` (when given), so that each block is synced once.
void show_passing(const std::vector<SetCardView*>& cards, const SetFilter& passes, SetBlocks& blocks,
                  std::vector<const QWidget*>* touched) {
    for (SetCardView* card : cards) {
        if (!card) continue;
        const bool on = passes_safely(passes, card->group());
        // Set even for a card that has no widget: _update_no_match reads this flag, not the
        // widget's own visibility.
        card->_set_virt_visible(on);
        QWidget* w = card->widget();
        if (!w) continue;
        w->setVisible(on);
        // Only the last entry is compared, so cards in the blocks A, A, B, A leave three entries,
        // the last for A again. The test for empty has to come first, as back() needs an element.
        if (touched && (touched->empty() || blocks.block_of(touched->back()) != blocks.block_of(w)))
            touched->push_back(w);
    }
}

}  // namespace

void FilterController::_apply_filters_to(const std::vector<SetCardView*>& cards) {
    // Returns before a test is built, because building one can renumber the answers and writes to
    // the renderer.
    if (cards.empty()) return;
    SetBlocks& blocks = h_.render->blocks();
    std::vector<const QWidget*> touched;
    show_passing(cards, _filter_predicate(), blocks, &touched);
    // Synced after all cards are set, so that a block is judged by the final state of its cards.
    for (const QWidget* w : touched) blocks.sync(w);
}

// With materialize, the virtual slots are tested too, all blocks are synced and the summary is
// brought up to date; without it, the pass covers the built cards only. In neither case are cards
// built here.
void FilterController::_apply_all_filters(bool materialize) {
    const SetFilter passes = _filter_predicate();
    RenderController& r = *h_.render;
    SetBlocks& blocks = r.blocks();
    // The blocks of the cards, each once, to hide those whose sets all fail
    // (with the slots too: all of them, below).
    std::vector<const QWidget*> touched;
    // With materialize no blocks are gathered, as sync_all below covers them.
    show_passing(r.live_cards(), passes, blocks, materialize ? nullptr : &touched);
    if (materialize) {
        for (auto& [number, slot] : r._virt_slots) {
            if (!slot.group) continue;
            // Kept on the slot whether or not a spacer exists, since _update_no_match counts slots
            // by this value.
            slot.visible = passes_safely(passes, slot.group.get());
            if (slot.spacer) slot.spacer->setVisible(slot.visible);
        }
        blocks.sync_all();
    }
    // Nothing to do after a pass with materialize, where the list stayed empty.
    for (const QWidget* w : touched) blocks.sync(w);
    _refresh_filter_chips();
    // Needs the card and slot flags set above, so it cannot move before the loops.
    _update_no_match();
    if (h_.host) h_.host->refresh_filter_pane();
    if (materialize && h_.selection) h_.selection->_update_summary();
}

void FilterController::_on_show_filter(int index) {
    // The word is stored here and in the renderer before the filter is applied, because applying
    // it renders the list again.
    _chip_active = show_word(index);
    if (h_.render) h_.render->chip_active = _chip_active;
    _apply_content_filter();
}

// ---- Chips -------------------------------------------------------------------------

std::vector<ActiveFilterEntry> FilterController::_active_filters() {
    // The order of the entries is the order of the chips: search, the combos as FILTER_COMBOS
    // lists them, then AI-only.
    std::vector<ActiveFilterEntry> out;
    FilterHost* host = h_.host;
    if (!host) return out;
    if (QLineEdit* search = host->search_field()) {
        // The chip shows the text as typed, without the blanks around it, not the folded form the
        // test uses.
        const QString text = search->text().trimmed();
        if (!text.isEmpty()) {
            // The clear may run much later, from a click, when the field can be gone; the QPointer
            // turns that into doing nothing.
            QPointer<QLineEdit> field = search;
            out.push_back({QStringLiteral("search"), QStringLiteral("“") + text + QStringLiteral("”"), search, [field] {
                               if (field) field->clear();
                           }});
        }
    }
    for (const char* name : FILTER_COMBOS) {
        const QString key = QString::fromLatin1(name);
        QComboBox* combo = host->filter_combo(key);
        // A custom bound is asked for first and ends the turn, so a combo gives at most one chip
        // even when an entry is selected as well. The control in this entry is null when the combo
        // does not exist.
        if (const auto custom = host->custom_filter(key)) {
            out.push_back({key, custom_size_label(*custom), combo, [host, key] { host->clear_custom_filter(key); }});
            continue;
        }
        if (!combo || combo->currentIndex() <= 0) continue;
        QPointer<QComboBox> guarded = combo;
        out.push_back({key, combo->currentText(), combo, [guarded] {
                           if (guarded) guarded->setCurrentIndex(0);
                       }});
    }
    const ResultModel& m = *h_.model;
    // _ai_only can stay set while another view is open or there are no extra groups. It narrows
    // nothing to report then, so it gives no chip.
    if (h_.view && h_.view->_in_dup_view() && m._ai_only && !m._ai_extra_groups->empty()) {
        if (QWidget* line = host->ai_found_line()) {
            const auto n = std::int64_t(m._ai_extra_groups->size());
            out.push_back({QStringLiteral("ai_only"), plx_i18n::tr_n("pn_ai_found", n, {{"n", plx_i18n::group_num(n)}}),
                           line, [this] { _clear_ai_only(); }});
        }
    }
    return out;
}

void FilterController::_refresh_filter_chips() {
    FilterHost* host = h_.host;
    QWidget* row = host ? host->chip_row() : nullptr;
    QHBoxLayout* lay = host ? host->chip_row_layout() : nullptr;
    if (!row || !lay) return;
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // widget is hidden at once because deleteLater waits for the event loop, and the old chip
    // would stand beside the new ones until then. The stretch at the end has no widget.
    while (QLayoutItem* item = lay->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Stays empty when the listing throws: the old chips are gone by then, and the row is hidden
    // below.
    std::vector<ActiveFilterEntry> active;
    try {
        active = _active_filters();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not list the active filters");
    }
    for (const ActiveFilterEntry& f : active) {
        auto* wrap = new QFrame(row);
        wrap->setObjectName(QStringLiteral("FilterChipWrap"));
        wrap->setAttribute(Qt::WA_StyledBackground, true);
        // As wide as its label: the row's stretch takes the rest.
        wrap->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        auto* wl = new QHBoxLayout(wrap);
        wl->setContentsMargins(0, 0, 0, 0);
        wl->setSpacing(0);
        auto* body = new ChipBody(button_text(chip_label(f.label)), wrap);
        body->setObjectName(QStringLiteral("FilterChip"));
        body->setCursor(Qt::PointingHandCursor);
        body->setToolTip(plx_i18n::tr("chip_body_tip"));
        auto* x = new QPushButton(QStringLiteral("✕"), wrap);
        x->setObjectName(QStringLiteral("FilterChipX"));
        x->setCursor(Qt::PointingHandCursor);
        // Keeps the cross out of the tab order; the body can ask for the same removal through
        // removeRequested.
        x->setFocusPolicy(Qt::NoFocus);
        x->setToolTip(plx_i18n::tr("chip_x_tip"));
        wl->addWidget(body);
        wl->addWidget(x);
        // Copied out of the entry, because `active` ends with this function and the click comes
        // later.
        const std::pair<QObject*, std::function<void()>> pair{f.control, f.clear};
        connect(body, &QPushButton::clicked, this, [this] { _open_filter_tab(); });
        const auto clear_one = [this, pair] { _clear_filters({pair}); };
        // Queued: the chip is deleted by the pass the clear runs.
        connect(x, &QPushButton::clicked, this, clear_one, Qt::QueuedConnection);
        connect(body, &ChipBody::removeRequested, this, clear_one, Qt::QueuedConnection);
        lay->addWidget(wrap);
        // Shown now, not at the layout's next turn: the row never shows a
        // frame without its chips.
        wrap->show();
    }
    // For a single filter its own cross does the same, so the link appears from two on.
    if (active.size() > 1) {
        auto* all = new QPushButton(plx_i18n::tr("clear_all"), row);
        all->setObjectName(QStringLiteral("LinkBtn"));
        all->setCursor(Qt::PointingHandCursor);
        connect(all, &QPushButton::clicked, this, [this] { _clear_all_filters(); }, Qt::QueuedConnection);
        lay->addWidget(all);
        all->show();
    }
    // Keeps the chips together at the start of the row; the loop above takes it out again at the
    // next refresh.
    lay->addStretch(1);
    row->setVisible(!active.empty());
}

// Runs all the clears first, then one pass for the lot. Each control's signals are held only
// around its own clear.
void FilterController::_clear_filters(const std::vector<std::pair<QObject*, std::function<void()>>>& pairs) {
    QComboBox* show = h_.host ? h_.host->filter_combo(u"show_combo") : nullptr;
    bool show_cleared = false;
    {
        // The earlier value is put back rather than false, so a clear run inside another one does
        // not lower the flag too soon.
        const bool was = clearing_;
        clearing_ = true;
        for (const auto& [control, clear] : pairs) {
            SignalHold hold(control);
            // Caught for each filter, so that one failing clear does not keep the rest from being
            // cleared.
            try {
                if (clear) clear();
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Warning, "a filter could not be cleared");
            }
            // The null check matters: an entry for a missing combo has a null control, which would
            // otherwise equal a missing show combo.
            if (control && control == show) show_cleared = true;
        }
        clearing_ = was;
    }
    if (show_cleared) {
        // With its signals held the show combo does not announce the change, so the word
        // _on_show_filter keeps is dropped by hand, in both places.
        _chip_active.reset();
        if (h_.render) h_.render->chip_active.reset();
    }
    // Has to follow the lowering of clearing_, or it would return at once.
    _apply_content_filter();
}

void FilterController::_clear_all_filters() {
    std::vector<std::pair<QObject*, std::function<void()>>> pairs;
    // All entries are gathered before the first is cleared, since clearing one can change what
    // _active_filters would list.
    for (ActiveFilterEntry& f : _active_filters()) pairs.emplace_back(f.control, std::move(f.clear));
    if (!pairs.empty()) _clear_filters(pairs);
}

void FilterController::_open_filter_tab() {
    if (h_.host) h_.host->open_filter_tab();
}

// ---- AI-only -----------------------------------------------------------------------

void FilterController::rerender_top(bool pass) {
    ResultModel& m = *h_.model;
    if (!m.current_groups->empty() && h_.view_host) h_.view_host->_rerender_preserving_marks(false);
    if (h_.view_host) h_.view_host->_restate_dup_hero();
    // Back to the top, because turning AI-only on or off puts a different list on show.
    if (GlideScrollArea* area = h_.window ? h_.window->scroll_area() : nullptr) area->verticalScrollBar()->setValue(0);
    if (pass) _apply_all_filters();
}

void FilterController::_toggle_ai_only() {
    ResultModel& m = *h_.model;
    // Without extra groups the flag keeps its value, as there would be nothing to show alone.
    if (m._ai_extra_groups->empty()) return;
    m._ai_only = !m._ai_only;
    _rerender_ai_only();
}

void FilterController::_rerender_ai_only() { rerender_top(true); }

void FilterController::_clear_ai_only() {
    h_.model->_ai_only = false;
    // No pass here: this runs as a chip's clear, and _clear_filters runs the pass afterwards.
    rerender_top(false);
}

// ---- Follow-on switch, unit keys and the no-match message ----------------------------

void FilterController::_follow_filter_to_the_other_tab() {
    ResultModel& m = *h_.model;
    // Goes on only in the duplicates view, when sets exist but none is left in the sorted list of
    // the tab on show.
    if (!h_.view || !h_.view->_in_dup_view() || m.current_groups->empty() || !h_.render->_sorted_all->empty()) return;
    bool any = false;
    try {
        // Without an active filter the tab is empty for another reason, and the user stays on it.
        // A listing that fails counts as none.
        any = !_active_filters().empty();
    } catch (...) {
        any = false;
    }
    if (!any) return;
    const QString was = m._dup_tab;
    const QString other = was == u"confirmed" ? QStringLiteral("unsure") : QStringLiteral("confirmed");
    SetListPtr there = empty_set_list();
    // _sorted_groups answers for the tab the model names, so the other tab is set just for the
    // question. It is put back after the try, hence also when the question throws.
    m._dup_tab = other;
    try {
        there = h_.view->_sorted_groups();
    } catch (...) {
        there = empty_set_list();
    }
    m._dup_tab = was;
    // Nothing passes on the other tab either: staying here lets the no-match message speak for
    // both.
    if (there->empty()) return;
    h_.view->_pick_dup_tab(other);
    // Calls the pass and not _apply_content_filter, which would come back here and could switch
    // again.
    _apply_all_filters();
}

QString FilterController::_view_unit_key(const QString& base) const {
    try {
        const ResultModel& m = *h_.model;
        // Without a review view, view 0 keeps the base key and the others get the "_groups" form.
        // The "unique" and "cleanup" review views get "_files"; a failure leads back to the base
        // key.
        if (!m._review_view && m._cur_view_idx != 0) return view_unit_key(base, u"_groups");
        if (m._review_view && (*m._review_view == u"unique" || *m._review_view == u"cleanup"))
            return view_unit_key(base, u"_files");
    } catch (...) {
    }
    return base;
}

// Wants the message when there are cards or slots and none is visible. Forty hidden cards and one
// visible slot give no message: the slot's set is on show, only not built yet.
void FilterController::_update_no_match() {
    RenderController& r = *h_.render;
    const std::vector<SetCardView*> cards = r.live_cards();
    bool present = !cards.empty();
    bool visible = false;
    for (SetCardView* card : cards)
        if (card->_virt_visible()) {
            visible = true;
            break;
        }
    for (const auto& [number, slot] : r._virt_slots) {
        if (visible) break;
        if (!slot.group) continue;
        present = true;
        if (slot.visible) visible = true;
    }
    bool wanted = present && !visible;
    // Nothing is built at all, yet the model has sets: the filters may have emptied the sorted
    // list. A page being built or sets still remaining mean that cards are to come, and a message
    // now would be too early.
    if (!present && !h_.model->current_groups->empty() && r._sorted_all->empty() && !r._page_building() &&
        r.remaining() <= 0)
        wanted = true;
    // The box is built at first need. Once it exists the function goes on even when the message is
    // not wanted, in order to hide it.
    if (!wanted && !_no_match_box) {
        r._update_load_more();
        return;
    }
    // A list left empty by no filter at all is an empty tab (its last set
    // removed, or every set on the other one): it says so, not "match your
    // filters".
    const bool filtered =
        !_active_filters().empty() || (h_.view && (h_.view->_detect_kind_filter || h_.view->_detect_ext_filter));
    const QString text = filtered ? plx_i18n::tr(_view_unit_key(QStringLiteral("no_match_filters")).toStdString())
                                  : plx_i18n::tr("no_sets_on_tab");
    if (!_no_match_box) {
        QVBoxLayout* layout = h_.window ? h_.window->results_layout() : nullptr;
        QWidget* host = h_.window ? h_.window->results_host() : nullptr;
        if (!layout || !host) return;
        // Laid out as the empty state is: the magnifier drawn above the text
        // (a pictograph in the text shows as a box where no font has it).
        auto* box = new QFrame(host);
        box->setObjectName(QStringLiteral("Empty"));
        auto* column = new QVBoxLayout(box);
        column->setSpacing(6);
        _no_match_icon = new QLabel(box);
        _no_match_icon->setObjectName(QStringLiteral("EmptyIcon"));
        _no_match_icon->setAlignment(Qt::AlignCenter);
        _no_match_label = new QLabel(box);
        _no_match_label->setObjectName(QStringLiteral("EmptyText"));
        _no_match_label->setAlignment(Qt::AlignCenter);
        _no_match_label->setTextFormat(Qt::PlainText);
        _no_match_label->setWordWrap(true);
        column->addWidget(_no_match_icon);
        column->addWidget(_no_match_label);
        // Held by a QPointer: if the results area deletes the box, the next wanted message builds
        // a new one.
        _no_match_box = box;
        QWidget* bar = h_.host ? h_.host->batch_bar() : nullptr;
        // Just below the batch bar when that sits in this layout: a bar at 0 puts the box at 1.
        // With no bar, or one not found, the box goes to the top.
        const int at = bar ? layout->indexOf(bar) : -1;
        layout->insertWidget(at >= 0 ? at + 1 : 0, box);
    }
    if (wanted) _set_empty_icon(_no_match_icon, u"search");   // in the ink of the theme in force
    _no_match_label->setText(text);
    _no_match_box->setVisible(wanted);
    r._update_load_more();
}

}  // namespace plx_ui
