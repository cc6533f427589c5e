/*
 * Lets the user tick folders in a tree that is read from disk one level at a time, while a
 * background thread adds up the bytes below the folders an expansion brings in. Expanding an item
 * lists its folder, adds child items and starts a walker for those without a known size; the
 * walker's reports come back through a queued signal, gather in pending_ and reach the tree in
 * batches on a timer. A tick spreads down through the loaded items, then up through the ancestors,
 * and the count and the accept button follow from chosen(). Ticks set by code run under a
 * QuietTree, or itemChanged would re-enter _item_changed.
 */
#include "ui/windows/folder_tree.h"

#include "core/crash_report.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/native_name.h"
#include "i18n/i18n.h"
#include "platform/folder_listing.h"
#include "ui/services/card_tables.h"
#include "ui/services/safe_text.h"
#include "ui/services/ui_state.h"
#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"

#include <QCloseEvent>
#include <QCollatorSortKey>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace plx_ui {

namespace {

using plx_platform::EntryType;
using plx_platform::FolderListing;
using plx_platform::ListedType;

// The root already ends in a slash, so "/" and "usr" give "/usr", while "/home" and "ann" give
// "/home/ann".
QString join_path(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Whether entry `i` is a folder (not a link to one): the listing's type, or
// its status where the listing does not say. Nothing when it cannot be read.
std::optional<bool> entry_is_folder(plx_platform::FolderAccess& access, const FolderListing& listing,
                                    const QString& folder, std::size_t i) {
    // The extra status call is spent on untyped entries alone. Links and special files fall to the
    // default branch and count as not a folder.
    switch (listing.type(i)) {
    case ListedType::Directory: return true;
    case ListedType::Unknown: {
        const auto status = access.status_in(listing, folder, i, false, nullptr);
        // An empty result keeps "could not be read" apart from "not a folder", so a caller can
        // flag the first.
        if (!status) return std::nullopt;
        return status->type == EntryType::Directory;
    }
    default: return false;
    }
}

// The sub-folders of a folder as (name, path), and whether anything could not be read.
struct SubFolders {
    // In listing order; _expand sorts them.
    std::vector<std::pair<QString, QString>> found;
    // Can be true while `found` has entries: one bad entry does not hide its neighbours.
    bool unreadable = false;
};

SubFolders list_subfolders(const QString& folder) {
    SubFolders out;
    auto& access = plx_platform::folder_access();
    const auto listing = access.list(folder, false, nullptr);
    if (!listing) {
        out.unreadable = true;
        return out;
    }
    for (std::size_t i = 0; i < listing->size(); ++i) {
        const auto is_folder = entry_is_folder(access, *listing, folder, i);
        if (!is_folder) {
            out.unreadable = true;
            continue;
        }
        if (!*is_folder) continue;
        const QByteArrayView native = listing->name(i);
        // A name the text form cannot carry back would address another
        // folder: it is not offered (the folder itself stays choosable).
        if (!plx_const::native_name_round_trips(native)) continue;
        // The round trip was checked above, so the path built from this text leads back to the
        // same folder.
        const QString name = QFile::decodeName(native.toByteArray());
        out.found.emplace_back(name, join_path(folder, name));
    }
    return out;
}

// Shows the last path component: "/data/photos/" becomes "photos". For "/" the loop keeps the last
// character, the part after the cut is empty, and the whole path is returned instead.
QString root_label(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\'))))
        trimmed.chop(1);
    const qsizetype cut = std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
    const QString last = trimmed.mid(cut + 1);
    return last.isEmpty() ? path : last;
}

// Placeholders and skipped folders lack this flag, so one test keeps both out of tick spreading
// and out of the ancestors' counts.
bool user_checkable(const QTreeWidgetItem* item) { return item->flags().testFlag(Qt::ItemIsUserCheckable); }

// Reaches loaded items only; folders not yet expanded take over their parent's tick in _expand.
// The caller must hold a QuietTree, since each setCheckState would otherwise send itemChanged. A
// child that cannot be ticked is passed over with its whole subtree.
void set_subtree(QTreeWidgetItem* item, Qt::CheckState state) {
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (!user_checkable(child)) continue;
        child->setCheckState(0, state);
        set_subtree(child, state);
    }
}

// Blocks the tree's signals for a scope, whatever leaves it.
struct QuietTree {
    // Keeps the earlier blocking state, so an inner guard does not unblock signals an outer one
    // still holds back. The tree's model is a separate object and still tells the view what to
    // redraw.
    explicit QuietTree(QTreeWidget* tree) : tree_(tree), was_(tree->blockSignals(true)) {}
    ~QuietTree() { tree_->blockSignals(was_); }
    // A copy would restore the signals when the first of the two ended, too early for the other.
    QuietTree(const QuietTree&) = delete;
    QuietTree& operator=(const QuietTree&) = delete;
    QTreeWidget* tree_;
    bool was_;
};

}  // namespace

// ---- The walker ------------------------------------------------------------------------

std::optional<FolderTotal> sum_folder(const QString& path, const std::atomic<bool>& stop) {
    auto& access = plx_platform::folder_access();
    FolderTotal total;
    // An explicit stack instead of recursion, so a deep folder tree cannot exhaust the thread's
    // call stack. The visiting order does not matter for a sum.
    std::vector<QString> stack{path};
    while (!stack.empty()) {
        // Relaxed order is enough: the flag guards no other data. A stopped walk returns nothing,
        // so a part sum is not mistaken for a total.
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        const QString folder = std::move(stack.back());
        stack.pop_back();
        const auto listing = access.list(folder, false, nullptr);
        // An unlistable folder adds nothing and marks the total as partial; the rest of the walk
        // goes on.
        if (!listing) {
            total.unreadable = true;
            continue;
        }
        for (std::size_t i = 0; i < listing->size(); ++i) {
            // Tested per entry too, so a very wide folder does not hold up a stop. A list or
            // status call in progress must still return first, which is why the window waits with
            // a time limit.
            if (stop.load(std::memory_order_relaxed)) return std::nullopt;
            ListedType type = listing->type(i);
            if (type == ListedType::Directory) {
                const QByteArrayView native = listing->name(i);
                // Decoding this name would give a path to some other folder, so its bytes are left
                // out and the total is marked partial.
                if (!plx_const::native_name_round_trips(native)) {
                    total.unreadable = true;
                    continue;
                }
                stack.push_back(join_path(folder, QFile::decodeName(native.toByteArray())));
                continue;
            }
            // Links, devices and the like end here. Regular files go on because their size comes
            // from the status.
            if (type != ListedType::Regular && type != ListedType::Unknown) continue;
            // The status also settles an entry the listing did not type.
            const auto status = access.status_in(*listing, folder, i, false, nullptr);
            if (!status) {
                total.unreadable = true;
                continue;
            }
            if (status->type == EntryType::Regular) {
                // Counted per name: a file with two hard links below the folder adds its size
                // twice.
                total.bytes += status->size;
            } else if (status->type == EntryType::Directory && type == ListedType::Unknown) {
                // For entries the listing left untyped. One listed as a regular file that has
                // become a folder since is passed over.
                const QByteArrayView native = listing->name(i);
                if (!plx_const::native_name_round_trips(native)) {
                    total.unreadable = true;
                    continue;
                }
                stack.push_back(join_path(folder, QFile::decodeName(native.toByteArray())));
            }
        }
    }
    return total;
}

// The paths are fixed before the thread starts and are const, so run() reads them without a lock.
FolderSizeWorker::FolderSizeWorker(QStringList paths, QObject* parent) : QThread(parent), paths_(std::move(paths)) {}

void FolderSizeWorker::run() {
    plx_log::guard_thread([this] {
        for (const QString& path : paths_) {
            if (stopped()) return;
            const auto total = sum_folder(path, stop_);
            // The second test covers a stop raised just as the walk finished. One stop ends the
            // whole run, not just the current folder.
            if (!total || stopped()) return;
            // Emitted on the walker's thread; the queued connection made in _size_children carries
            // it to the GUI thread.
            emit sized(path, total->bytes, total->unreadable);
        }
    });
}

// ---- The skip pill -----------------------------------------------------------------------

void SkipPillDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // A cell without the role yields an invalid value, which reads as false, so size cells get the
    // standard drawing.
    if (!index.data(SKIP_ROLE).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    // The 6 pixels kept free on the right are part of the extra width sizeHint() asks for.
    const QRect cell = option.rect.adjusted(0, INSET, -6, -INSET);
    const int width = std::min(option.fontMetrics.horizontalAdvance(text) + 2 * PAD, cell.width());
    // QRect::right() is the last pixel inside, hence the + 1. In a cell from 0 to 99, a text 40
    // wide gives a pill of 40 + 18 = 58 that starts at 42 and ends at 99.
    const QRect pill(cell.right() - width + 1, cell.top(), width, cell.height());
    QColor ink(_pal(plx_theme::Token::delete_));
    // The view goes on to paint other cells with this painter, so pen, font and hints are put back
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QColor fill = ink;
    fill.setAlpha(38);
    QColor outline = ink;
    outline.setAlpha(110);
    // Capped at half the height, where the ends become half circles.
    const double radius = std::min<double>(plx_theme::UI_PILL, pill.height() / 2.0);
    QPainterPath shape;
    // Moved in by half a pixel so the one-pixel outline lies on whole pixels and inside the pill.
    shape.addRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->fillPath(shape, fill);
    painter->setPen(QPen(outline, 1.0));
    painter->drawPath(shape);
    painter->setPen(ink);
    painter->setFont(option.font);
    painter->drawText(pill, Qt::AlignCenter, text);
    painter->restore();
}

QSize SkipPillDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // 2 * 9 of padding plus the 6 pixel gap: 24 more than the bare text, or paint() would have to
    // squeeze the pill.
    if (index.data(SKIP_ROLE).toBool()) size.rwidth() += 2 * PAD + 6;
    return size;
}

// ---- The window --------------------------------------------------------------------------

bool _has_subdir(const QString& path) {
    // Stops at the first match, as it runs for each item added. It applies the same name test as
    // list_subfolders; otherwise an item could show an arrow for a sub-folder that is then not
    // offered.
    auto& access = plx_platform::folder_access();
    const auto listing = access.list(path, false, nullptr);
    if (!listing) return false;
    for (std::size_t i = 0; i < listing->size(); ++i)
        if (entry_is_folder(access, *listing, path, i).value_or(false) &&
            plx_const::native_name_round_trips(listing->name(i)))
            return true;
    return false;
}

FolderTreeDialog::FolderTreeDialog(const QStringList& roots, QWidget* parent) : QDialog(parent) {
    const QString title = plx_i18n::tr("tree_title");
    setWindowTitle(title);
    setMinimumSize(560, 460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    auto* header = new QLabel(title, this);
    header->setObjectName(QStringLiteral("ConfirmHeader"));
    header->setWordWrap(true);
    column->addWidget(header);
    for (const char* key : {"tree_head", "tree_note"}) {
        auto* note = new QLabel(plx_i18n::tr(key), this);
        note->setObjectName(QStringLiteral("ConfirmNote"));
        note->setWordWrap(true);
        column->addWidget(note);
    }

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("FolderTree"));
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setRootIsDecorated(true);
    // Column 0 takes the free width, and column 1 keeps what resizeColumnToContents() gives it
    // after sizes or pills change.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    // The view does not take ownership of a delegate, so the tree is made its parent.
    tree_->setItemDelegateForColumn(1, new SkipPillDelegate(tree_));
    column->addWidget(tree_, 1);

    auto* footer = new QHBoxLayout;
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("PathLabel"));
    footer->addWidget(count_, 1);
    auto* cancel = new QPushButton(plx_i18n::tr("cancel"), this);
    cancel->setObjectName(QStringLiteral("Ghost"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    ok_ = new QPushButton(this);
    ok_->setObjectName(QStringLiteral("ScanBtn"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(ok_);
    column->addLayout(footer);

    flush_timer_ = new QTimer(this);
    // The first report starts the timer and later ones join its batch, so the tree is redrawn once
    // per interval and not once per folder.
    flush_timer_->setSingleShot(true);
    flush_timer_->setInterval(SIZE_FLUSH_MS);
    connect(flush_timer_, &QTimer::timeout, this, &FolderTreeDialog::_flush_sizes);

    connect(tree_, &QTreeWidget::itemExpanded, this, &FolderTreeDialog::_expand);
    connect(tree_, &QTreeWidget::itemChanged, this, &FolderTreeDialog::_item_changed);
    // Roots are checked for sub-folders but not sized; walking starts with the first expansion.
    for (const QString& root : roots) _add_node(nullptr, root, root_label(root));
    // Also gives the accept button its first text, and disables it while nothing is ticked.
    _refresh_count();
}

// Covers a window destroyed without being closed first: the walker is its child, and Qt aborts the
// program when a running QThread is destroyed.
FolderTreeDialog::~FolderTreeDialog() { _stop_sizer(); }

// Fills in the item before it joins a tree, so setting text, flags and tick sends no itemChanged.
// With `attach` false the parent is not touched.
QTreeWidgetItem* FolderTreeDialog::_add_node(QTreeWidgetItem* parent, const QString& path, const QString& label,
                                             bool attach) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, label);
    if (folder_icon_.isNull()) folder_icon_ = plx_theme::make_icon(u"folder", plx_theme::semantic_ink(u"gold"), 14);
    item->setIcon(0, folder_icon_);
    item->setToolTip(0, _as_plain(path));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // The path is the item's identity for sizing and for chosen(); a placeholder has none.
    item->setData(0, Qt::UserRole, path);
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    items_.insert(path, item);
    // Costs one listing on the GUI thread per new item. The placeholder gives the item its
    // expansion arrow until _expand replaces it with real children.
    if (_has_subdir(path)) {
        auto* placeholder = new QTreeWidgetItem(item);
        placeholder->setText(0, QStringLiteral("\u2026"));
        placeholder->setFlags(Qt::NoItemFlags);
    }
    if (attach) {
        if (parent) parent->addChild(item);
        else tree_->addTopLevelItem(item);
    }
    return item;
}

void FolderTreeDialog::_expand(QTreeWidgetItem* item) {
    if (item->data(0, LOADED_ROLE).toBool()) return;
    // Set before the listing, so a folder that fails is not read again on the next expansion.
    // Setting it sends itemChanged for column 0, which finds just the placeholder below and alters
    // no tick.
    item->setData(0, LOADED_ROLE, true);
    // takeChildren() hands over ownership, so the placeholder must be deleted here. It was not
    // entered in items_, so no stale pointer stays behind.
    qDeleteAll(item->takeChildren());
    SubFolders subs = list_subfolders(item->data(0, Qt::UserRole).toString());
    // Marked as skipped only when nothing can be offered; a folder with some readable sub-folders
    // opens normally.
    if (subs.unreadable && subs.found.empty()) {
        _mark_skipped(item);
        return;
    }
    // Sort keys are built once per name and paired with an index into subs.found, so sorting
    // leaves the names and paths where they are.
    std::vector<std::pair<QCollatorSortKey, std::size_t>> order;
    order.reserve(subs.found.size());
    for (std::size_t i = 0; i < subs.found.size(); ++i) order.emplace_back(name_sort_key(subs.found[i].first), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first.compare(y.first) < 0; });
    {
        QuietTree quiet(tree_);
        // A ticked folder covers what lies below it, so its new children start ticked. Left
        // unticked, they would take the tick from the parent at the next recompute.
        const bool ticked = item->checkState(0) == Qt::Checked;
        // Made apart and added at once: the view takes one insertion, not
        // one per folder of a wide level.
        QList<QTreeWidgetItem*> children;
        children.reserve(qsizetype(order.size()));
        for (const auto& [key, i] : order) {
            QTreeWidgetItem* child = _add_node(item, subs.found[i].second, subs.found[i].first, false);
            if (ticked) child->setCheckState(0, Qt::Checked);
            children << child;
        }
        item->addChildren(children);
    }
    _size_children(item);
}

void FolderTreeDialog::_mark_skipped(QTreeWidgetItem* item) {
    item->setText(1, plx_i18n::tr("tree_skip"));
    item->setData(1, SKIP_ROLE, true);
    // The flag change reaches _item_changed for column 0, which recomputes
    // the ancestors without this folder.
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    // Column 1 does not follow its contents by itself.
    tree_->resizeColumnToContents(1);
}

// Goes from the nearest parent upwards, since each result feeds the next level. With three
// tickable children, two ticked give a partial tick, three a full one and none an empty one; one
// partial child makes the parent partial. The caller must hold a QuietTree.
void FolderTreeDialog::_recompute_ancestors(QTreeWidgetItem* item) {
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
        int checkable = 0, ticked = 0;
        bool partial = false;
        for (int i = 0; i < up->childCount(); ++i) {
            const QTreeWidgetItem* child = up->child(i);
            if (!user_checkable(child)) continue;
            ++checkable;
            const Qt::CheckState state = child->checkState(0);
            if (state == Qt::PartiallyChecked) partial = true;
            else if (state == Qt::Checked) ++ticked;
        }
        // With no tickable child left, 0 == 0 below would read as fully ticked, so the folder
        // keeps its own state.
        if (checkable == 0) continue;
        up->setCheckState(0, partial || (ticked > 0 && ticked < checkable) ? Qt::PartiallyChecked
                             : ticked == checkable                        ? Qt::Checked
                                                                          : Qt::Unchecked);
    }
}

void FolderTreeDialog::_item_changed(QTreeWidgetItem* item, int column) {
    // Column 1 holds sizes and pills, which do not affect ticks.
    if (column != 0) return;
    {
        QuietTree quiet(tree_);
        const Qt::CheckState state = item->checkState(0);
        // A partial tick is a result of the children's states and must not be pushed down on them.
        // Spreading down comes before the recompute upwards.
        if (state != Qt::PartiallyChecked) set_subtree(item, state);
        _recompute_ancestors(item);
    }
    _refresh_count();
}

void FolderTreeDialog::_size_children(QTreeWidgetItem* item) {
    QStringList paths;
    for (int i = 0; i < item->childCount(); ++i) {
        const QString path = item->child(i)->data(0, Qt::UserRole).toString();
        // Sizes already reported are kept for the life of the window, so those folders are not
        // walked again.
        if (!path.isEmpty() && !sizes_.contains(path)) paths << path;
    }
    if (paths.isEmpty()) return;
    // sizer_ names the one current walker, and a new expansion takes over from it.
    if (FolderSizeWorker* old = sizer_) {
        sizer_ = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->stop();
        // Deleted later, not now: reports it queued before it stopped are
        // still on their way, and a new walker must not take its address.
        if (!old->wait(SIZER_REPLACE_WAIT_MS)) keep_until_finished(old);
        else old->deleteLater();
    }
    auto* sizer = new FolderSizeWorker(paths, this);
    sizer_ = sizer;
    connect(
        sizer, &FolderSizeWorker::sized, this,
        [this, sizer](const QString& path, qint64 total, bool unreadable) {
            // A report already on its way when its walker was replaced is stale.
            if (sizer == sizer_) _on_sized(path, total, unreadable);
        },
        Qt::QueuedConnection);
    // Started after the connection is made, so that no report is lost.
    sizer->start();
}

// The size is recorded at once, so the next expansion can skip this folder, while showing it waits
// for the timer. A running timer is not restarted, or steady reports would keep putting the flush
// off.
void FolderTreeDialog::_on_sized(const QString& path, qint64 total, bool unreadable) {
    sizes_.insert(path, total);
    pending_.emplace_back(path, total, unreadable);
    if (!flush_timer_->isActive()) flush_timer_->start();
}

void FolderTreeDialog::_flush_sizes() {
    if (pending_.empty()) return;
    // Emptied before the tree is touched, so later reports form a new batch.
    const auto reports = std::exchange(pending_, {});
    tree_->setUpdatesEnabled(false);
    // Turns updates back on however the scope is left, giving one repaint for the batch.
    struct Resume {
        QTreeWidget* tree;
        ~Resume() { tree->setUpdatesEnabled(true); }
    } resume{tree_};
    QuietTree quiet(tree_);
    for (const auto& [path, total, unreadable] : reports) {
        QTreeWidgetItem* item = items_.value(path);
        if (!item) continue;
        item->setText(1, plx_const::human_size(total));
        if (unreadable) item->setToolTip(1, plx_i18n::tr("tree_partial"));
    }
    tree_->resizeColumnToContents(1);
}

QStringList FolderTreeDialog::chosen() const {
    QStringList out;
    // A std::function, because the lambda has to call itself. A ticked folder is added and not
    // entered; a partial one is entered. If /a holds x and y, ticking x gives "/a/x", and ticking
    // y as well turns /a full and gives just "/a".
    const std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        if (!user_checkable(item) && item->data(0, Qt::UserRole).toString().isEmpty()) return;   // placeholder
        switch (item->checkState(0)) {
        case Qt::Checked: out << item->data(0, Qt::UserRole).toString(); break;
        case Qt::PartiallyChecked:
            for (int i = 0; i < item->childCount(); ++i) visit(item->child(i));
            break;
        default: break;
        }
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) visit(tree_->topLevelItem(i));
    return out;
}

void FolderTreeDialog::_refresh_count() {
    const int n = int(chosen().size());
    count_->setText(plx_i18n::tr_n("tree_n_chosen", n, {{"n", plx_i18n::group_num(n)}}));
    ok_->setText(plx_i18n::tr_n("tree_add", n, {{"n", plx_i18n::group_num(n)}}));
    ok_->setEnabled(n > 0);
}

void FolderTreeDialog::_stop_sizer() {
    FolderSizeWorker* sizer = sizer_;
    if (!sizer) return;
    // Cleared first, so a second call does nothing: closing can pass through closeEvent(), done()
    // and the destructor in turn.
    sizer_ = nullptr;
    disconnect(sizer, nullptr, this, nullptr);
    sizer->stop();
    if (sizer->wait(SIZER_CLOSE_WAIT_MS)) return;   // the window's child: deleted with it
    // Still running after the wait, so it must not be deleted with the window.
    keep_until_finished(sizer);
    PLX_INFO("[folder tree] the size walk is still inside a slow folder \u2014 detached, it will finish on its own");
}

// Accepting and rejecting both end here. The tree stays in place, so chosen() still answers
// afterwards.
void FolderTreeDialog::done(int code) {
    _stop_sizer();
    QDialog::done(code);
}

void FolderTreeDialog::closeEvent(QCloseEvent* event) {
    _stop_sizer();
    QDialog::closeEvent(event);
}

}  // namespace plx_ui
