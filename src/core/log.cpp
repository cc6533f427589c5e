/*
 * Hands each record to the attached handlers and describes a caught exception as text. A change of
 * handlers runs under change_lock_: it copies the current list, edits the copy and publishes it
 * through an atomic pointer, which write() loads without locking. The lowest handler level is kept
 * beside it, so is_enabled() can turn a record down before its text is built.
 */
#include "core/log.h"

#include "core/stack_text.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <typeinfo>

namespace plx_log {

const char* level_name(Level level) {
    switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
    case Level::Critical: return "CRITICAL";
    }
    // Reached only by a value outside the enumerators, such as Level(25).
    return "INFO";
}

bool Logger::is_enabled(Level level) const {
    // Relaxed order is enough for a first filter, since write() compares the level with each
    // handler again.
    return int(level) >= min_level_.load(std::memory_order_relaxed);
}

void Logger::write(Level level, const char* function, int line, QString message, QString exception) {
    // Pairs with the release store in publish_list(), so the list is seen fully built.
    const HandlerList* targets = current_.load(std::memory_order_acquire);
    if (!targets) return;
    // One time stamp serves all handlers, so a record carries the same time in each log.
    const Record record{level, std::chrono::system_clock::now(), function, line, std::move(message),
                        std::move(exception)};
    for (const auto& h : *targets)
        if (int(level) >= int(h->level())) h->publish(record);
    // What led up to a critical failure must be on disk before anything
    // else can happen: the process may be about to end.
    if (level >= Level::Critical) flush();
}

void Logger::publish_list(HandlerList list) {
    // Above Critical (50), so an empty list disables every level; handlers at 20 and 10 give 10.
    int lowest = 1000;
    for (const auto& h : list) lowest = std::min(lowest, int(h->level()));
    // lists_ owns the list before the pointer is published; its address stays valid when lists_
    // grows.
    lists_.push_back(std::make_unique<const HandlerList>(std::move(list)));
    current_.store(lists_.back().get(), std::memory_order_release);
    min_level_.store(lowest);
}

void Logger::add_handler(std::shared_ptr<Handler> handler) {
    std::lock_guard guard(change_lock_);
    const HandlerList* now = current_.load(std::memory_order_relaxed);
    HandlerList next = now ? *now : HandlerList{};
    next.push_back(std::move(handler));
    publish_list(std::move(next));
}

void Logger::remove_handler(const std::shared_ptr<Handler>& handler) {
    {
        std::lock_guard guard(change_lock_);
        const HandlerList* now = current_.load(std::memory_order_relaxed);
        // An unknown handler is not closed, so removing one twice closes it once.
        if (!now || std::find(now->begin(), now->end(), handler) == now->end()) return;
        HandlerList next = *now;
        std::erase(next, handler);
        publish_list(std::move(next));
    }
    // Outside change_lock_, because closing a log file first flushes its queue and would hold up
    // other users of the list.
    handler->close();
}

// Answers a copy, so a caller may remove handlers while looping over it.
std::vector<std::shared_ptr<Handler>> Logger::handlers() const {
    std::lock_guard guard(change_lock_);
    const HandlerList* now = current_.load(std::memory_order_relaxed);
    return now ? *now : HandlerList{};
}

namespace detail {
namespace {

void describe(std::exception_ptr error, QStringList& lines, int depth) {
    // Depths 0 to 8 are described, which ends a long chain of nested exceptions after nine.
    if (!error || depth > 8) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        lines << demangle(typeid(e).name()) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
        try {
            // Throws the nested exception, if there is one, so that the handler below can describe
            // it in turn.
            std::rethrow_if_nested(e);
        } catch (...) {
            lines << QStringLiteral("The above was raised while handling:");
            describe(std::current_exception(), lines, depth + 1);
        }
    } catch (...) {
        // For a thrown value that is no std::exception, such as an int, only the type can be
        // named.
        const std::type_info* type = abi::__cxa_current_exception_type();
        lines << (type ? demangle(type->name()) : QStringLiteral("unknown exception"));
    }
}

// The stack where the exception is being handled; a C++ exception carries
// no trace of where it was thrown.
void append_stack(QStringList& lines) {
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    lines << QStringLiteral("Stack of the handler (most recent call first):");
    // Past this function and describe_current_exception.
    if (n > 2) lines << describe_frames(std::span<void* const>(frames + 2, std::size_t(n - 2)));
}

}  // namespace

QString describe_current_exception() {
    const std::exception_ptr error = std::current_exception();
    if (!error) return {};
    QStringList lines;
    describe(error, lines, 0);
    append_stack(lines);
    return lines.join(u'\n');
}

}  // namespace detail

Logger& LOG() {
    // Never destroyed: threads may log while the process ends.
    static Logger& logger = *new Logger;
    return logger;
}

}  // namespace plx_log
