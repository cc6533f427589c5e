/*
 * Measures the list view's columns and places heading cells and row cells by the same numbers, so
 * that they line up. Text and chip widths are taken from real fonts and styled probe widgets and
 * then cached, since every row of a render asks for them. From these widths, the action cell's
 * width and the row width follows the list of columns that give way. The heading strip reads the
 * shared UI state when it is built, while a row's cells get widths and dropped columns from the
 * caller, so the two agree only if both come from the same measures.
 */
#include "ui/cards/list_layout.h"

#include "i18n/i18n.h"
#include "ui/results/list_facts.h"
#include "ui/services/card_tables.h"
#include "ui/services/ui_state.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <tuple>

namespace plx_ui {

namespace {

QFont app_font() { return qApp ? QApplication::font() : QFont(); }

// The result points into LIST_COLS itself, so it is not to be freed; an unknown key gives null.
const ListColumn* column_of(QStringView key) {
    for (const ListColumn& col : LIST_COLS)
        if (col.key == key) return &col;
    return nullptr;
}

// A chip styled by the application sheet, for measuring.
int styled_hint_width(const char* object_name, const QString& text) {
    QLabel probe(text);
    // The name must be set before polishing, because the sheet picks its rule by object name. The
    // size hint then includes the chip's own padding and font.
    probe.setObjectName(QString::fromLatin1(object_name));
    probe.ensurePolished();
    return probe.sizeHint().width();
}

}  // namespace

// An unknown key gives 0, the same answer as a stretch column.
int ListColWidths::of(QStringView key) const {
    for (const auto& [k, w] : widths)
        if (k == key) return w;
    return 0;
}

int _badge_cell_need() {
    // Only the first 64 characters of the sheet enter the key, so two sheets are measured apart
    // only if they differ within them.
    const QString sheet = qApp ? qApp->styleSheet().left(64) : QString();
    auto key = std::make_tuple(plx_i18n::current_language(), app_font().key(), sheet);
    auto& cache = ui_state().badge_need_cache;
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    const int keep = styled_hint_width("KeepBadge", plx_i18n::tr("badge_keep"));
    const int dup = styled_hint_width("DupBadge", plx_i18n::tr("badge_dup"));
    const int oldest = styled_hint_width("OldestChip", plx_i18n::tr("age_oldest"));
    // The two verdict chips are alternatives, so only the wider one counts. With 40 for keep, 52
    // for duplicate and 48 for oldest, the need is 52 + 4 + 48 = 104.
    const int need = std::max(keep, dup) + 4 + oldest;
    cache.emplace(std::move(key), need);
    return need;
}

ListColWidths _list_col_widths() {
    // Measured once per language, application font and sheet, so that a
    // change of any of them is picked up by the next render; every row of a
    // render then reads the same widths.
    static std::optional<std::tuple<QString, QString, QString>> key;
    static ListColWidths memo;
    auto now = std::make_tuple(plx_i18n::current_language(), app_font().key(),
                               qApp ? qApp->styleSheet().left(64) : QString());
    // The key is empty before the first call and so never matches then. Only the latest measure is
    // kept: going back to an earlier language measures the headings again, whereas the badge cache
    // holds an entry per key.
    if (key == now) return memo;
    const QFontMetrics fm(app_font());
    ListColWidths out;
    for (const ListColumn& col : LIST_COLS) {
        int width = 0;
        if (col.key == u"badges") {
            width = std::max(col.least_width, _badge_cell_need());
        } else if (col.least_width > 0) {
            // The arrow is counted in whether or not the list is sorted by this column, so widths
            // do not jump when the sorting moves. With a least width of 60 and a heading of 70
            // with its arrow, the column gets 74.
            const QString heading = plx_i18n::tr(col.heading_key) + u' ' + LIST_SORT_ARROW.toString();
            width = std::max(col.least_width, fm.horizontalAdvance(heading) + 4);
        }
        out.widths.emplace_back(col.key, width);
    }
    key = std::move(now);
    memo = out;
    return out;
}

int _list_actions_width() {
    // What a check box adds around its text is measured once and then kept in the UI state: a hint
    // of 30 for a box whose "x" is 7 wide leaves 23. Only the word itself is measured on each
    // call.
    auto& chrome = ui_state().cb_chrome;
    if (!chrome) {
        QCheckBox probe(QStringLiteral("x"));
        probe.ensurePolished();
        chrome = std::max(0, probe.sizeHint().width() - QFontMetrics(probe.font()).horizontalAdvance(u'x'));
    }
    const int need = QFontMetrics(app_font()).horizontalAdvance(plx_i18n::trt(QStringLiteral("Mark"))) + *chrome;
    return list_actions_width(need);
}

std::vector<QStringView> _list_dropped_cols(std::optional<int> avail) {
    return list_dropped_cols_for(_list_col_widths(), _list_actions_width(), avail.value_or(ui_state().list_avail));
}

// Reads show_paths at the moment of the call, so a heading and rows built on either side of a
// change of that setting may drop different columns.
std::vector<QStringView> list_dropped_cols_for(const ListColWidths& widths, int actions_width, int avail) {
    return list_dropped_columns(avail, ui_state().show_paths, actions_width,
                                [&](QStringView key) { return widths.of(key); });
}

ListHead::ListHead(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ListHead"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(10);
    const ListColWidths widths = _list_col_widths();
    const int actions_width = _list_actions_width();
    const std::vector<QStringView> dropped = list_dropped_cols_for(widths, actions_width, ui_state().list_avail);
    for (const ListColumn& col : LIST_COLS) {
        // A dropped column gets no heading at all, which is why cell() can return null for a valid
        // key.
        if (std::find(dropped.begin(), dropped.end(), col.key) != dropped.end()) continue;
        // A column without a heading still gets a label of its width; otherwise every later
        // heading would slide left of its column.
        if (!col.heading_key) {
            auto* empty = new QLabel(this);
            empty->setObjectName(QStringLiteral("ListHeadCell"));
            empty->setFixedWidth(widths.of(col.key));
            row->addWidget(empty);
            cells_.push_back(empty);
            continue;
        }
        auto* button = new QPushButton(plx_i18n::tr(col.heading_key), this);
        button->setObjectName(QStringLiteral("ListHeadCell"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // cell() finds a heading by this property.
        button->setProperty("col", col.key.toString());
        if (col.least_width > 0) {
            button->setFixedWidth(widths.of(col.key));
            row->addWidget(button);
        } else {
            // Ignored keeps the heading's text length out of the layout, so the column's width
            // comes from its stretch share alone. add_list_cell does the same for the rows;
            // without it a long text would push the columns apart.
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(button, col.stretch);
        }
        cells_.push_back(button);
    }
    // An empty widget, not a spacer item: box layouts put no spacing beside
    // spacer items, and the rows' action cell has spacing before it.
    auto* actions = new QWidget(this);
    actions->setFixedWidth(actions_width);
    row->addWidget(actions);
}

QPushButton* ListHead::cell(QStringView key) const {
    for (QWidget* w : cells_)
        if (auto* b = qobject_cast<QPushButton*>(w); b && b->property("col").toString() == key) return b;
    return nullptr;
}

ListHead* _build_list_header(QWidget* parent) { return new ListHead(parent); }

void add_list_cell(QBoxLayout* row, QStringView key, QWidget* cell, const ListColWidths& widths,
                   const std::vector<QStringView>& dropped) {
    const ListColumn* col = column_of(key);
    // With an unknown key the cell is neither placed nor hidden; it stays as the caller made it.
    if (!col) return;
    if (std::find(dropped.begin(), dropped.end(), key) != dropped.end()) {
        // The cell is hidden but not deleted; left visible, it would sit unplaced on top of the
        // row.
        if (cell) cell->hide();
        return;
    }
    const bool stretch = col->least_width == 0;
    if (!cell) {
        if (stretch) {
            auto* hold = new QWidget(row->parentWidget());
            hold->setObjectName(QStringLiteral("ListColHold"));
            hold->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(hold, col->stretch);
        } else {
            auto* gap = new QWidget(row->parentWidget());   // a widget: spacing as beside a cell
            gap->setFixedWidth(widths.of(key));
            row->addWidget(gap);
        }
        return;
    }
    // Only labels take the column's alignment; other widgets keep their own.
    if (auto* label = qobject_cast<QLabel*>(cell)) label->setAlignment(col->align | Qt::AlignVCenter);
    if (stretch) {
        // Only the horizontal policy is replaced. With just a vertical alignment given below, the
        // cell fills the column's width and is centred in height.
        cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
        row->addWidget(cell, col->stretch, Qt::AlignVCenter);
    } else {
        cell->setFixedWidth(widths.of(key));
        row->addWidget(cell, 0, Qt::AlignVCenter);
    }
}

}  // namespace plx_ui
