/*
 * Supplies the frames a user picks from and the groups that hold them to one choice. A press or
 * key on a pick emits `clicked`, which _adopt() ties to the group's set_index(); that call writes
 * the `sel` text onto picks and labels, checks the dots and reports `changed`. The group stores no
 * index, so index() reads the choice back from the picks. Position is the link between picks,
 * dots, keys and subtitles, so constructors add them in one order and select the first at the end.
 * Accessible interfaces read the same `sel`.
 */
#include "ui/kit/picks.h"

#include "core/log.h"
#include "ui/kit/widget_state.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QResizeEvent>

#include <algorithm>

namespace plx_ui {

namespace {

const QString TRUE_TEXT = QStringLiteral("true");
const QString FALSE_TEXT = QStringLiteral("false");

bool activates(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

// Once, before the first pick exists.
void install_pick_accessibility() {
    // The initialiser of a local static runs on the first call alone. Because exceptions are
    // caught inside and it returns true either way, a failed installation is not tried again.
    static const bool installed = [] {
        try {
            QAccessible::installFactory(&_pick_accessible_factory);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Debug, "[a11y] the pick interface is not installed; Qt's default serves");
        }
        return true;
    }();
    (void)installed;
}

// Works on whole code points, since a character beyond the 16-bit range is two QChars that would
// each fail the test. "A4" passes, while a lone arrow or bullet does not and so stays out of a
// pick's spoken name.
bool holds_letter_or_digit(const QString& text) {
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint c) { return QChar::isLetterOrNumber(char32_t(c)); });
}

QLabel* named_label(const char* name, const QString& text = {}) {
    auto* l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    return l;
}

// A radio dot and the option's name, side by side on the line.
std::pair<QRadioButton*, QLabel*> dot_and_name(QHBoxLayout* line, const QString& title, bool wrap) {
    auto* dot = _kit_dot();
    auto* name = named_label("KitOptName", title);
    name->setWordWrap(wrap);
    line->addWidget(dot);
    line->addWidget(name, 1);
    return {dot, name};
}

QHBoxLayout* head_row() {
    auto* head = new QHBoxLayout;
    head->setSpacing(7);
    return head;
}

template <class Box>
Box* box_in(QWidget* owner, QMargins margins, int spacing) {
    auto* box = new Box(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

}  // namespace

// ---- KitPick ------------------------------------------------------------------------------

KitPick::KitPick(QWidget* parent) : QFrame(parent) {
    install_pick_accessibility();
    setProperty("sel", FALSE_TEXT);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// The label gets no `sel` here, only with the next set_selected(); in the groups, the set_index()
// that ends the constructor sees to that. The pointer is kept, so the label has to live as long as
// the pick is in use.
void KitPick::track_one(QWidget* label) {
    if (!label) return;
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    tracked_.push_back(label);
}

bool KitPick::is_selected() const { return property("sel").toString() == TRUE_TEXT; }

// Changes this pick and its tracked labels alone. Siblings and radio dots are the group's
// business, so inside a group go through set_index() to keep a single choice.
KitPick* KitPick::set_selected(bool on) {
    std::vector<QWidget*> all{this};
    all.insert(all.end(), tracked_.begin(), tracked_.end());
    mirror_state_on("sel", on ? TRUE_TEXT : FALSE_TEXT, all);
    return this;
}

void KitPick::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    // Reports without selecting: a pick outside a group keeps its look until its owner calls
    // set_selected().
    emit clicked();
}

void KitPick::keyPressEvent(QKeyEvent* event) {
    if (!activates(event->key())) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    emit clicked();
}

// ---- Accessibility ------------------------------------------------------------------------

PickAccessible::PickAccessible(KitPick* pick)
    : QAccessibleWidget(pick, pick->a11y_role().value_or(QAccessible::RadioButton)) {}

// Asks the pick at each call, so a role set after the interface was made still counts; the base
// class would keep the one given at construction.
QAccessible::Role PickAccessible::role() const {
    const auto* pick = qobject_cast<const KitPick*>(object());
    return pick ? pick->a11y_role().value_or(QAccessible::RadioButton) : QAccessibleWidget::role();
}

// Takes the first name that is not blank: the pick's own accessible name, then its label texts
// joined, then Qt's. Labels "Fast", "→" and "Less detail" give "Fast — Less detail". A pick that
// shows only a pixmap has no label text and ends at Qt's name.
QString PickAccessible::text(QAccessible::Text kind) const {
    if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
    try {
        const auto* pick = qobject_cast<const KitPick*>(object());
        if (!pick) return QAccessibleWidget::text(kind);
        const QString own = pick->accessibleName();
        if (!own.trimmed().isEmpty()) return own;
        QStringList parts;
        // Depth first, in the order the labels became children.
        for (const QLabel* label : pick->findChildren<QLabel*>()) {
            // Qt also reports a child as hidden before it is first shown. The second test limits
            // the skip to labels hidden by an explicit call, so a pick can be named before its
            // window appears.
            if (label->isHidden() && label->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
            const QString text = label->text().trimmed();
            if (!text.isEmpty() && holds_letter_or_digit(text)) parts << text;
        }
        if (!parts.isEmpty()) return parts.join(QStringLiteral(" \u2014 "));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[a11y] a pick's name fell back to Qt's");
    }
    return QAccessibleWidget::text(kind);
}

QAccessible::State PickAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    const auto* pick = qobject_cast<const KitPick*>(object());
    const bool on = pick && pick->is_selected();
    s.checkable = true;
    s.selectable = true;
    // Both flags are set because the role varies: a radio button is read by `checked`, a page tab
    // by `selected`.
    s.checked = on;
    s.selected = on;
    return s;
}

QAccessibleInterface* _pick_accessible_factory(const QString&, QObject* object) {
    try {
        if (auto* pick = qobject_cast<KitPick*>(object)) return new PickAccessible(pick);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[a11y] no pick interface; Qt's default serves");
    }
    // Null tells Qt that this factory does not serve the object, so it looks further; widgets
    // other than picks take this way too.
    return nullptr;
}

// ---- KitPickGroup -------------------------------------------------------------------------

KitPickGroup::KitPickGroup(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, true); }

// The position is bound for good as the number of picks so far, so adopt each pick once and in
// display order. The click calls the virtual set_index(), which lets a group such as ViewSeg add
// its own work to a user's choice. Placing the pick in a layout is left to the caller.
KitPick* KitPickGroup::_adopt(KitPick* pick) {
    const int position = static_cast<int>(picks_.size());
    connect(pick, &KitPick::clicked, this, [this, position] { set_index(position); });
    picks_.push_back(pick);
    return pick;
}

// The first selected pick wins. Without any selected pick, or without picks at all, the answer is
// 0, so 0 alone does not prove a selection.
int KitPickGroup::index() const {
    const auto it = std::find_if(picks_.begin(), picks_.end(), [](const KitPick* p) { return p->is_selected(); });
    return it == picks_.end() ? 0 : static_cast<int>(it - picks_.begin());
}

// Does not clamp i: a position outside the picks clears them all. `changed` comes last, so a slot
// that calls index() sees the new choice, and it is sent even when i was already selected.
KitPickGroup* KitPickGroup::set_index(int i, bool notify) {
    for (std::size_t k = 0; k < picks_.size(); ++k) picks_[k]->set_selected(int(k) == i);
    for (std::size_t k = 0; k < dots_.size(); ++k) dots_[k]->setChecked(int(k) == i);
    if (notify) emit changed(i);
    return this;
}

QRadioButton* _kit_dot(QWidget* parent) {
    auto* dot = new QRadioButton(parent);
    dot->setObjectName(QStringLiteral("KitOptDot"));
    // set_index() checks and clears every dot itself, so Qt's own exclusivity among sibling
    // buttons must not interfere. Without focus or mouse events of its own, the dot leaves keys
    // and presses to the pick around it.
    dot->setAutoExclusive(false);
    dot->setFocusPolicy(Qt::NoFocus);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return dot;
}

// ---- KitSeg -------------------------------------------------------------------------------

KitSeg::KitSeg(const std::vector<Option>& options, QWidget* parent) : KitPickGroup(parent) {
    setObjectName(QStringLiteral("KitSeg"));
    auto* row = box_in<QHBoxLayout>(this, {}, 0);
    const int n = static_cast<int>(options.size());
    for (int i = 0; i < n; ++i) {
        auto* pick = new KitPick;
        pick->setObjectName(QStringLiteral("KitSegBtn"));
        // The first test wins, so a single option is "left"; three options become "left", "mid",
        // "right".
        pick->setProperty("segpos", i == 0 ? QStringLiteral("left") : i == n - 1 ? QStringLiteral("right") : QStringLiteral("mid"));
        auto* col = box_in<QVBoxLayout>(pick, {14, 6, 14, 6}, 1);
        auto* title = named_label("KitSegTitle", options[i].first);
        auto* sub = named_label("KitSegSub", options[i].second);
        col->addWidget(title);
        col->addWidget(sub);
        pick->track(title, sub);
        subs_.push_back(sub);
        row->addWidget(_adopt(pick), 1);
    }
    set_index(0, false);
}

KitSeg* KitSeg::set_subs(const QStringList& texts) {
    const std::size_t n = std::min<std::size_t>(subs_.size(), texts.size());
    for (std::size_t i = 0; i < n; ++i) subs_[i]->setText(texts[qsizetype(i)]);
    return this;
}

// ---- KitOptCards --------------------------------------------------------------------------

KitOptCards::KitOptCards(const std::vector<Option>& options, QWidget* parent) : KitPickGroup(parent) {
    setObjectName(QStringLiteral("KitOpts"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* col = box_in<QVBoxLayout>(this, {}, 7);
    for (const Option& option : options) {
        auto* card = new KitPick;
        card->setObjectName(QStringLiteral("KitOptCard"));
        auto* body = box_in<QVBoxLayout>(card, {11, 9, 11, 9}, 3);
        auto* head = head_row();
        const auto [dot, name] = dot_and_name(head, option.title, true);
        card->track(name);
        if (!option.tag.isEmpty()) {
            auto* tag = named_label("KitCost", option.tag);
            head->addWidget(tag);
            card->track(tag);
        }
        body->addLayout(head);
        auto* why = named_label("KitOptWhy", option.description);
        why->setWordWrap(true);
        body->addWidget(why);
        card->track(why);
        if (option.extra) body->addWidget(option.extra);   // untracked: it stays interactive
        dots_.push_back(dot);
        // Pushed even when null, so that extras[i] belongs to pick i.
        extras.push_back(option.extra);
        col->addWidget(_adopt(card));
    }
    set_index(0, false);
}

// ---- DestList -----------------------------------------------------------------------------

DestList::DestList(const std::vector<Option>& options, const std::optional<std::vector<Group>>& groups, QWidget* parent)
    : KitPickGroup(parent) {
    setObjectName(QStringLiteral("KitOpts"));
    auto* col = box_in<QVBoxLayout>(this, {}, groups ? 2 : 6);
    if (!groups) {
        for (const Option& option : options) col->addWidget(_adopt(add_card(option)));
    } else {
        // Runs on across the groups: with four options and counts 2 and 5, the first group takes
        // options 0 and 1, the second 2 and 3, and then stops. An option gets a row only if the
        // counts reach it.
        std::size_t next = 0;
        bool first = true;
        for (const auto& [caption, count] : *groups) {
            if (!first) {
                col->addSpacing(4);
                auto* divider = new QFrame;
                divider->setObjectName(QStringLiteral("Divider"));
                col->addWidget(divider);
                col->addSpacing(4);
            }
            first = false;
            for (int taken = 0; taken < count && next < options.size(); ++taken)
                col->addWidget(_adopt(add_row(options[next++])));
            // The caption goes below the rows it belongs to.
            if (!caption.isEmpty()) {
                auto* note = named_label("KitOptWhy", caption);
                note->setWordWrap(true);
                note->setContentsMargins(8, 0, 0, 0);
                col->addWidget(note);
            }
        }
    }
    set_index(0, false);
}

// Adds the key and the dot, while the pick itself joins the group only through the caller's
// _adopt(). Adopt the result before building the next one, or the three lists fall out of step.
KitPick* DestList::add_card(const Option& option) {
    auto* card = new KitPick;
    card->setObjectName(QStringLiteral("KitOptCard"));
    // With an ignored width hint, a long title wraps within the list instead of widening it.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* body = box_in<QVBoxLayout>(card, {11, 7, 11, 7}, 2);
    auto* head = head_row();
    const auto [dot, name] = dot_and_name(head, option.title, true);
    body->addLayout(head);
    card->track(name);
    if (!option.description.isEmpty()) {
        auto* why = new WrapNote(option.description);
        why->setObjectName(QStringLiteral("KitOptWhy"));
        body->addWidget(why);
        card->track(why);
    }
    keys_ << option.key;
    dots_.push_back(dot);
    return card;
}

KitPick* DestList::add_row(const Option& option) {
    auto* row = new KitPick;
    row->setObjectName(QStringLiteral("KitOptRow"));
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const auto [dot, name] = dot_and_name(box_in<QHBoxLayout>(row, {8, 4, 8, 4}, 7), option.title, false);
    row->track(name);
    // A row stays on one line, so the description that a card would show beneath moves to the
    // tooltip.
    if (!option.description.isEmpty()) row->setToolTip(option.description);
    keys_ << option.key;
    dots_.push_back(dot);
    return row;
}

// Empty only when there are no keys or the index lies past them. As index() gives 0 when nothing
// is selected, the first key is returned then.
std::optional<QString> DestList::key() const {
    if (keys_.isEmpty()) return std::nullopt;
    const int i = index();
    return i < keys_.size() ? std::optional<QString>(keys_[i]) : std::nullopt;
}

// An unknown key changes nothing and sends no signal, even with notify; of equal keys the first is
// chosen.
DestList* DestList::set_key(const QString& key, bool notify) {
    const qsizetype i = keys_.indexOf(key);
    if (i >= 0) set_index(int(i), notify);
    return this;
}

// ---- KitVariant ---------------------------------------------------------------------------

KitVariant::KitVariant(const QString& text, QWidget* parent)
    : QFrame(parent), dot_(named_label("KitVariantDot")), name_(named_label("KitVariantName", text)) {
    setObjectName(QStringLiteral("KitVariant"));
    dot_->setFixedSize(6, 6);
    auto* row = box_in<QHBoxLayout>(this, {8, 2, 9, 2}, 6);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(dot_), static_cast<QWidget*>(name_)})
        w->setProperty("state", QStringLiteral("on"));
}

// The text is not checked; frame, dot and name receive the same value, as they did in the
// constructor.
KitVariant* KitVariant::set_state(const QString& state) { return _mirror_state(this, "state", state, this, dot_, name_); }

// ---- WrapNote -----------------------------------------------------------------------------

WrapNote::WrapNote(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    // The note takes whatever width it is given and derives its height from that; the vertical
    // policy makes the hinted height the least it accepts.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Widths of 0 or less are measured as 1, because QLabel reads a negative width as no limit.
int WrapNote::heightForWidth(int w) const { return QLabel::heightForWidth(std::max(1, w)); }

QSize WrapNote::sizeHint() const {
    // Qt gives every new widget a nominal size: only a laid-out width counts.
    const int w = testAttribute(Qt::WA_Resized) && width() > 0 ? width() : FALLBACK_W;
    return {w, heightForWidth(w)};
}

// A width of 1 lets the parent narrow the note freely, while the full height for the current width
// keeps the wrapped text from being cut off.
QSize WrapNote::minimumSizeHint() const { return {1, sizeHint().height()}; }

void WrapNote::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Both hints depend on the width, so the layout has to ask again when it changes. A change of
    // height alone leaves them as they were, and reporting it would only cause another layout
    // pass.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

}  // namespace plx_ui
