#pragma once
// How a stored settings value is read as a whole number or a truth value,
// the same way by every reader of the settings dictionary. Pure functions;
// any thread; they never throw.

#include "core/json.h"

#include <optional>

namespace plx_ui {

// A value read as a whole number the way the settings always have: true and
// false as 1 and 0, integers as they are (beyond 64 bits held to the range),
// finite fractions cut toward zero, text holding a whole number (spaces and
// digit underscores allowed); nothing otherwise (no value, null, other text,
// NaN, lists, maps).
std::optional<long long> _int_of(const plx_json::Value* value);
// The value's truth: null, false, 0, 0.0, empty text, list and map are false.
bool _truth(const plx_json::Value& value);

}  // namespace plx_ui
