/*
 * Wraps a file card or a bare record as a removal item; a null card gives an empty item, without a
 * record.
 */
#include "ui/removal/road_host.h"

#include "core/log.h"
#include "ui/kit/host/set_card_view.h"

namespace plx_ui {

RoadItem road_item(FileCardView* card) {
    RoadItem item;
    if (!card) return item;
    item.info = card->record();
    item.view = card;
    item.widget = card->widget();
    return item;
}

RoadItem road_item(plx_models::PhotoPtr info) {
    RoadItem item;
    item.info = std::move(info);
    return item;
}

}  // namespace plx_ui
