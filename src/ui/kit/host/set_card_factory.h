#pragma once
// How the review builds set cards without including card headers: the
// callbacks a set card is built with and the factory the window hands over.
// The cards offer the concrete factory; tests fake it.

#include "core/models.h"
#include "ui/kit/host/set_card_view.h"

#include <QString>

#include <functional>

class QWidget;

namespace plx_ui {

// What a set card calls back; every one may be empty. The card passes
// itself where the window needs to know which card spoke.
struct SetCardCallbacks {
    std::function<void()> on_toggle;                                   // after every mark change
    std::function<void(const QString& path)> on_preview;
    std::function<void(SetCardView* card, const QString& key)> on_quick;   // a set action key
    std::function<void(SetCardView* card)> on_collapse;
    std::function<void(const QString& path)> on_protect;
    std::function<void(const plx_models::PhotoPtr& info)> on_find_similar;
    std::function<void(SetCardView* card)> on_review;
    std::function<void(const QString& path)> on_unprotect;
    PathTest is_protected;
    std::function<void(SetCardView* card)> on_keep;
    std::function<void(SetCardView* card)> on_note;
    std::function<void(SetCardView* card)> on_sort;
    std::function<void(SetCardView* card, bool checked)> on_batch_check;   // the set tick box
};

class SetCardFactory {
public:
    virtual ~SetCardFactory() = default;
    // A new set card of set number `number`, a child of `parent`, keeping
    // `set` alive. The card is owned by its widget: deleting the widget ends
    // the view. Null when the card cannot be built.
    virtual SetCardView* make_set_card(int number, const plx_models::SetPtr& set, SetCardCallbacks callbacks,
                                       QWidget* parent) = 0;
};

}  // namespace plx_ui
