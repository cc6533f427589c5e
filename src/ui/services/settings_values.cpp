/*
 * Builds the unit lookup from SIZE_UNITS once, on first use, and maps a stored "action" to the
 * text key naming its destination.
 */
#include "ui/services/settings_values.h"

namespace plx_ui {

const QHash<QString, std::int64_t>& SIZE_UNIT_MULT() {
    static const QHash<QString, std::int64_t> map = [] {
        QHash<QString, std::int64_t> m;
        for (const SizeUnit& u : SIZE_UNITS) m.insert(u.unit.toString(), u.multiplier);
        return m;
    }();
    return map;
}

const char* _dest_summary_key(const plx_json::Value& target, bool has_trash) {
    // Read as the window reads "action": whole numbers only.
    const std::optional<std::int64_t> n = target.is_integer() ? target.to_int64() : std::nullopt;
    // An empty n equals neither number, so 1.0 or "1" falls through to the last line.
    if (n == 1) return "ss_sum_dest_folder";
    if (n == 2) return "ss_sum_dest_link";
    return has_trash ? "ss_sum_dest_bin" : "dest_quarantine";
}

}  // namespace plx_ui
