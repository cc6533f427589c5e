#pragma once
// The export action of the window: its refusals (busy window, nothing on
// show, a second export), the export dialog, the save picker, the atomic
// write of the chosen format and what the user is told. While a report is
// being written `_exporting()` holds, and the removal road refuses to start
// (BusyHost::_exporting).
//
// Nothing here moves, renames or removes a file. GUI thread only.

#include "core/file_ops.h"
#include "ui/automation/report_host.h"
#include "ui/services/thumb_cache.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;
class QWidget;

namespace plx_ui {

class Asker;
class ExportDialog;
class Picker;
class ToastHost;

// What a test changes of the export's surroundings; the defaults are the real ones.
struct ReportSeams {
    // Runs the export dialog modally; null: _exec_dialog.
    std::function<int(ExportDialog*)> run_dialog;
    // Decodes one thumbnail; null: decode_card_qimage.
    std::function<CardThumbResult(const QString& path, int width, int height)> decode;
    // The moment of the export; null: now.
    std::function<QDateTime()> now;
    // Where the brand image is looked for; empty: the program's data folder,
    // its own folder and that folder's parent.
    QStringList brand_folders;
};

class ReportExporter {
public:
    ReportExporter(QWidget* window, ReportHost& host, ToastHost& toasts, Asker& asker, Picker& picker,
                   ReportSeams seams = {});

    // The export action; `format` "html", "csv", "json" or "txt", anything
    // else counting as none (HTML preselected).
    void export_report(const QString& format = {});
    bool _exporting() const { return exporting_; }

    struct Choice {
        QString format;
        std::optional<QStringList> columns;   // CSV only; nothing: all
    };
    // The export dialog; nothing when cancelled.
    std::optional<Choice> _ask_export(const QString& format);
    // The dialog's preview of the first lines.
    QString preview_text(const QString& format, const std::optional<QStringList>& columns, QStringView rule);

    // Runs the writer on target + ".part" and publishes it over the target;
    // an exception from the writer is passed on after clean-up.
    static plx_const::PublishResult _write_report_atomically(const QString& path,
                                                             const plx_const::PublishWriter& writer);
    // The writers of the four formats over the exported sets.
    bool _export_txt(QIODevice& out, QStringView rule, QString* why);
    bool _export_csv(QIODevice& out, QStringView rule, const std::optional<QStringList>& columns, QString* why);
    bool _export_json_to(QIODevice& out, QString* why);
    // Writes nothing (and answers true) when Stop was pressed.
    bool _export_html(QIODevice& out, QStringView rule, QString* why);

    // A file's thumbnail as a JPEG data URI, or empty text.
    static QString _thumb_data_uri(const QString& path,
                                   const std::function<CardThumbResult(const QString&, int, int)>& decode,
                                   int width, int height);
    // The first app.png of the folders as a PNG data URI, or empty text.
    static QString _brand_icon_uri(const QStringList& folders);

private:
    double now_secs() const;
    QDateTime now() const;

    QWidget* window_;
    ReportHost& host_;
    ToastHost& toasts_;
    Asker& asker_;
    Picker& picker_;
    ReportSeams seams_;
    bool exporting_ = false;
    bool stopped_ = false;   // the HTML build was stopped
};

}  // namespace plx_ui
