#include "app/text_pieces.h"

#include <QString>

#include <algorithm>

namespace plovex {

char16_t* TextPieces::room_for(qsizetype n) {
    constexpr qsizetype PIECE = 1 << 16;   // UTF-16 units
    if (n > left_) {
        left_ = std::max(PIECE, n);
        blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(std::size_t(left_)));
        room_ = blocks_.back().get();
    }
    char16_t* const at = room_;
    room_ += n;
    left_ -= n;
    return at;
}

QStringView TextPieces::add(QStringView text) {
    char16_t* const at = room_for(text.size());
    std::copy_n(text.utf16(), text.size(), at);
    return {at, text.size()};
}

QStringView TextPieces::add_utf8(QByteArrayView bytes) {
    // As QString::fromUtf8 reads it; text in ASCII needs no decoder.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::uint8_t(c) < 0x80; });
    if (!ascii) return add(QString::fromUtf8(bytes));
    char16_t* const at = room_for(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) at[i] = char16_t(std::uint8_t(bytes[i]));
    return {at, bytes.size()};
}

void TextPieces::take(TextPieces&& other) {
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    other.blocks_.clear();
    other.room_ = nullptr;
    other.left_ = 0;
}

}  // namespace plovex
