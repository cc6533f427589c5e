#pragma once
// The report export's records without widgets: the choice of columns, the
// CSV table and the text list of the copies that would go, the JSON
// document, and the writers that stream them to a device. Every report is
// UTF-8 without a byte-order mark; a lone surrogate of an undecodable name
// is written as a backslash escape instead of failing the export.
//
// The keeper of a set is _pick_best under the rule given (no keeper when
// every member lies in an archive); a member is the keeper only when it is
// that very record. Writers stream in pieces, so memory stays flat however
// many sets there are (bench/export_bench.cpp).
//
// Any thread for the pure functions; the keep rule's learned weights are the
// GUI thread's, so the window calls them there.

#include "core/models.h"
#include "ui/automation/report_host.h"
#include "ui/results/result_model.h"
#include "ui/results/set_classification.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace plx_ui {

// ---- Formats and columns -------------------------------------------------------------

// The export formats in the dialog's order, and the file dialog's filter of each.
inline constexpr std::array<QStringView, 4> EXPORT_FORMATS = {u"html", u"csv", u"json", u"txt"};
QString export_filter(QStringView format);
// The format of a value the export action is given: one of EXPORT_FORMATS,
// else nothing.
std::optional<QString> export_format_of(const QString& value);

struct CsvColumn {
    QStringView name;        // the header cell, never translated
    const char* label_key;   // the dialog's tick box
};
inline constexpr std::array<CsvColumn, 9> _CSV_COLUMNS = {{
    {u"set", "ex_col_set"},
    {u"role", "ex_col_role"},
    {u"file", "ex_col_file"},
    {u"type", "ex_col_type"},
    {u"dimensions", "ex_col_dims"},
    {u"size_bytes", "ex_col_bytes"},
    {u"size", "ex_col_size"},
    {u"modified", "ex_col_modified"},
    {u"path", "ex_col_path"},
}};

// The formula guard of the file, type, modified and path cells.
QString _csv_safe(const QString& value);

// ---- The sets and their keepers --------------------------------------------------------

// The sets the report covers: the sorted sets that pass the predicate; all
// sorted sets (with a warning logged) when the predicate cannot be built or
// fails.
std::vector<SetPtr> _export_groups(ReportHost& host);
// The review view's name, "duplicates" for the duplicates view, else the
// label of the first labelled set on show, else "group-by".
QString _export_view_name(const ReportHost& host);

// ---- CSV and text ----------------------------------------------------------------------

struct CsvRecords {
    QStringList names;
    std::vector<QStringList> rows;
};
// The header names of the chosen columns in table order (all when
// `columns` is nothing or names none of them) and the rows, at most `limit`.
// Ages are told against `now_secs`.
CsvRecords _csv_records(const std::vector<SetPtr>& sets, QStringView rule, const std::optional<QStringList>& columns,
                        std::optional<int> limit, double now_secs);
// The heading, then the path of every member but the keeper of each
// removable set that has one, its control characters escaped as in the
// command line's listing (plx_const::listing_text); at most `limit` lines,
// the heading included.
QStringList _txt_lines(const std::vector<SetPtr>& sets, QStringView rule, std::optional<int> limit = std::nullopt);

// The CSV table: the header row, then the rows, CRLF after each. False
// (with *why) when a write fails.
bool write_csv_report(QIODevice& out, const std::vector<SetPtr>& sets, QStringView rule,
                      const std::optional<QStringList>& columns, double now_secs, QString* why);
// The text lines joined by line feeds, with a final line feed.
bool write_txt_report(QIODevice& out, const std::vector<SetPtr>& sets, QStringView rule, QString* why);

// ---- JSON ------------------------------------------------------------------------------

inline constexpr int REPORT_JSON_SCHEMA = 3;
inline constexpr QStringView REPORT_PRODUCT = u"Quobrix";

struct JsonReportScope {
    QString view;
    std::int64_t sets_in_results = 0;   // the scan's duplicate sets, else the sets on show
    QString chip_kind = QStringLiteral("all");
    std::optional<QString> chip_ext;
    QString tab = QStringLiteral("confirmed");
    ReportScanFacts facts;
};
struct JsonReportInputs {
    const std::vector<SetPtr>* sets = nullptr;
    LinkReader link_reader;
    Reclaimable totals;   // _reclaimable_of the exported sets
    JsonReportScope scope;
    QDateTime now;
    QString site;   // the product's web address
};
// Local time with its offset from UTC, microseconds only when not zero:
// "2026-03-01T14:05:09.120000+01:00".
QString iso_local_time(const QDateTime& when);
// The document, indented by 2, text as it is.
bool write_json_report(QIODevice& out, const JsonReportInputs& in, QString* why);

}  // namespace plx_ui
