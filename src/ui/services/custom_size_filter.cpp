/*
 * Reads a custom size filter from its settings form, writes it back, and turns it into byte bounds
 * and a label. from_settings checks only the shape of the value; whether operator, unit and
 * amounts make sense is decided in custom_size_bounds. The label asks for the bounds first, so a
 * filter without bounds has no label either. The overloads taking a settings value go through
 * from_settings and then do the same.
 */
#include "ui/services/custom_size_filter.h"

#include "core/number_text.h"
#include "ui/services/settings_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plx_ui {

namespace {

std::optional<double> unit_factor(const QString& unit) {
    for (const SizeUnit& u : CUSTOM_UNITS)
        if (u.unit == unit) return double(u.multiplier);
    return std::nullopt;
}

// Numbers and texts that parse as numbers are both accepted; any other kind of value gives
// nothing.
std::optional<double> amount(const plx_json::Value& value) {
    if (value.is_number()) return value.to_double();
    if (const QString* text = value.if_string()) return plx_const::parse_float(*text);
    return std::nullopt;
}

// The amount in bytes when it is above 0 and finite.
std::optional<double> amount_bytes(const plx_json::Value& value, double factor) {
    const std::optional<double> a = amount(value);
    if (!a) return std::nullopt;
    const double bytes = *a * factor;
    // Written as a negated comparison so that NaN is refused along with zero and negative amounts.
    if (!(bytes > 0) || !std::isfinite(bytes)) return std::nullopt;
    return bytes;
}

// An amount cut to a whole number, in plain digits however large.
QString whole_text(const plx_json::Value& value) {
    // Cuts towards zero and does not round, so "5.9" shows as 5, while the bounds still use 5.9.
    return QString::number(std::trunc(amount(value).value_or(0)), 'f', 0);
}

}  // namespace

std::optional<CustomSizeFilter> CustomSizeFilter::from_settings(const plx_json::Value& value) {
    const plx_json::Object* object = value.if_object();
    if (!object) return std::nullopt;
    const plx_json::Value* op = object->find(u"op");
    const plx_json::Value* a = object->find(u"a");
    const plx_json::Value* u = object->find(u"u");
    if (!op || !op->is_string() || !u || !u->is_string() || !a) return std::nullopt;
    CustomSizeFilter filter{op->as_string(), *a, std::nullopt, u->as_string()};
    // Taken over whatever its type and for any operator; it is examined only when the bounds of a
    // "bt" filter are worked out.
    if (const plx_json::Value* b = object->find(u"b")) filter.b = *b;
    return filter;
}

plx_json::Object CustomSizeFilter::to_settings() const {
    plx_json::Object out;
    out.insert(QStringLiteral("op"), op);
    out.insert(QStringLiteral("a"), a);
    if (b) out.insert(QStringLiteral("b"), *b);
    out.insert(QStringLiteral("u"), u);
    return out;
}

std::optional<std::pair<double, double>> custom_size_bounds(const CustomSizeFilter& filter) {
    const std::optional<double> factor = unit_factor(filter.u);
    if (!factor) return std::nullopt;
    if (std::find(CUSTOM_OPS.begin(), CUSTOM_OPS.end(), filter.op) == CUSTOM_OPS.end()) return std::nullopt;
    const std::optional<double> a = amount_bytes(filter.a, *factor);
    if (!a) return std::nullopt;
    if (filter.op == QLatin1String("le")) return std::pair(0.0, *a);
    if (filter.op == QLatin1String("bt")) {
        if (!filter.b) return std::nullopt;
        const std::optional<double> b = amount_bytes(*filter.b, *factor);
        if (!b) return std::nullopt;
        return std::pair(std::min(*a, *b), std::max(*a, *b));
    }
    // Reached by any operator of CUSTOM_OPS other than "le" and "bt". One added to that table
    // needs its own branch here and in custom_size_label, or it gets the bounds of "ge" and the
    // wording of "bt".
    return std::pair(*a, std::numeric_limits<double>::infinity());
}

std::optional<std::pair<double, double>> custom_size_bounds(const plx_json::Value& value) {
    const std::optional<CustomSizeFilter> filter = CustomSizeFilter::from_settings(value);
    if (!filter) return std::nullopt;
    return custom_size_bounds(*filter);
}

QString custom_size_label(const CustomSizeFilter& filter) {
    // Beyond refusing invalid filters, this ensures that both amounts of a "bt" filter exist and
    // parse, which the dereferences further down depend on.
    if (!custom_size_bounds(filter)) return {};
    if (filter.op == QLatin1String("le")) return QStringLiteral("\u2264 %1 %2").arg(whole_text(filter.a), filter.u);
    if (filter.op == QLatin1String("ge")) return QStringLiteral("\u2265 %1 %2").arg(whole_text(filter.a), filter.u);
    // Valid "bt": both amounts read.
    const bool a_first = *amount(filter.a) <= *amount(*filter.b);
    // With a "20", b "5" and unit "MB", a_first is false, so the two are swapped and the label
    // runs from 5 to 20 MB.
    const plx_json::Value& low = a_first ? filter.a : *filter.b;
    const plx_json::Value& high = a_first ? *filter.b : filter.a;
    return QStringLiteral("%1 \u2013 %2 %3").arg(whole_text(low), whole_text(high), filter.u);
}

QString custom_size_label(const plx_json::Value& value) {
    const std::optional<CustomSizeFilter> filter = CustomSizeFilter::from_settings(value);
    return filter ? custom_size_label(*filter) : QString();
}

}  // namespace plx_ui
