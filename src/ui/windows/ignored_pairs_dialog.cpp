/*
 * Lists the pairs kept in the ignored-pairs store and takes chosen ones out of it. _reload()
 * rebuilds the whole table from the store for the filter text, and typing reaches it through a
 * timer that waits for a pause. Rows carry both full paths as item data, so removal does not
 * depend on the shortened names on show. A click in the BACK column and the button for the
 * selection both lead to _remove(), which writes to the store, reloads and reports the outcome as
 * a toast. A store that cannot be read sets unreadable_, which keeps that case apart from an empty
 * list.
 */
#include "ui/windows/ignored_pairs_dialog.h"

#include "core/log.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/toast_host.h"
#include "ui/services/safe_text.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/time_texts.h"
#include "ui/theme/colours.h"
#include "ui/windows/windows_host.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace plx_ui {

namespace {

// Without a separator the cut is -1 and the whole path is returned; a path ending in a separator
// gives an empty name.
QString last_component(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString strip_trailing_separators(QString path) {
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) path.chop(1);
    return path;
}

// Empty both for a bare name and for a file directly below "/", where the cut is 0.
QString parent_of(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut);
}

}  // namespace

QString _side(const QString& self, const QString& other) {
    const QString name = last_component(self);
    if (name.isEmpty() || name != last_component(other)) return name;
    const QString folder = last_component(strip_trailing_separators(parent_of(self)));
    if (folder.isEmpty()) return name;
    return name + QStringLiteral("  (") + folder + QLatin1Char(')');
}

std::optional<QPixmap> _pair_pixmap(const QString& a, const QString& b) {
    using D = IgnoredPairsDialog;
    // Two thumbnail slots with a 6 pixel gap, so the second side starts at THUMB_W + 6. The
    // table's icon size uses the same sum, and the two must change together.
    QImage canvas(D::THUMB_W * 2 + 6, D::THUMB_H, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the side that cannot be drawn has to stay clear.
    canvas.fill(Qt::transparent);
    bool drawn = false;
    {
        // The inner scope ends the painter before the canvas is converted below.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const std::pair<const QString*, int> sides[] = {{&a, 0}, {&b, D::THUMB_W + 6}};
        for (const auto& [path, x] : sides) {
            CardThumbResult result;
            try {
                result = decode_card_qimage(*path, D::THUMB_W, D::THUMB_H);
            } catch (...) {
                // One file that cannot be decoded does not cost the other its picture; nothing is
                // returned only when both fail.
                continue;
            }
            const QImage* image = thumb_image(result);
            if (!image || image->isNull()) continue;
            // Scaled to fit its slot and drawn from the top left corner, so a narrow or flat
            // picture leaves the rest of the slot clear.
            const QImage fitted = image->scaled(D::THUMB_W, D::THUMB_H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(QPoint(x, 0), fitted);
            drawn = true;
        }
    }
    if (!drawn) return std::nullopt;
    return QPixmap::fromImage(canvas);
}

IgnoredPairsDialog::IgnoredPairsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(plx_i18n::tr("manage_ignored"));
    setMinimumSize(720, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    auto* hint = new QLabel(plx_i18n::tr("ignored_hint"), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(_pal(plx_theme::Token::text_dim)));
    column->addWidget(hint);

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("SearchBox"));
    filter_->setPlaceholderText(plx_i18n::tr("filter_results"));
    filter_->setClearButtonEnabled(true);
    column->addWidget(filter_);

    table_ = new QTableWidget(0, int(COLS.size()), this);
    table_->setObjectName(QStringLiteral("LogTable"));
    QStringList headers;
    for (const char* key : COLS) headers << plx_i18n::tr(key);
    table_->setHorizontalHeaderLabels(headers);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(false);
    table_->setShowGrid(false);
    table_->setIconSize(QSize(THUMB_W * 2 + 6, THUMB_H));
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    connect(table_, &QTableWidget::cellClicked, this, &IgnoredPairsDialog::_on_cell);
    connect(table_, &QTableWidget::cellActivated, this, &IgnoredPairsDialog::_on_cell);
    column->addWidget(table_, 1);

    // Shares the table's place in the layout; _reload() shows one of the two and hides the other.
    empty_ = new QLabel(this);
    empty_->setObjectName(QStringLiteral("MiniLabel"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);

    auto* footer = new QHBoxLayout;
    count_ = new QLabel(this);
    count_->setWordWrap(true);
    footer->addWidget(count_, 1);
    unignore_ = new QPushButton(plx_i18n::tr("unignore_selected"), this);
    unignore_->setObjectName(QStringLiteral("Ghost"));
    connect(unignore_, &QPushButton::clicked, this, &IgnoredPairsDialog::_unignore);
    footer->addWidget(unignore_);
    auto* close = new QPushButton(plx_i18n::tr("close"), this);
    close->setObjectName(QStringLiteral("Ghost"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    column->addLayout(footer);

    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(SEARCH_DEBOUNCE_MS);
    connect(debounce_, &QTimer::timeout, this, &IgnoredPairsDialog::_reload);
    // Each keystroke restarts the timer, so the store is read once typing pauses. qOverload<>
    // picks the start() without an interval.
    connect(filter_, &QLineEdit::textChanged, debounce_, qOverload<>(&QTimer::start));

    _reload();
}

void IgnoredPairsDialog::_reload() {
    ++reloads_;
    table_->setRowCount(0);
    const QString needle = filter_->text();
    // Reset on each reload, so one failed read does not mark the later ones.
    unreadable_ = false;
    std::vector<plx_grouping::IgnoredPairRow> rows;
    try {
        rows = plx_grouping::_ignore_pairs_load_meta(plx_grouping::IGNORE_PAIRS_LIST_MAX, needle, true);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "ignored-pairs store could not be read");
        unreadable_ = true;
        rows.clear();
    }
    table_->setUpdatesEnabled(false);
    // Turns updates back on however the function is left, also when adding a row throws.
    struct Resume {
        QTableWidget* table;
        ~Resume() { table->setUpdatesEnabled(true); }
    } resume{table_};
    table_->setRowCount(0);
    // Pictures are decoded here on the GUI thread, so just the first MAX_THUMBS rows get one and a
    // long list still opens in bounded time.
    for (std::size_t i = 0; i < rows.size(); ++i)
        _add_row(rows[i].a, rows[i].b, rows[i].ts, int(i) < MAX_THUMBS);
    const int shown = table_->rowCount();
    // The failed read comes first: the list is empty then whatever the filter says. A filter of
    // spaces alone counts as no filter for this message.
    if (unreadable_) empty_->setText(plx_i18n::tr("ignored_store_unreadable"));
    else if (!needle.trimmed().isEmpty()) empty_->setText(plx_i18n::tr("no_match_filters"));
    else empty_->setText(plx_i18n::tr("no_ignored_pairs"));
    empty_->setVisible(shown == 0);
    table_->setVisible(shown > 0);
    _update_count(shown);
}

void IgnoredPairsDialog::_add_row(const QString& a, const QString& b, std::optional<qint64> ts, bool thumbs) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QStringList pair{a, b};

    auto* names = new QTableWidgetItem(_side(a, b) + QStringLiteral("    \u2194    ") + _side(b, a));
    names->setToolTip(_as_plain(a + QLatin1Char('\n') + b));
    // The pair is stored on this item for _unignore() and on the BACK item for _on_cell().
    names->setData(Qt::UserRole, pair);
    if (thumbs)
        if (const auto pixmap = _pair_pixmap(a, b)) names->setIcon(QIcon(*pixmap));
    table_->setItem(row, 0, names);

    // A pair without a time is passed on as an empty value, and the tool tip says that there is no
    // date.
    const plx_json::Value moment = ts ? plx_json::Value(*ts) : plx_json::Value();
    auto* when = new QTableWidgetItem(_when_text(moment));
    when->setToolTip(ts ? _when_text(moment, true) : plx_i18n::tr("ignored_no_date"));
    table_->setItem(row, 1, when);

    auto* back = new QTableWidgetItem(plx_i18n::tr("back_unignore"));
    back->setForeground(QColor(_pal(plx_theme::Token::accent2)));
    back->setToolTip(plx_i18n::tr("back_unignore_tip"));
    back->setData(Qt::UserRole, pair);
    table_->setItem(row, BACK, back);
}

void IgnoredPairsDialog::_update_count(int shown) {
    // After a failed read there is no number to show, and the store is not asked again.
    if (unreadable_) {
        count_->clear();
        return;
    }
    // Counts the whole store and takes no filter. With 250 pairs stored and 40 rows left by the
    // filter or the list limit, the second part of the text says that 40 are showing.
    const qint64 total = plx_grouping::_ignore_pairs_count();
    QString text = plx_i18n::tr_n("n_ignored_pairs", total, {{"n", plx_i18n::group_num(total)}});
    if (total > shown) {
        QString showing = plx_i18n::tr("ignored_showing_n");
        showing.replace(QStringLiteral("{n}"), plx_i18n::group_num(shown));
        text += QStringLiteral("  \u00B7  ") + showing;
    }
    count_->setText(text);
}

void IgnoredPairsDialog::_on_cell(int row, int column) {
    if (column != BACK) return;
    const QTableWidgetItem* item = table_->item(row, BACK);
    if (!item) return;
    // Copied out before _remove() runs, because its reload deletes this item.
    const QStringList pair = item->data(Qt::UserRole).toStringList();
    if (pair.size() == 2) _remove({{pair[0], pair[1]}});
}

void IgnoredPairsDialog::_unignore() {
    // The selection lists cells, so a selected row turns up once per column; without this set its
    // pair would be passed on several times.
    QSet<int> seen;
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes())
        if (!seen.contains(index.row())) {
            seen.insert(index.row());
            rows.push_back(index.row());
        }
    // Selection order is not row order; sorting passes the pairs on from top to bottom.
    std::sort(rows.begin(), rows.end());
    std::vector<Pair> pairs;
    for (const int row : rows)
        if (const QTableWidgetItem* item = table_->item(row, 0)) {
            const QStringList pair = item->data(Qt::UserRole).toStringList();
            if (pair.size() == 2) pairs.emplace_back(pair[0], pair[1]);
        }
    // With nothing selected the store is not written and no toast appears.
    if (!pairs.empty()) _remove(pairs);
}

void IgnoredPairsDialog::_remove(const std::vector<Pair>& pairs) {
    // May be null; the removal then goes ahead without a message.
    ToastHost* toasts = toast_host_of(parentWidget());
    std::int64_t n = 0;
    try {
        n = plx_grouping::_ignore_pairs_remove(pairs, true);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "ignored-pairs store could not be written");
        // Reloaded after a failure too, so the table shows what the store holds and not what was
        // asked for.
        _reload();
        if (toasts) toasts->toast(plx_i18n::tr("ignored_store_unreadable"), QStringLiteral("warning"));
        return;
    }
    _reload();
    if (!toasts) return;
    QString text = plx_i18n::tr_n("t_unignored", n, {{"n", plx_i18n::group_num(n)}});
    const auto* shown = host_of<ShownSetsHost>(parentWidget());
    // The extra sentence is added when something was removed and the host has sets on show.
    if (n > 0 && shown && shown->_shows_sets()) text += QStringLiteral("  ") + plx_i18n::tr("unignored_next_pass");
    toasts->toast(text, n > 0 ? QStringLiteral("success") : QStringLiteral("warning"));
}

// A timer still running would reload the table after the window has closed. Nothing may escape
// from here, as that would break off the closing.
void IgnoredPairsDialog::_stop_debounce() {
    try {
        debounce_->stop();
    } catch (...) {
    }
}

// Both accepting and rejecting pass through here.
void IgnoredPairsDialog::done(int code) {
    _stop_debounce();
    QDialog::done(code);
}

void IgnoredPairsDialog::closeEvent(QCloseEvent* event) {
    _stop_debounce();
    QDialog::closeEvent(event);
}

}  // namespace plx_ui
