#include "ui/results/blocked_note.h"

#include "i18n/i18n.h"

namespace plx_ui {

QString _footer_blocked_note(int zipped, int protected_count) {
    using plx_i18n::group_num;
    if (zipped > 0 && protected_count > 0)
        return plx_i18n::tr_n("foot_blocked_both", zipped + protected_count,
                              {{"n", group_num(zipped + protected_count)},
                               {"z", group_num(zipped)},
                               {"p", group_num(protected_count)}});
    if (zipped > 0) return plx_i18n::tr_n("foot_blocked_zip", zipped, {{"n", group_num(zipped)}});
    if (protected_count > 0) return plx_i18n::tr_n("foot_blocked_prot", protected_count, {{"n", group_num(protected_count)}});
    return {};
}

}  // namespace plx_ui
