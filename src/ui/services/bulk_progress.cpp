/*
 * Builds the text by collecting translated parts in a list and joining them at the end, so a part
 * that does not apply leaves no stray separator. The one-argument overload only supplies the clock
 * reading.
 */
#include "ui/services/bulk_progress.h"

#include "core/display_format.h"
#include "i18n/i18n.h"

#include <QStringList>

#include <chrono>
#include <cmath>

namespace plx_ui {

QString _bulk_progress_line(const BulkProgress& p, double now) {
    using plx_i18n::group_num;
    QStringList parts;
    parts << plx_i18n::tr_n("del_prog_n_of_m", p.done, {{"n", group_num(p.done)}, {"total", group_num(p.total)}});
    if (p.total_b && *p.total_b != 0)
        parts << plx_i18n::tr_n("bulk_prog_bytes", p.done_b.value_or(0),
                                {{"n", plx_const::human_size(p.done_b.value_or(0))},
                                 {"total", plx_const::human_size(*p.total_b)}});
    if (p.skipped > 0) parts << plx_i18n::tr_n("del_prog_skipped", p.skipped, {{"n", group_num(p.skipped)}});
    if (p.t0 && p.done >= BULK_ETA_MIN_DONE) {
        const double elapsed = now - *p.t0;
        if (elapsed > 0) {
            // Remaining items times the average seconds per item so far: 120 of 400 done in 60 s
            // gives 280 * 60 / 120 = 140 s. The divisor is at least 8 here, never zero.
            const double left = std::floor(double(p.total - p.done) * elapsed / double(p.done));
            if (left >= double(BULK_ETA_MIN_LEFT_S))
                parts << plx_i18n::tr_n("del_prog_left", (long long)left, {{"eta", plx_const::_fmt_eta(left)}});
        }
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

double bulk_clock_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString _bulk_progress_line(const BulkProgress& p) { return _bulk_progress_line(p, bulk_clock_now()); }

}  // namespace plx_ui
