/*
 * Turns text lines into bytes the terminal can show and writes them to standard output or standard
 * error. Each stream's encoding is settled once, by setup_cli_streams or else by the first line
 * written, and kept in an atomic. Characters the encoding cannot hold become backslash escapes, so
 * no line is dropped or refused. Output lines are flushed one by one unless a CliOutBatch is
 * alive, in which case they gather in its buffer and leave in large pieces.
 */
#include "app/cli_streams.h"

#include "core/display_format.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace plovex {

namespace {

// -1 until chosen; then a StreamEncoding.
std::atomic_int g_out_encoding{-1};
std::atomic_int g_err_encoding{-1};
// The batch standard output's lines go to, if any (the listing's thread only).
QByteArray* g_out_batch = nullptr;
// Compared after a whole line has been added, so a batch can pass this size by the length of its
// last line.
constexpr qsizetype BATCH_PIECE = 64 * 1024;

void write_out(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The longest form, a backslash, U and eight digits, takes 10 characters plus the terminator, so
// 16 bytes suffice.
void append_escape(QByteArray& out, char32_t cp) {
    char buffer[16];
    int n;
    if (cp < 0x100) n = std::snprintf(buffer, sizeof buffer, "\\x%02x", unsigned(cp));
    else if (cp < 0x10000) n = std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(cp));
    else n = std::snprintf(buffer, sizeof buffer, "\\U%08x", unsigned(cp));
    out.append(buffer, n);
}

// Surrogates must not reach this: encode_onto joins or escapes them first. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// Relaxed order is enough because no other data is published through the value.
StreamEncoding encoding_of(std::atomic_int& chosen, int fd) {
    int e = chosen.load(std::memory_order_relaxed);
    if (e < 0) {
        e = int(stream_encoding_for(fd));
        chosen.store(e, std::memory_order_relaxed);
    }
    return StreamEncoding(e);
}

void write_line(std::FILE* stream, StreamEncoding encoding, const QString& line) {
    QByteArray bytes = encode_for_stream(line, encoding);
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

namespace {

// `text` in `encoding` added to `out`.
void encode_onto(QByteArray& out, QStringView text, StreamEncoding encoding) {
    // The first code point that needs an escape: é (U+00E9) is written as \xe9 under Ascii but as
    // the single byte E9 under Latin1.
    const char32_t limit = encoding == StreamEncoding::Ascii ? 0x80 : encoding == StreamEncoding::Latin1 ? 0x100 : 0x110000;
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A run of ASCII is the same bytes in every encoding: it goes across
        // in one piece (a listing is mostly such runs).
        qsizetype end = i;
        while (end < n && units[end] < 0x80) ++end;
        if (end > i) {
            const qsizetype at = out.size();
            out.resize(at + (end - i));
            std::copy(units + i, units + end, out.data() + at);
            i = end;
            // The text ended inside the run; going on would read units[n].
            if (i == n) break;
        }
        const char16_t unit = units[i];
        char32_t cp = unit;
        bool lone_surrogate = false;
        // The bound check comes before the look at the next unit, and the extra step consumes the
        // low half: D83D DE00 becomes U+1F600 once.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            cp = QChar::surrogateToUcs4(unit, units[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            lone_surrogate = true;
        }
        if (lone_surrogate || cp >= limit) append_escape(out, cp);
        else if (encoding == StreamEncoding::Utf8) append_utf8(out, cp);
        else out.append(char(cp));
    }
}

}  // namespace

QByteArray encode_for_stream(QStringView text, StreamEncoding encoding) {
    QByteArray out;
    out.reserve(text.size() + 8);
    encode_onto(out, text, encoding);
    return out;
}

StreamEncoding stream_encoding_for(int fd) {
    // A pipe or a file gets UTF-8 whatever the locale says; the codeset matters for terminals
    // alone.
    if (!::isatty(fd)) return StreamEncoding::Utf8;
    const char* codeset = ::nl_langinfo(CODESET);
    if (!codeset) return StreamEncoding::Utf8;
    if (!std::strcmp(codeset, "ANSI_X3.4-1968") || !std::strcmp(codeset, "ASCII")) return StreamEncoding::Ascii;
    if (!std::strcmp(codeset, "ISO-8859-1")) return StreamEncoding::Latin1;
    return StreamEncoding::Utf8;
}

void setup_cli_streams() {
    // Must run before anything is written to stdout, as setvbuf is valid only on a stream not yet
    // used.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    g_out_encoding.store(int(stream_encoding_for(STDOUT_FILENO)), std::memory_order_relaxed);
    g_err_encoding.store(int(stream_encoding_for(STDERR_FILENO)), std::memory_order_relaxed);
}

void cli_out(const QString& line) { cli_out({QStringView(line)}); }

void cli_out(std::initializer_list<QStringView> parts) {
    const StreamEncoding encoding = encoding_of(g_out_encoding, STDOUT_FILENO);
    QByteArray own;
    // With no batch open the line is built in the local buffer and written at once.
    QByteArray& out = g_out_batch ? *g_out_batch : own;
    for (const QStringView part : parts) encode_onto(out, part, encoding);
    out.append('\n');
    if (!g_out_batch) {
        write_out(own);
    } else if (g_out_batch->size() >= BATCH_PIECE) {
        write_out(*g_out_batch);
        g_out_batch->clear();
    }
}

CliOutBatch::CliOutBatch() : outer_(nullptr) {
    // A batch inside a batch adds to the outer one.
    if (g_out_batch) return;
    pending_.reserve(BATCH_PIECE + 4096);
    g_out_batch = &pending_;
    // Marks this object as the batch's owner; a nested one keeps null here, and its destructor
    // then leaves the outer batch open.
    outer_ = this;
}

CliOutBatch::~CliOutBatch() {
    if (outer_ != this) return;
    // Cleared before pending_ is destroyed, so a later cli_out cannot append to a dead buffer.
    g_out_batch = nullptr;
    if (!pending_.isEmpty()) write_out(pending_);
}

// Bypasses any open batch, so an error line can appear ahead of output lines still held there.
void cli_err(const QString& line) { write_line(stderr, encoding_of(g_err_encoding, STDERR_FILENO), line); }

QString cli_count(long long n) {
    const QString digits = QString::number(n);
    const qsizetype first = n < 0 ? 1 : 0;
    QString out = digits.left(first);
    for (qsizetype i = first; i < digits.size(); ++i) {
        // A comma goes in when the digits left are a multiple of three, though not before the
        // first digit: 1234567 gives 1,234,567 and -123 stays whole.
        if (i > first && (digits.size() - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

QString cli_size(long long bytes) { return plx_const::_human_size_en(bytes); }

}  // namespace plovex
