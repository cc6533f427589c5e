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

}  // namespace plx_ui
