#pragma once
// The text of a document, for the near-duplicate document pass: plain text
// in UTF-8 or UTF-16, RTF and HTML with their markup stripped, ZIP packages
// (office documents, e-books) member by member, PDF through poppler, DOCX and
// XLSX through the own readers of document_office.h.
//
// Documents are hostile input. Every reader opens a path only after it is
// known to be a regular file (a named pipe never blocks), text is cut at
// TEXT_LIMIT characters (code points), a ZIP package is read within
// ZIP_MEMBER_MAX bytes a member, ZIP_MEMBERS_MAX members and ZIP_RAW_MAX bytes
// in all, and a PDF or an office package is checked for parts that inflate
// past their caps before any document library is given it. Nothing here
// throws; a failure is an empty text. Any thread; no shared state.

#include "core/kinds.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>

class QFile;

namespace plx_media {

const plx_const::ExtSet& _PLAIN_TEXT_EXTS();
const plx_const::ExtSet& _HTML_EXTS();

inline constexpr qsizetype TEXT_LIMIT = 200'000;             // characters taken from one document
inline constexpr int DOC_MAX_PAGES = 40;                     // PDF pages read
inline constexpr std::int64_t OOXML_PART_CAP = 40'000'000;   // largest inflated DOCX/XLSX XML part
inline constexpr std::int64_t PDF_STREAM_MAX = 33'554'432;   // largest PDF content stream
inline constexpr std::int64_t PDF_SCAN_MAX = 67'108'864;     // bytes of a PDF scanned for streams
inline constexpr std::int64_t ZIP_MEMBER_MAX = 2'000'000;    // bytes read of one package member
inline constexpr int ZIP_MEMBERS_MAX = 2'000;                // package members read
inline constexpr std::int64_t ZIP_RAW_MAX = 8'000'000;       // bytes read of one package in all

// True when PDFs can give text (poppler stands in for PDFium).
bool pdf_text_available();

// UTF-16 byte order guessed from the first bytes of a file without a
// byte-order mark: "utf-16-le", "utf-16-be", or nothing.
std::optional<const char*> _sniff_bomless_utf16(QByteArrayView head);

// The first `limit` characters of a text file: a byte-order mark decides
// UTF-16 or UTF-8, else the UTF-16 sniff, else UTF-8; bytes that do not
// decode are dropped. Empty when the file is not a readable regular file.
QString _read_text(const QString& path, qsizetype limit);

// Every tag ("<", one or more characters other than ">", ">") replaced by a
// space, white space collapsed and trimmed; entities stay as they are.
QString _strip_markup(QStringView text);
// RTF control sequences and group braces replaced by spaces, in this order:
// hex escapes, control words, control symbols, braces; then white space
// collapsed and trimmed.
QString _strip_rtf(QStringView text);

// Which members of a package hold its text.
using MemberTest = std::function<bool(const QString& name)>;
// The text of a ZIP package: the members that pass `test`, in archive order,
// each read up to ZIP_MEMBER_MAX bytes, decoded as UTF-8, with `drop` applied
// (when given) and markup stripped; members that fail are skipped. Stops
// after the member that brings the text above TEXT_LIMIT, the
// ZIP_MEMBERS_MAX-th member or more than ZIP_RAW_MAX bytes read. Joined by
// spaces, cut to TEXT_LIMIT.
QString _zip_text(const QString& path, const MemberTest& test, const std::function<QString(QString)>& drop = {});
// True when a member passing `test` inflates past OOXML_PART_CAP, fails to
// read, or the package cannot be read. Also true when the members checked
// inflate to more than OOXML_CHECK_TOTAL together, so that a package of many
// bombs costs bounded work.
inline constexpr std::int64_t OOXML_CHECK_TOTAL = 536'870'912;
bool _zip_part_oversized(const QString& path, const MemberTest& test);

// True when a content stream among the first PDF_SCAN_MAX bytes of the file
// is longer than PDF_STREAM_MAX, or is zlib data inflating past it. A file
// that cannot be read is not oversized.
bool _pdf_streams_too_large(const QString& path);

// The text of a document by its lower-case extension, at most TEXT_LIMIT
// characters; "" when it has none or cannot be read.
QString _doc_text(const QString& path);

namespace detail {

// Which document libraries are used; _doc_text passes this build's flags.
struct DocReaders {
    bool pdf = true;
    bool docx = true;
    bool xlsx = true;
};
QString doc_text_with(const QString& path, const DocReaders& readers);

// The decoders behind _read_text, over bytes in memory: at most `limit`
// characters; invalid sequences dropped (each maximal invalid part of a
// UTF-8 sequence, each unpaired surrogate, a trailing odd byte).
QString decode_utf8_lossy(QByteArrayView bytes, qsizetype limit);
QString decode_utf16_lossy(QByteArrayView bytes, bool little_endian, qsizetype limit);
// `text` cut to its first `limit` characters (code points).
QString cut_chars(QString text, qsizetype limit);
// The stream check over bytes already read.
bool pdf_streams_too_large_in(QByteArrayView bytes);
// The text of a PDF's first DOC_MAX_PAGES pages, at most TEXT_LIMIT
// characters; empty when poppler cannot read it, it is locked, or a content
// stream is too large (logged).
QString pdf_text(const QString& path);
// Characters (code points) of `text`.
qsizetype code_points(QStringView text);
// Reads at most `max_bytes` of an open file; nothing on a read error.
std::optional<QByteArray> read_up_to(QFile& file, qint64 max_bytes);
// The DOCX fallback's drop: every w:del element, self-closing or up to the
// next closing tag.
QString drop_tracked_deletions(QString xml);

}  // namespace detail
}  // namespace plx_media
