// The removal road's confirmation through the confirmation window.

#include "ui/kit/modal.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/removal/road_host.h"

#include <QHash>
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
