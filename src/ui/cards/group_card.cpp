// Building a set card: header, set menu, body of file cards, show-all
// batches, notes, the why text, collapse, the reviewed star, row sorting and
// the split button's verb. The marks are in group_card_marks.cpp.

#include "ui/kit/widget_state.h"
#include "ui/cards/group_card.h"

#include "core/display_format.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "engine/deep/deep_score.h"
#include "engine/related/related_facts.h"
#include "i18n/i18n.h"
#include "ui/cards/list_layout.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"
#include "ui/results/file_facts.h"
#include "ui/results/list_facts.h"
#include "ui/results/set_actions.h"
#include "ui/results/set_classification.h"
#include "ui/services/card_tables.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/safe_text.h"
#include "ui/services/shortcut_hints.h"
#include "ui/services/ui_state.h"
#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/live_palette.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace plx_ui {

namespace {

constexpr QStringView DOT_SEP = u"  \u00B7  ";

// Takes the text by value because QString::replace edits in place, so the caller's string stays as
// it was. Each "{field}" in it is replaced: fill("Type: {rel}", u"rel", "Copy") gives "Type:
// Copy". A text without the placeholder comes back unchanged.
QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(QStringLiteral("{%1}").arg(field), value);
}

bool is_non_visual(const plx_models::PhotoSet& set) {
    // Without this check an empty set would fall through the loop and count as non-visual.
    if (set.empty()) return false;
    for (const auto& p : set) {
        const QString ext = plx_const::lower_ext(p->path);
        // One member with any other extension settles it: a set of two MP3 files and one JPEG is
        // treated as visual. The test goes by the extension alone; the files are not opened.
        if (!plx_const::AUDIO_EXTS().contains(ext) && !plx_const::DOC_EXTS().contains(ext)) return false;
    }
    return true;
}

// A badge tinted toward its colour (the look of _tint_badge_style), painted
// here: a style sheet of its own per badge costs more than the rest of the
// header together.
class TintBadge final : public QLabel {
public:
    TintBadge(const QString& text, const QString& colour, QWidget* parent) : QLabel(text, parent), colour_(colour) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);   // as tall as the header row
    }
    // Measured with the same font paintEvent draws with; if the two differ, the text is cut or
    // floats in the pill. The width is the text plus 2 * 9 + 2 = 20 pixels, so a 40 pixel text
    // asks for 60; the height is the font's plus 4.
    QSize sizeHint() const override {
        const QFontMetrics fm(badge_font());
        return {fm.horizontalAdvance(text()) + 2 * PAD_X + 2, fm.height() + 2 * PAD_Y + 2};
    }
    // Equal to the size hint, so a crowded header row does not squeeze a badge below the width of
    // its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces QLabel's painting entirely: a pixmap or an alignment set on the label would not
    // show. The ink is worked out from colour_ at each paint, not stored.
    void paintEvent(QPaintEvent*) override {
        const QColor ink(plx_theme::on_ground(colour_));
        QColor fill = ink;
        fill.setAlphaF(0.14f);
        QColor edge = ink;
        edge.setAlphaF(0.42f);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(edge, 1.0));
        p.setBrush(fill);
        // A one pixel pen is centred on its path, so the path is drawn in by half a pixel. In a
        // badge 60 wide it runs from 0.5 to 59.5 and the stroke covers 0 to 60; without the inset
        // the outer half of the edge would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), plx_theme::UI_PILL, plx_theme::UI_PILL);
        p.setPen(ink);
        p.setFont(badge_font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static constexpr int PAD_X = 9;
    static constexpr int PAD_Y = 1;
    // Built from the application's font on each call, so a changed application font is picked up
    // by both measuring and painting.
    static QFont badge_font() {
        QFont f = QApplication::font();
        f.setPixelSize(10);
        f.setWeight(QFont::Bold);
        return f;
    }
    QString colour_;
};

QIcon menu_icon(QStringView name) { return plx_theme::make_icon(name, plx_theme::DARK()[plx_theme::Token::text], 16); }

}  // namespace

// A null group becomes an empty set, so set_ always points to something and the other methods
// dereference it without a check. Code that needs a member still has to test for an empty set.
GroupCard::GroupCard(int number, plx_models::SetPtr group, SetCardCallbacks callbacks, QWidget* parent)
    : QFrame(parent), index(number), set_(group ? std::move(group) : std::make_shared<const plx_models::PhotoSet>()),
      cb_(std::move(callbacks)) {
    setObjectName(QStringLiteral("GroupCard"));
    setProperty("reviewed", QStringLiteral("false"));
    const plx_models::PhotoSet& set = *set_;
    const UiState& state = ui_state();
    // The facts about the set come before any widget, because the builders read them: the header
    // uses _min_sim, _ai_members and conf_, the body uses _rows_mode, and _add_card uses
    // _time_grouped, _best_for_sim and _non_visual_set.
    _time_grouped = is_time_grouped_label(set.label);
    _min_sim = _group_min_sim(set);
    for (const auto& p : set)
        if (p->ai_attached()) ++_ai_members;
    _best_for_sim = _best_copy_for_sim(set);
    _non_visual_set = is_non_visual(set);
    // Any one of the three reasons gives rows instead of tiles. The choice is made once, here;
    // build_body picks the layout by it and apply_sort refuses to work without it.
    _rows_mode = state.list_view || _non_visual_set || state.ungrouped;
    conf_key_ = _confidence_key(set);
    conf_ = _confidence_level_of(conf_key_);
    // Has to follow _min_sim and conf_, which the text quotes. It is built once and kept for
    // _show_why.
    _why_text = why_text();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 14);
    outer->setSpacing(14);

    build_header();
    outer->addWidget(header);
    // Needs split_btn and compare_btn, so it follows build_header. No verb has been shown yet at
    // this point, so this first call sets the button up in full.
    _sync_split_verb();
    // The header is built even when it is hidden, because the verb, review and batch code goes on
    // using its widgets.
    if (state.ungrouped) {
        header->hide();
        setProperty("ungrouped", QStringLiteral("true"));
    }

    build_body();
    outer->addWidget(body);
    const int total = static_cast<int>(set.size());
    // Members past the limit get no card yet. The button below is made only when some are left
    // out, and _show_all_in_set later builds cards for the rest.
    const int shown = std::min(total, GROUP_CARD_LIMIT);
    for (int i = 0; i < shown; ++i) _add_card(set.members[std::size_t(i)]);
    if (shown < total) {
        show_all_btn = new QPushButton(this);
        show_all_btn->setText(plx_i18n::tr("show_all_in_set")
                                  .replace(QStringLiteral("{total}"), plx_i18n::group_num(total))
                                  .replace(QStringLiteral("{shown}"), plx_i18n::group_num(shown)));
        show_all_btn->setObjectName(QStringLiteral("Ghost"));
        show_all_btn->setProperty("center", QStringLiteral("true"));
        show_all_btn->setCursor(Qt::PointingHandCursor);
        show_all_btn->setToolTip(_wrap_tip(fill(plx_i18n::tr("tt_show_all_in_set"), u"shown", plx_i18n::group_num(shown))));
        connect(show_all_btn, &QPushButton::clicked, this, [this] { _show_all_in_set(); });
        outer->addWidget(show_all_btn);
    }

    notes_row = new QWidget(this);
    auto* notes = new QHBoxLayout(notes_row);
    notes->setContentsMargins(4, 0, 4, 0);
    notes->setSpacing(6);
    notes->addWidget(new QLabel(QStringLiteral("\U0001F4DD"), notes_row));
    note_edit = new QLineEdit(notes_row);
    note_edit->setPlaceholderText(plx_i18n::tr("note_placeholder"));
    notes->addWidget(note_edit, 1);
    // editingFinished comes on Enter and again when the field loses focus, so the callback may run
    // twice for the same text. Exceptions are stopped here because Qt does not support them
    // passing out of a slot into its event loop.
    connect(note_edit, &QLineEdit::editingFinished, this, [this] {
        if (!cb_.on_note) return;
        try {
            cb_.on_note(this);
        } catch (...) {
            PLX_DEBUG("note callback failed: %1", plx_log::detail::describe_current_exception());
        }
    });
    // Stays out of sight until _toggle_notes opens it or set_note brings a text that is not empty.
    notes_row->hide();
    outer->addWidget(notes_row);

    // Comes last, when the first cards are in place to be marked.
    _auto_suggest_best();
}

GroupCard::~GroupCard() = default;

// ---- Header ----------------------------------------------------------------------------

void GroupCard::build_header() {
    const plx_models::PhotoSet& set = *set_;
    header = new QWidget(this);
    // Through the filter the bare header works as a collapse button, and its resize events let
    // fit_header move the meta text between the two lines.
    header->installEventFilter(this);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto* row = header_row_ = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    lines->addLayout(row);
    // Starts empty and takes no room of its own; fit_header puts meta_label here when the first
    // line is too narrow for it.
    meta_row_ = new QHBoxLayout;
    meta_row_->setContentsMargins(0, 0, 0, 0);
    lines->addLayout(meta_row_);

    auto* cluster = new QWidget(header);
    auto* controls = new QHBoxLayout(cluster);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(HDR_CLUSTER_GAP);
    select_cb = new QCheckBox(cluster);
    select_cb->setObjectName(QStringLiteral("SetSelect"));
    select_cb->setToolTip(plx_i18n::trt(QStringLiteral("Select this set for batch operations")));
    // toggled also fires when code sets the box, not only on a click; set_batch_ticked has its
    // silent argument for callers that don't want this callback.
    connect(select_cb, &QCheckBox::toggled, this, [this](bool on) {
        if (cb_.on_batch_tick) cb_.on_batch_tick(this, on);
    });
    chevron = new QPushButton(QStringLiteral("\u25BE"), cluster);
    chevron->setObjectName(QStringLiteral("Chevron"));
    chevron->setToolTip(plx_i18n::trt(QStringLiteral("Collapse / expand")));
    chevron->setCursor(Qt::PointingHandCursor);
    connect(chevron, &QPushButton::clicked, this, [this] { toggle_collapse(); });
    review_btn = new QPushButton(QStringLiteral("\u2606"), cluster);
    review_btn->setObjectName(QStringLiteral("ReviewedBtn"));
    review_btn->setFixedWidth(24);
    review_btn->setCheckable(true);
    review_btn->setCursor(Qt::PointingHandCursor);
    review_btn->setToolTip(plx_i18n::trt(QStringLiteral("Mark this set as reviewed")));
    // Connected to toggled rather than clicked, so that tick_reviewed and the menu's entry, which
    // both call setChecked, go through the same handler as a click on the star.
    connect(review_btn, &QPushButton::toggled, this, [this](bool on) { on_review_toggled(on); });
    // The casts give the braced list a single element type; with three different pointer types the
    // loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(select_cb), static_cast<QWidget*>(chevron),
                       static_cast<QWidget*>(review_btn)})
        controls->addWidget(w);

    index_chip = new QLabel(QString::number(index), header);
    index_chip->setObjectName(QStringLiteral("GroupIndex"));
    index_chip->setTextFormat(Qt::PlainText);

    // A labelled set without a title is named by its relationship badge.
    QString title;
    if (!set.title.isEmpty()) title = set.title;
    else if (!is_no_autodelete_label(set.label)) title = plx_i18n::tr("duplicate_set");
    title_label = (new ElideLabel(title, header))->allow_shrink();
    title_label->setObjectName(QStringLiteral("GroupTitle"));
    // Qt shows a tooltip that looks like markup as rich text, and a title can hold any characters,
    // so it goes through _as_plain first.
    title_label->setToolTip(_as_plain(title));
    // With an empty title the label is hidden; fit_header then leaves it out of the width and
    // lines the meta text up with the index chip instead.
    title_label->setVisible(!title.isEmpty());

    const QString meta = meta_text();
    meta_label = (new ElideLabel(meta, header))->allow_shrink();
    meta_label->setObjectName(QStringLiteral("GroupMeta"));
    meta_label->setToolTip(_as_plain(meta));

    // The badge shows the lowest similarity and its tooltip the range from lowest to highest, so
    // both must be known. A failure here costs only the badge; the rest of the header is still
    // built.
    if (_min_sim) {
        try {
            if (const auto range = _group_sim_range(set)) {
                sim_badge = new QLabel(QStringLiteral("%1%").arg(*_min_sim), header);
                sim_badge->setObjectName(QStringLiteral("SimBadge"));
                sim_badge->setToolTip(plx_i18n::tr("tt_similarity_range")
                                          .replace(QStringLiteral("{lo}"), QString::number(range->first))
                                          .replace(QStringLiteral("{hi}"), QString::number(range->second)));
            }
        } catch (...) {
            sim_badge = nullptr;   // left out
        }
    }

    TextAndColour rel;
    // Members with ai_attached() take precedence over the ordinary relationship label, except in a
    // related set, which keeps its own.
    if (!set.is_related && _ai_members > 0) rel = {plx_i18n::tr("rel_edited_copy"), QStringLiteral("#A78BFA")};
    else rel = _relationship_label(set);
    rel_badge = new TintBadge(rel.first, rel.second, header);
    QString rel_tip = fill(plx_i18n::tr("tt_rel_type"), u"rel", rel.first);
    if (const QString why = _kind_explainer(_detection_kind(set)); !why.isEmpty()) rel_tip += u'\n' + why;
    rel_badge->setToolTip(_as_plain(rel_tip));

    // The level was worked out once in the constructor; badge, tooltip and why text all read the
    // same conf_ and conf_key_, so they agree with each other.
    const TextAndColour& conf = conf_;
    conf_badge = new TintBadge(conf.first, conf.second, header);
    QString conf_tip = fill(plx_i18n::tr("tt_confidence"), u"conf", conf.first);
    if (const QString why = _confidence_explainer(conf_key_); !why.isEmpty()) conf_tip += u'\n' + why;
    conf_badge->setToolTip(_as_plain(conf_tip));

    compare_btn = new QPushButton(plx_i18n::tr("compare"), header);
    compare_btn->setObjectName(QStringLiteral("IconBtn"));
    compare_btn->setCursor(Qt::PointingHandCursor);
    compare_btn->setToolTip(
        _key_hint(plx_i18n::trt(QStringLiteral("Open side-by-side comparison to choose which to keep")), u"compare"));
    connect(compare_btn, &QPushButton::clicked, this, [this] {
        if (cb_.on_quick) cb_.on_quick(QStringLiteral("compare"), this);
    });

    split_btn = new SetSplit(header);
    // The action is read at the moment of the click, because _sync_split_verb can change the
    // button's verb after this connection is made.
    connect(split_btn->main_button(), &QPushButton::clicked, this, [this] {
        if (cb_.on_quick) cb_.on_quick(split_btn->action(), this);
    });
    // popup returns at once instead of waiting for a choice. It takes screen coordinates, so the
    // button's lower left corner is mapped first.
    connect(split_btn->more_button(), &QPushButton::clicked, this,
            [this] { set_menu()->popup(split_btn->mapToGlobal(QPoint(0, split_btn->height()))); });

    // fit_header depends on this order: when the meta text returns to the first line, it is
    // inserted right after conf_badge, which puts it ahead of the stretch again.
    row->addWidget(cluster);
    row->addWidget(index_chip);
    row->addWidget(title_label);
    if (sim_badge) row->addWidget(sim_badge);
    row->addWidget(rel_badge);
    row->addWidget(conf_badge);
    row->addWidget(meta_label);
    row->addStretch(1);
    row->addWidget(compare_btn);
    row->addWidget(split_btn);
}

QMenu* GroupCard::set_menu() {
    // The menu is made on first use and then kept, so a card whose menu is never asked for builds
    // none. It is a child of the card and goes with it.
    if (!set_menu_) build_menu();
    return set_menu_;
}

void GroupCard::build_menu() {
    const plx_models::PhotoSet& set = *set_;
    QMenu* menu = set_menu_ = new QMenu(this);
    // Means two or more members, not exactly two. Entries that need something to compare or choose
    // between are greyed out for a single file.
    const bool pair = set.size() >= 2;
    // Returns a handler that keeps the pointer to the action's name, not a copy of the text, so it
    // must be given string literals. Whether on_quick is set is checked when the entry is used,
    // not when the menu is built.
    const auto quick = [this](const char* action) {
        return [this, action] {
            if (cb_.on_quick) cb_.on_quick(QString::fromLatin1(action), this);
        };
    };
    QAction* a = menu->addAction(menu_icon(u"check"), menu_text_with_hint(plx_i18n::tr("auto_select"), u"keepbest"));
    connect(a, &QAction::triggered, this, quick("keepbest"));
    a->setEnabled(pair);
    a = menu->addAction(menu_icon(u"columns"), menu_text_with_hint(plx_i18n::tr("compare"), u"compare"));
    connect(a, &QAction::triggered, this, quick("compare"));
    a->setEnabled(pair);
    a = menu->addAction(menu_icon(u"compare"), plx_i18n::tr("pixel_diff"));
    connect(a, &QAction::triggered, this, quick("diff"));
    a->setEnabled(pair);
    a = menu->addAction(menu_icon(u"play"), plx_i18n::tr("slideshow"));
    connect(a, &QAction::triggered, this, quick("slideshow"));
    a->setEnabled(pair);
    a = menu->addAction(menu_icon(u"close"), plx_i18n::tr("skip"));
    connect(a, &QAction::triggered, this, quick("skip"));
    a = menu->addAction(menu_icon(u"note"), plx_i18n::tr("add_note"));
    connect(a, &QAction::triggered, this, [this] { _toggle_notes(); });
    a = menu->addAction(menu_icon(u"help"), plx_i18n::tr("why_match"));
    connect(a, &QAction::triggered, this, [this] { _show_why(); });
    QAction* reviewed = menu->addAction(menu_icon(u"star"), plx_i18n::tr("mark_reviewed"));
    reviewed->setCheckable(true);
    // triggered comes from the user's choice and not from setChecked, so copying the star's state
    // into the entry below does not loop back here.
    connect(reviewed, &QAction::triggered, this, [this](bool on) { review_btn->setChecked(on); });
    // The star button holds the state; the entry's tick is refreshed from it each time the menu is
    // about to open, since the star may have been changed in between.
    connect(menu, &QMenu::aboutToShow, this, [this, reviewed] { reviewed->setChecked(review_btn->isChecked()); });
    menu->addSeparator();
    a = menu->addAction(plx_theme::make_icon(u"ban", plx_theme::DARK()[plx_theme::Token::delete_], 18),
                            plx_i18n::tr("not_duplicates"));
    connect(a, &QAction::triggered, this, quick("ignore"));
    // Declaring files not duplicates needs at least two of them and a set that is not a
    // circumstance group. Menus don't show tooltips by default, so they are switched on to let the
    // greyed entry give its reason.
    if (!pair || plx_models::is_circumstance_group(set)) {
        a->setEnabled(false);
        a->setToolTip(plx_i18n::tr("not_dupes_na"));
        menu->setToolTipsVisible(true);
    }
}

QString GroupCard::meta_text() const {
    const plx_models::PhotoSet& set = *set_;
    const auto n = static_cast<long long>(set.size());
    QString meta;
    // A single file shows its own size and year, since there is nothing to count or to save.
    // Reading the front member is fine here because the count is exactly one.
    if (n == 1) {
        const plx_models::PhotoInfo& only = *set.members.front();
        meta = plx_i18n::tr("group_meta_one")
                   .replace(QStringLiteral("{size}"), plx_const::human_size(only.size))
                   .replace(QStringLiteral("{year}"), _created_or_modified_year(only));
        // Without a year the line ends after the size.
        while (!meta.isEmpty() && (meta.back() == u' ' || meta.back() == u'\u00B7' || meta.back() == u'\u00A0'))
            meta.chop(1);
    } else if (is_no_autodelete_label(set.label)) {
        // These sets are not offered as spare copies, so the line gives the full size of the
        // members instead of the wasted bytes. The sum is 64 bits wide, as a few large videos
        // would overflow 32.
        std::int64_t total = 0;
        for (const auto& p : set) total += p->size;
        meta = plx_i18n::tr_n("group_meta_related", n,
                              {{"n", plx_i18n::group_num(n)}, {"size", plx_const::human_size(total)}});
    } else {
        // One copy is taken as the one that stays: three files give r = 2. An empty set also ends
        // up here, and the lower bound turns its -1 into 0.
        meta = plx_i18n::tr_n("group_meta", n,
                              {{"n", plx_i18n::group_num(n)},
                               {"r", plx_i18n::group_num(std::max(0LL, n - 1))},
                               {"size", plx_const::human_size(plx_models::wasted_bytes(set))}});
    }
    if (_ai_members > 0)
        meta += DOT_SEP.toString() + plx_i18n::tr_n("group_meta_ai", _ai_members, {{"n", plx_i18n::group_num(_ai_members)}});
    return meta;
}

// ---- Why text ---------------------------------------------------------------------------

QString GroupCard::why_text() const {
    const plx_models::PhotoSet& set = *set_;
    // The size range further down dereferences the smallest and largest member, which needs at
    // least one. An empty text makes _show_why use its fallback wording.
    if (set.empty()) return {};
    QStringList lines;
    const bool pair = set.size() >= 2;
    // Names, match score and the "same" notes compare the first two members only, even in a larger
    // set; dimensions and file sizes look across the set.
    const plx_models::PhotoInfo* a = pair ? set.members[0].get() : nullptr;
    const plx_models::PhotoInfo* b = pair ? set.members[1].get() : nullptr;
    if (pair) {
        lines << plx_const::base_name(a->path) + QStringLiteral("  \u2194  ") + plx_const::base_name(b->path) << QString();
    }
    QStringList dims;
    for (const auto& p : set) {
        // A width of zero or less means the size is not known, so the member is passed over.
        // Repeats are dropped and the list stops at three: 4000×3000, 4000×3000 and 800×600 give
        // "4000×3000, 800×600".
        if (p->width <= 0) continue;
        const QString d = QStringLiteral("%1\u00D7%2").arg(p->width).arg(p->height);
        if (!dims.contains(d)) dims << d;
        if (dims.size() == 3) break;
    }
    if (!dims.isEmpty()) lines << plx_i18n::tr("why_dimensions") + u' ' + dims.join(QStringLiteral(", "));
    const auto [lo, hi] = std::minmax_element(set.begin(), set.end(),
                                              [](const auto& x, const auto& y) { return x->size < y->size; });
    lines << plx_i18n::tr("why_file_sizes") + u' ' + plx_const::human_size((*lo)->size) + QStringLiteral(" \u2013 ") +
                 plx_const::human_size((*hi)->size);
    if (pair) {
        // Rounded before the cast below, which would only cut the fraction off: 97.6 is to show as
        // 98, not 97.
        const double score = plx_const::round_half_even(plx_hashing::_unified_score(*a, *b));
        lines << QString() << plx_i18n::tr("why_match_score") + u' ' + QString::number(qint64(score)) + u'%';
    }
    if (_min_sim) lines << QString() << plx_i18n::tr("why_orig_score") + u' ' + QString::number(*_min_sim) + u'%';
    lines << plx_i18n::tr("why_classification") + u' ' + _relationship_label(set).first;
    lines << QString();
    if (const QString kind = _kind_explainer(_detection_kind(set)); !kind.isEmpty()) lines << kind;
    if (pair) {
        QStringList same;
        // Two files that both lack a camera name would compare equal, so an empty name does not
        // count as the same camera.
        if (!a->camera.isEmpty() && a->camera == b->camera) same << plx_i18n::tr("why_same_camera");
        // Both times must be known, and the limit itself is excluded: a difference of 1.9 counts
        // as the same capture, 2.0 does not.
        if (a->created && b->created && std::abs(*a->created - *b->created) < 2.0)
            same << plx_i18n::tr("why_same_capture");
        if (!same.isEmpty()) lines << same.join(DOT_SEP);
    }
    if (const QString why = _confidence_explainer(conf_key_); !why.isEmpty()) lines << why;
    lines << plx_i18n::tr("why_verdict") + u' ' + conf_.first;
    return lines.join(u'\n');
}

bool GroupCard::_show_why() {
    AskRequest request;
    request.icon = QMessageBox::Information;
    request.title = plx_i18n::tr("why_match");
    request.text = _why_text.isEmpty() ? plx_i18n::tr("why_no_details") : _why_text;
    request.buttons = QMessageBox::Close;
    request.default_button = QMessageBox::Close;
    request.button_texts.emplace_back(QMessageBox::Close, plx_i18n::tr("close"));
    // Compare is offered only when there is a callback to run it and a second file to compare
    // with. The answer is tested against this flag again below, so an unexpected Yes cannot call
    // an empty callback.
    const bool offers_compare = cb_.on_quick && set_->size() >= 2;
    if (offers_compare) {
        request.buttons |= QMessageBox::Yes;
        request.button_texts.emplace_back(QMessageBox::Yes, plx_i18n::tr("compare"));
    }
    const bool compare = asker_of(this).ask(this, request) == QMessageBox::Yes && offers_compare;
    if (compare) cb_.on_quick(QStringLiteral("compare"), this);
    // True tells the caller that the comparison was requested through on_quick; closing the box
    // gives false.
    return compare;
}

// ---- Body --------------------------------------------------------------------------------

void GroupCard::build_body() {
    body = new QWidget(this);
    if (_rows_mode) {
        auto* lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        body_layout = lines;
        _list_head = _build_list_header(body);
        // The heading is the first item in the layout. apply_sort moves only the cards, taking
        // them out and adding them at the end, so the heading stays on top.
        lines->addWidget(_list_head);
        for (const ListColumn& col : LIST_COLS) {
            QPushButton* cell = _list_head->cell(col.key);
            if (!cell) continue;
            // The handler outlives this loop, so it gets a string of its own instead of the
            // column's view.
            const QString key = col.key.toString();
            connect(cell, &QPushButton::clicked, this, [this, key] { on_head_clicked(key); });
        }
    } else {
        body_layout = new FlowLayout(body, 12, true);
    }
}

std::optional<plx_models::PhotoPtr> GroupCard::oldest_member() {
    if (!oldest_known_) {
        // Set before the search, so a set that turns out to have no single oldest member is not
        // searched again for each card.
        oldest_known_ = true;
        std::optional<double> least;
        int count = 0;
        for (const auto& p : *set_) {
            // A NaN time compares false with everything: taken first, it would never be replaced
            // by a real one.
            if (!p || std::isnan(p->mtime)) continue;
            // With times 100, 90, 90 the first becomes the least with count 1, the second replaces
            // it with count 1, and the third raises the count to 2, so no member is named. If no
            // time is usable the count stays 0, with the same result.
            if (!least || p->mtime < *least) {
                least = p->mtime;
                oldest_ = p;
                count = 1;
            } else if (p->mtime == *least) {
                ++count;
            }
        }
        // A shared oldest time names no member.
        if (count != 1) oldest_.reset();
    }
    if (!oldest_) return std::nullopt;
    return oldest_;
}

void GroupCard::_add_card(const plx_models::PhotoPtr& member) {
    // Stays empty when the set has no best copy to measure against; apply_sort passes that on as a
    // missing value.
    std::optional<int> sim;
    if (_best_for_sim) sim = _similarity_to_best(*member, *_best_for_sim);
    ThumbnailCard::Callbacks callbacks;
    callbacks.on_toggle = [this] { _card_toggled(); };
    callbacks.on_preview = cb_.on_preview;
    // Choosing one file affects the other cards too, so this goes to the set card; preview,
    // protect, unprotect and find-similar are handed straight to the owner's callbacks.
    callbacks.on_keep_only = [this](const plx_models::PhotoPtr& record) { keep_only(record); };
    callbacks.on_protect = cb_.on_protect;
    callbacks.on_find_similar = cb_.on_find_similar;
    callbacks.on_unprotect = cb_.on_unprotect;
    ThumbnailCard::Options options;
    options.sim = sim;
    if (_non_visual_set || ui_state().ungrouped) options.list_mode = true;
    auto* card = new ThumbnailCard(member, std::move(callbacks), std::move(options), body);
    card->set_owner(this);
    if (_time_grouped) card->set_capture_time(plx_related::known_exif_ts(member->path));
    const auto oldest = oldest_member();
    // Compares the pointers, so the mark goes to this very record and not to another one with
    // equal contents.
    card->set_oldest(oldest && *oldest == member);
    cards.emplace_back(card);
    body_layout->addWidget(card);
    // Repeated for each added card, so the lock takes the new card into account.
    _sync_last_copy_lock();
}

// ---- Show all ----------------------------------------------------------------------------

void GroupCard::_show_all_in_set() {
    // No button means that nothing was left out; an existing timer means the loading is already
    // under way, so a second call does not queue the members twice.
    if (!show_all_btn || show_all_timer) return;
    show_all_btn->setText(plx_i18n::tr("loading"));
    show_all_btn->setEnabled(false);
    // The constructor made cards for the first members, so the number of cards is also the index
    // of the first one without a card: with 5 members and 3 cards, members 3 and 4 wait. Sorting
    // reorders the cards but keeps their number. The minimum stops the start from passing the end.
    pending_.assign(set_->members.begin() + std::min(set_->members.size(), cards.size()), set_->members.end());
    show_all_timer = new QTimer(this);
    show_all_timer->setInterval(0);
    // Armed again when a tick ends: a repeating 0 ms timer is due again from
    // the time its tick began, so it would run before the timers that fell
    // due during that tick, and two ticks could follow with nothing between.
    show_all_timer->setSingleShot(true);
    connect(show_all_timer, &QTimer::timeout, this, [this] { show_all_tick(); });
    show_all_timer->start();
}

void GroupCard::show_all_tick() {
    if (!pending_.empty()) {
        // A tick ends at SHOW_ALL_BATCH cards or after SHOW_ALL_SLICE_MS, whichever comes first,
        // so the window can handle input in between. The clock is read after a card is added, so
        // even a card slower than the slice gets done and the loading moves on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SHOW_ALL_SLICE_MS);
        const std::size_t most = std::min<std::size_t>(pending_.size(), SHOW_ALL_BATCH);
        std::size_t n = 0;
        while (n < most) {
            _add_card(pending_[n]);
            ThumbnailCard* card = cards.back();
            // A card applied before protects the new files at once.
            if (auto_mode_ && _last_protected && _last_protected(pending_[n]->path)) card->set_protected(true);
            // Shown (and so styled) now rather than at the layout's next
            // turn, so the slice counts what the card costs.
            card->show();
            ++n;
            if (std::chrono::steady_clock::now() >= until) break;
        }
        // Only what this tick handled is taken off; n is at least 1 here, so the list shrinks
        // until a later tick finds it empty and finishes.
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
        // The mode is applied again over every card on a tick of its own.
        show_all_timer->start();
        return;
    }
    // This runs inside the timer's own timeout signal, so the timer must not be deleted on the
    // spot; deleteLater waits until control is back in the event loop.
    show_all_timer->deleteLater();
    show_all_timer = nullptr;
    show_all_btn->hide();
    try {
        auto* host = host_of<CardsHost>(this);
        // The host applies its mode to this card alone. Without a host, or when it reports that it
        // applied nothing, the card falls back to its own suggestion.
        if (!host || !host->apply_current_mode(false, {static_cast<SetCardView*>(this)})) _auto_suggest_best();
    } catch (...) {
        PLX_DEBUG("re-applying the mode after show-all failed: %1", plx_log::detail::describe_current_exception());
    }
}

// ---- Notes, collapse, review -------------------------------------------------------------

void GroupCard::_toggle_notes() { notes_row->setVisible(notes_row->isHidden()); }

QString GroupCard::get_note() const { return note_edit->text(); }

void GroupCard::set_note(const QString& text) {
    // setText does not emit editingFinished, so filling in a stored note does not report it back
    // through on_note. An empty text clears the field but leaves an open row open.
    note_edit->setText(text);
    if (!text.isEmpty()) notes_row->show();
}

bool GroupCard::is_batch_ticked() const { return select_cb->isChecked(); }

void GroupCard::set_batch_ticked(bool on, bool silent) {
    // A blocker made from a null pointer does nothing, so with silent off the toggled signal
    // reaches on_batch_tick as usual.
    const QSignalBlocker block(silent ? select_cb : nullptr);
    select_cb->setChecked(on);
}

void GroupCard::toggle_collapse() {
    collapsed = !collapsed;
    body->setVisible(!collapsed);
    chevron->setText(collapsed ? QStringLiteral("\u25B8") : QStringLiteral("\u25BE"));
    // Called for folding and unfolding alike, after the flag and the body have changed, so the
    // callback can read the new state from the card.
    if (cb_.on_collapse) cb_.on_collapse(this);
}

void GroupCard::fit_header() {
    // Before the first layout the header has no width, and any content would seem too wide for it.
    if (!header_row_ || !meta_label || header->width() <= 0) return;
    int need = 0, items = 0;
    for (int i = 0; i < header_row_->count(); ++i) {
        QWidget* w = header_row_->itemAt(i)->widget();
        // The stretch has no widget and hidden widgets take no room. The meta text is left out
        // here and added below wherever it sits at the moment, so the answer does not depend on
        // its present line and cannot flip back and forth.
        if (!w || w == meta_label || w->isHidden()) continue;
        need += w->sizeHint().width();
        ++items;
    }
    // The other widgets plus the meta text make one more than items, which leaves items gaps.
    // Three widgets of 60, 40 and 200, a meta text of 150 and a spacing of 10 need 300 + 150 + 30
    // = 480: a header of 480 still holds them, 470 does not.
    need += meta_label->sizeHint().width() + header_row_->spacing() * items;
    const bool below = need > header->width();
    // Moving the label changes the layout and may bring another resize; stopping when nothing
    // changes keeps that from repeating.
    if (below == meta_below_) return;
    meta_below_ = below;
    if (below) {
        header_row_->removeWidget(meta_label);
        // Under the set's name, on the side its line starts.
        const QWidget* anchor = title_label && !title_label->isHidden() ? static_cast<QWidget*>(title_label) : index_chip;
        const QRect at = anchor ? anchor->geometry() : QRect();
        // The indent is counted from the side where reading starts. QRect::right() is the last
        // pixel inside, hence the extra 1: in a header 500 wide with the anchor's right at 449,
        // the indent is 500 - 1 - 449 = 50.
        const int indent = layoutDirection() == Qt::RightToLeft ? header->width() - 1 - at.right() : at.left();
        while (QLayoutItem* item = meta_row_->takeAt(0)) delete item;
        meta_row_->addSpacing(std::max(0, indent));
        meta_row_->addWidget(meta_label, 1);
    } else {
        // The label's own item goes first, so the loop below deletes just the leftover spacing;
        // otherwise it would pile up with each move.
        meta_row_->removeWidget(meta_label);
        while (QLayoutItem* item = meta_row_->takeAt(0)) delete item;
        // Back after the badges, ahead of the stretch.
        header_row_->insertWidget(header_row_->indexOf(conf_badge) + 1, meta_label);
    }
}

bool GroupCard::eventFilter(QObject* watched, QEvent* event) {
    // The event is not consumed: it goes on to the base class at the end, as other events do.
    if (watched == header && event->type() == QEvent::Resize) fit_header();
    if (watched == header && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return QFrame::eventFilter(watched, event);
        // Folding happens on release, and only with the pointer still over the header, so a press
        // can be called off by dragging away. Both left-button events are consumed; other buttons
        // pass through untouched.
        if (event->type() == QEvent::MouseButtonRelease && header->rect().contains(mouse->position().toPoint()))
            toggle_collapse();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Goes through the button's toggled signal, so star, property and callback follow. On a set
// already reviewed nothing toggles and on_review is not called again.
void GroupCard::tick_reviewed() { review_btn->setChecked(true); }

void GroupCard::on_review_toggled(bool on) {
    _reviewed = on;
    review_btn->setText(on ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    review_btn->setToolTip(on ? plx_i18n::tr("tt_reviewed_marked")
                              : plx_i18n::trt(QStringLiteral("Mark this set as reviewed")));
    setProperty("reviewed", on ? QStringLiteral("true") : QStringLiteral("false"));
    // Qt does not look at style sheet rules again when a dynamic property changes, so the card has
    // to be repolished for the new look to show.
    repolish(this);
    if (cb_.on_review) cb_.on_review(this);
}

// ---- Sorting -----------------------------------------------------------------------------

void GroupCard::on_head_clicked(const QString& key) {
    // A click on the current column turns the order round, and another column starts ascending:
    // size, size, name gives size up, size down, name up.
    const bool desc = sort_col_ == key ? !sort_desc_ : false;
    // on_sort reports a click that really sorted; a direct call to apply_sort stays quiet, so an
    // owner can sort other cards without being called back for them.
    if (apply_sort(key, desc) && cb_.on_sort) cb_.on_sort(this);
}

bool GroupCard::apply_sort(const QString& column, bool descending) {
    // Both refusals come before the sort state is touched, so a failed call leaves column,
    // direction and arrows as they were.
    if (!_rows_mode) return false;
    if (std::find(LIST_SORT_KEYS.begin(), LIST_SORT_KEYS.end(), column) == LIST_SORT_KEYS.end()) return false;
    sort_col_ = column;
    sort_desc_ = descending;
    const std::vector<ThumbnailCard*> live = live_cards();
    std::vector<ListSortRow> rows;
    rows.reserve(live.size());
    for (ThumbnailCard* card : live) {
        std::optional<double> sim;
        if (card->sim_value) sim = *card->sim_value;
        rows.push_back({card->info.get(), sim});
    }
    // The result holds positions in live, not in cards: {2, 0, 1} puts live[2] first. The list of
    // cards is rebuilt from it, which also drops entries whose widget is gone.
    const std::vector<std::size_t> order = list_sort_order(rows, column, descending);
    cards.clear();
    for (const std::size_t i : order) {
        ThumbnailCard* card = live[i];
        cards.emplace_back(card);
        // Each card in turn is taken out and added at the end; after one pass the cards stand in
        // the new order.
        body_layout->removeWidget(card);
        body_layout->addWidget(card);
    }
    sync_head();
    return true;
}

void GroupCard::sync_head() {
    if (!_list_head) return;
    for (const ListColumn& col : LIST_COLS) {
        QPushButton* cell = _list_head->cell(col.key);
        if (!cell || !col.heading_key) continue;
        // The heading starts again from its translated text, which removes the arrow of the
        // previous sort before a new one is added.
        QString text = plx_i18n::tr(col.heading_key);
        if (sort_col_ && *sort_col_ == col.key) text += sort_desc_ ? QStringLiteral(" \u25BC") : QStringLiteral(" \u25B2");
        cell->setText(text);
    }
}

// ---- Split verb --------------------------------------------------------------------------

bool GroupCard::is_protected_path(const QString& path) const {
    // The card's own callback has the first say, then the host; with neither, nothing counts as
    // protected. The const_cast serves the lookup, which is given a non-const widget.
    if (cb_.is_protected) return cb_.is_protected(path);
    if (auto* host = host_of<ProtectionHost>(const_cast<GroupCard*>(this))) return host->_path_is_protected(path);
    return false;
}

void GroupCard::_sync_split_verb() {
    const plx_models::PhotoSet& set = *set_;
    int removable = 0;
    bool any_protected = false;
    for (const auto& p : set) {
        // Members with such a key count neither as removable nor as protected, though they still
        // count in the set's size below.
        if (plx_const::is_member_key(p->path)) continue;
        if (is_protected_path(p->path)) {
            any_protected = true;
            continue;
        }
        // Three plain members count 3 and are lowered to 2, as one must stay. With one of them
        // protected the count is 2 already and is not lowered again.
        ++removable;
    }
    // One copy must stay unless a protected member stays anyway.
    if (set.size() > 1 && !any_protected) removable = std::max(0, removable - 1);
    SplitVerb verb = _split_verb(set, removable);
    // Restyling the button costs more than comparing: only a change is shown.
    if (verb != shown_verb_) split_btn->set_verb(verb.action, verb.label, verb.kind, verb.enabled, verb.reason);
    // Hidden while the split button itself offers the comparison, so the header does not show the
    // same action twice.
    compare_btn->setVisible(set.size() >= 2 && verb.action != u"compare");
    // Moved last, because the lines above still read the verb's fields.
    shown_verb_ = std::move(verb);
}

std::optional<MainAction> GroupCard::main_action() const {
    // Empty until the header is built and a first verb has been worked out.
    if (!split_btn || !shown_verb_) return std::nullopt;
    return MainAction{shown_verb_->action, shown_verb_->enabled};
}

// ---- Views -------------------------------------------------------------------------------

std::vector<ThumbnailCard*> GroupCard::live_cards() const {
    std::vector<ThumbnailCard*> out;
    out.reserve(cards.size());
    // The entries turn null when their widget is destroyed, so they are filtered here. The result
    // is a snapshot of plain pointers: use it at once and don't keep it.
    for (const auto& card : cards)
        if (card) out.push_back(card.data());
    return out;
}

std::vector<FileCardView*> GroupCard::file_card_views() const {
    std::vector<FileCardView*> out;
    for (ThumbnailCard* card : live_cards()) out.push_back(card);
    return out;
}

QList<ThumbnailCard*> GroupCard::file_cards() const {
    QList<ThumbnailCard*> out;
    for (ThumbnailCard* card : live_cards()) out << card;
    return out;
}

QString GroupCard::current_rule() const {
    // The host's rule applies when there is one; a card standing alone uses "smart".
    if (auto* host = host_of<KeepRuleHost>(const_cast<GroupCard*>(this))) return host->_keep_rule_key();
    return QStringLiteral("smart");
}

}  // namespace plx_ui
