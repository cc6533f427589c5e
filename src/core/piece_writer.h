#pragma once
// Writes a long report in pieces: consecutive items (sets) are cut into
// pieces of a few thousand rows, each piece is formatted to bytes and the
// pieces are handed to the device in order. With many pieces they are
// formatted on a few threads, at most two per thread waiting at once, so
// memory stays flat however many rows there are. The command-line report
// and the window's reports share it.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

class QIODevice;

namespace plx_const {

// Items [from, to) and the rows written before them.
struct ReportPiece {
    std::size_t from = 0, to = 0;
    std::int64_t rows_before = 0;
    std::int64_t rows = 0;
};

// Rows are formatted in pieces of about this many.
inline constexpr std::int64_t PIECE_ROWS = 4096;

// `rows_of(i)` is the row count of item i; `format` may run on other threads
// (several at once) and must only read what it is given. False (with *why)
// when a write fails or `interrupted` is raised ("interrupted").
bool write_in_pieces(QIODevice& device, std::size_t items, const std::function<std::int64_t(std::size_t)>& rows_of,
                     const std::function<QByteArray(const ReportPiece&)>& format, const std::atomic_bool* interrupted,
                     QString* why);

}  // namespace plx_const
