// Any first bytes of an existing file get the report guard's decision: no
// crash, no read outside the data, and only the refusal text or nothing.
// The decision sees the first 4,096 bytes alone, a leading byte-order mark
// changes nothing, and on text of plain ASCII it agrees with a reference
// written here on std::string from the rules themselves.

#include "app/report_guard.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_ascii_white(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }
bool is_ascii_boundary(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E); }

// The guard's rules on ASCII text: true when the file may be replaced.
bool reference_allows(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !is_ascii_boundary(text[end])) ++end;
    std::string_view line = text.substr(0, end);
    while (!line.empty() && is_ascii_white(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_ascii_white(line.back())) line.remove_suffix(1);
    for (const char* header : {"group,path,size,width,height,keeper,removable,label,scan_complete,mtime",
                               "group,path,size,width,height,keeper,removable,label,scan_complete",
                               "group,path,size,width,height,keeper,removable,label",
                               "group,path,size,width,height,keeper"})
        if (!line.empty() && line == header) return true;
    std::string_view body = text;
    while (!body.empty() && is_ascii_white(body.front())) body.remove_prefix(1);
    const auto has = [&](const char* word) { return text.find(word) != std::string_view::npos; };
    if (body.substr(0, 1) == "[" && (body.substr(0, 2) == "[]" || has("\"keeper\""))) return true;
    return body.substr(0, 1) == "{" && has("\"schema_version\"") && has("\"rows\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = QStringLiteral("r.csv");
    const std::optional<QString> refusal = plovex::report_head_refusal(bytes, name);
    if (refusal)
        check(*refusal == QStringLiteral("'r.csv' already exists and is not a report this tool wrote — refusing to "
                                         "overwrite it. Name a new file, or delete that one first."));
    check(plovex::report_head_refusal(bytes.left(plovex::REPORT_GUARD_HEAD_BYTES), name).has_value() ==
          refusal.has_value());
    if (size + 3 <= std::size_t(plovex::REPORT_GUARD_HEAD_BYTES))
        check(plovex::report_head_refusal(QByteArray("\xef\xbb\xbf") + bytes, name).has_value() ==
              refusal.has_value());
    bool ascii = true;
    for (std::size_t i = 0; i < size && i < std::size_t(plovex::REPORT_GUARD_HEAD_BYTES); ++i) ascii = ascii && data[i] < 0x80;
    if (ascii) {
        const std::size_t seen = std::min(size, std::size_t(plovex::REPORT_GUARD_HEAD_BYTES));
        check(reference_allows(std::string_view(reinterpret_cast<const char*>(data), seen)) == !refusal);
    }
    return 0;
}
