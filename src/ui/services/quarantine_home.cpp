/*
 * Turns the data home's writability check into either nullopt or a translated reason.
 */
#include "ui/services/quarantine_home.h"

#include "core/data_home.h"
#include "i18n/i18n.h"

namespace plx_ui {

std::optional<QString> quarantine_unavailable() {
    if (plx_const::home_is_writable()) return std::nullopt;
    // A translation must keep {dir} verbatim, or the message shows no folder.
    return plx_i18n::tr("quar_no_home").replace(QStringLiteral("{dir}"), plx_const::HOME_DIR());
}

}  // namespace plx_ui
