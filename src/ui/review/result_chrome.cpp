#include "ui/review/result_chrome.h"

#include "ui/theme/colours.h"
#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

QLabel* plain_label(const QString& object_name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(object_name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

HeroBlock::HeroBlock(QWidget* parent)
    : QWidget(parent), head_(plain_label(QStringLiteral("Hero"), this)), sub_(plain_label(QStringLiteral("HeroLabel"), this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(head_);
    lay->addWidget(sub_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HeroBlock::set_texts(const QString& headline, const QString& sub) {
    head_->setText(headline);
    sub_->setText(sub);
    sub_->setVisible(!sub.isEmpty());
}

QString HeroBlock::headline() const { return head_->text(); }
QString HeroBlock::sub() const { return sub_->text(); }

EmptyStateBlock::EmptyStateBlock(QWidget* parent)
    : QFrame(parent),
      icon_(plain_label(QStringLiteral("EmptyIcon"), this)),
      text_(plain_label(QStringLiteral("EmptyText"), this)),
      sub_(plain_label(QStringLiteral("EmptySub"), this)),
      actions_(new QWidget(this)) {
    setObjectName(QStringLiteral("Empty"));
    auto* lay = new QVBoxLayout(this);
    lay->setSpacing(6);
    // Full width with centred text: a word-wrapped label placed by alignment
    // gets its one-line width and loses its later lines.
    for (QLabel* l : {icon_, text_, sub_}) {
        l->setAlignment(Qt::AlignHCenter);
        lay->addWidget(l);
    }
    text_->setWordWrap(true);
    sub_->setWordWrap(true);
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    lay->addWidget(actions_, 0, Qt::AlignHCenter);
}

void EmptyStateBlock::show_state(const EmptyState& state) {
    const QIcon icon = plx_theme::make_icon(state.icon, _pal(u"text_dim"), 28);
    if (!icon.isNull()) icon_->setPixmap(icon.pixmap(28, 28));
    else icon_->clear();
    text_->setText(state.text);
    sub_->setText(state.sub);
    sub_->setVisible(!state.sub.isEmpty());
    for (QPushButton* b : buttons_) b->deleteLater();
    buttons_.clear();
    for (const EmptyAction& a : state.actions) {
        auto* b = new QPushButton(QString(a.text).replace(u'&', QStringLiteral("&&")), actions_);
        b->setObjectName(QStringLiteral("Ghost"));
        const QIcon ai = plx_theme::make_icon(a.icon, _pal(u"text"), 14);
        if (!ai.isNull()) b->setIcon(ai);
        if (a.slot) connect(b, &QPushButton::clicked, this, [slot = a.slot] { slot(); });
        actions_->layout()->addWidget(b);
        buttons_.push_back(b);
    }
    actions_->setVisible(!buttons_.empty());
    show();
}

QString EmptyStateBlock::text() const { return text_->text(); }
QString EmptyStateBlock::sub() const { return sub_->text(); }

}  // namespace plx_ui
