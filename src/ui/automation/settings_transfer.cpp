/*
 * Turns a settings object into export text, and the bytes of an import file into checked values
 * with two counts. An import parses the bytes, has the sanitiser clean the result, keeps the owned
 * keys in a working object, and then caps, normalises or drops single values there. The parsed
 * original stays untouched, because the last pass compares it with the working object to count
 * what changed. A failed parse or a non-object leaves early with empty values.
 */
#include "ui/automation/settings_transfer.h"

#include "core/budgets.h"
#include "i18n/i18n.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/settings_repair.h"
#include "ui/services/settings_values.h"

#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

using plx_json::Object;
using plx_json::Value;

template <size_t N>
bool listed(const std::array<QStringView, N>& keys, QStringView key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The value as _user_override reads it.
QVariant as_variant(const Value& v) {
    // Anything but a boolean, number or text gives an invalid QVariant.
    if (const bool* b = v.if_bool()) return *b;
    if (auto i = v.to_int64()) return qlonglong(*i);
    if (v.is_number()) return v.to_double().value_or(0.0);   // large integers as their double
    if (const QString* s = v.if_string()) return *s;
    return {};
}

// A number's value, for comparing; true and false as 1 and 0.
std::optional<long double> numeric(const Value& v) {
    if (const bool* b = v.if_bool()) return *b ? 1.0L : 0.0L;
    if (auto i = v.to_int64()) return static_cast<long double>(*i);
    if (auto u = v.to_uint64()) return static_cast<long double>(*u);
    if (const plx_json::BigInteger* big = v.if_big_integer()) {
        bool ok = false;
        const double d = QString::fromLatin1(big->text).toDouble(&ok);
        return ok ? std::optional<long double>(d) : std::nullopt;
    }
    if (const double* d = v.if_double()) return static_cast<long double>(*d);
    return std::nullopt;
}

}  // namespace

bool is_import_owned(QStringView key) {
    // Tested first, so a key that stands in both lists is still refused.
    if (listed(IMPORT_NEVER, key)) return false;
    return listed(SETTINGS_DIALOG_KEYS, key) || key == u"minsize" || key == u"maxsize";
}

QByteArray settings_export_text(const plx_json::Object& cfg) { return plx_json::dump(Value(cfg), 2); }

bool import_value_unchanged(const Value& read, const Value& kept) {
    const auto a = numeric(read), b = numeric(kept);
    // One numeric side is enough to decide: 1 against true is unchanged, 1 against the text "1" is
    // not.
    if (a || b) return a && b && *a == *b;
    return read == kept;
}

SettingsImport read_settings_import(QByteArrayView bytes) {
    SettingsImport out;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    plx_json::ParseOptions options;
    options.allow_non_finite = true;   // read, then dropped by the sanitiser like any bad value
    const std::optional<Value> doc = plx_json::parse(bytes, options);
    // The outcome still holds its default, NotJson.
    if (!doc) return out;
    const Object* read = doc->if_object();
    if (!read) {
        out.outcome = SettingsImport::Outcome::NotObject;
        return out;
    }
    out.outcome = SettingsImport::Outcome::Ok;

    Object work;
    for (const Object::Member& m : _sanitize_cfg(*doc))
        if (is_import_owned(m.key())) work.insert(m.key(), m.value);
    // Whatever _user_override returns replaces the value, so a number it changes is counted as
    // adjusted by the last loop.
    for (const ImportCap& c : IMPORT_CAPS)
        if (Value* v = work.find(c.key)) *v = plx_const::_user_override(as_variant(*v), c.cap);
    if (Value* theme = work.find(u"theme")) *theme = _norm_theme_mode(*theme);
    if (const Value* lang = work.find(u"language")) {
        const auto& langs = plx_i18n::LANGUAGES();
        // An unknown code is removed, not replaced, so the import applies no language at all.
        const bool known = lang->is_string() && std::any_of(langs.begin(), langs.end(), [&](const auto& l) {
                               return l.code == lang->as_string();
                           });
        if (!known) work.remove(u"language");
    }
    if (Value* cosine = work.find(u"ai_cosine")) {
        const std::optional<double> d = cosine->is_number() ? cosine->to_double() : std::nullopt;
        // Written as a negated range so that NaN, which fails both comparisons, also becomes 0.0;
        // 0 and 1 themselves pass, 1.5 does not.
        if (!d || !(*d >= 0.0 && *d <= 1.0)) *cosine = 0.0;
    }
    if (const Value* accent = work.find(u"accent_color")) {
        static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        if (!accent->is_string() || !hex.match(accent->as_string()).hasMatch()) work.remove(u"accent_color");
    }

    // Walks the keys as read: an ai_cosine of 1.5 raises adjusted, a key that is neither owned nor
    // in IMPORT_NEVER raises left_out, and an IMPORT_NEVER key raises neither.
    for (const Object::Member& m : *read) {
        if (is_import_owned(m.key())) {
            const Value* kept = work.find(m.key());
            if (!kept || !import_value_unchanged(m.value, *kept)) ++out.adjusted;
        } else if (!listed(IMPORT_NEVER, m.key())) {
            ++out.left_out;
        }
    }
    out.values = std::move(work);
    return out;
}

}  // namespace plx_ui
