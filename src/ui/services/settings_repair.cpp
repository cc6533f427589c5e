/*
 * Turns the bytes of a settings file into a dictionary whose known keys have the expected types
 * and bounds. read_config_bytes is the entry for a file: JSON that parses to an object goes
 * straight to _sanitize_cfg, and anything else is searched as text by _salvage_safety_lists, whose
 * finds are then sanitised the same way. _sanitize_cfg strips non-finite numbers first and then
 * runs one pass per key class, in an order that matters, because later passes rely on types that
 * earlier ones settled. A value that cannot be repaired is removed, so its key reads as missing.
 */
#include "ui/services/settings_repair.h"

#include "core/number_text.h"
#include "ui/services/keep_rules.h"

#include <algorithm>
#include <cmath>

namespace plx_ui {

using plx_json::Array;
using plx_json::Object;
using plx_json::Value;

namespace {

template <std::size_t N>
bool contains(const std::array<QStringView, N>& keys, QStringView key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool is_non_finite(const Value& v) {
    const double* d = v.if_double();
    return d && !std::isfinite(*d);
}

// A whole-number setting within its bound, or nullopt when it is to be dropped.
std::optional<std::int64_t> bounded_whole(const Value& v, bool is_byte_key) {
    const std::int64_t bound = is_byte_key ? CFG_BYTES_MAX : CFG_INT_MAX;
    // For -3,000,000,000 an ordinary key ends up at +2,000,000,000, while a byte key is well
    // inside its bound and keeps the value.
    const std::int64_t below = is_byte_key ? -bound : bound;
    if (v.is_integer()) {
        const auto i = v.to_int64();
        if (!i) return v.is_negative_integer() ? below : bound;   // beyond 64 bits
        if (*i > bound) return bound;
        if (*i < -bound) return below;
        return *i;
    }
    double d = 0;
    if (const double* f = v.if_double()) d = *f;
    else if (const QString* s = v.if_string()) {
        const auto parsed = plx_const::parse_float(*s);
        if (!parsed) return std::nullopt;
        d = *parsed;
    } else {
        return std::nullopt;   // true, false, null, lists, objects
    }
    if (!std::isfinite(d)) return std::nullopt;
    d = std::trunc(d);
    // Compared as doubles before the cast, which would be undefined for a value outside 64 bits.
    // Both bounds are at most 2^53, so they are exact as doubles.
    if (d > double(bound)) return bound;
    if (d < -double(bound)) return below;
    return std::int64_t(d);
}

// May return infinity or NaN; the caller checks that the result is finite.
std::optional<double> as_fraction(const Value& v) {
    if (const bool* b = v.if_bool()) return *b ? 1.0 : 0.0;
    if (const QString* s = v.if_string()) return plx_const::parse_float(*s);
    return v.to_double();
}

}  // namespace

const QSet<QString>& KNOWN_CFG_KEYS() {
    // Built once, on first use. A key listed in two tables, as the byte keys are, simply lands in
    // the set once.
    static const QSet<QString> keys = [] {
        QSet<QString> k{QStringLiteral("version")};
        const auto add = [&](const auto& table) {
            for (QStringView key : table) k.insert(key.toString());
        };
        add(CFG_INT_KEYS);
        add(CFG_BYTE_KEYS);
        add(CFG_FLOAT_KEYS);
        // _sanitize_cfg leaves these alone, but they must be known here, or a save would bring
        // back old values the caller had left out.
        add(CFG_EXTERNALLY_CLAMPED);
        add(CFG_BOOL_KEYS);
        add(CFG_STR_KEYS);
        add(CFG_LIST_KEYS);
        add(CFG_PATH_LIST_KEYS);
        add(CFG_DICT_KEYS);
        return k;
    }();
    return keys;
}

// The parent tests each child before recursing, so dropped elements close up: [1, NaN, 3] becomes
// [1, 3]. A non-finite number passed in directly has no parent to drop it and comes back
// unchanged.
Value _strip_non_finite(const Value& value) {
    if (const Object* o = value.if_object()) {
        Object out;
        for (const Object::Member& m : *o)
            if (!is_non_finite(m.value)) out.insert(m.key(), _strip_non_finite(m.value));
        return out;
    }
    if (const Array* a = value.if_array()) {
        Array out;
        out.reserve(a->size());
        for (const Value& v : *a)
            if (!is_non_finite(v)) out.push_back(_strip_non_finite(v));
        return out;
    }
    return value;
}

std::optional<bool> _as_bool(const Value& value) {
    if (const bool* b = value.if_bool()) return *b;
    if (value.is_integer()) {
        const auto i = value.to_int64();
        // An integer beyond 64 bits leaves i empty; an empty optional equals neither 0 nor 1, so
        // it ends as nullopt.
        if (i == 0) return false;
        if (i == 1) return true;
        return std::nullopt;
    }
    if (const QString* s = value.if_string()) {
        const QString t = s->trimmed().toLower();
        if (t == u"true" || t == u"1" || t == u"yes" || t == u"on") return true;
        if (t == u"false" || t == u"0" || t == u"no" || t == u"off") return false;
    }
    return std::nullopt;
}

Object _sane_history_record(const Object& rec) {
    Object out = rec;
    // Walks the fixed key table, not the record, so removing a field cannot upset the loop.
    for (QStringView key : HISTORY_NUMERIC_KEYS) {
        const Value* v = out.find(key);
        if (v && (!v->is_number() || is_non_finite(*v))) out.remove(key);
    }
    return out;
}

Object _sanitize_cfg(const Value& cfg) {
    if (!cfg.is_object()) return {};
    Value stripped = _strip_non_finite(cfg);
    Object out = std::move(stripped.as_object());

    for (QStringView key : CFG_INT_KEYS) {
        Value* v = out.find(key);
        if (!v) continue;
        // The byte keys are also in CFG_INT_KEYS, so this one pass covers both and the lookup only
        // chooses the bound.
        if (const auto n = bounded_whole(*v, contains(CFG_BYTE_KEYS, key))) *v = *n;
        else out.remove(key);
    }
    for (QStringView key : CFG_FLOAT_KEYS) {
        Value* v = out.find(key);
        if (!v) continue;
        const auto d = as_fraction(*v);
        if (d && std::isfinite(*d)) *v = *d;
        else out.remove(key);
    }
    for (QStringView key : CFG_BOOL_KEYS) {
        Value* v = out.find(key);
        if (!v) continue;
        if (const auto b = _as_bool(*v)) *v = *b;
        else out.remove(key);
    }
    // Has to run before the text-key pass below: "rule" is a text key, and a stored integer would
    // be removed there instead of being translated. An index beyond 64 bits gives FALLBACK_RULE.
    if (Value* rule = out.find(u"rule"); rule && rule->is_integer()) {
        const auto index = rule->to_int64();
        *rule = (index ? rule_from_legacy_index(*index) : FALLBACK_RULE).toString();
    }
    for (QStringView key : CFG_STR_KEYS)
        if (const Value* v = out.find(key); v && !v->is_string()) out.remove(key);
    for (QStringView key : CFG_LIST_KEYS)
        if (const Value* v = out.find(key); v && !v->is_array()) out.remove(key);
    // These keys are all in CFG_LIST_KEYS too, so the pass above has already removed any that are
    // not lists and as_array holds. Elements that are empty or not text are dropped one by one;
    // the rest keep their order.
    for (QStringView key : CFG_PATH_LIST_KEYS) {
        Value* v = out.find(key);
        if (!v) continue;
        Array kept;
        for (Value& item : v->as_array())
            if (const QString* s = item.if_string(); s && !s->isEmpty()) kept.push_back(std::move(item));
        *v = std::move(kept);
    }
    if (Value* history = out.find(u"scan_history")) {
        Array kept;
        for (const Value& item : history->as_array())
            if (const Object* rec = item.if_object()) kept.push_back(_sane_history_record(*rec));
        *history = std::move(kept);
    }
    for (QStringView key : CFG_DICT_KEYS)
        if (const Value* v = out.find(key); v && !v->is_object()) out.remove(key);
    return out;
}

Object _salvage_safety_lists(QStringView text) {
    Object out;
    for (QStringView key : SAFETY_KEYS) {
        // The closing quote is part of the search, so "protected" does not match the start of
        // "protected_files".
        const QString quoted = QStringLiteral("\"%1\"").arg(key);
        const qsizetype at = text.indexOf(quoted);
        if (at < 0) continue;
        const qsizetype after_key = at + quoted.size();
        const qsizetype open = text.indexOf(u'[', after_key);
        if (open < 0) continue;
        bool only_separators = true;
        // Only white space and colons may stand before the bracket. In "protected": null,
        // "recent": ["a"] the next bracket belongs to another key, and its list must not be taken
        // as protected.
        for (qsizetype i = after_key; i < open && only_separators; ++i) {
            const QChar c = text[i];
            only_separators = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u':';
        }
        if (!only_separators) continue;
        // Finds the matching bracket while ignoring brackets inside strings, so a folder named
        // "a]b" does not end the list early.
        qsizetype depth = 0, close = -1;
        bool in_string = false;
        for (qsizetype i = open; i < text.size(); ++i) {
            const QChar c = text[i];
            if (in_string) {
                // Skips the escaped character, so an escaped quote does not end the string.
                if (c == u'\\') ++i;
                else if (c == u'"') in_string = false;
            } else if (c == u'"') {
                in_string = true;
            } else if (c == u'[') {
                ++depth;
            } else if (c == u']' && --depth == 0) {
                close = i;
                break;
            }
        }
        // A list cut off before its closing bracket is not recovered, not even in part.
        if (close < 0) continue;
        const auto list = plx_json::parse(text.sliced(open, close - open + 1).toUtf8(), {.allow_non_finite = true});
        if (!list || !list->is_array()) continue;
        const Array& items = list->as_array();
        // One element that is not text rejects the whole list; an empty list passes and is kept.
        if (std::all_of(items.begin(), items.end(), [](const Value& v) { return v.is_string(); }))
            out.insert(key.toString(), *list);
    }
    return out;
}

namespace detail {

ConfigRead read_config_bytes(const QByteArray& bytes) {
    ConfigRead out;
    plx_json::ParseError why;
    const auto doc = plx_json::parse(bytes, {.allow_non_finite = true}, &why);
    if (doc && doc->is_object()) {
        out.cfg = _sanitize_cfg(*doc);
        return out;
    }
    out.is_damaged = true;
    out.damage = doc ? QStringLiteral("the top level is not a JSON object") : why.message;
    // Invalid UTF-8 becomes U+FFFD here, so a file that is not UTF-8 still
    // gives up whatever protected lists it holds.
    out.salvaged = _salvage_safety_lists(QString::fromUtf8(bytes));
    // Sanitising drops empty texts from the lists, while salvaged keeps them as found, so the
    // logged counts can be higher than what cfg holds.
    out.cfg = _sanitize_cfg(out.salvaged);
    return out;
}

}  // namespace detail

}  // namespace plx_ui
