/*
 * Drives the custom size filter form through its widgets, as typing and clicking would, and checks
 * the filter it builds. A filter goes in as JSON or through the fields, value() reads it back, and
 * Return, the apply button or a recent button sends it out through the applied signal, which Said
 * records. The forms are never shown, so the tests ask isHidden(), which tells a widget hidden on
 * purpose from one whose parent is not on screen.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/filter_custom.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// What the form emitted since the recorder was made.
struct Said {
    // The slots hold this with no context object to end them, so the recorder must stay in place
    // and the form must send nothing once it is gone.
    explicit Said(FilterCustom& form) {
        QObject::connect(&form, &FilterCustom::applied, [this](const CustomSizeFilter& f) { applied.push_back(f); });
        QObject::connect(&form, &FilterCustom::edited, [this] { ++edited; });
    }
    std::vector<CustomSizeFilter> applied;
    int edited = 0;
};

plx_json::Value filter(const char* op, plx_json::Value a, plx_json::Value b, const char* u) {
    plx_json::Object o;
    o.insert(QStringLiteral("op"), op);
    o.insert(QStringLiteral("a"), std::move(a));
    // A null b leaves the key out, which is how the tests build a filter that has no second value
    // at all.
    if (!b.is_null()) o.insert(QStringLiteral("b"), std::move(b));
    o.insert(QStringLiteral("u"), u);
    return o;
}

// Replaces the whole text in one insert, so edited comes once. Unlike setText, insert obeys the
// validator, and a refused text leaves the field as it was.
void type(QLineEdit* field, const char* text) {
    field->setFocus();
    field->selectAll();
    field->insert(QString::fromUtf8(text));
}

}  // namespace

TEST(FilterCustom, FreshFormStartsAtLeastInMegabytes) {
    FilterCustom form;
    EXPECT_EQ(form.op(), QStringLiteral("ge"));
    EXPECT_EQ(form.unit(), QStringLiteral("MB"));
    EXPECT_TRUE(form.op_button(0)->isChecked());
    EXPECT_FALSE(form.op_button(1)->isChecked());
    EXPECT_TRUE(form.unit_button(1)->isChecked());
    EXPECT_EQ(form.op_button(0)->text(), QStringLiteral("\u2265"));
    EXPECT_EQ(form.op_button(2)->text(), QStringLiteral("between"));
    EXPECT_TRUE(form.field_b()->isHidden());
    EXPECT_TRUE(form.dash()->isHidden());
    EXPECT_TRUE(form.recent_row()->isHidden());
    EXPECT_EQ(form.note()->text(), QString());
    EXPECT_FALSE(form.value());
}

TEST(FilterCustom, ValidValuesApplyOnReturnAndApply) {
    FilterCustom form;
    Said said(form);
    type(form.field_a(), "5");
    EXPECT_EQ(said.edited, 1);
    const auto v = form.value();
    ASSERT_TRUE(v);
    EXPECT_EQ(plx_json::dump(plx_json::Value(v->to_settings())), QByteArray(R"({"op": "ge", "a": "5", "b": "", "u": "MB"})"));
    plx_test::press_key(form.field_a(), Qt::Key_Return);
    ASSERT_EQ(said.applied.size(), 1u);
    EXPECT_EQ(said.applied[0], *v);

    // Invalid texts give no filter and nothing to apply. The validator lets
    // 0 stand while editing and keeps out what it cannot become.
    for (const char* text : {"0", "", "-3", "1234567", "abc"}) {
        // The order matters: a refused text keeps the old one, so the empty text goes before those
        // the validator refuses. Straight after "5" they would leave a valid filter standing.
        type(form.field_a(), text);
        EXPECT_FALSE(form.value()) << text;
        form.apply_button()->click();
        plx_test::press_key(form.field_a(), Qt::Key_Return);
    }
    EXPECT_EQ(said.applied.size(), 1u);

    // For "ge" and "le" field B does not count, whatever it holds.
    form.field_b()->setText(QStringLiteral("junk"));
    type(form.field_a(), "7");
    form.set_op(QStringLiteral("le"));
    ASSERT_TRUE(form.value());
    EXPECT_EQ(custom_size_label(*form.value()), QStringLiteral("\u2264 7 MB"));
}

TEST(FilterCustom, BetweenShowsTheSecondFieldAndTakesEitherOrder) {
    FilterCustom form;
    Said said(form);
    form.op_button(2)->click();
    EXPECT_EQ(form.op(), QStringLiteral("bt"));
    EXPECT_EQ(said.edited, 1);
    EXPECT_FALSE(form.field_b()->isHidden());
    EXPECT_FALSE(form.dash()->isHidden());
    EXPECT_FALSE(form.op_button(0)->isChecked());
    EXPECT_TRUE(form.op_button(2)->isChecked());
    type(form.field_a(), "10");
    EXPECT_FALSE(form.value());   // B empty
    type(form.field_b(), "5");
    form.apply_button()->click();
    ASSERT_EQ(said.applied.size(), 1u);
    // Typed as 10 and 5, the bounds come out in rising order and in bytes: 5 × 1048576 = 5242880
    // and 10 × 1048576 = 10485760.
    EXPECT_EQ(custom_size_bounds(said.applied[0]), std::make_pair(5.0 * 1048576, 10.0 * 1048576));
    EXPECT_EQ(custom_size_label(said.applied[0]), QStringLiteral("5 \u2013 10 MB"));

    // Unknown operators and units fall back, and say so.
    form.set_op(QStringLiteral("gt"))->set_unit(QStringLiteral("TB"));
    // The operator was "bt", so the form does not keep the old choice but goes to the default, and
    // field B hides with it.
    EXPECT_EQ(form.op(), QStringLiteral("ge"));
    EXPECT_EQ(form.unit(), QStringLiteral("MB"));
    EXPECT_TRUE(form.field_b()->isHidden());
    form.unit_button(2)->click();
    EXPECT_EQ(form.unit(), QStringLiteral("GB"));
    EXPECT_TRUE(form.unit_button(2)->isChecked());
    EXPECT_FALSE(form.unit_button(1)->isChecked());
}

TEST(FilterCustom, SetValueLoadsOnlyValidFilters) {
    FilterCustom form;
    form.set_value(filter("bt", "20", "3", "KB"));
    EXPECT_EQ(form.op(), QStringLiteral("bt"));
    EXPECT_EQ(form.unit(), QStringLiteral("KB"));
    EXPECT_EQ(form.field_a()->text(), QStringLiteral("20"));
    EXPECT_EQ(form.field_b()->text(), QStringLiteral("3"));

    // Loading is all or nothing. An unknown unit or operator, a zero, a "bt" without b and values
    // that are no object leave the operator and field A as they were, where set_op and set_unit
    // would fall back.
    const plx_json::Value refused[] = {
        filter("ge", "5", nullptr, "TB"), filter("xx", "5", nullptr, "MB"), filter("ge", "0", nullptr, "MB"),
        filter("bt", "5", nullptr, "MB"), plx_json::Value("ge 5 MB"), plx_json::Value(),
    };
    for (const plx_json::Value& v : refused) {
        form.set_value(v);
        EXPECT_EQ(form.op(), QStringLiteral("bt")) << plx_json::dump(v).constData();
        EXPECT_EQ(form.field_a()->text(), QStringLiteral("20"));
    }

    // A stored number, and a filter without b, load too.
    form.set_value(filter("ge", 12, nullptr, "GB"));
    EXPECT_EQ(form.field_a()->text(), QStringLiteral("12"));
    // The 3 from the first load is cleared, since a missing b must not leave an old value behind.
    EXPECT_EQ(form.field_b()->text(), QString());
    EXPECT_EQ(form.unit(), QStringLiteral("GB"));
}

TEST(FilterCustom, RecentsSkipInvalidFiltersAndApplyWhenUsed) {
    FilterCustom form;
    Said said(form);
    form.set_recents({filter("ge", "1", nullptr, "MB"), filter("le", "2", nullptr, "GB"),
                      filter("ge", "3", nullptr, "KB")});
    EXPECT_FALSE(form.recent_row()->isHidden());
    EXPECT_EQ(form.recent_button(0)->text(), QStringLiteral("\u2265 1 MB"));
    EXPECT_EQ(form.recent_button(1)->text(), QStringLiteral("\u2264 2 GB"));

    form.set_recents({filter("ge", "0", nullptr, "MB"), filter("bt", "5", "9", "MB")});
    // The filter with 0 is dropped before the buttons are filled, so "bt" moves up to button 0 and
    // button 1 has nothing to show.
    EXPECT_EQ(form.recent_button(0)->text(), QStringLiteral("5 \u2013 9 MB"));
    EXPECT_FALSE(form.recent_button(0)->isHidden());
    EXPECT_TRUE(form.recent_button(1)->isHidden());

    form.recent_button(0)->click();
    EXPECT_EQ(form.op(), QStringLiteral("bt"));
    EXPECT_EQ(form.field_b()->text(), QStringLiteral("9"));
    ASSERT_EQ(said.applied.size(), 1u);
    EXPECT_EQ(custom_size_label(said.applied[0]), QStringLiteral("5 \u2013 9 MB"));
    // The button uses its own filter, not the one it held before.
    form.recent_button(1)->click();
    // click() works on a hidden button too, so a count of 1 shows that button 1 has let go of "≤ 2
    // GB".
    EXPECT_EQ(said.applied.size(), 1u);

    form.set_recents({});
    EXPECT_TRUE(form.recent_row()->isHidden());
}

TEST(FilterCustom, WarningNote) {
    FilterCustom form;
    form.set_note(QStringLiteral("Type a number"), true);
    EXPECT_EQ(form.note()->text(), QStringLiteral("Type a number"));
    // The mark is a text rather than a bool, and a note set without the second argument clears it
    // again.
    EXPECT_EQ(form.note()->property("warn").toString(), QStringLiteral("true"));
    form.set_note(QStringLiteral("\u2192 4 sets"));
    EXPECT_EQ(form.note()->property("warn").toString(), QString());
}
