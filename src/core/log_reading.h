#pragma once
// The file a thread is reading, so that a message a library gives meanwhile
// (an image plug-in's warning, say) is logged with the file it is about:
//
//     const plx_log::ReadingFile reading(path);   // for this scope
//     … decode …
//
// Threads: each thread has its own; scopes nest, the inner one wins.

#include <QString>

namespace plx_log {

class ReadingFile {
public:
    explicit ReadingFile(const QString& path);
    ~ReadingFile();
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

private:
    QString path_;
    const QString* outer_;
};

// The path of the innermost ReadingFile of this thread; empty when none.
QString reading_file();

}  // namespace plx_log
