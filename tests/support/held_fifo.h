#pragma once
// A named pipe whose writer holds it open without writing: a plain read of it
// waits until the writer lets go. For tests that code never waits on one.

#include <QFile>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace plx_test {

class HeldFifo {
public:
    explicit HeldFifo(const QString& path) {
        const QByteArray p = QFile::encodeName(path);
        // Opening read-write does not wait for a reader on Linux.
        if (::mkfifo(p.constData(), 0600) == 0) writer_ = ::open(p.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~HeldFifo() { release(); }
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;

    bool ok() const { return writer_ >= 0; }
    // Lets go of the pipe: a read waiting on it sees the end.
    void release() {
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }

private:
    int writer_ = -1;
};

// Runs `action` on a thread and reports whether it returned within `limit`;
// either way the pipe is released afterwards, so a stuck action ends too.
template <class F>
bool returns_while_held(HeldFifo& fifo, F action, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto done = std::async(std::launch::async, std::move(action));
    const bool in_time = done.wait_for(limit) == std::future_status::ready;
    fifo.release();
    done.get();
    return in_time;
}

}  // namespace plx_test
