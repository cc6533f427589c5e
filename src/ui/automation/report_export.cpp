/*
 * Takes the shown duplicate sets from a request to a finished report file. export_report checks
 * that there is something to export, asks for format and columns, asks for a path, then hands
 * atomic_publish a writer chosen by format; the writers fill the device they are given and never
 * see the path. The preview and the writers draw on the same _export_groups. The HTML writer
 * differs from the others: it processes events while it works, so it can be cancelled, and
 * exporting_ keeps a second export from starting inside it. Its thumbnails come from a cache when
 * the picture file is unchanged.
 */
#include "ui/automation/report_export.h"

#include "core/file_ops.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "core/stored_file.h"
#include "core/version.h"
#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "ui/automation/export_dialog.h"
#include "ui/automation/report_html.h"
#include "ui/automation/report_records.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/services/cache_file.h"
#include "ui/services/desktop_open.h"
#include "ui/services/removal.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>

#include <algorithm>
#include <exception>

namespace plx_ui {

namespace {

// Replaces each occurrence of the braced field: with field "kind" and value "CSV", "{kind}"
// becomes "CSV". A text without the field comes back unchanged.
QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(u'{' + field.toString() + u'}', value);
}

// The wait cursor for the length of a writer, restored whatever happens.
class WaitCursor {
public:
    WaitCursor() {
        // Override cursors need a GUI application; under a plain QCoreApplication nothing is set,
        // and set_ keeps the destructor from restoring what was not set.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            set_ = true;
        }
    }
    ~WaitCursor() {
        if (set_) QApplication::restoreOverrideCursor();
    }
    // Qt stacks override cursors, so a copy would restore twice for one set and take away a cursor
    // that belongs to someone else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool set_ = false;
};

// Data rows only: the line of column names comes on top, so a full CSV preview has five lines.
constexpr int PREVIEW_CSV_ROWS = 4;
constexpr int PREVIEW_TXT_LINES = 5;

QString jpeg_uri(const QByteArray& jpeg) { return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()); }

// A file's thumbnail as JPEG bytes at the page's quality, or none.
QByteArray thumb_jpeg(const QString& path, const std::function<CardThumbResult(const QString&, int, int)>& decode,
                      int width, int height) {
    // An undecodable picture, a failed encoding and an exception all end as empty bytes, so one
    // bad file costs its thumbnail and not the report.
    try {
        const CardThumbResult result = decode(path, width, height);
        const QImage* image = thumb_image(result);
        if (!image || image->isNull()) return {};
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image->save(&buffer, "JPEG", HTML_THUMB_QUALITY)) return {};
        return jpeg;
    } catch (...) {
        return {};
    }
}

// The page's JPEG of one file, encoded once and kept in the thumbnail cache
// under the file's path, time and size: a later page embeds the kept bytes
// as they are instead of decoding a thumbnail and encoding it again. Files
// shown as type tiles and archive members are made afresh each time.
class KeptReportThumbs {
public:
    // Applied on both sides, 1048576 bytes: a larger JPEG is not stored by the HTML writer and not
    // accepted by lookup.
    static constexpr qsizetype MAX_KEPT_BYTES = 1 << 20;

    // Empty text: nothing kept for the file; `cache` then names where its
    // bytes belong (empty when they are not to be kept).
    static QString lookup(const QString& path, int width, int height, QString* cache) {
        // Cleared first, so each early return before the name is built tells the caller not to
        // store anything. Once the name is set, an empty answer means a miss, and the caller
        // writes the new JPEG there.
        cache->clear();
        if (plx_const::is_member_key(path) || plx_const::NON_MEDIA_EXTS().contains(plx_const::lower_ext(path))) return {};
        const auto st = plx_platform::entry_status(path, true);
        if (!st || st->type != plx_platform::EntryType::Regular) return {};
        // Time and size are part of the name, so a changed file misses its old entry. So are the
        // drawing settings: 160 by 120 at quality 80 would give "report160x120q80", and changing
        // one of them leaves old entries unused.
        QString name = _thumb_cache_path(path, st->mtime, st->size,
                                         QStringLiteral("report%1x%2q%3").arg(width).arg(height).arg(HTML_THUMB_QUALITY));
        // The four characters of the ending go and ".jpg" takes their place: "abc.png" becomes
        // "abc.jpg".
        name.chop(4);   // ".png"
        *cache = name + QStringLiteral(".jpg");
        if (!plx_const::note_cache_hit(*cache)) return {};
        // The read is given the limit, and the size is compared again below, so an oversized entry
        // counts as a miss.
        const plx_const::StoredRead kept = plx_const::read_stored_file(*cache, MAX_KEPT_BYTES);
        if (kept.state != plx_const::StoredReadState::Read || kept.size > MAX_KEPT_BYTES) return {};
        const QByteArray& jpeg = kept.bytes;
        // A kept file that is not a whole JPEG is made again.
        if (!jpeg.startsWith("\xFF\xD8\xFF") || !jpeg.endsWith("\xFF\xD9")) return {};
        return jpeg_uri(jpeg);
    }
};

}  // namespace

ReportExporter::ReportExporter(QWidget* window, ReportHost& host, ToastHost& toasts, Asker& asker, Picker& picker,
                               ReportSeams seams)
    : window_(window), host_(host), toasts_(toasts), asker_(asker), picker_(picker), seams_(std::move(seams)) {}

QDateTime ReportExporter::now() const { return seams_.now ? seams_.now() : QDateTime::currentDateTime(); }
// Seconds with the milliseconds as fraction: 1500 ms gives 1.5.
double ReportExporter::now_secs() const { return double(now().toMSecsSinceEpoch()) / 1000.0; }

// ---- The action --------------------------------------------------------------------------

void ReportExporter::export_report(const QString& requested) {
    if (host_._export_must_wait()) {
        toasts_.toast(plx_i18n::tr("toast_scan_running"), QStringLiteral("info"));
        return;
    }
    if (host_._shown_sets()->empty()) {
        // Tells an empty view from an empty result: when the scan has duplicate sets but another
        // view or a review is open, the message speaks of the view instead of asking for a scan.
        const bool other_view =
            !host_._scan_dup_sets()->empty() && (host_._cur_view_idx() != 0 || host_._review_view().has_value());
        AskRequest box;
        box.title = plx_i18n::tr("nothing_export_title");
        box.text = plx_i18n::tr(other_view ? "export_view_empty" : "run_scan_first");
        asker_.ask(window_, box);
        return;
    }
    // An unknown format goes on as empty text, which the dialog turns into HTML.
    const std::optional<Choice> choice = _ask_export(export_format_of(requested).value_or(QString()));
    if (!choice) return;
    const QString& format = choice->format;

    // The chosen format's filter goes first and is listed again among all of them. The filter
    // picked in the file window does not change the format: the dialog's choice decides what is
    // written.
    QStringList filters{export_filter(format)};
    for (const QStringView f : EXPORT_FORMATS) filters << export_filter(f);
    QString path = picker_.pick_save_file(window_, plx_i18n::tr("fd_save_report"), QStringLiteral("duplicates.") + format,
                                          filters.join(QStringLiteral(";;")));
    if (path.isEmpty()) return;

    const QString rule = host_._keep_rule_key();
    // Tested after the two dialogs, since another export may have begun while they were open. No
    // return lies between setting the flag and clearing it at the end, and exceptions from the
    // writer are caught on the way.
    if (exporting_) {
        toasts_.toast(plx_i18n::tr("toast_wait_pass"), QStringLiteral("info"));
        return;
    }
    exporting_ = true;
    const QString ending = u'.' + format;
    // The comparison ignores case: for csv, "Report.CSV" stays as it is, "report" becomes
    // "report.csv" and "report.html" becomes "report.html.csv".
    if (!path.toLower().endsWith(ending)) path += ending;

    const QString running = fill(plx_i18n::tr("export_running"), u"kind", format.toUpper());
    // The status text is decoration; a failure to set it must not stop the export.
    try {
        host_._set_status_text(running);
    } catch (...) {
    }

    plx_const::PublishResult result;
    try {
        // The captures by reference are good for this call, in which the writer runs. Formats
        // other than the three tested here go to the HTML writer.
        result = _write_report_atomically(path, [&](QIODevice& out, QString* why) {
            if (format == u"csv") return _export_csv(out, rule, choice->columns, why);
            if (format == u"json") return _export_json_to(out, why);
            if (format == u"txt") return _export_txt(out, rule, why);
            return _export_html(out, rule, why);
        });
    } catch (const std::exception& e) {
        result.status = plx_const::PublishResult::Status::WriterFailed;
        result.detail = QString::fromUtf8(e.what());
    } catch (...) {
        result.status = plx_const::PublishResult::Status::WriterFailed;
    }

    if (result) {
        toasts_.toast(plx_i18n::tr("toast_report_saved"), QStringLiteral("success"));
    } else if (result.status != plx_const::PublishResult::Status::NothingWritten) {
        PLX_WARNING("[export] the %1 report could not be written: %2", format, result.detail);
        AskRequest box;
        box.icon = QMessageBox::Critical;
        box.title = plx_i18n::tr("export_failed_title");
        box.text = _removal_reason(plx_platform::OsError{0, 0, path, result.detail});
        asker_.ask(window_, box);
    }
    host_._bulk_bar_release();
    exporting_ = false;
    // Replaced only while it is still this export's text, so a message set by something else
    // meanwhile survives.
    if (host_._status_text() == running) host_._set_status_text(result ? plx_i18n::tr("toast_report_saved") : QString());
}

std::optional<ReportExporter::Choice> ReportExporter::_ask_export(const QString& format) {
    // The notes only decide an extra line in the dialog, so a failed lookup counts as none.
    bool notes = false;
    try {
        notes = host_._has_stored_notes();
    } catch (...) {
        notes = false;
    }
    const QString rule = host_._keep_rule_key();
    // The rule is captured by value, so all previews of this dialog use the keep rule read when it
    // opened. export_report reads the rule again for the file itself.
    auto* dialog = new ExportDialog(
        format, notes,
        [this, rule](const QString& f, const std::optional<QStringList>& columns) { return preview_text(f, columns, rule); },
        window_);
    const int answer = seams_.run_dialog ? seams_.run_dialog(dialog) : _exec_dialog(dialog);
    std::optional<Choice> choice;
    // The answers are read from the widgets, so this must come before the delete below, which
    // applies only when the test's runner showed the dialog.
    if (answer == QDialog::Accepted) choice = Choice{dialog->format(), dialog->columns()};
    if (seams_.run_dialog) delete dialog;
    return choice;
}

QString ReportExporter::preview_text(const QString& format, const std::optional<QStringList>& columns,
                                     QStringView rule) {
    // HTML and JSON get a fixed description, returned before the sets are gathered.
    if (format == u"html") return plx_i18n::tr("ex_prev_html");
    if (format == u"json") return plx_i18n::tr("ex_prev_json");
    const std::vector<SetPtr> sets = _export_groups(host_);
    if (format == u"txt") return _txt_lines(sets, rule, PREVIEW_TXT_LINES).join(u'\n');
    const CsvRecords records = _csv_records(sets, rule, columns, PREVIEW_CSV_ROWS, now_secs());
    // Joined with a comma and a space for reading: this is a picture of the table, without the
    // quoting a CSV file needs.
    QStringList lines{records.names.join(QStringLiteral(", "))};
    for (const QStringList& row : records.rows) lines << row.join(QStringLiteral(", "));
    return lines.join(u'\n');
}

plx_const::PublishResult ReportExporter::_write_report_atomically(const QString& path,
                                                                  const plx_const::PublishWriter& writer) {
    return plx_const::atomic_publish(path, writer);
}

// ---- Writers ----------------------------------------------------------------------------

bool ReportExporter::_export_txt(QIODevice& out, QStringView rule, QString* why) {
    // Lives until the return expression has been evaluated, so the cursor covers gathering the
    // sets as well as writing them.
    const WaitCursor wait;
    return write_txt_report(out, _export_groups(host_), rule, why);
}

bool ReportExporter::_export_csv(QIODevice& out, QStringView rule, const std::optional<QStringList>& columns,
                                 QString* why) {
    const WaitCursor wait;
    return write_csv_report(out, _export_groups(host_), rule, columns, now_secs(), why);
}

bool ReportExporter::_export_json_to(QIODevice& out, QString* why) {
    const WaitCursor wait;
    // The inputs hold a pointer to this vector, so it must outlive the call to write_json_report.
    const std::vector<SetPtr> sets = _export_groups(host_);
    const SetListPtr shared = make_set_list(sets);
    const SetListPtr dup = host_._scan_dup_sets();
    JsonReportInputs in;
    in.sets = &sets;
    in.link_reader = host_._link_id_reader();
    in.totals = host_._reclaimable_of(shared);
    in.scope.view = _export_view_name(host_);
    // The size of the whole result beside the exported part: with 12 duplicate sets and 3 shown,
    // 12 is written. Without duplicate sets the shown list stands in.
    in.scope.sets_in_results = std::int64_t(dup->empty() ? host_._shown_sets()->size() : dup->size());
    in.scope.chip_kind = host_._chip_kind().value_or(QStringLiteral("all"));
    in.scope.chip_ext = host_._chip_ext();
    in.scope.tab = host_._dup_tab().value_or(QStringLiteral("confirmed"));
    in.scope.facts = host_._scan_facts();
    in.now = now();
    in.site = plx_const::product_site();
    return write_json_report(out, in, why);
}

bool ReportExporter::_export_html(QIODevice& out, QStringView rule, QString* why) {
    const std::vector<SetPtr> sets = _export_groups(host_);
    const SetListPtr dup = host_._scan_dup_sets();
    const ReportScanFacts facts = host_._scan_facts();
    HtmlReportInputs in;
    in.sets = &sets;
    in.rule = rule.toString();
    in.link_reader = host_._link_id_reader();
    in.totals = host_._reclaimable_of(make_set_list(sets));
    in.scan_sets = std::int64_t(dup->empty() ? host_._shown_sets()->size() : dup->size());
    // One unread file, skipped cloud file or unreadable folder is enough to mark the scan as
    // partial.
    in.partial_scan = facts.unread_files > 0 || facts.cloud_skipped > 0 || facts.unreadable_folders > 0;
    in.now = now();
    in.site = plx_const::product_site();
    QStringList folders = seams_.brand_folders;
    if (folders.isEmpty()) {
        folders = program_data_folders();
        // The parent of the last data folder is tried after all the others; folders given by the
        // seam are used as they are.
        if (!folders.isEmpty()) folders << QDir(folders.back()).filePath(QStringLiteral(".."));
    }
    in.brand_uri = _brand_icon_uri(folders);

    // The bar counts the sets the page will draw, not those exported: 500 sets under a limit of
    // 200 would make it run to 200.
    const int drawn = int(std::min<std::size_t>(sets.size(), std::size_t(in.max_sets)));
    // When the bar is not lent, the page is built without progress and stop_pressed always answers
    // false; the later bar calls are skipped too.
    const bool lent = host_._bulk_bar_begin(drawn, true);
    const auto stop_pressed = [&] {
        // Events go first, so a click on the cancel button that is still queued is delivered
        // before the bar is asked.
        host_._pump_events();
        return lent && host_._bulk_bar_cancelled();
    };
    HtmlBuildHooks hooks;
    hooks.before_set = [&](int done) {
        if (lent) host_._bulk_bar_step(done);
        return !stop_pressed();
    };
    // Asked within a set too, so a set with many files does not hold up a cancel until its end.
    hooks.between_members = [&] { return !stop_pressed(); };
    const auto decode = seams_.decode ? seams_.decode : [](const QString& path, int w, int h) {
        return decode_card_qimage(path, w, h, 1.0);
    };
    const bool keep = !seams_.decode;   // a test's decoder is asked every time
    // The decoder is captured by reference, which holds because the hooks are used by
    // build_html_report within this scope.
    hooks.thumb_uri = [&decode, keep](const QString& path) {
        if (!keep) return _thumb_data_uri(path, decode, HTML_THUMB_W, HTML_THUMB_H);
        QString cache;
        if (QString kept = KeptReportThumbs::lookup(path, HTML_THUMB_W, HTML_THUMB_H, &cache); !kept.isEmpty())
            return kept;
        const QByteArray jpeg = thumb_jpeg(path, decode, HTML_THUMB_W, HTML_THUMB_H);
        if (jpeg.isEmpty()) return QString();
        // An empty name means the file must not be kept; the size test avoids storing what lookup
        // would refuse each time.
        if (!cache.isEmpty() && jpeg.size() <= KeptReportThumbs::MAX_KEPT_BYTES) detail::write_cached_bytes(cache, jpeg);
        return jpeg_uri(jpeg);
    };

    const std::optional<HtmlPage> page = build_html_report(in, hooks);
    // No page means a hook answered false. Nothing has gone to the device yet, since the page is
    // built in memory first.
    if (!page) {
        if (lent) host_._bulk_bar_end("toast_export_cancelled", 0);
        toasts_.toast(plx_i18n::tr("toast_export_cancelled"), QStringLiteral("info"));
        return true;   // nothing written: nothing is published
    }
    // The bar ends before the bytes are written, so from here on the export can no longer be
    // cancelled.
    if (lent) host_._bulk_bar_end("toast_report_saved", drawn);
    // Handed to the file in slices with an event turn between them: a page at
    // the set limit is tens of megabytes.
    constexpr qsizetype SLICE = 2 << 20;
    for (const QByteArray* part : {&page->head, &page->body, &page->foot}) {
        for (qsizetype at = 0; at < part->size(); at += SLICE) {
            // The last slice takes what is left: a part of 5 MiB goes out as 2, 2 and 1 MiB, and
            // an empty part skips the loop.
            const qsizetype n = std::min(SLICE, part->size() - at);
            // A short write counts as a failure like an error does, and the device's own text
            // becomes the reason shown to the user.
            if (out.write(part->constData() + at, n) != n) {
                *why = out.errorString();
                return false;
            }
            host_._pump_events();
        }
    }
    return true;
}

// ---- Images ------------------------------------------------------------------------------

QString ReportExporter::_thumb_data_uri(const QString& path,
                                        const std::function<CardThumbResult(const QString&, int, int)>& decode,
                                        int width, int height) {
    // The path without the cache: decoded and encoded on each call, with empty text when there is
    // no picture.
    const QByteArray jpeg = thumb_jpeg(path, decode, width, height);
    return jpeg.isEmpty() ? QString() : jpeg_uri(jpeg);
}


QString ReportExporter::_brand_icon_uri(const QStringList& folders) {
    // The first folder that holds app.png decides. If that file cannot be read or is empty, the
    // answer is empty text and later folders are not tried.
    for (const QString& folder : folders) {
        QFile file(QDir(folder).filePath(QStringLiteral("app.png")));
        if (!file.exists()) continue;
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError || bytes.isEmpty()) return {};
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    }
    return {};
}

}  // namespace plx_ui
