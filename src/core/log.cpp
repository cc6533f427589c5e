#include "core/log.h"

#include <algorithm>

namespace plx_log {

const char* level_name(Level level) {
    switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
    case Level::Critical: return "CRITICAL";
    }
    return "INFO";
}

bool Logger::is_enabled(Level level) const {
    return int(level) >= min_level_.load(std::memory_order_relaxed);
}

void Logger::write(Level level, const char* function, int line, QString message) {
    std::vector<std::shared_ptr<Handler>> targets;
    {
        std::lock_guard guard(lock_);
        targets = handlers_;
    }
    const Record record{level, std::chrono::system_clock::now(), function, line, std::move(message)};
    for (const auto& h : targets)
        if (int(level) >= int(h->level())) h->publish(record);
}

void Logger::add_handler(std::shared_ptr<Handler> handler) {
    std::lock_guard guard(lock_);
    handlers_.push_back(std::move(handler));
    int lowest = 1000;
    for (const auto& h : handlers_) lowest = std::min(lowest, int(h->level()));
    min_level_.store(lowest);
}

void Logger::remove_handler(const std::shared_ptr<Handler>& handler) {
    std::lock_guard guard(lock_);
    std::erase(handlers_, handler);
    int lowest = 1000;
    for (const auto& h : handlers_) lowest = std::min(lowest, int(h->level()));
    min_level_.store(lowest);
}

std::vector<std::shared_ptr<Handler>> Logger::handlers() const {
    std::lock_guard guard(lock_);
    return handlers_;
}

Logger& LOG() {
    static Logger logger;
    return logger;
}

}  // namespace plx_log
