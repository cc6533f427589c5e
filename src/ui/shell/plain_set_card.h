#pragma once
// Stand-in until the set card lands: a plain set card over the real file
// cards, with the number, the file tiles and the keeper and marking rules
// of the keep rule, so that paging and marks run in the window. The window's
// factory hands it to the review; the set card's own factory replaces it.
//
// GUI thread only.

#include "ui/kit/host/set_card_factory.h"

namespace plx_ui {

class PlainSetCardFactory final : public SetCardFactory {
public:
    SetCardView* make_set_card(int number, const plx_models::SetPtr& set, SetCardCallbacks callbacks,
                               QWidget* parent) override;
};

}  // namespace plx_ui
