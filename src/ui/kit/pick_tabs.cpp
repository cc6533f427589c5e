/*
 * Builds two pick groups and adds what the base group does not do: the ink of drawn glyphs and the
 * widths of counted tabs. In the switch, selection runs through set_index(), which redraws the
 * glyph pixmaps because their colour is fixed when drawn. In the tab row, new words, new counts
 * and resizes all end in relayout(), which fits the tabs to the row's width by having measure()
 * try forms on the live widgets. The lists of words, counts and labels run parallel to picks(), so
 * one index serves them all.
 */
#include "ui/kit/pick_tabs.h"

#include "ui/kit/labels.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/theme/colours.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace plx_ui {

namespace {

const QString TRUE_TEXT = QStringLiteral("true");
const QString FALSE_TEXT = QStringLiteral("false");

QHBoxLayout* row_of(QWidget* owner, QMargins margins, int spacing) {
    auto* box = new QHBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

}  // namespace

// ---- ViewSeg ------------------------------------------------------------------------------

ViewSeg::ViewSeg(const QStringList& options, QWidget* parent, bool icons, const QStringList& names)
    : KitPickGroup(parent), icons_(icons) {
    setObjectName(QStringLiteral("ViewSeg"));
    auto* box = row_of(this, {3, 3, 3, 3}, 3);
    for (qsizetype i = 0; i < options.size(); ++i) {
        auto* pick = new KitPick;
        pick->setObjectName(QStringLiteral("ViewSegBtn"));
        auto* face = new QLabel;
        face->setAlignment(Qt::AlignCenter);
        if (icons_) {
            face->setObjectName(QStringLiteral("ViewSegGlyph"));
            // The label stays blank until retint() turns this name into a pixmap, first through
            // the set_index() that ends the constructor.
            face->setProperty("icon", options[i]);
            row_of(pick, {5, 2, 5, 2}, 0)->addWidget(face);
            if (i < names.size()) pick->setToolTip(names[i]);
            glyphs_.push_back(face);
        } else {
            face->setObjectName(QStringLiteral("ViewSegText"));
            face->setTextFormat(Qt::PlainText);
            face->setText(options[i]);
            row_of(pick, {4, 2, 4, 2}, 0)->addWidget(face);
        }
        pick->track(face);
        box->addWidget(_adopt(pick));
    }
    // Selects by position, so it has to follow the adoption of the picks; with fewer than three
    // options no pick is selected.
    set_index(2, false);
}

ViewSeg* ViewSeg::set_index(int i, bool notify) {
    KitPickGroup::set_index(i, notify);
    retint();
    return this;
}

// glyphs_[k] belongs to picks()[k], as the constructor adds one of each per option in the glyph
// form. The colours are read at the call, so a change of theme needs another one.
void ViewSeg::retint() {
    const QString on = _pal(plx_theme::Token::text);
    const QString off = _pal(plx_theme::Token::text_dim);
    for (std::size_t k = 0; k < glyphs_.size(); ++k) {
        QLabel* glyph = glyphs_[k];
        const QIcon icon =
            _icon_in(glyph->property("icon").toString(), picks()[k]->is_selected() ? on : off, GLYPH_PX);
        if (icon.isNull()) continue;
        glyph->setPixmap(icon.pixmap(GLYPH_PX, GLYPH_PX));
    }
}

// ---- ResultTabs ---------------------------------------------------------------------------

ResultTabs::ResultTabs(const QStringList& labels, QWidget* parent)
    : KitPickGroup(parent), words_(labels), counts_(std::size_t(labels.size()), 0) {
    setObjectName(QStringLiteral("ResultTabs"));
    box_ = row_of(this, {0, 0, 0, 0}, RESULT_TAB_GAP);
    for (const QString& word : labels) {
        auto* tab = new KitPick;
        tab->setObjectName(QStringLiteral("ResultTab"));
        tab->set_a11y_role(QAccessible::PageTab);
        auto* text = new ElideLabel(word);
        text->setObjectName(QStringLiteral("ResultTabText"));
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // An explicit minimum replaces the label's own, so the layout can squeeze the word when a
        // tab is scaled below its natural width.
        text->setMinimumWidth(1);
        auto* count = new QLabel;
        count->setObjectName(QStringLiteral("ResultTabCount"));
        count->setTextFormat(Qt::PlainText);
        auto* inner = row_of(tab, {PAD, 0, PAD, 0}, SPACING);
        inner->addWidget(text);
        inner->addWidget(count);
        tab->track(text, count);
        words_at_.push_back(text);
        counts_at_.push_back(count);
        // At the foot, so that the taller selected tab stands above the others.
        box_->addWidget(_adopt(tab), 0, Qt::AlignBottom);
    }
    box_->addStretch(1);
    set_index(0, false);
    relayout();
}

ResultTabs* ResultTabs::set_labels(const QStringList& labels) {
    const auto n = std::min<std::size_t>(words_at_.size(), std::size_t(labels.size()));
    for (std::size_t i = 0; i < n; ++i) {
        // relayout() builds the tooltips from words_, so the list has to change together with the
        // label.
        words_[qsizetype(i)] = labels[qsizetype(i)];
        words_at_[i]->setText(labels[qsizetype(i)]);
    }
    relayout();
    return this;
}

ResultTabs* ResultTabs::set_counts(const std::vector<std::optional<long long>>& counts) {
    const std::size_t n = std::min(counts_.size(), counts.size());
    // Only the numbers change here; the labels get their text in measure().
    for (std::size_t i = 0; i < n; ++i) counts_[i] = counts[i].value_or(0);
    relayout();
    return this;
}

ResultTabs* ResultTabs::set_available(const std::vector<bool>& flags) {
    const std::size_t n = std::min(picks().size(), flags.size());
    for (std::size_t i = 0; i < n; ++i) {
        KitPick* tab = picks()[i];
        tab->setEnabled(flags[i]);
        // `off` is the flag reversed. The selection is left alone, so a tab can be disabled and
        // still be the selected one.
        _mirror_state(this, "off", flags[i] ? FALSE_TEXT : TRUE_TEXT, tab, words_at_[i], counts_at_[i]);
    }
    return this;
}

// Puts the live tabs into the asked form and reads their widths, so a call also changes what is
// shown. relayout() takes only the widths from the fit; margins and visible counts stay as the
// last call here left them. A count of 0 is hidden even with counts_shown.
std::vector<int> ResultTabs::measure(int pad, bool counts_shown) {
    std::vector<int> widths;
    widths.reserve(picks().size());
    for (std::size_t i = 0; i < picks().size(); ++i) {
        KitPick* tab = picks()[i];
        QLabel* count = counts_at_[i];
        count->setText(result_tab_count(counts_[i]));
        count->setVisible(counts_shown && counts_[i] != 0);
        // Lifts the width fixed by an earlier relayout(); the inner layout is then activated so
        // that the hint is read with the new margins and text.
        tab->setMinimumWidth(0);
        tab->setMaximumWidth(QWIDGETSIZE_MAX);
        tab->layout()->setContentsMargins(pad, 0, pad, 0);
        tab->layout()->activate();
        widths.push_back(tab->sizeHint().width());
    }
    return widths;
}

void ResultTabs::relayout() {
    const QMargins margins = box_->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const ResultTabsFit fit = fit_result_tabs(room, [this](int pad, bool shown) { return measure(pad, shown); });
    for (std::size_t i = 0; i < picks().size(); ++i) {
        KitPick* tab = picks()[i];
        tab->setFixedWidth(fit.widths[i]);
        const QString tip = result_tab_tip(words_[qsizetype(i)], counts_[i]);
        tab->setToolTip(tip);
        tab->setAccessibleName(tip);
    }
    update();
}

QSize ResultTabs::minimumSizeHint() const {
    const int n = int(picks().size());
    const QMargins margins = box_->contentsMargins();
    // Three tabs give 3 * 44 + 2 * 2 = 136 px. Without this override the fixed tab widths would
    // count as the row's minimum, and a layout could not narrow it.
    const int floor = n * RESULT_TAB_MIN_W + std::max(0, n - 1) * RESULT_TAB_GAP;
    return {margins.left() + floor + margins.right(), KitPickGroup::minimumSizeHint().height()};
}

void ResultTabs::resizeEvent(QResizeEvent* event) {
    KitPickGroup::resizeEvent(event);
    relayout();
}

void ResultTabs::paintEvent(QPaintEvent* event) {
    KitPickGroup::paintEvent(event);
    std::optional<std::pair<int, int>> selected;
    for (const KitPick* tab : picks()) {
        if (!tab->is_selected()) continue;
        // Half-open: a tab at x 100 and 80 wide gives [100, 180). A selected tab that is not
        // visible leaves the line unbroken.
        if (tab->isVisible()) selected = std::make_pair(tab->x(), tab->x() + tab->width());
        break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(_pal(plx_theme::Token::border)), 1));
    const int y = height() - 1;
    for (const auto& [first, last] : result_tabs_line(width(), selected)) painter.drawLine(first, y, last, y);
}

}  // namespace plx_ui
