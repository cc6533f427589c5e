// Any bytes given to the document readers end with a text within its limit
// or nothing: no read outside the bytes, no hang, no allocation a claim in
// the bytes can size. The first byte picks the reader; the rest is its input.

#include "engine/documents/document_office.h"
#include "engine/documents/document_text.h"
#include "store/zip_package.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype LIMIT = 2000;   // small, so that cutting is exercised

void check(const QString& text, qsizetype limit = LIMIT) {
    qsizetype chars = 0;
    for (const QChar c : text) chars += !c.isLowSurrogate();
    if (chars > limit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plx_media;
    if (size < 1) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 8) {
    case 0:
        (void)detail::pdf_streams_too_large_in(bytes);
        break;
    case 1:
        (void)_strip_rtf(detail::decode_utf8_lossy(bytes, 4 * LIMIT));
        break;
    case 2:
        (void)_strip_markup(detail::decode_utf8_lossy(bytes, 4 * LIMIT));
        (void)detail::drop_tracked_deletions(detail::decode_utf8_lossy(bytes, 4 * LIMIT));
        break;
    case 3:
        if (const auto body = detail::docx_body(bytes, LIMIT)) {
            for (const QString& p : body->paragraphs) check(p, 2 * LIMIT + 2);
        }
        (void)detail::docx_part_paragraphs(bytes, LIMIT);
        (void)detail::read_relationships(bytes, QStringLiteral("word/"));
        break;
    case 4: {
        const QStringList shared = detail::xlsx_shared_strings(bytes, LIMIT).value_or(QStringList{"a", "b"});
        detail::RowText rows(LIMIT);
        (void)detail::xlsx_sheet_rows(bytes, shared, size % 2 == 0, rows);
        check(detail::cut_chars(rows.take(), LIMIT));
        (void)detail::xlsx_sheet_ids(bytes);
        break;
    }
    case 5: {
        (void)_sniff_bomless_utf16(bytes);
        check(detail::decode_utf16_lossy(bytes, true, LIMIT));
        check(detail::decode_utf16_lossy(bytes, false, LIMIT));
        check(detail::decode_utf8_lossy(bytes, LIMIT));
        break;
    }
    default:
        if (auto package = plx_archive::ZipPackage::from_bytes(bytes, 64)) {
            check(data[0] % 8 == 6 ? detail::docx_package_text(*package, LIMIT)
                                   : detail::xlsx_package_text(*package, LIMIT));
        }
        break;
    }
    return 0;
}
