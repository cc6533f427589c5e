/*
 * Builds the skipped-files text and the small tile that removal boxes show for one file. Both work
 * only from what the caller hands in and keep no state between calls. The tile stacks picture,
 * name, size and, when asked, a set line, and it falls back to plain placeholders instead of
 * failing when a record or picture is missing.
 */
#include "ui/removal/removal_messages.h"

#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "ui/kit/labels.h"
#include "ui/kit/message_texts.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace plx_ui {

QString _skipped_block(const QStringList& changed, const std::vector<double>& shifts) {
    QString text = plx_i18n::tr("del_n_skipped").replace(QStringLiteral("{n}"), QString::number(changed.size())) +
                   _listed_with_remainder(changed, 8);
    // The shifts must pair one to one with the names. With three names and two shifts the hint is
    // left out, since it would speak for a file without a known shift.
    if (!shifts.empty() && shifts.size() == std::size_t(changed.size()) && plx_const::clock_shift_hint(shifts))
        text += u'\n' + plx_i18n::tr("del_skipped_clock_shift");
    return text;
}

QFrame* _confirm_mini(const MiniCard& card, std::optional<int> set_no, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("ConfirmMini"));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(3);

    auto* image = new QLabel(tile);
    image->setFixedSize(MINI_W, MINI_H);
    image->setAlignment(Qt::AlignCenter);
    QPixmap picture;
    try {
        // A picture the card already shows spares a decode; the decoder runs only without one, and
        // needs a record for its path.
        if (!card.shown.isNull()) picture = card.shown;
        else if (card.decode && card.info) picture = QPixmap::fromImage(card.decode(card.info->path, MINI_W, MINI_H));
    } catch (...) {
        // A decoder that throws costs the tile its picture, not the dialog.
        picture = QPixmap();
    }
    if (picture.isNull()) {
        image->setTextFormat(Qt::PlainText);
        image->setText(QStringLiteral("?"));
    } else {
        // The picture keeps its proportions inside the box: 400 x 300 becomes 88 x 66.
        image->setPixmap(picture.scaled(MINI_W, MINI_H, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    layout->addWidget(image, 0, Qt::AlignHCenter);

    const QString path = card.info ? card.info->path : QString();
    auto* name = new ElideLabel(_elide_middle(plx_const::base_name(path), 20), tile, Qt::ElideMiddle);
    name->setObjectName(QStringLiteral("ConfirmMiniName"));
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    // A negative size counts as 0, as does a missing record.
    auto* size = new QLabel(plx_const::human_size(card.info ? std::max<std::int64_t>(0, card.info->size) : 0), tile);
    size->setTextFormat(Qt::PlainText);
    size->setObjectName(QStringLiteral("ConfirmMiniSize"));
    size->setAlignment(Qt::AlignCenter);
    layout->addWidget(size);

    // Presence is tested, not the value, so a set number of 0 still gets its line.
    if (set_no) {
        auto* set = new ElideLabel(plx_i18n::tr("dl_tile_set").replace(QStringLiteral("{n}"), plx_i18n::group_num(*set_no)),
                                   tile, Qt::ElideRight);
        set->setObjectName(QStringLiteral("ConfirmMiniName"));
        set->setAlignment(Qt::AlignCenter);
        layout->addWidget(set);
    }
    return tile;
}

}  // namespace plx_ui
