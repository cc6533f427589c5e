// The dialog that tells why a set's keeper was chosen.

#include "ui/cards/kept_reason_dialog.h"

#include "core/log.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/results/keeper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace plx_ui {

QString _short_delta(double d) {
    if (!std::isfinite(d)) return QStringLiteral("\u2014");
    const double x = std::abs(d);
    QString text;
    if (x >= 1'000'000) {
        text = plx_i18n::group_num(x / 1'000'000, 1) + u'M';
    } else if (x >= 1'000) {
        text = plx_i18n::group_num(x / 1'000, 1) + u'k';
    } else if (x >= 10) {
        text = plx_i18n::group_num(x, 0);
    } else {
        text = plx_i18n::group_num(x, 2);
        const QChar mark = plx_i18n::decimal_mark();
        // Zeros are cut only behind a decimal mark: 0.50 becomes 0.5, and 3.00 loses both zeros
        // and then the bare mark. The loop stops at the mark at the latest, so 10.00 ends as 10
        // and not as 1.
        if (text.contains(mark)) {
            while (text.endsWith(u'0')) text.chop(1);
            if (text.endsWith(mark)) text.chop(1);
        }
    }
    return u'\u2212' + text;
}

KeptReasonDialog::KeptReasonDialog(const plx_models::PhotoSet& group, const QString& rule,
                                   const plx_models::PhotoPtr& best, QWidget* parent, std::optional<int> set_no,
                                   std::function<void()> on_change_rule)
    : QDialog(parent), on_change_rule_(std::move(on_change_rule)) {
    setWindowTitle(plx_i18n::tr("keep_why_title"));
    resize(FIRST_W, FIRST_H);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 18, 20, 16);
    lay->setSpacing(10);

    QString sub = plx_i18n::tr("rule_label") + u' ' + plx_i18n::tr(("rule_" + rule).toStdString());
    if (set_no) sub = QStringLiteral("#%1  \u00B7  ").arg(*set_no) + sub;
    sub_ = new QLabel(sub, this);
    sub_->setObjectName(QStringLiteral("MiniLabel"));
    sub_->setTextFormat(Qt::PlainText);
    lay->addWidget(sub_);

    std::vector<KeepRankRow> ranked;
    // If ranking throws, `ranked` stays empty: the dialog still opens with its rule line and
    // buttons, but with no rows, no margin and no tie note.
    try {
        ranked = keep_ranking(group, rule, best.get());
    } catch (...) {
        PLX_DEBUG("could not rank the copies of the set");
    }
    auto* body = new QWidget(this);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    for (const KeepRankRow& r : ranked) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 5);
        row->setSpacing(10);
        // A row without a record keeps its place in the ranking under an empty name.
        const QString name = r.record ? plx_const::base_name(r.record->path) : QString();
        auto* name_label = new ElideLabel(name, body);
        name_label->allow_shrink();
        row->addWidget(name_label, 1);
        QLabel* tag = nullptr;
        // No delta gives a dash, 0 or more the kept badge, and a negative delta the shortfall:
        // -2500 reads as −2.5k with a down arrow.
        if (!r.delta) {
            tag = new QLabel(QStringLiteral("\u2014"), body);
            tag->setObjectName(QStringLiteral("MiniLabel"));
        } else if (*r.delta >= 0) {
            tag = new QLabel(plx_i18n::tr("keep_why_kept"), body);
            tag->setObjectName(QStringLiteral("KeepBadge"));
        } else {
            tag = new QLabel(_short_delta(*r.delta) + QStringLiteral(" \u2193"), body);
            tag->setObjectName(QStringLiteral("MiniLabel"));
        }
        tag->setTextFormat(Qt::PlainText);
        row->addWidget(tag);
        rows->addLayout(row);
        rows_.emplace_back(name, tag->text());
    }
    lay->addWidget(body);

    // Rows without a value are left out, so a and b below are the first two values in rank order.
    // The tie note stands in when there are fewer than two values or the two are exactly equal.
    std::vector<double> values;
    for (const KeepRankRow& r : ranked)
        if (r.value) values.push_back(*r.value);
    if (values.size() >= 2 && values[0] != values[1]) {
        const double a = values[0], b = values[1];
        // A gap under 1 needs decimals: 7.4 against 7.1 would otherwise print as 7 and 7.
        const int decimals = std::abs(a - b) >= 1 ? 0 : 2;
        QString text = plx_i18n::tr("keep_why_margin");
        text.replace(QStringLiteral("{a}"), plx_i18n::group_num(a, decimals));
        text.replace(QStringLiteral("{b}"), plx_i18n::group_num(b, decimals));
        margin_ = new QLabel(text, this);
        margin_->setTextFormat(Qt::PlainText);
        margin_->setWordWrap(true);
        lay->addWidget(margin_);
    } else if (!ranked.empty()) {
        tie_note_ = new QLabel(plx_i18n::tr("keep_why_tie"), this);
        tie_note_->setObjectName(QStringLiteral("MiniLabel"));
        tie_note_->setTextFormat(Qt::PlainText);
        tie_note_->setWordWrap(true);
        lay->addWidget(tie_note_);
    }
    lay->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // Without a handler the button is not created, and change_rule_button() returns null.
    if (on_change_rule_) {
        change_btn_ = new QPushButton(plx_i18n::tr("keep_why_change_rule"), this);
        change_btn_->setObjectName(QStringLiteral("Ghost"));
        connect(change_btn_, &QPushButton::clicked, this, &KeptReasonDialog::change_rule);
        buttons->addWidget(change_btn_);
    }
    buttons->addStretch(1);
    close_btn_ = new QPushButton(plx_i18n::tr("close"), this);
    close_btn_->setObjectName(QStringLiteral("Ghost"));
    // Close rejects while change_rule accepts, so the dialog's result tells the two ways out
    // apart.
    connect(close_btn_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close_btn_);
    lay->addLayout(buttons);
}

QString KeptReasonDialog::sub_text() const { return sub_->text(); }
// The margin label exists only if the constructor found two differing values; the rule line is
// made in every case and needs no check.
QString KeptReasonDialog::margin_text() const { return margin_ ? margin_->text() : QString(); }

void KeptReasonDialog::change_rule() {
    try {
        // The handler runs while the dialog is still open. If it throws, the dialog closes as
        // accepted all the same.
        if (on_change_rule_) on_change_rule_();
    } catch (...) {
        PLX_DEBUG("could not open the keep-rule control");
    }
    accept();
}

}  // namespace plx_ui
