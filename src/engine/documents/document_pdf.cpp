// A PDF's text through poppler (document_text.h): one of the files the
// program reaches through its decoder module.

#include "engine/documents/document_text.h"

#include "core/log.h"
#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QRectF>

#include <poppler-qt6.h>

#include <memory>
#include <mutex>

namespace plx_media::detail {

namespace {

// Poppler reports parse problems through a process-wide handler; this one discards them, so
// damaged files do not fill the debug output.
void quiet_poppler(const QString&, const QVariant&) {}

}  // namespace

QString pdf_text(const QString& path) {
    QFile file;
    if (!plx_platform::open_regular_for_read(path, file)) return {};
    // The scan has to come before poppler sees the file, because extracting a page's text inflates
    // its content streams. The same buffer is reused below as the document's data when it holds
    // the whole file.
    const auto head = read_up_to(file, PDF_SCAN_MAX);
    if (!head) return {};
    if (pdf_streams_too_large_in(*head)) {
        PLX_WARNING("[doc] %1: a content stream inflates past %2 MB \u2014 text left unread, byte-matched only",
                    QFileInfo(path).fileName(), PDF_STREAM_MAX / 1'048'576);
        return {};
    }
    static std::once_flag quiet;
    std::call_once(quiet, [] { Poppler::setDebugErrorFunction(quiet_poppler, QVariant()); });
    // A file read whole already goes to poppler from memory: no second open.
    std::unique_ptr<Poppler::Document> doc = file.size() <= head->size()
                                                 ? Poppler::Document::loadFromData(*head)
                                                 : Poppler::Document::load(path);
    if (!doc || doc->isLocked()) return {};
    QStringList pages;
    qsizetype total = 0;
    const int count = std::min(doc->numPages(), DOC_MAX_PAGES);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        QString text = page ? page->text(QRectF()) : QString();
        // The extra 1 stands for the newline that joins the pages. The page that crosses
        // TEXT_LIMIT is still kept whole; the final cut brings the text back to the limit, and
        // later pages are not extracted.
        total += code_points(text) + 1;
        pages << std::move(text);
        if (total > TEXT_LIMIT) break;
    }
    return cut_chars(pages.join(u'\n'), TEXT_LIMIT);
}

}  // namespace plx_media::detail
