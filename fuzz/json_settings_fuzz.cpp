// Any bytes given to the shared JSON reader, and to the settings file's
// repair (sanitiser and salvage of a damaged file), end with a value or a
// refusal: no crash, no read outside the data, no hang. What is read is
// written back to text that reads again as the same thing, and a sanitised
// dictionary is already clean.

#include "core/json.h"
#include "ui/services/settings_repair.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void round_trip(const plx_json::Value& v) {
    const QByteArray line = plx_json::dump(v);
    const auto again = plx_json::parse(line, {.allow_non_finite = true});
    check(again && plx_json::dump(*again) == line);
    const auto indented = plx_json::parse(plx_json::dump(v, 1), {.allow_non_finite = true});
    check(indented && plx_json::dump(*indented) == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool allow : {false, true}) {
        plx_json::ParseError why;
        if (const auto v = plx_json::parse(bytes, {.allow_non_finite = allow, .max_depth = 64}, &why))
            round_trip(*v);
        else
            check(why.kind != plx_json::ParseErrorKind::None && why.offset <= bytes.size());
    }
    const plx_ui::detail::ConfigRead read = plx_ui::detail::read_config_bytes(bytes);
    const QByteArray clean = plx_json::dump(read.cfg);
    check(plx_json::dump(plx_ui::_sanitize_cfg(read.cfg)) == clean);
    round_trip(read.cfg);
    return 0;
}
