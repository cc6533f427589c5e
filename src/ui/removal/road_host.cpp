#include "ui/removal/road_host.h"

#include "core/log.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/host/toast_host.h"
#include "ui/removal/gather_options_dialog.h"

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

// A host without a confirmation window (tests) lets the road's own route go ahead.
ConfirmAnswer RemovalHost::_confirm_removal(const ConfirmRequest& request) {
    ConfirmAnswer answer;
    answer.accepted = true;
    answer.kind = request.kind;
    answer.dest = request.dest.value_or(QString());
    return answer;
}

void RemovalHost::_offer_consolidate_after_delete(int) {}

void RemovalHost::_show_warning(const QString& text, const QString& action_label, std::function<void()> action) {
    road_toasts().toast(text, QStringLiteral("warning"), action_label, action);
}
bool RemovalHost::bulk_begin(int, bool) { return false; }
void RemovalHost::bulk_step(int) {}
void RemovalHost::bulk_end(const char*, int) {}
std::optional<QString> RemovalHost::ask_new_zip_path() { return std::nullopt; }
std::optional<std::pair<QString, QString>> RemovalHost::_ask_consolidate_options(bool all_archived) {
    return run_gather_options_dialog(road_parent(), all_archived);
}

}  // namespace plx_ui
