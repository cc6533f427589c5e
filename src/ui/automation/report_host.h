#pragma once
// What the report export asks of the main window: the sets on show in the
// result list's order with the filter predicate, the view they come from,
// the keep rule, the hard-link reader and counts of the result model, what
// the last scan could not read, the status line and the side panel's bulk
// bar (progress and Stop while the HTML page is built). The shell implements
// it; tests fake it.
//
// GUI thread only.

#include "core/models.h"
#include "ui/results/result_model.h"
#include "ui/results/set_classification.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

// How much of the last scan could be read, for the report's scope.
struct ReportScanFacts {
    std::int64_t unread_files = 0;
    std::vector<std::pair<QString, std::int64_t>> unread_reasons;   // reason → count, in the scan's order
    std::int64_t cloud_skipped = 0;
    std::int64_t unreadable_folders = 0;
    QStringList capabilities_unavailable;
    bool scan_complete = true;
};

// Whether a set passes the search and content filters.
using SetPredicate = std::function<bool(const plx_models::PhotoSet&)>;

class ReportHost {
public:
    virtual ~ReportHost() = default;

    // ---- Refusals ----------------------------------------------------------------
    // A scan runs, a background pass holds the window, or a removal is under way.
    virtual bool _export_must_wait() const = 0;

    // ---- Sets ------------------------------------------------------------------------
    // The sets on show (current_groups) and the last scan's duplicate sets.
    virtual SetListPtr _shown_sets() const = 0;
    virtual SetListPtr _scan_dup_sets() const = 0;
    // The sets on show after the chips, the tab and the filters, in the
    // result list's order.
    virtual std::vector<SetPtr> _sorted_groups() = 0;
    // The filter predicate; throws when it cannot be built.
    virtual SetPredicate _filter_predicate() = 0;
    // The group-by view in force (0: duplicates) and the review view on, if any.
    virtual int _cur_view_idx() const = 0;
    virtual std::optional<QString> _review_view() const = 0;
    // The detect bar's kind and extension chips and the duplicates tab on show.
    virtual std::optional<QString> _chip_kind() const = 0;
    virtual std::optional<QString> _chip_ext() const = 0;
    virtual std::optional<QString> _dup_tab() const = 0;

    // ---- Counting --------------------------------------------------------------------
    virtual QString _keep_rule_key() const = 0;
    // Empty when hard links play no part.
    virtual LinkReader _link_id_reader() = 0;
    virtual Reclaimable _reclaimable_of(const SetListPtr& sets) = 0;
    virtual ReportScanFacts _scan_facts() const = 0;
    // Harvests the notes of the shown sets and answers whether any note is
    // stored; may throw.
    virtual bool _has_stored_notes() = 0;

    // ---- Status line and bulk bar -----------------------------------------------------
    virtual QString _status_text() const = 0;
    // Sets the status line and repaints it at once.
    virtual void _set_status_text(const QString& text) = 0;
    // Lends the bulk bar (with its Stop button when cancellable) for `total`
    // steps; false when another operation holds it.
    virtual bool _bulk_bar_begin(int total, bool cancellable) = 0;
    virtual void _bulk_bar_step(int done) = 0;
    virtual bool _bulk_bar_cancelled() const = 0;
    // Releases the bar and puts the key's text (its {n} filled) in the status
    // line, or clears it when n is 0.
    virtual void _bulk_bar_end(const char* key, int n) = 0;
    // Gives the Stop button back when a bulk operation borrowed it.
    virtual void _bulk_bar_release() = 0;
    // Lets pending events run while the page is built.
    virtual void _pump_events() = 0;
};

}  // namespace plx_ui
