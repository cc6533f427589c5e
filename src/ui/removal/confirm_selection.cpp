// The right column of the removal confirmation: the folder breakdown tree
// whose ticks decide which files go, and the view of the going files (tiles
// for a few, a list model for many).

#include "core/display_format.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/confirm_parts.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/services/path_keys.h"
#include "ui/services/safe_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

using plx_i18n::group_num;

namespace {
constexpr int FIT_SAMPLE_ROWS = 200;   // rows a fitted column measures
}

// ---- Nesting -------------------------------------------------------------------------------------

std::vector<NestedRow> _nest_breakdown(const std::vector<BreakdownRow>& rows) {
    // Groups the rows by parent folder. The map holds pointers into rows, which outlives it, and
    // its sorted keys give the tops a fixed order before sorting. /p/a/x with 3 going files and
    // /p/a/y with 2 end up under one top /p/a with 5.
    QMap<QString, std::vector<const BreakdownRow*>> by_parent;
    for (const BreakdownRow& row : rows) {
        QString parent = plx_const::folder_part(row.folder);
        // A folder with no parent part is grouped under itself, so it still gets a row.
        if (parent.isEmpty()) parent = row.folder;
        by_parent[parent].push_back(&row);
    }
    std::vector<NestedRow> tops;
    for (auto it = by_parent.cbegin(); it != by_parent.cend(); ++it) {
        const auto& members = it.value();
        // A parent with a single listed folder gets no heading: the folder itself becomes a top
        // row, labelled with its full path because no heading above supplies the rest.
        if (members.size() == 1) {
            const BreakdownRow& r = *members.front();
            tops.push_back({r.folder, r.folder, r.goes, r.stays, r.frees, {}});
            continue;
        }
        // The count of staying files starts as a known 0 so that it can be summed. One member with
        // an unknown count clears it, and the test on top.stays then keeps it cleared: 4, unknown,
        // 3 gives unknown, not 7.
        NestedRow top{it.key(), it.key(), 0, 0, 0, {}};
        for (const BreakdownRow* r : members) {
            top.goes += r->goes;
            top.frees += r->frees;
            if (!r->stays) top.stays.reset();
            else if (top.stays) *top.stays += *r->stays;
            QString label = plx_const::base_name(r->folder);
            if (label.isEmpty()) label = r->folder;
            top.children.push_back({label, r->folder, r->goes, r->stays, r->frees, {}});
        }
        tops.push_back(std::move(top));
    }
    // Largest number of going files first, ties by label. Only the tops are sorted; children keep
    // the order the rows came in.
    std::stable_sort(tops.begin(), tops.end(), [](const NestedRow& a, const NestedRow& b) {
        if (a.goes != b.goes) return a.goes > b.goes;
        return a.label < b.label;
    });
    return tops;
}

// ---- The tree ------------------------------------------------------------------------------------

namespace {

QTreeWidgetItem* fill_item(QTreeWidgetItem* item, const NestedRow& row) {
    item->setText(0, row.label);
    item->setToolTip(0, _as_plain(row.folder));
    item->setText(1, group_num(row.goes));
    // An unknown count is left blank, so it can't be mistaken for a folder where 0 files stay.
    item->setText(2, row.stays ? group_num(*row.stays) : QString());
    item->setText(3, plx_const::human_size(row.frees));
    for (int c = 1; c <= 3; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // The two roles serve different readers: _filter_tree searches the plain path, while
    // _ticked_folder_keys collects the normalised key, which has to equal what _card_folder_key
    // makes for a card.
    item->setData(0, Qt::UserRole, row.folder);
    item->setData(0, DeleteConfirmDialog::FOLDER_KEY_ROLE, plx_const::normpath_key(row.folder));
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsUserCheckable;
    // A heading takes its tick from its children and passes its own tick on to them; a row without
    // children is ticked by itself.
    if (!row.children.empty()) flags |= Qt::ItemIsAutoTristate;
    item->setFlags(flags);
    item->setCheckState(0, Qt::Checked);
    return item;
}

}  // namespace

// The key that ties a card to its tree row: absolute path, then its folder, then normalised as in
// fill_item. Change one side without the other and ticked folders stop matching their files.
// Nothing comes back for a card without a record, a path or an absolute form.
std::optional<QString> DeleteConfirmDialog::_card_folder_key(const MiniCard& card) const {
    if (!card.info || card.info->path.isEmpty()) return std::nullopt;
    const QString abs = path_keys().absolute(card.info->path);
    if (abs.isEmpty()) return std::nullopt;
    return plx_const::normpath_key(plx_const::folder_part(abs));
}

// Needs base_going_ and all_cards_ filled beforehand, and is meant to run once per dialog, since
// the folder keys are appended at the end.
void DeleteConfirmDialog::build_tree(QVBoxLayout* column, const std::vector<BreakdownRow>& rows) {
    w_.tree_caption = new QWidget(w_.right_column);
    auto* caption = new QHBoxLayout(w_.tree_caption);
    caption->setContentsMargins(0, 0, 0, 0);
    caption->setSpacing(8);
    caption->addWidget(confirm_label("Eyebrow", plx_i18n::tr("dl_what_goes"), false));
    caption->addStretch(1);
    auto* seg = new QWidget;
    seg->setObjectName(QStringLiteral("SegTabs"));
    auto* seg_row = new QHBoxLayout(seg);
    seg_row->setContentsMargins(0, 0, 0, 0);
    seg_row->setSpacing(0);
    w_.view_all = new QPushButton(plx_i18n::tr("dl_view_all"), seg);
    w_.view_ticked = new QPushButton(plx_i18n::tr("dl_view_ticked"), seg);
    for (QPushButton* b : {w_.view_all, w_.view_ticked}) {
        b->setObjectName(QStringLiteral("SegTab"));
        b->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // press a tab instead of the dialog's own default button.
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        seg_row->addWidget(b);
    }
    w_.view_all->setChecked(true);
    // The signal is clicked, not toggled, because _set_tick_view sets the checked states itself
    // and clicked stays silent for changes made in code.
    connect(w_.view_all, &QPushButton::clicked, this, [this] { _set_tick_view(QStringLiteral("all")); });
    connect(w_.view_ticked, &QPushButton::clicked, this, [this] { _set_tick_view(QStringLiteral("ticked")); });
    caption->addWidget(seg);
    w_.filter = new QLineEdit;
    w_.filter->setObjectName(QStringLiteral("ConfirmDest"));
    w_.filter->setPlaceholderText(plx_i18n::tr("dl_filter"));
    w_.filter->setMaximumWidth(160);
    w_.filter->setClearButtonEnabled(true);
    connect(w_.filter, &QLineEdit::textChanged, this, &DeleteConfirmDialog::_filter_tree);
    caption->addWidget(w_.filter);
    column->addWidget(w_.tree_caption);

    auto* tree = new QTreeWidget(w_.right_column);
    w_.tree = tree;
    tree->setObjectName(QStringLiteral("FolderTree"));
    tree->setColumnCount(4);
    tree->setHeaderLabels({plx_i18n::tr("dl_col_folder"), plx_i18n::tr("dl_col_goes"), plx_i18n::tr("dl_col_stays"), plx_i18n::tr("dl_col_frees")});
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c <= 3; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setResizeContentsPrecision(FIT_SAMPLE_ROWS);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    // A folder too long for its column keeps its end, the names that tell
    // it apart; the whole path is its tooltip.
    tree->setTextElideMode(Qt::ElideLeft);
    tree->setMaximumHeight(132);

    const std::vector<NestedRow> nested = _nest_breakdown(rows);
    bool any_children = false;
    {
        const QSignalBlocker quiet(tree);
        QList<QTreeWidgetItem*> tops;
        tops.reserve(qsizetype(nested.size()));
        for (const NestedRow& top : nested) {
            auto* item = fill_item(new QTreeWidgetItem, top);
            for (const NestedRow& child : top.children) item->addChild(fill_item(new QTreeWidgetItem, child));
            any_children = any_children || !top.children.empty();
            tops << item;
        }
        // The tree takes ownership of the items here. They have to be in it before expandAll,
        // which acts on existing rows only.
        tree->addTopLevelItems(tops);
        tree->expandAll();
    }
    // Without any nested folder the list is flat, and the indent kept for expand arrows would be
    // wasted width.
    tree->setRootIsDecorated(any_children);
    // Connected only after filling: a recount reads folder_key_of_ for every entry of base_going_,
    // and those keys are not there until the end of this method.
    connect(tree, &QTreeWidget::itemChanged, this, &DeleteConfirmDialog::_on_tree_tick);
    column->addWidget(tree);

    // Folders that will be left with none of their scanned files.
    std::vector<const BreakdownRow*> emptied;
    // Only a known 0 counts as emptied; a folder with an unknown number of staying files raises no
    // warning.
    for (const BreakdownRow& row : rows)
        if (row.stays && *row.stays == 0) emptied.push_back(&row);
    if (!emptied.empty()) {
        QString text;
        if (emptied.size() == 1) {
            const BreakdownRow& row = *emptied.front();
            // The plural form follows the number of files here, as one folder is named; in the
            // other branch it follows the number of folders.
            text = plx_i18n::tr_n("dl_folder_empties", row.goes,
                        {{"folder", _elide_middle(row.folder, 44)}, {"n", group_num(row.goes)}});
        } else {
            const int n = int(emptied.size());
            text = plx_i18n::tr_n("dl_folders_empty", n, {{"n", group_num(n)}});
        }
        w_.empties = confirm_label("ConfirmWarn", QStringLiteral("⚠  ") + text, true, w_.right_column);
        column->addWidget(w_.empties);
    }

    // Entry k belongs to base_going_[k], so the two must stay the same length and order. A card
    // without a folder key gets an empty string, which keeps the positions aligned.
    folder_key_of_.reserve(base_going_.size());
    for (int i : base_going_) folder_key_of_.push_back(_card_folder_key(all_cards_[std::size_t(i)]).value_or(QString()));
}

// Nothing means there is no tree; an empty set means there is one with every folder unticked.
std::optional<QSet<QString>> DeleteConfirmDialog::_ticked_folder_keys() const {
    if (!w_.tree) return std::nullopt;
    QSet<QString> keys;
    auto take = [&keys](const QTreeWidgetItem* leaf) {
        if (leaf->checkState(0) == Qt::Checked) keys.insert(leaf->data(0, FOLDER_KEY_ROLE).toString());
    };
    // Only rows without children are read. A heading can have the same path as a real folder row:
    // /p/a, /p/a/x and /p/a/y give both a top row /p/a and a heading /p/a. Taking the heading's
    // key would bring back files whose own row is unticked.
    for (int t = 0; t < w_.tree->topLevelItemCount(); ++t) {
        const QTreeWidgetItem* top = w_.tree->topLevelItem(t);
        if (top->childCount() == 0) take(top);
        else
            for (int c = 0; c < top->childCount(); ++c) take(top->child(c));
    }
    return keys;
}

// Rebuilds the selection from base_going_ each time rather than adjusting it, so ticking a folder
// again puts its files back in their original places.
void DeleteConfirmDialog::_recount_from_ticks() {
    if (!w_.tree) return;
    const QSet<QString> ticked = _ticked_folder_keys().value_or(QSet<QString>{});
    going_.clear();
    total_ = 0;
    for (std::size_t k = 0; k < base_going_.size(); ++k) {
        const QString& key = folder_key_of_[k];
        // A non-empty key also proves that the card has a record, which the size lookup below
        // relies on.
        if (key.isEmpty() || !ticked.contains(key)) continue;
        const int i = base_going_[k];
        going_.push_back(i);
        // A negative size counts as 0, so it can't lower the total.
        total_ += std::max<std::int64_t>(0, all_cards_[std::size_t(i)].info->size);
    }
    // With 12 files at first and 9 still going, the line tells of 3; at 0 it is hidden.
    const int dropped = int(base_going_.size() - going_.size());
    w_.untick_line->setText(plx_i18n::tr_n("dl_unticked", dropped, {{"n", group_num(dropped)}}));
    w_.untick_line->setVisible(dropped != 0);
    // The new selection, its total and this flag are all in place before the two sync calls, so
    // neither runs on a half-built selection.
    bin_short_stale_ = true;
    _sync_dest();
    _sync_confirm_enabled();
}

void DeleteConfirmDialog::_on_tree_tick(QTreeWidgetItem* item, int column) {
    (void)item;
    // A tristate tick sets off a chain of item changes; one recount serves them.
    if (column != 0 || recounting_) return;
    // Held for the length of the recount, so an item change raised from within it returns at once
    // instead of starting another.
    recounting_ = true;
    _recount_from_ticks();
    recounting_ = false;
}

void DeleteConfirmDialog::_set_tick_view(const QString& which) {
    // Any value but "ticked" means "all". It is stored before the filter runs, which reads it.
    tick_view_ = which == u"ticked" ? QStringLiteral("ticked") : QStringLiteral("all");
    if (!w_.tree) return;
    // Clicking the tab that is already on switches it off, so both states are set again to keep
    // exactly one on.
    w_.view_all->setChecked(tick_view_ == u"all");
    w_.view_ticked->setChecked(tick_view_ == u"ticked");
    _filter_tree(w_.filter->text());
}

// Hides rows only. Ticks are read without regard to visibility, so a ticked folder that is
// filtered out still has its files removed.
void DeleteConfirmDialog::_filter_tree(const QString& text) {
    if (!w_.tree) return;
    const QString t = text.trimmed().toCaseFolded();
    const bool ticked_only = tick_view_ == u"ticked";
    auto passes = [&](const QTreeWidgetItem* item) {
        // The search covers the whole path, not the label, so text that matches a heading's path
        // matches its children too.
        if (!t.isEmpty() && !item->data(0, Qt::UserRole).toString().toCaseFolded().contains(t)) return false;
        // A partly ticked heading counts as ticked.
        return !(ticked_only && item->checkState(0) == Qt::Unchecked);
    };
    for (int i = 0; i < w_.tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = w_.tree->topLevelItem(i);
        bool child_passes = false;
        for (int c = 0; c < top->childCount(); ++c) {
            QTreeWidgetItem* child = top->child(c);
            const bool ok = passes(child);
            child->setHidden(!ok);
            child_passes = child_passes || ok;
        }
        // Hiding a heading would hide its children as well, so it stays as long as one of them
        // passes.
        top->setHidden(!(passes(top) || child_passes));
    }
}

// ---- The view of the going files -----------------------------------------------------------------

void DeleteConfirmDialog::build_tiles(QVBoxLayout* column) {
    auto* grid_host = new QWidget;
    auto* grid = new QGridLayout(grid_host);
    grid->setSpacing(8);
    grid->setContentsMargins(4, 4, 4, 4);
    // Two fifths of the window width less 50, in whole tiles: at 1050 that is 400 divided by
    // TILE_SPAN, rounded down. The lower bound of 1 also keeps the divisions by cols below valid.
    const int cols = std::max(1, std::min(COLS, int(double(win_w_ - 50) * 2.0 / 5.0) / TILE_SPAN));
    for (std::size_t k = 0; k < base_going_.size(); ++k) {
        QFrame* tile = _confirm_mini(all_cards_[std::size_t(base_going_[k])], set_no_[k], grid_host);
        w_.tile_frames.push_back(tile);
        // Filled row by row: with 3 columns, tile 7 counted from 0 lands in row 2, column 1.
        grid->addWidget(tile, int(k) / cols, int(k) % cols, Qt::AlignLeft | Qt::AlignTop);
    }
    // The unused column after the last one takes the spare width, which keeps the tiles packed to
    // the left.
    grid->setColumnStretch(cols, 1);
    auto* area = new QScrollArea(w_.right_column);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(grid_host);
    area->setMaximumHeight(300);
    // A few tiles get just the height they need plus the frame; from 300 on the area scrolls.
    area->setMinimumHeight(std::min(300, grid_host->sizeHint().height() + 2 * area->frameWidth()));
    w_.tiles = area;
    tile_area_ = area;
    column->addWidget(area);
}

void DeleteConfirmDialog::build_file_list(QVBoxLayout* column) {
    std::vector<ConfirmFileModel::Row> rows;
    rows.reserve(base_going_.size());
    for (std::size_t k = 0; k < base_going_.size(); ++k)
        rows.push_back({all_cards_[std::size_t(base_going_[k])].info, set_no_[k]});
    auto* view = new QTreeView(w_.right_column);
    view->setObjectName(QStringLiteral("FolderTree"));
    // setModel takes no ownership, so the view is made the model's parent and deletes it. The rows
    // are a copy of the list at this moment; later ticks don't change them.
    view->setModel(new ConfirmFileModel(std::move(rows), view));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setMinimumHeight(200);
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Fitting a column measures its rows: a sample keeps a long list cheap
    // (sizes and set numbers are of one width class).
    header->setResizeContentsPrecision(FIT_SAMPLE_ROWS);
    // The sheet pads header sections beyond what fitting counts: a column
    // whose cells are all empty would clip its caption.
    int caption = 0;
    for (int c = 1; c <= 2; ++c)
        caption = std::max(caption, header->fontMetrics().horizontalAdvance(
                                        view->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()));
    // The wider caption decides for both: 60 and 48 pixels give a minimum of 92. It applies to
    // every section, the name column included.
    header->setMinimumSectionSize(caption + 32);
    w_.file_list = view;
    column->addWidget(view, 1);
}

ConfirmFileModel::ConfirmFileModel(std::vector<Row> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {}

// A valid parent has no rows. The tree view asks this for each row, and any other answer would
// nest the whole list under every file.
int ConfirmFileModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ConfirmFileModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ConfirmFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    // A row without a record shows an empty name and a size of 0.
    const QString path = row.info ? row.info->path : QString();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return plx_const::base_name(path);
        case 1: return plx_const::human_size(row.info ? std::max<std::int64_t>(0, row.info->size) : 0);
        case 2: return row.set_no ? QStringLiteral("#") + group_num(*row.set_no) : QString();
        }
    }
    if (role == Qt::ToolTipRole && index.column() == 0) return _as_plain(path);
    if (role == Qt::TextAlignmentRole && index.column() > 0) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ConfirmFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // build_file_list measures these same captions for its minimum width, so a longer translation
    // widens the columns.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case 0: return plx_i18n::tr("ex_col_file");
    case 1: return plx_i18n::tr("ex_col_size");
    case 2: return plx_i18n::tr("pv_set");
    }
    return {};
}

}  // namespace plx_ui
