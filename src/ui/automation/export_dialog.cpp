/*
 * Builds the whole export form once in the constructor, then recomputes the preview whenever a
 * choice changes. The choices live in the format box and the column checkboxes themselves:
 * format() and columns() read them on demand, so the answers can still be taken after the dialog
 * closes, until it is deleted. A change in either place leads to refill(), which passes those two
 * answers to the caller's preview function and shows the text. The buttons just end the dialog;
 * picking the file and writing it is the caller's work.
 */
#include "ui/automation/export_dialog.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/automation/report_records.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/setup_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace plx_ui {

namespace {

constexpr int MIN_W = 520;
constexpr int PREVIEW_H = 96;
constexpr int COLUMNS_PER_ROW = 3;
constexpr int COLUMN_GAP = 14;
// Paired by position with EXPORT_FORMATS, whose size drives the loop in the constructor: a format
// added there needs its label key here at the same index.
constexpr const char* FORMAT_KEYS[] = {"ex_fmt_html", "ex_fmt_csv", "ex_fmt_json", "ex_fmt_txt"};

}  // namespace

ExportDialog::ExportDialog(const QString& format, bool notes_held, PreviewFn preview, QWidget* parent)
    : QDialog(parent), preview_fn_(std::move(preview)) {
    setObjectName(QStringLiteral("ExportSetup"));
    setWindowTitle(plx_i18n::tr("ex_title"));
    setMinimumWidth(MIN_W);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(18, 16, 18, 14);
    lay->setSpacing(10);

    auto* heading = new QLabel(plx_i18n::tr("ex_title"), this);
    heading->setObjectName(QStringLiteral("PaneTitle"));
    lay->addWidget(heading);

    format_box_ = new QComboBox(this);
    for (std::size_t i = 0; i < EXPORT_FORMATS.size(); ++i)
        format_box_->addItem(plx_i18n::tr(FORMAT_KEYS[i]), EXPORT_FORMATS[i].toString());
    // An unknown or empty format falls back to html; findData answers -1 when no entry carries the
    // value, and then the first entry is taken.
    const int chosen = format_box_->findData(export_format_of(format).value_or(QStringLiteral("html")));
    format_box_->setCurrentIndex(chosen < 0 ? 0 : chosen);
    lay->addWidget(new KitField(plx_i18n::tr("ex_fmt_cap"), format_box_, QString(), this));

    column_block_ = new QWidget(this);
    auto* block = new QVBoxLayout(column_block_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    block->addWidget(new PanelSec(plx_i18n::tr("ex_cols"), column_block_));
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(COLUMN_GAP);
    for (std::size_t i = 0; i < _CSV_COLUMNS.size(); ++i) {
        auto* box = new QCheckBox(plx_i18n::tr(_CSV_COLUMNS[i].label_key), column_block_);
        // Ticked before the signal is connected: refill() writes to preview_, which is still null
        // while this loop runs.
        box->setChecked(true);
        box->setProperty("column", _CSV_COLUMNS[i].name.toString());
        connect(box, &QCheckBox::toggled, this, [this] { refill(); });
        // Filled row by row: with three to a row, the fifth box (i = 4) lands in row 1, column 1.
        grid->addWidget(box, int(i) / COLUMNS_PER_ROW, int(i) % COLUMNS_PER_ROW);
        column_boxes_.push_back(box);
    }
    block->addLayout(grid);
    lay->addWidget(column_block_);

    preview_ = new QPlainTextEdit(this);
    preview_->setObjectName(QStringLiteral("MonoField"));
    preview_->setReadOnly(true);
    preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_->setFixedHeight(PREVIEW_H);
    preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lay->addWidget(new KitField(plx_i18n::tr("ex_preview"), preview_, QString(), this));

    QString safe = plx_i18n::tr("ex_safe");
    if (notes_held) safe += QStringLiteral("  ") + plx_i18n::tr("ex_no_notes");
    safe_ = new QLabel(safe, this);
    safe_->setObjectName(QStringLiteral("Micro"));
    safe_->setTextFormat(Qt::PlainText);
    safe_->setWordWrap(true);
    lay->addWidget(safe_);

    auto* row = new QHBoxLayout();
    auto* cancel = new QPushButton(plx_i18n::tr("cancel"), this);
    cancel->setObjectName(QStringLiteral("Ghost"));
    save_ = new QPushButton(plx_i18n::tr("ex_save"), this);
    save_->setObjectName(QStringLiteral("ScanBtn"));
    save_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(save_);
    lay->addLayout(row);

    // Connected after the preselection above, so the first preview is built once, by the call
    // below, when all the widgets it touches exist.
    connect(format_box_, &QComboBox::currentIndexChanged, this, [this] { refill(); });
    refill();
}

QString ExportDialog::format() const { return format_box_->currentData().toString(); }

std::optional<QStringList> ExportDialog::columns() const {
    // The boxes keep their ticks while another format hides them, so the format is checked first
    // and hidden ticks do not reach the caller.
    if (format() != u"csv") return std::nullopt;
    QStringList ticked;
    for (const QCheckBox* box : column_boxes_)
        if (box->isChecked()) ticked << box->property("column").toString();
    if (ticked.isEmpty()) return std::nullopt;
    return ticked;
}

void ExportDialog::refill() {
    const QString chosen = format();
    column_block_->setVisible(chosen == u"csv");
    QString text;
    // The preview is a convenience: when building it fails with a standard exception, the field
    // goes empty and the dialog can still be accepted.
    try {
        if (preview_fn_) text = preview_fn_(chosen, columns());
    } catch (const std::exception& e) {
        PLX_DEBUG("[export] the preview could not be built: %1", QString::fromUtf8(e.what()));
        text.clear();
    }
    preview_->setPlainText(text);
}

}  // namespace plx_ui
