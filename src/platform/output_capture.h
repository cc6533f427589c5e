#pragma once
// Standard output and standard error of this process held in memory, so that
// what libraries print there can be taken piece by piece and told with the
// work that made it, and never reaches a terminal or a pipe that may have
// closed (a write there would end the process).
//
// Only a pool worker uses it: its own lines go to the standard error it had
// before (original_error_fd()), everything else is captured.
//
// Threads: start() once, before other threads write; take() from one thread.
// Writes from any thread land in the capture.

#include <QByteArray>
#include <QString>

#include <memory>

namespace plx_platform {

class OutputCapture {
public:
    virtual ~OutputCapture() = default;
    // What was written since the last take (the first `max_bytes` of it),
    // and forgets it all.
    virtual QByteArray take(qsizetype max_bytes) = 0;
    // A descriptor of the standard error from before the capture (-1 when none).
    virtual int original_error_fd() const = 0;
};

// Points standard output and standard error at an in-memory file. Nothing,
// with the reason in *why, when it cannot: the streams are then unchanged.
std::unique_ptr<OutputCapture> capture_standard_output(QString* why = nullptr);

}  // namespace plx_platform
