#include "ui/scan/unread_files.h"

#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/key_cell.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/safe_text.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace plx_ui {

using plx_i18n::group_num;

namespace {

const UnreadReason* reason_row(const QString& reason) {
    for (const UnreadReason& r : UNREAD_REASONS)
        if (QStringView(reason) == QStringView(r.reason.data(), qsizetype(r.reason.size()))) return &r;
    return nullptr;
}

QString fill(const QString& text, plx_i18n::Fields fields) {
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

QLabel* wrapped(const char* name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

}  // namespace

QString _unread_reason_line(const UnreadPairs& pairs) {
    QStringList parts;
    for (const auto& [reason, n] : pairs)
        if (const UnreadReason* r = reason_row(reason))
            parts << plx_i18n::tr_n(r->count_key, n, {{"n", group_num(n)}});
    return parts.join(QStringLiteral("  ·  "));
}

QString _unread_word(const QString& reason) {
    const UnreadReason* r = reason_row(reason);
    return r ? plx_i18n::tr(r->word_key) : reason;
}

UnreadFilesDialog::UnreadFilesDialog(UnreadRows rows, std::int64_t total, QWidget* parent, int cap)
    : QDialog(parent), rows_(std::move(rows)) {
    setObjectName(QStringLiteral("UnreadFiles"));
    setWindowTitle(plx_i18n::tr("rw_unread_title"));
    setMinimumSize(620, 420);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(15, 14, 15, 14);
    lay->setSpacing(10);

    head_ = wrapped("PaneTitle", plx_i18n::tr_n("rw_unread_head", total, {{"n", group_num(total)}}), this);
    lay->addWidget(head_);
    lay->addWidget(wrapped("PaneHint", plx_i18n::tr("rw_unread_hint"), this));

    table_ = new QTableWidget(int(rows_.size()), int(COLS.size()), this);
    table_->setObjectName(QStringLiteral("LogTable"));
    QStringList headers;
    for (const char* key : COLS) headers << plx_i18n::tr(key);
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSortingEnabled(false);
    for (int i = 0; i < int(rows_.size()); ++i) {
        const auto& [path, reason] = rows_[std::size_t(i)];
        const QFileInfo info(path);
        table_->setItem(i, 0, new QTableWidgetItem(_unread_word(reason)));
        table_->setItem(i, 1, new QTableWidgetItem(info.fileName()));
        const QString folder = info.path();
        table_->setItem(i, 2, new KeyCell(folder.toCaseFolded()));
        auto* where = new ElideLabel(folder, nullptr, Qt::ElideLeft);
        where->setObjectName(QStringLiteral("PathLabel"));
        where->setToolTip(_as_plain(path));
        table_->setCellWidget(i, 2, where);
    }
    table_->setSortingEnabled(true);
    table_->sortItems(0, Qt::AscendingOrder);
    table_->resizeColumnsToContents();
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    lay->addWidget(table_, 1);

    const std::int64_t shown = std::int64_t(rows_.size());
    if (total > shown) {
        const char* key = shown >= cap ? "rw_unread_capped" : "rw_unread_unnamed";
        const QString note = fill(plx_i18n::tr(key), {{"shown", group_num(shown)}, {"total", group_num(total)}});
        note_ = wrapped("Micro", note, this);
        lay->addWidget(note_);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* copy = new QPushButton(plx_i18n::tr("rw_unread_copy"), this);
    copy->setObjectName(QStringLiteral("Ghost"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, [this] { copy_list(); });
    buttons->addWidget(copy);
    buttons->addStretch(1);
    auto* close = new QPushButton(plx_i18n::tr("close"), this);
    close->setObjectName(QStringLiteral("PrimaryAction"));
    close->setDefault(true);
    _fit_button(close, 80);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    lay->addLayout(buttons);
}

QString UnreadFilesDialog::copy_text() const {
    QStringList lines;
    lines.reserve(qsizetype(rows_.size()));
    for (const auto& [path, reason] : rows_) lines << reason + u'\t' + path;
    return clip_safe(lines.join(u'\n'));
}

void UnreadFilesDialog::copy_list() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(copy_text());
}

}  // namespace plx_ui
