#pragma once
// Text kept in blocks that never move: a hundred thousand names or paths
// make a few dozen blocks instead of a text (and an allocation) each. What
// add gives stays valid while the TextPieces holds its blocks.
//
// Threads: one at a time.

#include <QByteArrayView>
#include <QStringView>

#include <memory>
#include <vector>

namespace plovex {

class TextPieces {
public:
    QStringView add(QStringView text);
    // The UTF-8 bytes as QString::fromUtf8 reads them.
    QStringView add_utf8(QByteArrayView bytes);
    // Takes the other's blocks; what it gave stays valid.
    void take(TextPieces&& other);

private:
    // Room for n more units, in the current block or a new one.
    char16_t* room_for(qsizetype n);
    std::vector<std::unique_ptr<char16_t[]>> blocks_;
    char16_t* room_ = nullptr;
    qsizetype left_ = 0;
};

}  // namespace plovex
