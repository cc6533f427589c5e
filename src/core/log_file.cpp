#include "core/log_file.h"

#include "core/data_home.h"
#include "core/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx_log {

namespace {

QString absolute_clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

void append_hex4(QByteArray& out, char16_t unit) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
}

// Writes the whole buffer; false when the system refuses part of it.
bool write_all(int fd, const QByteArray& bytes, qint64* written) {
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    *written = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
        left -= n;
        *written += n;
    }
    return true;
}

}  // namespace

// ---- line formats -----------------------------------------------------------------

QByteArray encode_escaped(const QString& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 8);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t cp = QChar::surrogateToUcs4(c, units[i + 1]);
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            append_hex4(out, c);   // a lone half of a pair: not encodable
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

QByteArray format_line(const Record& record, LineFormat format) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<milliseconds>(record.time.time_since_epoch());
    const std::time_t seconds = std::time_t(floor<std::chrono::seconds>(since_epoch).count());
    const int millis = int(since_epoch.count() - std::int64_t(seconds) * 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[64];
    const std::size_t len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char tail[96];
    const char* level = level_name(record.level);
    QByteArray line(stamp, qsizetype(len));
    if (format == LineFormat::App) {
        std::snprintf(tail, sizeof tail, ",%03d  %s  ", millis, level);
        line += tail;
    } else {
        std::snprintf(tail, sizeof tail, ".%03d  %-8s  [", millis, level);
        line += tail;
        line += record.function ? record.function : "?";
        std::snprintf(tail, sizeof tail, ":%d]  ", record.line);
        line += tail;
    }
    line += encode_escaped(record.message);
    if (!record.exception.isEmpty()) {
        if (!line.endsWith('\n')) line += '\n';
        line += encode_escaped(record.exception);
    }
    line += '\n';
    return line;
}

// ---- the file system of a rollover ------------------------------------------------

bool RolloverFileSystem::exists(const QString& path) {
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
    if (!options_.file_system) options_.file_system = std::make_shared<RolloverFileSystem>();
}

RotatingFileHandler::~RotatingFileHandler() { close_stream(); }

std::shared_ptr<RotatingFileHandler> RotatingFileHandler::open(RotatingFileOptions options) {
    std::shared_ptr<RotatingFileHandler> handler(new RotatingFileHandler(std::move(options)));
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
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | (truncate ? O_TRUNC : 0);
    const int fd = ::open(native(path_).constData(), flags, 0600);
    if (fd < 0) return false;
    struct stat st {};
    size_ = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    fd_ = fd;
    return true;
}

void RotatingFileHandler::close_stream() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RotatingFileHandler::close() {
    std::lock_guard guard(lock_);
    close_stream();
}

bool RotatingFileHandler::should_rollover(qint64 line_bytes) {
    if (now() < no_rollover_until_) return false;
    if (options_.max_bytes <= 0 || size_ == 0) return false;
    if (size_ + line_bytes < options_.max_bytes) return false;
    // A device or pipe in the log's place is never rotated.
    struct stat st {};
    if (::stat(native(path_).constData(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    return true;
}

void RotatingFileHandler::do_rollover() {
    close_stream();
    RolloverFileSystem& fs = *options_.file_system;
    const auto numbered = [this](int i) { return path_ + u'.' + QString::number(i); };
    bool ok = true;
    if (options_.backup_count > 0) {
        for (int i = options_.backup_count - 1; i > 0 && ok; --i) {
            const QString from = numbered(i), to = numbered(i + 1);
            if (!fs.exists(from)) continue;
            if (fs.exists(to) && !fs.remove(to)) ok = false;
            else if (!fs.rename(from, to)) ok = false;
        }
        if (ok) {
            const QString first = numbered(1);
            if (fs.exists(first) && !fs.remove(first)) ok = false;
            else if (!fs.rename(path_, first)) ok = false;
        }
    }
    if (!ok || !open_stream(options_.backup_count == 0)) {
        // Records go on into the current file, past its limit, until a
        // later attempt succeeds.
        if (fd_ < 0) open_stream(false);
        no_rollover_until_ = now() + ROLLOVER_BACKOFF;
        return;
    }
    if (options_.make_private) {
        try {
            options_.make_private(path_);
        } catch (...) {
        }
    }
}

void RotatingFileHandler::publish(const Record& record) {
    const QByteArray line = format_line(record, options_.format);
    std::lock_guard guard(lock_);
    if (fd_ < 0 && !open_stream(false)) return;   // e.g. the folder went away: drop this record
    if (should_rollover(line.size())) do_rollover();
    if (fd_ < 0) return;
    qint64 written = 0;
    write_all(fd_, line, &written);
    size_ += written;
}

// ---- attaching the files ----------------------------------------------------------

bool attach_log_file(Logger& logger, RotatingFileOptions options) {
    const QString path = absolute_clean(options.path);
    for (const auto& h : logger.handlers())
        if (const auto file = std::dynamic_pointer_cast<RotatingFileHandler>(h); file && file->path() == path)
            return true;
    try {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        options.path = path;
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
    QStringList kept;
    for (const QString& k : keep) kept << absolute_clean(k);
    for (const auto& h : logger.handlers()) {
        const auto file = std::dynamic_pointer_cast<RotatingFileHandler>(h);
        if (!file || kept.contains(file->path())) continue;
        logger.remove_handler(h);
        file->close();
    }
}

std::pair<bool, bool> setup_file_logging(const QString& app_log_path, const QString& debug_log_path,
                                         const std::function<void(const QString&)>& make_private) {
    const std::function<void(const QString&)> privacy = make_private ? make_private : [](const QString& p) { plx_const::_restrict_perms(p); };
    drop_stale_log_files(LOG(), {app_log_path, debug_log_path});
    const bool app = attach_log_file(LOG(), {app_log_path, Level::Info, LineFormat::App, APP_LOG_MAX_BYTES,
                                             APP_LOG_BACKUPS, privacy, nullptr, nullptr});
    const bool debug = attach_log_file(LOG(), {debug_log_path, Level::Debug, LineFormat::Debug,
                                               DEBUG_LOG_MAX_BYTES, DEBUG_LOG_BACKUPS, privacy, nullptr, nullptr});
    if (app && !debug)
        PLX_WARNING("could not open the debug log at %1 — detailed diagnostics are unavailable this session",
                    debug_log_path);
    if (debug && !app) PLX_WARNING("could not open the app log at %1", app_log_path);
    return {app, debug};
}

std::pair<bool, bool> setup_file_logging() {
    return setup_file_logging(plx_const::APP_LOG_PATH(), plx_const::DEBUG_LOG_PATH());
}

bool file_logging_attached() {
    for (const auto& h : LOG().handlers())
        if (std::dynamic_pointer_cast<RotatingFileHandler>(h)) return true;
    return false;
}

}  // namespace plx_log
