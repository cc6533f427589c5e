/*
 * Formats log records as lines and writes them to files that are rotated by size. publish() builds
 * the line on the calling thread and queues it; the queue's lines come back in batches through
 * write_pieces(), which rolls the file over between lines and writes them in as few system calls
 * as it can. The descriptor, the counted size and the back-off time are guarded by lock_, while
 * closed_ is atomic so that publish() can test it without waiting for a write. The functions at
 * the end attach handlers to a logger and find them again by absolute path.
 */
#include "core/log_file.h"

#include "core/data_home.h"
#include "core/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QVarLengthArray>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace plx_log {

namespace {

// Handlers are matched by comparing paths as text, so both sides go through here: with /home as
// current folder, "x/../a.log" becomes "/home/a.log". Symbolic links are not resolved.
QString absolute_clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The line is built here, on the logging thread; most lines fit the inline
// buffer, so formatting allocates nothing.
using LineBuffer = QVarLengthArray<char, 1024>;

void append(LineBuffer& out, const char* text, std::size_t n) { out.append(text, qsizetype(n)); }
void append(LineBuffer& out, const char* text) { append(out, text, std::strlen(text)); }

}  // namespace

// Six bytes a unit is the worst case, reached by a lone surrogate; other single units take at most
// three, and a pair takes four for its two units. ASCII passes unchanged, line breaks included, so
// a message may span several lines.
std::size_t encode_escaped_into(char* out, const char16_t* units, qsizetype n) {
    static const char digits[] = "0123456789abcdef";
    char* p = out;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            // For example D83D DE00 is U+1F600, written as F0 9F 98 80.
            const char32_t cp = QChar::surrogateToUcs4(c, units[i + 1]);
            *p++ = char(0xF0 | (cp >> 18));
            *p++ = char(0x80 | ((cp >> 12) & 0x3F));
            *p++ = char(0x80 | ((cp >> 6) & 0x3F));
            *p++ = char(0x80 | (cp & 0x3F));
            // The low half has been used up with the high one.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone half of a pair (from an undecodable file name): not encodable.
            *p++ = '\\';
            *p++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4) *p++ = digits[(c >> shift) & 0xF];
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    return std::size_t(p - out);
}

namespace {

// Grows the buffer to the worst case, encodes in place and cuts it back: "abc" reserves 18 bytes
// and keeps 3.
void append_escaped(LineBuffer& out, const QString& text) {
    const qsizetype at = out.size();
    out.resize(at + 6 * text.size());
    const std::size_t n = encode_escaped_into(out.data() + at, reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    out.resize(at + qsizetype(n));
}

// Pads with zeros on the left, so 7 with three digits becomes "007". Padding expects a value that
// is not negative, as the zeros would precede the sign.
void append_number(LineBuffer& out, long long value, int min_digits = 1) {
    // A 64-bit number needs at most 20 characters, so the conversion cannot run out of room.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    for (int pad = min_digits - int(end - digits); pad > 0; --pad) out.append('0');
    append(out, digits, std::size_t(end - digits));
}

// "2026-03-01 14:05:09" of a second, remembered per thread: the local-time
// conversion takes a process-wide lock and costs more than the rest of a line.
struct StampMemo {
    // A value no real record has, so the first call on a thread formats its stamp.
    std::int64_t second = std::numeric_limits<std::int64_t>::min();
    std::size_t size = 0;
    char text[48] = {};
};
thread_local StampMemo t_stamp;

void append_stamp(LineBuffer& out, std::int64_t second) {
    if (t_stamp.second != second) {
        const std::time_t t = std::time_t(second);
        std::tm local{};
        ::localtime_r(&t, &local);
        t_stamp.size = std::strftime(t_stamp.text, sizeof t_stamp.text, "%Y-%m-%d %H:%M:%S", &local);
        t_stamp.second = second;
    }
    append(out, t_stamp.text, t_stamp.size);
}

void append_line(LineBuffer& line, const Record& record, LineFormat format) {
    using namespace std::chrono;
    const std::int64_t since_epoch = duration_cast<milliseconds>(record.time.time_since_epoch()).count();
    // Rounds down for times before 1970 too, which keeps the milliseconds within 0 to 999: -1 ms
    // gives second -1 and 999 ms, where plain division would give second 0 and -1 ms.
    const std::int64_t second = since_epoch >= 0 ? since_epoch / 1000 : (since_epoch - 999) / 1000;
    append_stamp(line, second);
    line.append(format == LineFormat::App ? ',' : '.');
    append_number(line, since_epoch - second * 1000, 3);
    append(line, "  ");
    const char* level = level_name(record.level);
    append(line, level);
    if (format == LineFormat::App) {
        append(line, "  ");
    } else {
        // "INFO" gets four spaces and "CRITICAL" none, so the brackets line up.
        for (std::size_t n = std::strlen(level); n < 8; ++n) line.append(' ');
        append(line, "  [");
        append(line, record.function ? record.function : "?");
        line.append(':');
        append_number(line, record.line);
        append(line, "]  ");
    }
    append_escaped(line, record.message);
    if (!record.exception.isEmpty()) {
        // The exception starts on its own line, without a blank one when the message already ends
        // in a line break. The line is never empty here, as the stamp comes first.
        if (line.back() != '\n') line.append('\n');
        append_escaped(line, record.exception);
    }
    line.append('\n');
}

// Writes every byte of `iov`, continuing after a partial write; answers the
// bytes written.
std::size_t write_all(int fd, struct iovec* iov, int count) {
    // Works through the caller's array and changes its entries, so they cannot be reused
    // afterwards.
    std::size_t total = 0;
    while (count > 0) {
        const ssize_t n = ::writev(fd, iov, count);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so it is simply repeated.
            if (errno == EINTR) continue;
            // Other errors end the loop; the caller notices them by a total smaller than it asked
            // for.
            break;
        }
        total += std::size_t(n);
        std::size_t left = std::size_t(n);
        // Skips the entries written in full, then moves into the one cut short. With entries of
        // 100 and 50 bytes and 120 written, the first is dropped and the second goes on 20 bytes
        // in, with 30 left.
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return total;
}

}  // namespace

// ---- line formats -----------------------------------------------------------------

QByteArray encode_escaped(const QString& text) {
    LineBuffer out;
    append_escaped(out, text);
    return QByteArray(out.constData(), out.size());
}

QByteArray format_line(const Record& record, LineFormat format) {
    LineBuffer line;
    append_line(line, record, format);
    return QByteArray(line.constData(), line.size());
}

// ---- the file system of a rollover ------------------------------------------------

bool RolloverFileSystem::exists(const QString& path) {
    // Any failure of stat() counts as absent, not just a missing file.
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0;
}
bool RolloverFileSystem::remove(const QString& path) { return ::unlink(native(path).constData()) == 0; }
bool RolloverFileSystem::rename(const QString& from, const QString& to) {
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

// ---- the rotating handler ---------------------------------------------------------

RotatingFileHandler::RotatingFileHandler(RotatingFileOptions options)
    : options_(std::move(options)), path_(absolute_clean(options_.path)) {
    // Filled in once here, so do_rollover() can use it without a null check.
    if (!options_.file_system) options_.file_system = std::make_shared<RolloverFileSystem>();
}

// Does nothing more when the handler was already closed on its removal from the logger.
RotatingFileHandler::~RotatingFileHandler() { close(); }

std::shared_ptr<RotatingFileHandler> RotatingFileHandler::open(RotatingFileOptions options) {
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<RotatingFileHandler> handler(new RotatingFileHandler(std::move(options)));
    // Declared after the handler so that it unlocks first: when opening fails, the handler is
    // destroyed on return and its close() takes this same lock.
    std::lock_guard guard(handler->lock_);
    if (!handler->open_stream(false)) return nullptr;
    return handler;
}

std::chrono::steady_clock::time_point RotatingFileHandler::now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point RotatingFileHandler::no_rollover_until() const {
    std::lock_guard guard(lock_);
    return no_rollover_until_;
}

bool RotatingFileHandler::open_stream(bool truncate) {
    // Never through a link, never blocked by a pipe with no reader, and
    // never into a file another user left in the log's place (the log
    // names the user's files). A regular file is only cut once it is known
    // to be the user's.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    // The mode counts only when the file is created; an existing file keeps its permissions.
    const int fd = ::open(native(path_).constData(), flags, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer holds for the very file
    // that will be written.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    // Non-blocking mode was wanted for the open alone; left on, a write to a full pipe would fail
    // instead of waiting.
    if (const int f = ::fcntl(fd, F_GETFL); f >= 0) ::fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
    if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0) st.st_size = 0;
    // What the file already holds counts towards the limit, also after a restart. If cutting
    // failed, the old size stands.
    size_ = qint64(st.st_size);
    fd_ = fd;
    return true;
}

void RotatingFileHandler::close_stream() {
    if (fd_ >= 0) ::close(fd_);
    // A negative descriptor tells write_pieces() to open the file again.
    fd_ = -1;
}

void RotatingFileHandler::close() {
    if (closed_.load()) return;
    // Must run before lock_ is taken: queued lines reach the file through write_pieces(), which
    // needs the same lock.
    detail::flush_queue();   // lines already queued for this file go in first
    std::lock_guard guard(lock_);
    // Set under the lock, so a batch being written finishes first and a later one is dropped
    // instead of opening the file again.
    closed_.store(true);
    close_stream();
}

bool RotatingFileHandler::should_rollover(qint64 line_bytes) {
    if (now() < no_rollover_until_) return false;
    // An empty file is never rolled over, so a single line longer than the limit is still written
    // whole.
    if (options_.max_bytes <= 0 || size_ == 0) return false;
    // Reaching the limit already counts: at 524,288 bytes, a file of 524,200 takes a line of 87
    // bytes but rolls over before one of 88.
    if (size_ + line_bytes < options_.max_bytes) return false;
    // A device or pipe in the log's place is never rotated.
    struct stat st {};
    if (::stat(native(path_).constData(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    return true;
}

void RotatingFileHandler::do_rollover() {
    // An open descriptor would follow the file to its new name, and lines would go on into the
    // backup.
    close_stream();
    RolloverFileSystem& fs = *options_.file_system;
    const auto numbered = [this](int i) { return path_ + u'.' + QString::number(i); };
    bool ok = true;
    if (options_.backup_count > 0) {
        // Runs from the oldest down so that each target is vacated before it is needed. With three
        // backups, .2 becomes .3 and .1 becomes .2, and the log itself then becomes .1; the former
        // .3 is lost.
        for (int i = options_.backup_count - 1; i > 0 && ok; --i) {
            const QString from = numbered(i), to = numbered(i + 1);
            // A gap in the numbering is skipped and is no failure.
            if (!fs.exists(from)) continue;
            if (fs.exists(to) && !fs.remove(to)) ok = false;
            else if (!fs.rename(from, to)) ok = false;
        }
        // After a failed step the log keeps its name, so the newest lines never replace a backup
        // that could not be moved.
        if (ok) {
            const QString first = numbered(1);
            if (fs.exists(first) && !fs.remove(first)) ok = false;
            else if (!fs.rename(path_, first)) ok = false;
        }
    }
    // Without backups nothing was renamed, and the same file is cut to zero length instead.
    if (!ok || !open_stream(options_.backup_count == 0)) {
        // Records go on into the current file, past its limit, until a
        // later attempt succeeds.
        if (fd_ < 0) open_stream(false);
        no_rollover_until_ = now() + ROLLOVER_BACKOFF;
        return;
    }
    // After a rename the path names a newly created file, so its permissions are set again. An
    // exception from the callback must not stop the writing.
    if (options_.make_private) {
        try {
            options_.make_private(path_);
        } catch (...) {
        }
    }
}

void RotatingFileHandler::publish(const Record& record) {
    // Only a shortcut that saves the formatting; write_pieces() tests again under the lock.
    if (closed_.load(std::memory_order_relaxed)) return;
    LineBuffer line;
    append_line(line, record, options_.format);
    const std::int64_t time_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(record.time.time_since_epoch()).count();
    detail::enqueue_line(this, line.constData(), std::size_t(line.size()), time_ns);
}

// Answers false only when the deadline passed before the lock was free. Lines dropped because the
// handler is closed or the file cannot be opened count as dealt with.
bool RotatingFileHandler::write_pieces(std::span<const detail::Piece> pieces,
                                       const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock guard(lock_, std::defer_lock);
    if (deadline) {
        // The emergency path gives up on a file whose write is stuck.
        while (!guard.try_lock()) {
            // Measured on the real steady clock, not on options_.clock, which serves the rollover
            // back-off only.
            if (std::chrono::steady_clock::now() >= *deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        guard.lock();
    }
    if (closed_.load()) return true;   // lines that raced with close(): dropped
    if (fd_ < 0 && !open_stream(false)) return true;   // e.g. the folder went away: these lines are dropped
    // Lines go out in runs of one writev; a rollover falls between two lines.
    constexpr int MAX_IOV = 256;
    struct iovec iov[MAX_IOV];
    int count = 0;
    qint64 run_bytes = 0;
    const auto write_run = [&] {
        if (count == 0) return;
        const std::size_t written = write_all(fd_, iov, count);
        // size_ already includes the whole run, so a short write must be corrected. If the file
        // cannot be asked, the missing part is taken off: 200 written of 500 lowers size_ by 300.
        if (qint64(written) < run_bytes) {   // a failed write (a full disk): trust the file
            struct stat st {};
            size_ = ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : size_ - run_bytes + qint64(written);
        }
        count = 0;
        run_bytes = 0;
    };
    for (const detail::Piece& piece : pieces) {
        if (should_rollover(qint64(piece.size))) {
            // The collected lines were counted for the old file and must reach it before
            // do_rollover() closes its descriptor.
            write_run();
            do_rollover();
            // Neither the new file nor the current one could be opened, so the rest of the batch
            // is dropped; the next batch tries to open it again.
            if (fd_ < 0) return true;
        }
        // iovec has no const pointer, but writev() only reads the bytes.
        char* data = const_cast<char*>(piece.data);
        // A piece that starts where the last one ends extends it: 80 bytes at 1000 and 80 at 1080
        // become one entry of 160.
        if (count > 0 && static_cast<char*>(iov[count - 1].iov_base) + iov[count - 1].iov_len == data) {
            iov[count - 1].iov_len += piece.size;   // the queue keeps a file's lines side by side
        } else {
            // The array is full, so its lines go out before the next entry is stored.
            if (count == MAX_IOV) write_run();
            iov[count++] = {data, piece.size};
        }
        run_bytes += qint64(piece.size);
        // Counted before the bytes are written, so the rollover test for the next line includes
        // the pending run.
        size_ += qint64(piece.size);
    }
    write_run();
    return true;
}

// ---- attaching the files ----------------------------------------------------------

bool attach_log_file(Logger& logger, RotatingFileOptions options) {
    const QString path = absolute_clean(options.path);
    // An attached handler for the same path is left as it is; the new options are then not applied
    // to it.
    for (const auto& h : logger.handlers())
        if (const auto file = std::dynamic_pointer_cast<RotatingFileHandler>(h); file && file->path() == path)
            return true;
    try {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        options.path = path;
        // Copied out first, because the options are moved into the handler on the next line.
        const std::function<void(const QString&)> make_private = options.make_private;
        const std::shared_ptr<RotatingFileHandler> handler = RotatingFileHandler::open(std::move(options));
        if (!handler) return false;
        logger.add_handler(handler);
        if (make_private) make_private(path);
        return true;
    } catch (...) {
        return false;
    }
}

void drop_stale_log_files(Logger& logger, const QStringList& keep) {
    // Brought into the same form as the handlers' own paths, or a relative path would never match.
    QStringList kept;
    for (const QString& k : keep) kept << absolute_clean(k);
    // Loops over a copy of the list, so removing a handler does not disturb the loop.
    for (const auto& h : logger.handlers()) {
        const auto file = std::dynamic_pointer_cast<RotatingFileHandler>(h);
        // Handlers of other types are left attached.
        if (!file || kept.contains(file->path())) continue;
        logger.remove_handler(h);   // closes it
    }
}

std::pair<bool, bool> setup_file_logging(const QString& app_log_path, const QString& debug_log_path,
                                         const std::function<void(const QString&)>& make_private) {
    const std::function<void(const QString&)> privacy = make_private ? make_private : [](const QString& p) { plx_const::_restrict_perms(p); };
    // Files of an earlier data home go first, so the records that follow reach only the logs named
    // here.
    drop_stale_log_files(LOG(), {app_log_path, debug_log_path});
    const bool app = attach_log_file(LOG(), {app_log_path, Level::Info, LineFormat::App, APP_LOG_MAX_BYTES,
                                             APP_LOG_BACKUPS, privacy, nullptr, nullptr});
    const bool debug = attach_log_file(LOG(), {debug_log_path, Level::Debug, LineFormat::Debug,
                                               DEBUG_LOG_MAX_BYTES, DEBUG_LOG_BACKUPS, privacy, nullptr, nullptr});
    // Each warning goes to the log that did open, as both files accept warnings. When neither
    // opened, only the returned pair tells.
    if (app && !debug)
        PLX_WARNING("could not open the debug log at %1 — detailed diagnostics are unavailable this session",
                    debug_log_path);
    if (debug && !app) PLX_WARNING("could not open the app log at %1", app_log_path);
    return {app, debug};
}

std::pair<bool, bool> setup_file_logging() {
    // A data home that is not used gets no log files, as one that cannot be
    // written.
    if (plx_const::check_data_home().refused) return {false, false};
    // The home is made owner-only here when the logs are the first to need it.
    plx_const::ensure_data_home();
    return setup_file_logging(plx_const::APP_LOG_PATH(), plx_const::DEBUG_LOG_PATH());
}

bool log_file_attached(const QString& path) {
    // A relative path is resolved against the current folder, as it was on attaching.
    const QString wanted = absolute_clean(path);
    for (const auto& h : LOG().handlers())
        if (const auto file = std::dynamic_pointer_cast<RotatingFileHandler>(h); file && file->path() == wanted)
            return true;
    return false;
}

bool file_logging_attached() {
    // One rotating file at whatever path is enough here, unlike in log_file_attached().
    for (const auto& h : LOG().handlers())
        if (std::dynamic_pointer_cast<RotatingFileHandler>(h)) return true;
    return false;
}

}  // namespace plx_log
