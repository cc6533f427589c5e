#pragma once
// Documents made in code for the document pass tests: office packages and
// e-books as ZIP files (through the archive tests' ZIP writer, which can lie
// in every field), PDFs written by hand (the test executables have no GUI
// application, which QPdfWriter's text needs), and texts of many words.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace plx_test {

// `count` words of a made-up language picked from `seed`: texts of
// different seeds share few shingles.
QString words_text(int count, unsigned seed);

using Parts = std::vector<std::pair<QString, QByteArray>>;
QByteArray zip_parts(const Parts& parts);

// A Word package. `body` is the inner XML of w:body (w namespace bound to
// "w", relationships to "r"); headers and footers are the inner XML of
// w:hdr and w:ftr, referenced as rIdH<n> and rIdF<n>.
QByteArray docx_bytes(const QString& body, const QStringList& headers = {}, const QStringList& footers = {});
QString w_para(const QString& text);   // one paragraph of one run

// A workbook of worksheets whose sheetData inner XML is given, with the
// shared strings given.
QByteArray xlsx_bytes(const QStringList& sheet_data, const QStringList& shared = {});

// One page of text a page, in Helvetica (poppler extracts it as written).
QByteArray pdf_bytes(const QStringList& page_texts);
// One page whose content stream is `stream` as stored (no Length check).
QByteArray pdf_with_stream(const QByteArray& stream_dict, const QByteArray& stream_body, bool close = true);

QByteArray utf16(const QString& text, bool little_endian, bool mark);

}  // namespace plx_test
