/*
 * Counts the shown sets by detection kind and by file extension, and turns the counts into a row
 * of chips that filter the results. `_update_detect_bar` is the centre: it compares a signature of
 * the sets, mode and active chip, gets the counts at once or from a pool pass, and builds the
 * chips. `_fit_detect_chips` then hides what does not fit and lists it in `_detect_hidden`, which
 * the "more" menu reads when it opens. Chips and menu rows both end in `_on_detect_chip`, which
 * writes the window's filter through the hook pointers and asks for a new render.
 */
#include "ui/shell/detect_bar.h"

#include "core/kinds.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "ui/kit/flow_controls.h"
#include "ui/results/set_classification.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/ui_numbers.h"
#include "ui/theme/colours.h"

#include <QAction>
#include <QButtonGroup>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace plx_ui {

namespace {

constexpr int DOT_PX = 9;
// Prefixes of the rows in the "more" menu. The spaces take the place of the tick so that the
// labels roughly line up.
const QString TICK = QStringLiteral("✓  ");
const QString NO_TICK = QStringLiteral("     ");

// A file name may hold "&": in a button or menu text it would mark a
// mnemonic and vanish.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The plain label and count live in properties, because the button's text has its "&" doubled and
// the count joined on. The fold tooltip and the menu rows read them back from here.
QString chip_label_of(const QPushButton* chip) { return chip->property("chip_label").toString(); }
long long chip_count_of(const QPushButton* chip) { return chip->property("chip_count").toLongLong(); }

// The checked state is set before the early return because a click toggles a checkable button by
// itself, even when "active" does not change. Style sheet rules on a property are matched only
// when a widget is polished, hence the unpolish and polish after a real change.
void set_active(QPushButton* chip, bool on) {
    chip->setChecked(on);
    const QString value = on ? QStringLiteral("true") : QStringLiteral("false");
    if (chip->property("active").toString() == value) return;
    chip->setProperty("active", value);
    chip->style()->unpolish(chip);
    chip->style()->polish(chip);
}

}  // namespace

std::vector<SetFacts> set_facts(const std::vector<plx_models::SetPtr>& sets) {
    // Sized up front so that entry i describes set i. A null set keeps an empty kind and no
    // extensions, so it adds nothing to either count.
    std::vector<SetFacts> facts(sets.size());
    const auto fill = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!sets[i]) continue;
            SetFacts& f = facts[i];
            f.kind = _detection_kind(*sets[i]);
            for (const auto& p : *sets[i]) {
                if (!p) continue;
                QString ext = plx_const::lower_ext(p->path);
                // The extensions stay in the order first met: files a.jpg, b.png and c.JPG give
                // .jpg 2, then .png 1.
                const auto it =
                    std::find_if(f.exts.begin(), f.exts.end(), [&](const auto& e) { return e.first == ext; });
                if (it != f.exts.end()) ++it->second;
                else f.exts.emplace_back(std::move(ext), 1);
            }
        }
    };
    fill(0, sets.size());
    return facts;
}

std::vector<std::pair<QString, long long>> extension_counts(const std::vector<SetFacts>& facts) {
    std::vector<std::pair<QString, long long>> counts;
    // Maps an extension to its index in `counts`. An index stays valid when the vector grows,
    // where a pointer to the entry would not.
    QHash<QString, std::size_t> at;
    for (const SetFacts& f : facts)
        for (const auto& [ext, n] : f.exts) {
            const auto it = at.constFind(ext);
            if (it != at.constEnd()) {
                counts[*it].second += n;
                continue;
            }
            // Inserted before the entry is appended, while the size still equals the index the new
            // entry will get.
            at.insert(ext, counts.size());
            counts.emplace_back(ext, n);
        }
    // The sort must be stable: it is what keeps extensions with equal counts in the order first
    // met.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

std::vector<std::pair<QString, long long>> kind_counts(const std::vector<SetFacts>& facts) {
    std::vector<std::pair<QString, long long>> met;
    QHash<QString, std::size_t> at;
    for (const SetFacts& f : facts) {
        // A set without a kind is left out, so the kind counts can add up to less than the number
        // of sets.
        if (f.kind.isEmpty()) continue;
        const auto it = at.constFind(f.kind);
        if (it != at.constEnd()) {
            ++met[*it].second;
            continue;
        }
        at.insert(f.kind, met.size());
        met.emplace_back(f.kind, 1);
    }
    // The table's kinds in table order, then the others as met.
    std::vector<std::pair<QString, int>> present;
    for (const DetectKind& k : DETECT_KIND_ORDER)
        for (const auto& [kind, n] : met)
            if (kind == k.kind) present.emplace_back(kind, int(n));
    for (const auto& [kind, n] : met)
        if (!detect_kind_rank(kind)) present.emplace_back(kind, int(n));
    std::vector<std::pair<QString, long long>> out;
    // The ordering call gives back keys without counts, so each key's count is looked up in
    // `present` again.
    for (const QString& kind : order_detect_kinds(present))
        for (const auto& [k, n] : present)
            if (k == kind) out.emplace_back(kind, n);
    return out;
}

std::vector<std::pair<QString, long long>> extension_counts(const std::vector<plx_models::SetPtr>& sets) {
    return extension_counts(set_facts(sets));
}

// Walks the files once and derives both counts from the same facts. It works from its argument
// alone and touches no member of the bar, which lets `start_facts` run it on a pool thread.
DetectCounts detect_counts(const std::vector<plx_models::SetPtr>& sets) {
    const std::vector<SetFacts> facts = set_facts(sets);
    return {extension_counts(facts), kind_counts(facts)};
}

std::vector<std::pair<QString, long long>> kind_counts(const std::vector<plx_models::SetPtr>& sets) {
    return kind_counts(set_facts(sets));
}

// Every chip is charged its width plus a gap. With widths 50, 60, 70, "All" 40, gap 6 and "more"
// 80, a room of 260 gives the first two chips a limit of 174: the use goes 46, 102, 168, and the
// last chip reaches 244 against 260, so all 3 stay. With a room of 240 the limit is 154, the
// second chip's 168 passes it, and 1 is returned.
int fit_chip_count(const std::vector<int>& widths, int all_width, int room, int gap, int more_width) {
    int used = all_width + gap;
    const int n = int(widths.size());
    for (int i = 0; i < n; ++i) {
        // If the last chip fits, nothing is hidden and the "more" button is not shown, so no room
        // is kept for it.
        const int room_i = i == n - 1 ? room : room - gap - more_width;
        if (used + widths[std::size_t(i)] + gap > room_i) return i;
        used += widths[std::size_t(i)] + gap;
    }
    return n;
}

// The two filter pointers are read without a null check, so they must be set in `hooks`. The
// function hooks may be left empty: each is tested before it is called. The bar starts hidden and
// stays so until an update finds something to choose between.
DetectBar::DetectBar(DetectBarHooks hooks, QWidget* parent) : QFrame(parent), h_(std::move(hooks)) {
    setObjectName(QStringLiteral("DetectBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 5, 20, 5);
    row->setSpacing(8);

    auto* caption = new QLabel(plx_i18n::tr("detected_label"), this);
    caption->setObjectName(QStringLiteral("MiniLabel"));
    row->addWidget(caption);

    _detect_mode_group = new QButtonGroup(this);
    _detect_mode_group->setExclusive(true);
    // `idx` is both the button's id in the group and the mode number: 0 for detection, 1 for
    // extension. The handler hangs on `clicked`, which `setChecked` does not emit, so checking a
    // button from code starts no mode change.
    const auto mode_btn = [&](const char* key, const char* pos, int idx) {
        auto* b = new QPushButton(plx_i18n::tr(key), this);
        b->setCheckable(true);
        b->setProperty("seg", QStringLiteral("true"));
        b->setProperty("segpos", QString::fromLatin1(pos));
        b->setCursor(Qt::PointingHandCursor);
        _detect_mode_group->addButton(b, idx);
        connect(b, &QPushButton::clicked, this, [this, idx] { _set_detect_mode(idx); });
        row->addWidget(b);
        return b;
    };
    _detect_by_detection_btn = mode_btn("detbar_detection", "left", 0);
    _detect_by_extension_btn = mode_btn("detbar_extension", "right", 1);
    _detect_by_detection_btn->setChecked(true);

    _detect_chip_scroll = new ChipScrollArea(this);
    _detect_chip_scroll->setObjectName(QStringLiteral("DetectChipScroll"));
    _detect_chip_scroll->setFrameShape(QFrame::NoFrame);
    _detect_chip_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _detect_chip_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _detect_chip_scroll->setFocusPolicy(Qt::NoFocus);
    _detect_chip_scroll->setWidgetResizable(true);
    _detect_chip_scroll->setFixedHeight(CHIP_ROW_H + 4);
    // Made without a parent because `setWidget` below hands it to the scroll area, which then owns
    // it.
    _detect_chip_host = new QWidget;
    _detect_chip_row = new QHBoxLayout(_detect_chip_host);
    _detect_chip_row->setContentsMargins(0, 0, 0, 0);
    _detect_chip_row->setSpacing(6);
    _detect_chip_scroll->setWidget(_detect_chip_host);
    // A new width changes how many chips fit, so a resize of the area measures and folds the row
    // again.
    _detect_chip_scroll->set_resize_hook(this, [this] { _resize_detect_chip_area(); });
    row->addWidget(_detect_chip_scroll, 1);
    hide();
}

// Returns a reference to the window's own filter, so a reset or an assignment through it changes
// the view state directly. `_active_chip_key` gives a copy of the same value.
std::optional<QString>& DetectBar::mode_filter() {
    return _detect_bar_mode == QLatin1String("extension") ? *h_.ext_filter : *h_.kind_filter;
}

ChipKey DetectBar::_active_chip_key() const {
    return _detect_bar_mode == QLatin1String("extension") ? *h_.ext_filter : *h_.kind_filter;
}

QPushButton* DetectBar::chip(const ChipKey& key) const {
    for (const auto& [k, btn] : _detect_order)
        if (k == key) return btn;
    return nullptr;
}

// Checks the button as well, so a caller other than a click leaves the two mode buttons in step
// with the mode.
void DetectBar::_set_detect_mode(int idx) {
    QPushButton* btn = idx == 1 ? _detect_by_extension_btn : _detect_by_detection_btn;
    if (btn) btn->setChecked(true);
    _on_detect_mode_changed(idx);
}

void DetectBar::_on_detect_mode_changed(int idx) {
    const QString mode = idx == 1 ? QStringLiteral("extension") : QStringLiteral("detection");
    // A click on the mode already in use ends here and keeps its filter.
    if (mode == _detect_bar_mode) return;
    _detect_bar_mode = mode;
    // Taken before the resets, since it decides at the end whether the results change at all.
    // Without a filter the same sets stay shown, and only the chips are rebuilt.
    const bool had_filter = h_.kind_filter->has_value() || h_.ext_filter->has_value();
    h_.kind_filter->reset();
    h_.ext_filter->reset();
    clear_signature();
    _update_detect_bar();
    if (!had_filter) return;
    if (h_.rerender) h_.rerender();
    if (h_.scroll_results_top) h_.scroll_results_top();
}

void DetectBar::refilter() {
    if (h_.apply_all_filters) h_.apply_all_filters();
}

// Empties the row and every member that points into it. `deleteLater` keeps a chip alive until
// control is back in the event loop, so one whose signal is still being delivered is not destroyed
// under it.
void DetectBar::clear_chip_row() {
    while (QLayoutItem* item = _detect_chip_row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // `takeAt` passes ownership of the layout item to the caller, and deleting the item does
        // not delete its widget. The stretch at the end of the row is an item with no widget.
        delete item;
    }
    _detect_order.clear();
    _detect_chip_counts.clear();
    _detect_hidden.clear();
    _detect_more_btn = nullptr;
    // The menu is a child of the "more" button and goes with it, so its plain pointer must be
    // cleared here.
    _detect_more_menu = nullptr;
}

// Ends in one of several ways: nothing changed, counts still on their way, bar hidden, row
// emptied, or chips rebuilt. Both the signature and the facts must match the current sets before
// old work is reused.
void DetectBar::_update_detect_bar() {
    if (!_detect_chip_row) return;
    const plx_models::SetListPtr source = h_.source ? h_.source() : nullptr;
    const std::vector<plx_models::SetPtr> none;
    const std::vector<plx_models::SetPtr>& sets = source ? *source : none;
    const ChipKey active = _active_chip_key();
    // A list never changes once made: the same list object needs no copy
    // of its sets to compare. Nor does the list whose counts are being made:
    // their pass updates the bar when it ends.
    if (_detect_bar_sig && source && source == sig_list_ && _detect_bar_sig->mode == _detect_bar_mode &&
        _detect_bar_sig->active == active)
        return;
    if (facts_pending_ && source && source == pending_list_) return;
    // The sizes stand beside the pointers so that the same set object with a different number of
    // files counts as a change.
    Signature sig{sets, {}, _detect_bar_mode, active};
    sig.sizes.reserve(sets.size());
    for (const auto& s : sets) sig.sizes.push_back(s ? s->size() : 0);
    if (_detect_bar_sig && *_detect_bar_sig == sig) {
        // Another list object with equal contents: remembering it lets the next call leave at the
        // quick pointer test above.
        sig_list_ = source;
        return;
    }
    _detect_bar_sig = std::move(sig);
    sig_list_ = source;

    // The facts of each set are kept while the sets stay the same: a chip
    // click or a mode switch only counts them again.
    if (!facts_ || facts_->sets != _detect_bar_sig->sets || facts_->sizes != _detect_bar_sig->sizes) {
        if (sets.size() >= async_min) {
            // The chips already on screen stay as they are during the pass. `pending_list_` makes
            // further updates for this same list return early.
            start_facts(*_detect_bar_sig);
            pending_list_ = source;
            // The arrival builds: the next update must not stop at the signature.
            _detect_bar_sig.reset();
            return;
        }
        facts_ = Facts{_detect_bar_sig->sets, _detect_bar_sig->sizes, detect_counts(sets)};
    }
    const auto exts = facts_->counts.exts;
    const auto kinds = facts_->counts.kinds;
    const bool by_ext = _detect_bar_mode == QLatin1String("extension");
    std::vector<DetectEntry> entries;
    for (const auto& [key, n] : by_ext ? exts : kinds) {
        // Files without an extension keep the empty string as their key, which differs from the
        // missing key of the "All" chip. Only kinds get a colour, so extension chips have no dot.
        if (by_ext) entries.push_back({key, key.isEmpty() ? plx_i18n::trt(QStringLiteral("(none)")) : key, n, {}});
        else
            entries.push_back({key, _detect_kind_label(key), n, plx_theme::on_ground(detect_kind_color(key).toString())});
    }

    // The bar hides only when neither mode offers a choice. An active filter is dropped first, or
    // the results would stay narrowed with no chip left to undo it.
    if (sets.empty() || (exts.size() < 2 && kinds.size() < 2)) {
        if (active) {
            h_.kind_filter->reset();
            h_.ext_filter->reset();
            refilter();
        }
        hide();
        return;
    }
    // This mode has nothing to choose but the other has, for example one kind and three
    // extensions. The row is emptied while the bar stays, so the mode buttons can still be
    // reached.
    if (entries.size() < 2) {
        if (active) {
            mode_filter().reset();
            refilter();
        }
        clear_chip_row();
        _resize_detect_chip_area();
        show();
        return;
    }
    if (active && std::none_of(entries.begin(), entries.end(), [&](const DetectEntry& e) { return e.key == *active; }))
        mode_filter().reset();
    // Read again because the filter may just have been reset, which leaves `active` out of date.
    const ChipKey cur = _active_chip_key();

    clear_chip_row();
    ++builds_;
    long long total = 0;
    for (const DetectEntry& e : entries) total += e.count;
    // "All" must be added first: `_fit_detect_chips` takes the front of `_detect_order` as the
    // chip that never folds. The active chip follows, so it is the last of the others to be folded
    // away.
    _add_detect_chip(std::nullopt, plx_i18n::tr("detect_all"), total, {});
    if (cur)
        for (const DetectEntry& e : entries)
            if (e.key == *cur) _add_detect_chip(e.key, e.label, e.count, e.color);
    for (const DetectEntry& e : entries)
        if (!cur || e.key != *cur) _add_detect_chip(e.key, e.label, e.count, e.color);

    auto* more = new QPushButton(_detect_chip_host);
    more->setObjectName(QStringLiteral("DetectChip"));
    more->setProperty("more", QStringLiteral("true"));
    more->setCursor(Qt::PointingHandCursor);
    // Hides Qt's own menu arrow, since the button's text ends in one.
    more->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0; }"));
    _detect_more_menu = new QMenu(more);
    // Filled on opening, because each resize can change which chips are hidden and each click
    // changes the ticked row.
    connect(_detect_more_menu, &QMenu::aboutToShow, this, [this] { _fill_detect_more(); });
    more->setMenu(_detect_more_menu);
    more->hide();
    _detect_chip_row->addWidget(more);
    _detect_more_btn = more;
    // The stretch takes the spare width and keeps the chips together at the left.
    _detect_chip_row->addStretch(1);

    // Measures the finished row, so it must come after every chip and the "more" button are in the
    // layout.
    _resize_detect_chip_area();
    _detect_chip_scroll->horizontalScrollBar()->setValue(0);
    show();
}

bool DetectBar::counting() const { return facts_pending_.has_value(); }

// Starts one counting pass, unless the pending one is for the same sets and sizes. Deleting an
// older watcher does not stop its task: that runs to its end and its result is dropped.
void DetectBar::start_facts(const Signature& sig) {
    if (facts_pending_ && facts_pending_->sets == sig.sets && facts_pending_->sizes == sig.sizes) return;
    facts_pending_ = Facts{sig.sets, sig.sizes, {}};
    if (facts_watch_) facts_watch_->deleteLater();   // its result is for sets no longer shown
    auto* watch = new QFutureWatcher<DetectCounts>(this);
    facts_watch_ = watch;
    // Connected before `setFuture`, so that even a pass that ends at once is noticed.
    connect(watch, &QFutureWatcherBase::finished, this, [this, watch, sets = sig.sets, sizes = sig.sizes] {
        watch->deleteLater();
        // `facts_watch_` names the newest pass. A signal from a replaced one must not overwrite
        // newer facts.
        if (facts_watch_ != watch) return;
        facts_watch_ = nullptr;
        // Must be cleared before the update below, which would otherwise take the counts as still
        // pending and return without building.
        facts_pending_.reset();
        facts_ = Facts{sets, sizes, watch->future().takeResult()};
        _update_detect_bar();
    });
    // The pass holds its own references to the sets, so they outlive it.
    watch->setFuture(QtConcurrent::run([sets = sig.sets] { return detect_counts(sets); }));
}

QPushButton* DetectBar::_add_detect_chip(const ChipKey& key, const QString& label, long long count,
                                         const QString& color) {
    auto* chip = new QPushButton(literal(label + QStringLiteral("  ") + QString::number(count)), _detect_chip_host);
    chip->setObjectName(QStringLiteral("DetectChip"));
    chip->setCheckable(true);
    chip->setProperty("chip_label", label);
    chip->setProperty("chip_count", count);
    QString tip = plx_i18n::trt(QStringLiteral("Show only sets detected as this type"));
    if (key)
        if (const QString why = _kind_explainer(*key); !why.isEmpty()) tip += u'\n' + why;
    chip->setToolTip(tip);
    // Two missing keys compare equal, so "All" is marked when no filter is set.
    const bool on = key == _active_chip_key();
    chip->setChecked(on);
    chip->setProperty("active", on ? QStringLiteral("true") : QStringLiteral("false"));
    if (key && !color.isEmpty()) {
        chip->setIcon(QIcon(_kind_dot_icon(color, DOT_PX)));
        chip->setIconSize(QSize(DOT_PX, DOT_PX));
    }
    chip->setCursor(Qt::PointingHandCursor);
    // The key is captured by value: the entries it came from are local to the update and gone by
    // the time of a click.
    connect(chip, &QPushButton::clicked, this, [this, key] { _on_detect_chip(key); });
    _detect_chip_row->addWidget(chip);
    _detect_order.emplace_back(key, chip);
    _detect_chip_counts.emplace_back(key, count);
    return chip;
}

void DetectBar::_resize_detect_chip_area() {
    if (!_detect_chip_row || !_detect_chip_scroll) return;
    // Brings the layout up to date, so the height below takes in chips added or removed just
    // before.
    _detect_chip_row->activate();
    const bool empty = _detect_chip_row->count() == 0;
    const int h = std::max(CHIP_ROW_H, empty ? 0 : _detect_chip_row->sizeHint().height());
    _detect_chip_host->setMinimumWidth(0);
    _detect_chip_host->setFixedHeight(h);
    // Setting the height can trigger the resize hook, which comes back here. Doing it only on a
    // difference lets that end.
    if (_detect_chip_scroll->height() != h + 2) _detect_chip_scroll->setFixedHeight(h + 2);
    _fit_detect_chips();
}

void DetectBar::_fit_detect_chips() {
    if (!_detect_chip_scroll || !_detect_more_btn || _detect_order.empty()) return;
    const int room = std::max(0, _detect_chip_scroll->viewport()->width());
    const int gap = _detect_chip_row->spacing();
    // An earlier fit may have hidden some of these. All are shown again first, so that a wider bar
    // brings chips back.
    for (const auto& [key, btn] : _detect_order) btn->show();
    QPushButton* more = _detect_more_btn;
    more->show();
    // How many chips are hidden depends on this button's width, and its text on how many are
    // hidden. A sample text breaks the circle: the button is measured with it and gets its real
    // text at the end.
    more->setText(plx_i18n::tr_n("chip_more", 88, {{"n", "88"}}) + QStringLiteral("  ·  0  ▾"));
    const int more_w = more->sizeHint().width();

    std::vector<int> widths;
    // Starts at 1 to leave out "All", so `widths[i - 1]` belongs to `_detect_order[i]`. With 2
    // kept, entries 1 and 2 stay visible and those from 3 on are hidden.
    for (std::size_t i = 1; i < _detect_order.size(); ++i) widths.push_back(_detect_order[i].second->sizeHint().width());
    const int kept = fit_chip_count(widths, _detect_order.front().second->sizeHint().width(), room, gap, more_w);

    _detect_hidden.clear();
    for (std::size_t i = 1; i < _detect_order.size(); ++i) {
        const bool visible = int(i) - 1 < kept;
        _detect_order[i].second->setVisible(visible);
        if (!visible) _detect_hidden.push_back(_detect_order[i]);
    }
    if (_detect_hidden.empty()) {
        more->hide();
        more->setText(QString());
        more->setToolTip(QString());
        return;
    }
    long long hidden_total = 0;
    QStringList first;
    // The tooltip names the first four hidden chips and counts the rest: with 6 hidden, four names
    // and then "+2". The total on the button covers all six.
    for (std::size_t i = 0; i < _detect_hidden.size(); ++i) {
        const long long n = chip_count_of(_detect_hidden[i].second);
        hidden_total += n;
        if (i < 4) first << chip_label_of(_detect_hidden[i].second) + u' ' + plx_i18n::group_num(n);
    }
    const int hidden = int(_detect_hidden.size());
    more->setText(plx_i18n::tr_n("chip_more", hidden, {{"n", plx_i18n::group_num(hidden)}}) + QStringLiteral("  ·  ") +
                  plx_i18n::group_num(hidden_total) + QStringLiteral("  ▾"));
    QString tip = first.join(QStringLiteral("  ·  "));
    if (hidden > 4) tip += QStringLiteral("  ·  +") + plx_i18n::group_num(hidden - 4);
    more->setToolTip(tip);
}

// Sorts the chips into families in a fixed order, keeping their own order within each. An
// extension found in several families goes to the first, and a chip without an extension goes to
// "Other". Empty families are returned too, so the caller has to skip them.
std::vector<std::pair<QString, std::vector<DetectBar::HiddenChip>>> DetectBar::_extension_families(
    const std::vector<HiddenChip>& hidden) {
    struct Family {
        const char* title_key;
        const plx_const::ExtSet& exts;
    };
    const Family families[] = {
        {"photos", plx_const::IMAGE_EXTS()}, {"ft_raw", plx_const::RAW_EXTS()},   {"videos", plx_const::VIDEO_EXTS()},
        {"audio", plx_const::AUDIO_EXTS()},  {"documents", plx_const::DOC_EXTS()},
    };
    std::vector<std::pair<QString, std::vector<HiddenChip>>> out;
    for (const Family& f : families) out.emplace_back(plx_i18n::tr(f.title_key), std::vector<HiddenChip>{});
    std::vector<HiddenChip> other;
    for (const HiddenChip& chip : hidden) {
        const QString ext = chip.first.value_or(QString());
        bool placed = false;
        for (std::size_t i = 0; i < std::size(families) && !placed; ++i)
            if (!ext.isEmpty() && families[i].exts.contains(ext)) {
                out[i].second.push_back(chip);
                placed = true;
            }
        if (!placed) other.push_back(chip);
    }
    if (!other.empty()) out.emplace_back(plx_i18n::tr("ft_other"), std::move(other));
    return out;
}

// A row does the same as its hidden chip, so choosing the ticked one clears the filter.
void DetectBar::_add_detect_more_row(QMenu* menu, const ChipKey& key, QPushButton* btn, const ChipKey& cur) {
    const long long n = chip_count_of(btn);
    QAction* row = menu->addAction(literal((key == cur ? TICK : NO_TICK) + chip_label_of(btn) + QStringLiteral("   ") +
                                           plx_i18n::group_num(n)));
    if (!btn->icon().isNull()) row->setIcon(btn->icon());
    connect(row, &QAction::triggered, this, [this, key] { _on_detect_chip(key); });
}

void DetectBar::_fill_detect_more() {
    if (!_detect_more_menu) return;
    QMenu* menu = _detect_more_menu;
    // Removes the rows of the last opening, whose buttons may no longer be hidden or no longer
    // exist.
    menu->clear();
    const ChipKey cur = _active_chip_key();
    // Families are groups of extensions, so kinds are listed flat however many there are. In
    // extension mode 12 hidden chips stay a flat list and 13 are grouped.
    const bool by_family =
        _detect_bar_mode == QLatin1String("extension") && int(_detect_hidden.size()) >= MENU_FAMILY_MIN;
    if (by_family) {
        for (const auto& [title, members] : _extension_families(_detect_hidden)) {
            if (members.empty()) continue;
            // A disabled row serves as the family's heading: it shows the title but cannot be
            // chosen.
            menu->addAction(literal(title))->setEnabled(false);
            for (const auto& [key, btn] : members) _add_detect_more_row(menu, key, btn, cur);
        }
    } else {
        for (const auto& [key, btn] : _detect_hidden) _add_detect_more_row(menu, key, btn, cur);
    }
    menu->addSeparator();
    QAction* all = menu->addAction(literal((cur ? NO_TICK : TICK) + plx_i18n::tr("detect_all")));
    connect(all, &QAction::triggered, this, [this] { _on_detect_chip(std::nullopt); });
}

// With ".jpg" active, a click on ".jpg" resets the filter and one on ".png" replaces it. The
// filter must be written before the hooks run, since they redraw from it. The chips are only
// restyled here: the next update finds the active key changed and rebuilds the row with that chip
// next to "All".
void DetectBar::_on_detect_chip(const ChipKey& key) {
    std::optional<QString>& filter = mode_filter();
    if (!key || filter == key) filter.reset();
    else filter = key;
    for (const auto& [k, btn] : _detect_order) set_active(btn, k == filter);
    if (h_.rerender) h_.rerender();
    if (h_.restate_dup_hero) h_.restate_dup_hero();
    if (h_.scroll_results_top) h_.scroll_results_top();
}

}  // namespace plx_ui
