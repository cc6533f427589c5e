// How stored settings values are read as numbers and truth values.

#include "ui/services/setting_reads.h"

#include "core/number_text.h"

#include <cmath>
#include <limits>

namespace plx_ui {

using plx_json::Value;

// Tries the kinds in turn: a missing value gives nothing, and fractions lose their decimals, so
// -3.9 gives -3.
std::optional<long long> _int_of(const Value* value) {
    if (!value) return std::nullopt;
    if (const bool* b = value->if_bool()) return *b ? 1 : 0;
    if (auto i = value->to_int64()) return *i;
    // Only integers that to_int64 could not hold get here, so the sign alone picks the end of the
    // range.
    if (const plx_json::BigInteger* big = value->if_big_integer())
        return big->text.startsWith('-') ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    if (value->is_integer()) return std::numeric_limits<long long>::max();   // unsigned beyond the signed range
    if (const double* d = value->if_double()) {
        if (!std::isfinite(*d)) return std::nullopt;
        const double cut = std::trunc(*d);
        if (cut <= double(std::numeric_limits<long long>::min())) return std::numeric_limits<long long>::min();
        // The largest long long rounds up to 2^63 as a double, so >= also catches 2^63 itself,
        // whose cast would be undefined.
        if (cut >= double(std::numeric_limits<long long>::max())) return std::numeric_limits<long long>::max();
        return static_cast<long long>(cut);
    }
    if (const QString* s = value->if_string()) return plx_const::parse_int(*s);
    return std::nullopt;
}

bool _truth(const Value& value) {
    switch (value.kind()) {
    case plx_json::Kind::Null: return false;
    case plx_json::Kind::Bool: return value.as_bool();
    // An integer beyond 64 bits has no to_int64 value; it cannot be zero, so it counts as true.
    case plx_json::Kind::Integer: return !(value.to_int64() && *value.to_int64() == 0);
    case plx_json::Kind::Double: return *value.if_double() != 0.0;
    // Any non-empty text is true, "0" and "false" included; _as_bool is the one that reads such
    // words.
    case plx_json::Kind::String: return !value.as_string().isEmpty();
    case plx_json::Kind::Array: return !value.as_array().empty();
    case plx_json::Kind::Object: return !value.as_object().empty();
    }
    return false;
}

}  // namespace plx_ui
