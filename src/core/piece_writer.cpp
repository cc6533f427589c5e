#include "core/piece_writer.h"

#include "core/executor.h"

#include <QIODevice>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <thread>

namespace plx_const {

namespace {

// Pieces formatted on other threads only when there are at least this many.
constexpr std::int64_t PARALLEL_FROM_PIECES = 4;
constexpr int MAX_REPORT_THREADS = 8;

}  // namespace

bool write_in_pieces(QIODevice& device, std::size_t items, const std::function<std::int64_t(std::size_t)>& rows_of,
                     const std::function<QByteArray(const ReportPiece&)>& format, const std::atomic_bool* interrupted,
                     QString* why) {
    const auto write = [&](const QByteArray& bytes) {
        if (bytes.isEmpty() || device.write(bytes) == bytes.size()) return true;
        *why = device.errorString().isEmpty() ? QStringLiteral("the report could not be written") : device.errorString();
        return false;
    };
    const auto stopped = [&] {
        if (!interrupted || !interrupted->load(std::memory_order_relaxed)) return false;
        *why = QStringLiteral("interrupted");
        return true;
    };
    // Counted only as far as the choice below needs: a row count may cost a
    // memory fetch per item, on this thread, before any piece is started.
    constexpr std::int64_t PARALLEL_FROM_ROWS = PARALLEL_FROM_PIECES * PIECE_ROWS;
    std::int64_t rows_seen = 0;
    for (std::size_t i = 0; i < items && rows_seen < PARALLEL_FROM_ROWS; ++i) rows_seen += rows_of(i);
    ReportPiece next;
    const auto cut_next = [&] {
        ReportPiece piece = next;
        std::int64_t rows = 0;
        while (piece.to < items && rows < PIECE_ROWS) rows += rows_of(piece.to++);
        piece.rows = rows;
        next = ReportPiece{piece.to, piece.to, piece.rows_before + rows, 0};
        return piece;
    };

    if (rows_seen < PARALLEL_FROM_ROWS) {
        while (next.from < items) {
            if (stopped() || !write(format(cut_next()))) return false;
        }
        return true;
    }

    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, MAX_REPORT_THREADS);
    Executor pool({QStringLiteral("plx-report"), threads, 2 * threads});
    // However this ends (a failed write, an interruption, a failure passed
    // on), pieces not started are not wanted any more.
    struct AbortAtEnd {
        Executor& pool;
        ~AbortAtEnd() { pool.abort(); }
    } abort_at_end{pool};
    std::deque<std::future<QByteArray>> waiting;
    bool ok = true;
    while (ok && (next.from < items || !waiting.empty())) {
        while (next.from < items && qsizetype(waiting.size()) < 2 * threads) {
            auto task = std::make_shared<std::packaged_task<QByteArray()>>(
                [&format, &pool, piece = cut_next()] { return pool.is_aborted() ? QByteArray() : format(piece); });
            waiting.push_back(task->get_future());
            if (!pool.submit([task] { (*task)(); })) (*task)();   // no thread: on this one
        }
        const QByteArray bytes = waiting.front().get();
        waiting.pop_front();
        ok = !stopped() && write(bytes);
    }
    return ok;
}

}  // namespace plx_const
