/*
 * Writes and checks the text by which a worker recognises its parent. worker_marker joins version
 * and process id, so version 1 and parent 4242 give "1:4242"; worker_marker_problem takes that
 * apart again and returns the first mismatch as a sentence.
 */
#include "platform/worker_process.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace plx_platform {
namespace {

// A plain decimal number without sign or blanks, as worker_marker writes it.
std::optional<qint64> plain_decimal(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;   // 18 digits cannot overflow
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is not a digit, so "12x" is caught by
    // comparing `end`. It also accepts a leading minus, which is refused separately.
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
    return value;
}

}  // namespace

QByteArray worker_marker(qint64 parent_pid, int version) {
    return QByteArray::number(version) + ':' + QByteArray::number(parent_pid);
}

QString worker_marker_problem(QByteArrayView value, qint64 parent_pid) {
    const std::string_view text(value.data(), std::size_t(value.size()));
    const auto colon = text.find(':');
    const auto version = colon == std::string_view::npos ? std::nullopt : plain_decimal(text.substr(0, colon));
    // Only the first colon splits the text; a second one lands in this part and fails as a number.
    const auto named = colon == std::string_view::npos ? std::nullopt : plain_decimal(text.substr(colon + 1));
    if (!version || !named || *named <= 0)
        return QStringLiteral("the worker marker is not one this program writes");
    if (*version != WORKER_PROTOCOL_VERSION)
        return QStringLiteral("the worker marker asks for protocol version %1, but this build speaks version %2")
            .arg(*version)
            .arg(WORKER_PROTOCOL_VERSION);
    if (*named != parent_pid)
        return QStringLiteral("the worker marker names process %1 as the parent, but the parent is process %2")
            .arg(*named)
            .arg(parent_pid);
    return {};
}

}  // namespace plx_platform
