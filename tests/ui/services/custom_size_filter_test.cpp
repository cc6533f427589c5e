/*
 * Checks a custom size filter from its stored JSON form to the byte bounds and the label made from
 * it. Bounds and label must agree on what is valid: a form without bounds has an empty label.
 * Reading from settings is looser, since it keeps the fields of an invalid filter so that writing
 * them back changes nothing.
 */
#include "core/json.h"
#include "ui/services/custom_size_filter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace plx_ui;
using plx_json::Value;

namespace {

// A text that doesn't parse fails the test without stopping it, and an empty value is returned
// instead of reading a result that isn't there.
Value parse(const char* json) {
    auto parsed = plx_json::parse(QByteArray(json));
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed ? *parsed : Value();
}

constexpr double INF = std::numeric_limits<double>::infinity();

}  // namespace

TEST(CustomSizeFilter, ValidFiltersGiveByteBoundsAndLabels) {
    struct Row {
        const char* json;
        double low, high;
        const char* label;
    };
    // Numbers and numeric strings count alike, with blanks around them ignored. A range may come
    // in either order: 20 and 5 MB give 5 × 1,048,576 = 5,242,880 as the low bound. For ge and le
    // the second number is not looked at, so "junk" does no harm. The label cuts off decimals
    // while the bounds keep them: 0.5 KB is 512 bytes but reads as 0 KB.
    const Row rows[] = {
        {R"({"op":"bt","a":20,"b":5,"u":"MB"})", 5'242'880.0, 20'971'520.0, "5 \u2013 20 MB"},
        {R"({"op":"bt","a":"20","b":"5","u":"MB"})", 5'242'880.0, 20'971'520.0, "5 \u2013 20 MB"},
        {R"({"op":"bt","a":" 5 ","b":"20","u":"MB"})", 5'242'880.0, 20'971'520.0, "5 \u2013 20 MB"},
        {R"({"op":"ge","a":1,"u":"KB"})", 1'024.0, INF, "\u2265 1 KB"},
        {R"({"op":"ge","a":1.9,"b":"","u":"GB"})", 1.9 * 1'073'741'824.0, INF, "\u2265 1 GB"},
        {R"({"op":"le","a":2,"b":"junk","u":"GB"})", 0.0, 2'147'483'648.0, "\u2264 2 GB"},
        {R"({"op":"le","a":"0.5","b":"","u":"KB"})", 0.0, 512.0, "\u2264 0 KB"},
    };
    for (const Row& r : rows) {
        const auto bounds = custom_size_bounds(parse(r.json));
        ASSERT_TRUE(bounds.has_value()) << r.json;
        // Exact comparison works for these doubles, because multiplying by a power of two loses no
        // digits here.
        EXPECT_EQ(bounds->first, r.low) << r.json;
        EXPECT_EQ(bounds->second, r.high) << r.json;
        EXPECT_EQ(custom_size_label(parse(r.json)), QString::fromUtf8(r.label)) << r.json;
    }
}

TEST(CustomSizeFilter, InvalidFormsHaveNoBoundsAndNoLabel) {
    // An amount must be a finite number above zero, still finite in bytes, and true does not pass
    // for 1. Units are matched by exact case, and a range needs both of its ends to be valid.
    const char* forms[] = {
        R"({"op":"ge","a":0,"u":"MB"})",          R"({"op":"ge","a":"0","u":"MB"})",
        R"({"op":"ge","a":-3,"u":"MB"})",         R"({"op":"ge","a":"nan","u":"MB"})",
        R"({"op":"ge","a":"inf","u":"MB"})",      R"({"op":"ge","a":"-inf","u":"MB"})",
        R"({"op":"ge","a":1e308,"u":"GB"})",      // overflows once multiplied
        R"({"op":"ge","a":"5","u":"TB"})",        R"({"op":"ge","a":"5","u":"mb"})",
        R"({"op":"ge","a":"5"})",                 R"({"op":"eq","a":"5","u":"MB"})",
        R"({"a":"5","u":"MB"})",                  R"({"op":"ge","u":"MB"})",
        R"({"op":"bt","a":"5","u":"MB"})",        // no b
        R"({"op":"bt","a":"5","b":"","u":"MB"})", R"({"op":"bt","a":"5","b":"0","u":"MB"})",
        R"({"op":"ge","a":"five","u":"MB"})",     R"({"op":"ge","a":"","u":"MB"})",
        R"({"op":"ge","a":true,"u":"MB"})",       R"({"op":"ge","a":null,"u":"MB"})",
        R"({"op":5,"a":"5","u":"MB"})",           R"({"op":"ge","a":"5","u":1024})",
        R"([{"op":"ge","a":"5","u":"MB"}])",      R"("ge 5 MB")",
        "null",
    };
    for (const char* json : forms) {
        EXPECT_FALSE(custom_size_bounds(parse(json)).has_value()) << json;
        EXPECT_EQ(custom_size_label(parse(json)), "") << json;
    }
}

TEST(CustomSizeFilter, SettingsFormRoundTripsExactly) {
    // The type of each value has to survive: a number must not return as a string, and a missing b
    // must not turn into an empty or null one.
    const char* stored[] = {
        R"({"op":"bt","a":"20","b":"5","u":"MB"})",   // as the panel writes it
        R"({"op":"ge","a":5,"u":"KB"})",             // an older file: a number, no b
        R"({"op":"le","a":2.5,"b":"","u":"GB"})",
        R"({"op":"eq","a":"x","b":null,"u":"TB"})",  // kept though invalid
    };
    for (const char* json : stored) {
        const Value value = parse(json);
        const auto filter = CustomSizeFilter::from_settings(value);
        ASSERT_TRUE(filter.has_value()) << json;
        EXPECT_TRUE(Value(filter->to_settings()) == value) << json;
        EXPECT_EQ(CustomSizeFilter::from_settings(filter->to_settings()), filter) << json;
    }
    // Built in code instead of from JSON. The label takes the filter directly and puts the ends in
    // order, though a is the larger.
    const CustomSizeFilter typed{"bt", QStringLiteral("10"), Value(QStringLiteral("5")), "MB"};
    EXPECT_EQ(CustomSizeFilter::from_settings(typed.to_settings()), typed);
    EXPECT_EQ(custom_size_label(typed), "5 \u2013 10 MB");
    // Something that isn't an object is the case where no filter comes back.
    EXPECT_FALSE(CustomSizeFilter::from_settings(parse("[]")).has_value());
}
