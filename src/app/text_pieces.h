#pragma once
// Text kept in blocks that never move (block_room.h): a hundred thousand
// names or paths make a few blocks instead of a text (and an allocation)
// each. What add gives stays valid while the TextPieces holds its blocks.
//
// Threads: one at a time.

#include "app/block_room.h"

#include <QByteArrayView>
#include <QStringView>

namespace plovex {

class TextPieces {
public:
    QStringView add(QStringView text);
    // The UTF-8 bytes as QString::fromUtf8 reads them.
    QStringView add_utf8(QByteArrayView bytes);
    // Takes the other's blocks; what it gave stays valid.
    void take(TextPieces&& other);

private:
    // Room for n more units.
    char16_t* room_for(qsizetype n) {
        return static_cast<char16_t*>(room_.take(std::size_t(n) * sizeof(char16_t), alignof(char16_t)));
    }
    BlockRoom room_;
};

}  // namespace plovex
