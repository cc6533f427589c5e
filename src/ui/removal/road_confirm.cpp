// The removal road's confirmation through the confirmation window.

#include "ui/kit/host/set_card_view.h"
#include "ui/kit/modal.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/removal/road_host.h"
#include "ui/services/thumb_cache.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>

namespace plx_ui {

ConfirmAnswer run_confirm_dialog(QWidget* parent, const ConfirmRequest& request) {
    ConfirmAnswer answer;
    if (!request.items) return answer;
    std::vector<MiniCard> minis;
    minis.reserve(request.items->size());
    QHash<const plx_models::PhotoInfo*, std::size_t> index;
    for (std::size_t i = 0; i < request.items->size(); ++i) {
        const RoadItem& item = (*request.items)[i];
        MiniCard mini;
        mini.info = item.info;
        // The window's own thumbnail; a file without a card on show (a set
        // not built yet) is read from the thumbnail cache, decoded there
        // only when it is not cached yet.
        if (FileCardView* card = item.card()) mini.shown = card->shown_thumbnail();
        mini.decode = [](const QString& path, int width, int height) {
            const CardThumbResult shot = decode_card_qimage(path, width, height);
            const QImage* image = thumb_image(shot);
            return image ? *image : QImage();
        };
        minis.push_back(std::move(mini));
        if (item.info) index.insert(item.info.get(), i);
    }
    // _exec_dialog schedules the window's deletion; its results are read first.
    QPointer<DeleteConfirmDialog> dialog =
        new DeleteConfirmDialog(std::move(minis), parent, request.kind, request.dest.value_or(QString()), request.singles);
    const int result = _exec_dialog(dialog);
    if (!dialog || result != QDialog::Accepted) return answer;
    answer.accepted = true;
    answer.kind = dialog->kind();
    answer.dest = dialog->move_dest();
    answer.zip_first = dialog->zip_first;
    std::vector<std::size_t> kept;
    for (const MiniCard& card : dialog->kept_cards())
        if (const auto it = index.constFind(card.info.get()); it != index.cend()) kept.push_back(*it);
    answer.kept = std::move(kept);
    return answer;
}

}  // namespace plx_ui
