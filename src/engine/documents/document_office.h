#pragma once
// Inside the document pass: the own readers of DOCX and XLSX text, over a ZIP
// package whose XML parts were already checked against their caps. The XML
// is hostile: it is read as a stream (QXmlStreamReader) with its depth
// bounded, entities are never fetched, and what is kept stops growing once
// the text limit is passed. Only the engine, its tests and fuzz targets
// include this header.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plx_archive {
class ZipPackage;
}

namespace plx_media::detail {

// Elements nested deeper than this make a part unreadable.
inline constexpr int XML_DEPTH_MAX = 512;

// The text of a Word document: body paragraphs, then the cells of the body
// tables, then each section's header and footer, joined by line feeds and cut
// to `limit` characters. "" when the main part is missing or not well-formed.
QString docx_package_text(plx_archive::ZipPackage& package, qsizetype limit);
// The text of a workbook: one line per row of each worksheet (the non-empty
// cell values joined by spaces), cut to `limit` characters. "" when the
// workbook part is missing or a part is not well-formed.
QString xlsx_package_text(plx_archive::ZipPackage& package, qsizetype limit);

// ---- The XML readers, one part at a time ----------------------------------

struct HeaderFooterRefs {
    QString header_id, footer_id;   // relationship ids of the default ones; empty when absent
};
struct DocxBody {
    QStringList paragraphs;   // final text of each body paragraph
    QStringList cells;        // of each cell of each row of each body table
    std::vector<HeaderFooterRefs> sections;   // in document order
};
// The main part; nothing when it is not well-formed. Paragraphs and cells
// stop being kept once their texts pass `limit` characters.
std::optional<DocxBody> docx_body(QByteArrayView xml, qsizetype limit);
// The paragraphs directly inside a header or footer part.
std::optional<QStringList> docx_part_paragraphs(QByteArrayView xml, qsizetype limit);

// Relationship id → part name inside the package, for a part in `folder`
// ("word/", "xl/"); external targets and targets outside the package are left
// out. `type_suffix`, when given, keeps only relationships of that type.
std::optional<std::vector<std::pair<QString, QString>>> read_relationships(QByteArrayView xml, const QString& folder,
                                                                           QStringView type_suffix = {});

std::optional<QStringList> xlsx_shared_strings(QByteArrayView xml, qsizetype max_chars);
// The relationship ids of the workbook's sheets, in workbook order.
std::optional<QStringList> xlsx_sheet_ids(QByteArrayView xml);

// Receives the rows of worksheets as lines and joins them, stopping once the
// text is past the limit.
class RowText {
public:
    explicit RowText(qsizetype limit) : limit_(limit) {}
    bool full() const { return chars_ > limit_; }
    void add_row(QStringView text);
    void add_empty_rows(qint64 count);
    QString take() { return std::move(out_); }

private:
    void newline();
    QString out_;
    qsizetype limit_;
    qsizetype chars_ = 0;   // code points in out_
    bool first_ = true;
};
// One worksheet's rows into `out`. `cut`: the part was cut at its cap, so
// an early end is expected. False when it is not well-formed.
bool xlsx_sheet_rows(QByteArrayView xml, const QStringList& shared, bool cut, RowText& out);

}  // namespace plx_media::detail
