#pragma once
// The set cards the shell hands to the review: GroupCard behind the
// review's factory interface, so review code never includes card headers.

#include "ui/kit/host/set_card_view.h"

namespace plx_ui {

class GroupCardFactory final : public SetCardFactory {
public:
    SetCardView* make_set_card(int number, plx_models::SetPtr set, SetCardCallbacks callbacks,
                               QWidget* parent = nullptr) override;
    std::vector<QStringView> dropped_columns(std::optional<int> width = std::nullopt) override;
};

}  // namespace plx_ui
