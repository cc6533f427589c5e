#include "ui/review/virtualize.h"

#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/arrival.h"
#include "ui/review/layout_hold.h"
#include "ui/review/render_host.h"
#include "ui/services/detect_kinds.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

// Sets a flag for a scope; puts back what it held, also on a throw.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : flag_(flag), was_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = was_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

Virtualizer::Virtualizer(VirtHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

VirtSpacer::VirtSpacer(int number, int height, QWidget* parent)
    : QWidget(parent), number_(number), height_(std::max(VIRT_SPACER_MIN_H, height)) {
    setObjectName(QStringLiteral("VirtSpacer"));
    setAttribute(Qt::WA_StyledBackground, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    resize(0, height_);
}

QString VirtSpacer::text() const {
    return plx_i18n::tr_n("virt_spacer", number_, {{"n", plx_i18n::group_num(std::int64_t(number_))}});
}

bool VirtSpacer::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Polish:
        // Shown is not seen: the style's polish waits for the first paint.
        // Left unmarked as polished, a theme change skips it as well.
        return true;
    case QEvent::Paint:
        // The background was drawn from the style sheet's rule already;
        // the polish gives the text its font and colour before it is drawn.
        if (!styled_) {
            styled_ = true;
            style()->polish(this);
            setAttribute(Qt::WA_WState_Polished);
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void VirtSpacer::paintEvent(QPaintEvent*) {
    // The styled background is drawn before this; the painter starts with
    // the widget's font and text colour.
    QPainter painter(this);
    painter.drawText(rect().adjusted(11, 16, -11, -16), Qt::AlignCenter, text());
}

QWidget* Virtualizer::make_spacer(int number, int height, QWidget* parent) {
    return new VirtSpacer(number, height, parent);
}

// ---- Pass --------------------------------------------------------------------------

void Virtualizer::_virtualize_pass() {
    RenderController& r = *h_.render;
    const std::vector<SetCardView*> cards = r.live_cards();
    if (cards.size() + r._virt_slots.size() < std::size_t(VIRT_MIN_CARDS) || r._page_building()) return;
    GlideScrollArea* area = h_.window->scroll_area();
    if (!area || !area->viewport() || !area->verticalScrollBar()) return;
    const int top = area->content_top();
    const int vh = area->viewport()->height();
    const int keep_top = top - VIRT_KEEP_PX, keep_bottom = top + vh + VIRT_KEEP_PX;
    const int destroy_top = top - VIRT_DESTROY_PX, destroy_bottom = top + vh + VIRT_DESTROY_PX;

    // Only the blocks near the viewport are looked into, not every slot;
    // positions are read, so what waits to be laid out is laid out first.
    SetBlocks& blocks = r.blocks();
    blocks.settle();
    std::vector<int> near;
    for (QWidget* w : blocks.widgets_near(keep_top, keep_bottom)) {
        const auto* spacer = qobject_cast<const VirtSpacer*>(w);
        if (!spacer) continue;
        const auto found = r._virt_slots.find(spacer->number());
        if (found == r._virt_slots.end() || found->second.spacer != w) continue;
        const QRect g = blocks.geometry_in_host(w);
        if (g.y() + g.height() >= keep_top && g.y() <= keep_bottom) near.push_back(spacer->number());
    }
    QSet<int> rebuilt;
    {
        LayoutHold hold(h_.window->results_layout());
        SetBlocks::ColumnsHold columns(blocks);
        for (int number : near)
            if (_rebuild_slot(number)) rebuilt.insert(number);
        // Every card's position is current from here.
        columns.release();
        hold.release(!near.empty());
        if (!near.empty()) blocks.settle();
    }
    if (!h_.window->results_host()) return;
    {
        LayoutHold hold(h_.window->results_layout());
        SetBlocks::ColumnsHold columns(blocks);
        int destroyed = 0;
        for (SetCardView* card : r.live_cards()) {
            if (rebuilt.contains(card->_slot_idx())) continue;
            const QWidget* w = card->widget();
            if (!w) continue;
            const QRect g = blocks.geometry_in_host(w);
            if (g.y() + g.height() < destroy_top || g.y() > destroy_bottom)
                if (_card_destroyable(card)) {
                    _destroy_card(card);
                    ++destroyed;
                }
        }
        columns.release();
        hold.release(destroyed > 0);
        if (destroyed > 0) blocks.settle();
    }
    if (near.empty()) return;
    // A pass changes no set and no filter: the cards it built are all that
    // the test has not seen. (Restating the chips and the filter pane would
    // test every set, a cost that grows with the list.)
    std::vector<SetCardView*> fresh;
    for (SetCardView* card : r.live_cards())
        if (rebuilt.contains(card->_slot_idx())) fresh.push_back(card);
    r._apply_filters_to(fresh);
    h_.window->_restart_lazy_timer(REBUILT_THUMBS_MS);
}

bool Virtualizer::_card_destroyable(SetCardView* card) const {
    if (!card || !card->widget()) return false;
    if (card->is_reviewed() || card->is_collapsed() || card->is_batch_ticked()) return false;
    try {
        if (!card->get_note().trimmed().isEmpty()) return false;
    } catch (...) {
    }
    const plx_models::PhotoSet* set = card->group();
    const std::vector<FileCardView*> files = card->file_card_views();
    const bool partial = set && (set->size() > files.size() ||
                                 (!files.empty() && set->size() > std::size_t(GROUP_CARD_LIMIT)));
    if (partial && std::any_of(files.begin(), files.end(), [](FileCardView* f) { return f && f->is_selected(); }))
        return false;
    return true;
}

// ---- Destroy -----------------------------------------------------------------------

void Virtualizer::_destroy_card(SetCardView* card) {
    RenderController& r = *h_.render;
    SetBlocks& blocks = r.blocks();
    QWidget* w = card ? card->widget() : nullptr;
    SetBlock* block = blocks.block_of(w);
    if (!block) return;

    VirtSlot slot;
    for (FileCardView* f : card->file_card_views()) {
        if (!f || !f->record()) continue;
        if (f->is_selected()) {
            slot.sel.push_back(f->record());
            slot.sel_bytes += f->record()->size;
        }
        if (f->is_keeper()) slot.keep << f->record()->path;
    }
    try {
        slot.note = card->get_note();
    } catch (...) {
        slot.note.clear();
    }
    try {
        slot.reviewed = card->is_reviewed();
    } catch (...) {
        slot.reviewed = false;
    }
    slot.collapsed = card->is_collapsed();
    slot.visible = card->_virt_visible();
    const int number = card->_slot_idx();
    // The card holds a plain pointer to its set; the slot shares the list's.
    const plx_models::PhotoSet* shown = card->group();
    if (shown && number >= 1 && std::size_t(number) <= r._sorted_all->size() &&
        (*r._sorted_all)[std::size_t(number - 1)].get() == shown)
        slot.group = (*r._sorted_all)[std::size_t(number - 1)];
    else if (shown)
        slot.group = std::make_shared<const plx_models::PhotoSet>(*shown);

    if (slot.group && !slot.group->empty() && h_.notes) {
        QHash<QString, QString>& notes = h_.notes->_notes_store();
        const QString key = plx_const::normpath_key(slot.group->members[0]->path);
        if (slot.note.isEmpty()) notes.remove(key);
        else notes.insert(key, slot.note);
    }

    // Made in the card's block and put in its place there.
    QWidget* spacer = make_spacer(number, w->height(), block);
    blocks.replace(w, spacer);
    spacer->setVisible(slot.visible);
    r.group_cards.erase(std::remove_if(r.group_cards.begin(), r.group_cards.end(),
                                       [w](const BuiltCard& c) { return c.widget == w; }),
                        r.group_cards.end());
    slot.spacer = spacer;
    const bool slot_visible = slot.visible;
    r._virt_slots[number] = std::move(slot);

    // Hidden and out of the layout, it stays its block's child until it is
    // deleted: taking it out of the window would walk the window's whole
    // focus chain and restyle the card, a cost that grows with the list.
    w->hide();
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    if (!slot_visible) blocks.sync(spacer);
    if (std::vector<QPointer<QWidget>>* dying = h_.drain_dying ? h_.drain_dying() : nullptr) dying->emplace_back(w);
    _delete_later(w);
}

// A widget taken out of the results list is deleted on the next turn of the
// event loop, all of them at once under a hold of the results layout.
void Virtualizer::_delete_later(QWidget* w) {
    if (!w) return;
    // Posted ahead of the first deletion, so that it comes first.
    if (dying_.empty()) QMetaObject::invokeMethod(this, &Virtualizer::_delete_dying, Qt::QueuedConnection);
    dying_.emplace_back(w);
    w->deleteLater();
}

void Virtualizer::_delete_dying() {
    std::vector<QPointer<QWidget>> dying;
    dying.swap(dying_);
    LayoutHold hold(h_.window ? h_.window->results_layout() : nullptr);
    for (const QPointer<QWidget>& w : dying)
        if (w) QCoreApplication::sendPostedEvents(w, QEvent::DeferredDelete);
    hold.release(false);
}

// ---- Rebuild -----------------------------------------------------------------------

bool Virtualizer::_rebuild_slot(int number) {
    RenderController& r = *h_.render;
    const auto found = r._virt_slots.find(number);
    if (found == r._virt_slots.end()) return false;
    VirtSlot slot = std::move(found->second);
    r._virt_slots.erase(found);
    SetBlocks& blocks = r.blocks();
    // Made in the spacer's block (the list's end when the spacer is in none).
    SetBlock* block = blocks.block_of(slot.spacer);
    QWidget* parent = block ? block : (slot.group ? blocks.tail_parent() : nullptr);
    if (!parent) {
        _delete_later(slot.spacer);
        return false;
    }

    SetCardView* card = r._build_group_card(number, slot.group, parent);
    if (!card) {
        _delete_later(slot.spacer);
        return false;
    }
    QWidget* w = card->widget();
    if (!block || !blocks.replace(slot.spacer, w)) blocks.append(w);
    if (slot.spacer) {
        slot.spacer->hide();   // stays its block's child until deleted, as a destroyed card does
        _delete_later(slot.spacer);
    }

    try {
        const bool automatic = h_.controls && h_.controls->_auto_checked();
        const QString rule = h_.controls ? h_.controls->_rule_key() : QStringLiteral("smart");
        ProtectionHost* protection = h_.protection;
        card->apply(automatic, rule,
                    [protection](const QString& path) { return protection && protection->_path_is_protected(path); },
                    false);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not re-apply the keep rule to a rebuilt set");
    }
    QSet<QString> marked;
    for (const auto& p : slot.sel)
        if (p) marked.insert(p->path);
    const QSet<QString> keep(slot.keep.begin(), slot.keep.end());
    for (FileCardView* f : card->file_card_views()) {
        if (!f || !f->record()) continue;
        f->set_selected(marked.contains(f->record()->path));
        f->set_best(keep.contains(f->record()->path));
    }
    if (!slot.note.isEmpty()) {
        try {
            card->set_note(slot.note);
        } catch (...) {
        }
    }
    {
        bool ignored = false;
        FlagScope quiet(h_.arrival ? h_.arrival->_suppress_collapse_scroll : ignored, true);
        try {
            if (slot.reviewed && !card->is_reviewed()) card->tick_reviewed();
        } catch (...) {
        }
        try {
            if (slot.collapsed && !card->is_collapsed()) card->toggle_collapse();
        } catch (...) {
        }
    }
    w->show();
    blocks.sync(w);
    const auto pos = std::lower_bound(r.group_cards.begin(), r.group_cards.end(), number,
                                      [](const BuiltCard& c, int n) {
                                          const SetCardView* v = c.get();
                                          return v && v->_slot_idx() < n;
                                      });
    r.group_cards.insert(pos, BuiltCard{w, card});
    return true;
}

// ---- Materialise -------------------------------------------------------------------

void Virtualizer::_materialize_slots(bool only_stateful, bool refilter) {
    RenderController& r = *h_.render;
    if (r._virt_slots.empty()) return;
    std::vector<int> chosen;
    for (const auto& [number, slot] : r._virt_slots)
        if (!only_stateful || !slot.sel.empty()) chosen.push_back(number);
    if (chosen.empty()) return;
    if (chosen.size() > std::size_t(MATERIALIZE_NOTICE_MIN)) {
        const auto n = std::int64_t(chosen.size());
        if (h_.status) h_.status(plx_i18n::tr_n("preparing_sets", n, {{"n", plx_i18n::group_num(n)}}));
        if (h_.pump) h_.pump();
        else QCoreApplication::processEvents();
    }
    {
        LayoutHold hold(h_.window->results_layout());
        SetBlocks::ColumnsHold columns(r.blocks());
        for (int number : chosen) _rebuild_slot(number);
        columns.release();
        hold.release();
        r.blocks().settle();
    }
    h_.window->_restart_lazy_timer(REBUILT_THUMBS_MS);
    if (refilter) r._apply_all_filters(false);
}

}  // namespace plx_ui
