#pragma once
// SVG markup made safe and plain before Qt's renderer sees it: wide
// encodings brought to UTF-8, and every reference to something outside the
// file emptied, so rendering never opens another file. Bytes in, bytes out;
// no Qt GUI class is needed, so any thread may call these.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace plx_hashing {

// Most bytes of SVG markup read, and most bytes a compressed SVG may
// decompress to.
inline constexpr qsizetype SVG_MAX_BYTES = 64 * 1024 * 1024;

// UTF-32 and UTF-16 markup (told by a byte-order mark, which is removed, or
// by its first "<" written wide) decoded, with U+FFFD for what does not
// decode, and written as UTF-8; the first encoding declaration then names
// "UTF-8". Anything else comes back unchanged.
QByteArray _svg_markup_to_utf8(const QByteArray& data);

// Where the first encoding declaration (`<?xml … encoding="name"`, any case)
// holds its name: [begin, end) of the name between the quotes.
struct ByteSpan {
    qsizetype begin = 0;
    qsizetype end = 0;
};
std::optional<ByteSpan> xml_encoding_name(QByteArrayView markup);

// Every attribute value of an `href` (`xlink:href` or any other prefix, any
// case, white space around "=") emptied, quotes kept, unless it begins,
// after white space, with "data:" or "#". The values of kept references are
// searched too, so no reference hides inside another.
QByteArray svg_without_external_references(QByteArray markup);

// What the renderer is given: _svg_markup_to_utf8, then markup that declares
// another encoding than UTF-8 decoded by that declaration and written as
// UTF-8 (so that no encoding can hide a reference from the byte search: the
// XML reader would decode UTF-7 or EBCDIC itself), then
// svg_without_external_references.
QByteArray prepare_svg_markup(QByteArray data);

}  // namespace plx_hashing
