/*
 * Copies texts into the blocks and hands back views of the copies, with a short way for ASCII
 * bytes that skips building a QString.
 */
#include "app/text_pieces.h"

#include <QString>

#include <algorithm>

namespace plovex {

QStringView TextPieces::add(QStringView text) {
    char16_t* const at = room_for(text.size());
    std::copy_n(text.utf16(), text.size(), at);
    return {at, text.size()};
}

QStringView TextPieces::add_utf8(QByteArrayView bytes) {
    // As QString::fromUtf8 reads it; text in ASCII needs no decoder.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::uint8_t(c) < 0x80; });
    if (!ascii) return add(QString::fromUtf8(bytes));
    // Each ASCII byte becomes one UTF-16 unit, so the byte count is exactly the room needed.
    char16_t* const at = room_for(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) at[i] = char16_t(std::uint8_t(bytes[i]));
    return {at, bytes.size()};
}

void TextPieces::take(TextPieces&& other) { room_.take_blocks(std::move(other.room_)); }

}  // namespace plovex
