#pragma once
// The self-contained HTML report: a header with the brand, four key
// figures, the notes, and one section per set with a thumbnail card per
// file and the keeper marked. Colours come from the program's dark and light
// palettes (the light one when the reader's system prefers it). Every text
// that enters the page, file names and translated texts alike, is escaped.
//
// GUI thread: the build reads the interface language and calls the hooks,
// which decode thumbnails and let events run between sets.

#include "ui/automation/report_host.h"
#include "ui/results/result_model.h"
#include "ui/results/set_classification.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plx_ui {

// At most this many sets are drawn; thumbnails are made at this size and quality.
inline constexpr int HTML_MAX_SETS = 5000;
inline constexpr int HTML_THUMB_W = 150;
inline constexpr int HTML_THUMB_H = 112;
inline constexpr int HTML_THUMB_QUALITY = 70;

// The five characters a page must not carry raw: & < > " and '.
QString html_escape(QStringView text);

// The sets drawn: all in export order, or, beyond `max_sets`, the `max_sets`
// with the largest reclaimable bytes, largest first (ties keep the export
// order), with *truncated set.
std::vector<SetPtr> html_drawn_sets(const std::vector<SetPtr>& sets, const LinkReader& reader, bool* truncated,
                                    int max_sets = HTML_MAX_SETS);

struct HtmlReportInputs {
    const std::vector<SetPtr>* sets = nullptr;   // the exported sets
    QString rule;
    LinkReader link_reader;
    Reclaimable totals;                // _reclaimable_of the exported sets
    std::int64_t scan_sets = 0;        // the scan's duplicate sets, else the sets on show
    bool partial_scan = false;         // the last scan left files or folders unread
    QDateTime now;
    QString site;                      // the product's web address
    QString brand_uri;                 // the brand image as a data URI; empty: the letter tile
    int max_sets = HTML_MAX_SETS;
};

struct HtmlBuildHooks {
    // The thumbnail of a file as a data URI, or empty text.
    std::function<QString(const QString& path)> thumb_uri;
    // Before each drawn set with the number done so far, and at every eighth
    // member of a set: false means Stop was pressed.
    std::function<bool(int sets_done)> before_set;
    std::function<bool()> between_members;
};

// The page as UTF-8 in three parts, written one after the other (joining
// them would copy the whole page once more).
struct HtmlPage {
    QByteArray head, body, foot;
    QByteArray joined() const { return head + body + foot; }
};
// The page, or nothing when a hook said stop.
std::optional<HtmlPage> build_html_report(const HtmlReportInputs& in, const HtmlBuildHooks& hooks);

}  // namespace plx_ui
