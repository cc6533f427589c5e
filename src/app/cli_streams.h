#pragma once
// Standard output and standard error of the command line. Every message is
// written whole, one line per call; characters the stream's encoding cannot
// carry are written as backslash escapes ("\xe9", "\u2014", "\U0001f600",
// and "\udc80" for a lone surrogate of an undecodable file name), so no text
// ever fails to print. A stream that is a terminal takes the terminal's
// encoding; a file or a pipe always gets UTF-8.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <initializer_list>

namespace plovex {

enum class StreamEncoding { Utf8, Latin1, Ascii };

// `text` in `encoding`, with escapes as above.
QByteArray encode_for_stream(QStringView text, StreamEncoding encoding);
// The encoding the command line writes to this descriptor with: UTF-8 for a
// file or pipe; a terminal's own when it is ASCII or Latin-1, else UTF-8.
StreamEncoding stream_encoding_for(int fd);

// Sets both streams up: standard output flushed at every line end (standard
// error is unbuffered already, and each message is one write), and each
// stream's encoding chosen as above. Failures are ignored.
void setup_cli_streams();

// One line (a line break is added) on standard output or standard error.
// Only the listing of sets goes to standard output.
void cli_out(const QString& line);
// The same for a line given in parts, put together only as it is written.
void cli_out(std::initializer_list<QStringView> parts);
void cli_err(const QString& line);

// While one lives, standard output's lines are written in large pieces and
// flushed when it ends, not at each line: for a long listing, during which
// nothing goes to standard error, so the two streams keep their order.
class CliOutBatch {
public:
    CliOutBatch();
    ~CliOutBatch();
    CliOutBatch(const CliOutBatch&) = delete;
    CliOutBatch& operator=(const CliOutBatch&) = delete;

private:
    QByteArray pending_;
    CliOutBatch* outer_;
};

// Numbers in the command line's messages, which are English whatever the
// language setting: counts grouped by thousands with "," ("12,345"), sizes
// with "." as decimal mark ("1.5 MB").
QString cli_count(long long n);
QString cli_size(long long bytes);

}  // namespace plovex
