// The compare window's "What differs" table: eleven facts of the two copies
// shown, the better side of the two scored ones, the verdict and how the
// copies matched; and its fold.

#include "ui/cards/compare_dialog.h"

#include "core/display_format.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/number_text.h"
#include "i18n/i18n.h"
#include "ui/results/file_facts.h"
#include "ui/results/set_classification.h"
#include "ui/theme/colours.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

// Compares the records shown in the two panes and writes the result into a table that folds. The
// widgets are built once; each _refresh_diff then rewrites the cells, marks the better values
// there and on the panes' chips, and counts differing and scored rows in a Tally. _set_verdict
// turns that tally into the heading and asks _match_reason how the copies matched. Folding only
// changes visibility and sizes, so the texts are kept up while the rows are hidden.
constexpr const char* ROW_KEYS[CompareDialog::DIFF_ROWS] = {
    "cmp_dims",    "prop_dpi",   "cmp_size",   "prop_type",         "cmp_sharp", "prop_created",
    "prop_modified", "prop_taken", "prop_camera", "prop_colour_space", "cmp_folder"};
// These two indexes, the order of ROW_KEYS and the case numbers in row_text describe the same
// rows; moving a row means changing all of them.
constexpr int ROW_PIXELS = 0;
constexpr int ROW_SHARP = 4;

const QString DASH = QStringLiteral("\u2014");

QString or_dash(const QString& text) { return text.isEmpty() ? DASH : text; }

// What a row shows for a copy; `camera` and `taken` are its pane's EXIF pair.
QString row_text(int row, const plx_models::PhotoInfo& info, const QString& camera, const QString& taken) {
    switch (row) {
    case 0: {
        QString text = QStringLiteral("%1\u00D7%2").arg(info.width).arg(info.height);
        // Multiplied as double because the product can exceed an int: 50000 × 50000 is 2.5
        // billion. Unknown dimensions leave out the megapixel part.
        const double pixels = double(info.width) * double(info.height);
        if (pixels > 0) text += QStringLiteral("  \u00B7  ") + _mp_text(pixels);
        return text;
    }
    case 1:
        if (!info.dpi) return DASH;
        return QStringLiteral("%1 \u00D7 %2").arg(info.dpi.x()).arg(info.dpi.y());
    case 2: return plx_const::human_size(info.size);
    case 3: {
        const QString ext = plx_const::lower_ext(info.path);
        return ext.isEmpty() ? DASH : ext.mid(1).toUpper();
    }
    case 4:
        // Zero is a value here and is shown; only a missing or non-finite one becomes a dash.
        if (!info.sharpness || !std::isfinite(*info.sharpness)) return DASH;
        return plx_i18n::group_num(*info.sharpness, 0);
    case 5: return or_dash(_created_phrase(info.created.to_optional()));
    case 6: return or_dash(_created_phrase(info.mtime));
    case 7: return or_dash(taken);
    case 8: return or_dash(!camera.isEmpty() ? camera : info.camera);
    // The camera read from the file by the pane comes first, the one in the record is the
    // fallback.
    case 9: return or_dash(info.colour_space);
    case 10: return or_dash(plx_const::folder_part(info.path));
    default: return DASH;
    }
}

// The value a scored row compares; nothing when the row is not scored or
// the copy lacks it.
std::optional<double> row_score(int row, const plx_models::PhotoInfo& info) {
    if (row == ROW_PIXELS) {
        // A copy without known dimensions has no score, rather than a score of zero that would
        // lose to the other side.
        const double pixels = double(info.width) * double(info.height);
        return pixels > 0 ? std::optional<double>(pixels) : std::nullopt;
    }
    if (row == ROW_SHARP) {
        if (!info.sharpness || !std::isfinite(*info.sharpness)) return std::nullopt;
        // Rounded as its text is, so two values that read the same tie.
        return plx_const::round_half_even(*info.sharpness);
    }
    return std::nullopt;
}

enum class Side { tie, left, right };

// Nothing when either value is missing.
std::optional<Side> _cmp(std::optional<double> a, std::optional<double> b) {
    // A missing value is not a tie: a tied row still counts as scored, a row with a value missing
    // does not.
    if (!a || !b) return std::nullopt;
    if (*a == *b) return Side::tie;
    return *a > *b ? Side::left : Side::right;
}

// Plain text keeps characters such as "<" in a path or camera name from being read as markup, and
// the selection lets a value be copied.
QLabel* value_cell(QWidget* parent) {
    auto* cell = new QLabel(parent);
    cell->setTextFormat(Qt::PlainText);
    cell->setWordWrap(true);
    cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return cell;
}

}  // namespace

// The heading takes grid row 0 across all three columns, so fact row 0 sits in grid row 1. The
// rows are built without regard to open_; _apply_fold is what hides them.
QFrame* CompareDialog::_build_diff_table() {
    table_ = new QFrame(this);
    table_->setObjectName(QStringLiteral("DiffTable"));
    auto* grid = new QGridLayout(table_);
    grid->setContentsMargins(14, 10, 14, 12);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(3);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    fold_btn_ = new QPushButton(QStringLiteral("\u25B8"), table_);
    fold_btn_->setObjectName(QStringLiteral("LinkBtn"));
    fold_btn_->setCursor(Qt::PointingHandCursor);
    fold_btn_->setToolTip(plx_i18n::tr("cmp_diff_title"));
    connect(fold_btn_, &QPushButton::clicked, this, &CompareDialog::_toggle_fold);
    head->addWidget(fold_btn_);
    auto* title = new QLabel(plx_i18n::tr("cmp_diff_title"), table_);
    title->setObjectName(QStringLiteral("PaneTitle"));
    title->setTextFormat(Qt::PlainText);
    head->addWidget(title);
    const auto badge = [this](const char* object_name) {
        auto* label = new QLabel(table_);
        label->setObjectName(QString::fromLatin1(object_name));
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    verdict_ = badge("CmpChip");
    // The verdict wears the look of a winning chip for good; later only its text and visibility
    // change.
    verdict_->setProperty("win", QStringLiteral("true"));
    head->addWidget(verdict_);
    scored_ = badge("MiniLabel");
    head->addWidget(scored_);
    head->addStretch(1);
    count_ = badge("MiniLabel");
    head->addWidget(count_);
    match_ = badge("CmpChip");
    head->addWidget(match_);
    grid->addLayout(head, 0, 0, 1, 3);

    for (int row = 0; row < DIFF_ROWS; ++row) {
        auto* label = new QLabel(plx_i18n::tr(ROW_KEYS[row]), table_);
        label->setObjectName(QStringLiteral("MiniLabel"));
        label->setTextFormat(Qt::PlainText);
        grid->addWidget(label, row + 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
        QLabel* l = value_cell(table_);
        QLabel* r = value_cell(table_);
        grid->addWidget(l, row + 1, 1);
        grid->addWidget(r, row + 1, 2);
        // Labels and cells are appended in row order, so the position in both vectors is the row
        // number used by _refresh_diff and diff_cells.
        row_labels_.push_back(label);
        row_cells_.emplace_back(l, r);
    }
    // Equal stretch shares the spare width evenly between the two copies.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    return table_;
}

// Null pointers for a row out of range, and for any row before the table is built.
std::pair<QLabel*, QLabel*> CompareDialog::diff_cells(int row) const {
    if (row < 0 || row >= int(row_cells_.size())) return {nullptr, nullptr};
    return row_cells_[std::size_t(row)];
}

QLabel* CompareDialog::diff_label(int row) const {
    if (row < 0 || row >= int(row_labels_.size())) return nullptr;
    return row_labels_[std::size_t(row)];
}

void CompareDialog::_refresh_diff() {
    // Until the table and both panes exist and both panes show a record, nothing is touched and
    // earlier texts stay.
    if (!table_ || !left_ || !right_) return;
    const auto l = left_->current_info();
    const auto r = right_->current_info();
    if (!l || !r) return;
    Tally tally;
    const QString dim = QStringLiteral("color: %1;").arg(_pal(plx_theme::Token::text_dim));
    const QString lead = QStringLiteral("color: %1; font-weight: 700;").arg(_pal(plx_theme::Token::accent2));
    QStringList left_wins, right_wins;
    for (int row = 0; row < DIFF_ROWS; ++row) {
        const QString lt = row_text(row, *l, left_->exif_camera(), left_->exif_taken());
        const QString rt = row_text(row, *r, right_->exif_camera(), right_->exif_taken());
        const std::optional<Side> side = _cmp(row_score(row, *l), row_score(row, *r));
        ++tally.rows;
        // Judged by the text shown, so two file sizes a few bytes apart that read alike count as
        // equal.
        const bool same = lt == rt;
        if (!same) ++tally.differ;
        if (side) {
            ++tally.scored;
            if (*side == Side::left) ++tally.left;
            if (*side == Side::right) ++tally.right;
        }
        auto [lc, rc] = row_cells_[std::size_t(row)];
        lc->setText(lt);
        rc->setText(rt);
        if (same) {
            // The style is written on every refresh, as the cells are reused and may still carry
            // the mark of an earlier pair.
            lc->setStyleSheet(dim);
            rc->setStyleSheet(dim);
        } else {
            // An empty side equals neither value, so an unscored row that differs stays plain. So
            // does a tie: 4000 × 3000 against 3000 × 4000 differs in text but has the same pixel
            // count.
            lc->setStyleSheet(side == Side::left ? lead : QString());
            rc->setStyleSheet(side == Side::right ? lead : QString());
        }
        if (row == ROW_PIXELS || row == ROW_SHARP) {
            // These are the chip keys that rebuild_chips gives out; "size" and "type" are not
            // scored and are never marked here.
            const QString key = row == ROW_PIXELS ? QStringLiteral("mp") : QStringLiteral("sharp");
            if (side == Side::left) left_wins << key;
            if (side == Side::right) right_wins << key;
        }
        // Done at the last scored row, when both lists are complete. They are passed on even when
        // empty, which takes old marks off. A scored row added below this one would not reach the
        // chips.
        if (row == ROW_SHARP) {
            left_->mark_chips(left_wins);
            right_->mark_chips(right_wins);
        }
    }
    count_->setText(plx_i18n::tr_n("cmp_diff_count", tally.differ,
                                   {{"n", plx_i18n::group_num(tally.differ)}, {"m", plx_i18n::group_num(tally.rows)}}));
    _set_verdict(tally, l, r);
}

void CompareDialog::_set_verdict(const Tally& tally, const plx_models::PhotoPtr& l, const plx_models::PhotoPtr& r) {
    if (tally.scored == 0) {
        verdict_->clear();
        scored_->clear();
    } else {
        // With one win each, neither side leads and the numbers are 1 of 2. With one win on the
        // left and a tie in the other row, the left leads, also with 1 of 2.
        const char* key = tally.left > tally.right   ? "cmp_leads_left"
                          : tally.right > tally.left ? "cmp_leads_right"
                                                     : "cmp_leads_none";
        verdict_->setText(plx_i18n::tr(key));
        const int lead = std::max(tally.left, tally.right);
        scored_->setText(plx_i18n::tr_n(
            "cmp_scored", lead, {{"n", plx_i18n::group_num(lead)}, {"m", plx_i18n::group_num(tally.scored)}}));
    }
    // Hidden without a text, so that no empty chip is drawn.
    verdict_->setVisible(!verdict_->text().isEmpty());
    QString match;
    // A failure while working out the wording costs only this badge: the text stays empty and the
    // badge is hidden.
    try {
        match = _match_reason(l, r);
    } catch (...) {
        PLX_DEBUG("compare could not word how the copies matched");
    }
    match_->setText(match);
    match_->setVisible(!match.isEmpty());
}

// Equal content digests settle the matter first; only without them is the similarity worked out.
// An empty answer means neither was to be had.
QString CompareDialog::_match_reason(const plx_models::PhotoPtr& l, const plx_models::PhotoPtr& r) const {
    if (!l || !r) return {};
    if (md5_map_) {
        const std::optional<QString> a = md5_map_(l->path);
        const std::optional<QString> b = md5_map_(r->path);
        // Two empty digests are equal as strings but say nothing about the files, so they do not
        // count as an exact match.
        if (a && b && !a->isEmpty() && *a == *b) return plx_i18n::tr("cmp_match_exact");
    }
    std::optional<int> pct;
    try {
        pct = _similarity_to_best(*l, *r);
    } catch (...) {
        pct.reset();
    }
    if (!pct) return {};
    return plx_i18n::tr("cmp_match_pct").replace(QStringLiteral("{pct}"), QString::number(*pct));
}

void CompareDialog::_toggle_fold() {
    // Taken before the rows change, as the floor for the new height: a dialog 700 high whose open
    // rows need 820 grows to 820, and stays at 820 when folded again.
    const int was = height();
    open_ = !open_;
    _apply_fold();
    // The rows' own layout first: the dialog's learns their new size from it.
    if (table_ && table_->layout()) table_->layout()->activate();
    // Brings the dialog's minimum size up to date at once; otherwise the resize below would work
    // with the size from before the fold.
    if (layout()) layout()->activate();
    // Opening grows the dialog when the rows need room; neither way shrinks it.
    resize(width(), std::max(was, minimumSizeHint().height()));
}

void CompareDialog::_apply_fold() {
    for (QLabel* label : row_labels_) label->setVisible(open_);
    for (auto [l, r] : row_cells_) {
        l->setVisible(open_);
        r->setVisible(open_);
    }
    if (fold_btn_) fold_btn_->setText(open_ ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
    // An explicit minimum replaces the one the stack's contents ask for, where the picture area
    // alone wants 240. With the table open the stack may therefore give way down to 200, and 0
    // brings the contents' own minimum back.
    if (stack_) stack_->setMinimumHeight(open_ ? PANE_MIN_OPEN : 0);
}

}  // namespace plx_ui
