/*
 * Builds each set card as a GroupCard and answers which columns a list of a given width drops,
 * forwarding both requests without keeping any state.
 */
#include "ui/cards/set_card_factory.h"

#include "ui/cards/group_card.h"
#include "ui/cards/list_layout.h"

namespace plx_ui {

SetCardView* GroupCardFactory::make_set_card(int number, plx_models::SetPtr set, SetCardCallbacks callbacks,
                                             QWidget* parent) {
    return new GroupCard(number, std::move(set), std::move(callbacks), parent);
}

std::vector<QStringView> GroupCardFactory::dropped_columns(std::optional<int> width) {
    return _list_dropped_cols(width);
}

}  // namespace plx_ui
