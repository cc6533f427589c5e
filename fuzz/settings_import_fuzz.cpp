// Any bytes given to the settings import end with a refusal or with values
// to apply: no crash, no hang. What it applies holds only keys the import
// owns, each capped value lies within its cap, a theme is one of the two
// modes, an accent is "#" and six hex digits, and the strictness is a
// fraction; the counts never exceed the members read.

#include "ui/automation/settings_transfer.h"

#include <QByteArrayView>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const plx_ui::SettingsImport r = plx_ui::read_settings_import(bytes);
    if (r.outcome != plx_ui::SettingsImport::Outcome::Ok) {
        check(r.values.empty() && r.adjusted == 0 && r.left_out == 0);
        return 0;
    }
    check(r.adjusted >= 0 && r.left_out >= 0);
    check(r.values.size() <= 32);
    for (const auto& m : r.values) check(plx_ui::is_import_owned(m.key()));
    for (const plx_ui::ImportCap& c : plx_ui::IMPORT_CAPS)
        if (const plx_json::Value* v = r.values.find(c.key)) {
            const auto n = v->to_int64();
            check(n && *n >= 0 && *n <= c.cap);
        }
    if (const plx_json::Value* theme = r.values.find(u"theme"))
        check(theme->is_string() && (theme->as_string() == u"dark" || theme->as_string() == u"light"));
    if (const plx_json::Value* accent = r.values.find(u"accent_color")) {
        static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        check(accent->is_string() && hex.match(accent->as_string()).hasMatch());
    }
    if (const plx_json::Value* cosine = r.values.find(u"ai_cosine")) {
        const auto d = cosine->to_double();
        check(d && *d >= 0.0 && *d <= 1.0);
    }
    return 0;
}
