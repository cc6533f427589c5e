#pragma once
// Reading the files the program keeps (the deletion log, saved scans and
// notes, the settings, the marks): another program, or another user where
// the data home was once open to them, may have put anything at such a path.
// So a read never blocks on what is not a regular file (a named pipe with no
// writer would hold the reading thread for ever), refuses it, and never reads
// more than a ceiling the caller sets.
//
// Any thread; nothing here throws.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plx_const {

enum class StoredReadState { Read, Missing, Failed };
struct StoredRead {
    StoredReadState state = StoredReadState::Read;
    QByteArray bytes;
    std::int64_t size = 0;   // the size the system reported before reading
    QString error;           // Failed: the system's words
};

// The whole regular file, never more than `max_bytes` (a larger file is read
// no further and reported with state Read and size above max_bytes, bytes
// empty). Allocates at most the size the system reports, within the ceiling;
// a file that grows while it is read is cut at the ceiling. A folder, a named
// pipe or a device fails without blocking.
StoredRead read_stored_file(const QString& path, std::int64_t max_bytes);

// The end of a regular file that grows at its end (a log): all of it when it
// holds at most `max_bytes`, else its last `max_bytes` from the first line
// that starts within them (the cut line is dropped). Fails, without
// blocking, as read_stored_file does.
StoredRead read_stored_tail(const QString& path, std::int64_t max_bytes);

}  // namespace plx_const
