#pragma once
// The rules of the application style sheet as data: one table per area, each
// row a selector list and a declaration template whose {name} placeholders
// the sheet builder fills from the sheet values (sheet_values.h). Every
// declaration of a template ends with ';', font sizes always in the form
// "font-size: Npx;" that the text-size rescale looks for.
//
// A placeholder that names no sheet value fails the build: each table is
// checked by first_unknown_placeholder in a static_assert where it is defined.

#include "ui/theme/sheet_values.h"

#include <array>
#include <span>
#include <string_view>

namespace plx_theme {

struct SheetRule {
    std::string_view selectors;      // "QCheckBox::indicator:hover" or a comma-separated list
    std::string_view declarations;   // "border-color: {accent};"
};

// The areas, each in its own order; SHEET_BLOCKS joins them in sheet order.
extern const std::span<const SheetRule> STANDARD_CONTROL_RULES;
extern const std::span<const SheetRule> WINDOW_CHROME_RULES;
extern const std::span<const SheetRule> CARD_AND_VIEWER_RULES;
extern const std::span<const SheetRule> BUTTON_AND_FOCUS_RULES;
extern const std::span<const SheetRule> PANEL_FRAME_RULES;
extern const std::span<const SheetRule> PANEL_CONTROL_RULES;
extern const std::span<const SheetRule> DIALOG_AND_KIT_RULES;

struct SheetBlock {
    std::string_view name;
    const std::span<const SheetRule>* rules;
};
// Later rules win among equal selectors: the focus rings after the controls,
// cards and chrome they override; the side panel and dialog containers after
// the button roles whose padding and size they replace.
inline constexpr std::array<SheetBlock, 7> SHEET_BLOCKS = {{
    {"standard controls", &STANDARD_CONTROL_RULES},
    {"window chrome", &WINDOW_CHROME_RULES},
    {"cards and viewers", &CARD_AND_VIEWER_RULES},
    {"buttons and focus rings", &BUTTON_AND_FOCUS_RULES},
    {"panel frame", &PANEL_FRAME_RULES},
    {"panel controls", &PANEL_CONTROL_RULES},
    {"dialogs and kit", &DIALOG_AND_KIT_RULES},
}};

namespace sheet_detail {

constexpr bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// What a placeholder may hold: a value name, capsule(<digits or size name>)
// or ink_over(<colour name>).
constexpr bool is_known_placeholder(std::string_view p) {
    constexpr std::string_view CAPSULE = "capsule(", INK_OVER = "ink_over(";
    if (p.starts_with(CAPSULE) && p.ends_with(')')) {
        const std::string_view arg = p.substr(CAPSULE.size(), p.size() - CAPSULE.size() - 1);
        return is_digits(arg) || (arg.starts_with("UI_") && is_sheet_value_name(arg));
    }
    if (p.starts_with(INK_OVER) && p.ends_with(')')) {
        const std::string_view arg = p.substr(INK_OVER.size(), p.size() - INK_OVER.size() - 1);
        const bool is_colour = !arg.starts_with("UI_") && !arg.ends_with("_img") && arg != "lock_chip_box" &&
                               arg != "font" && arg != "mono";
        return is_colour && is_sheet_value_name(arg);
    }
    return is_sheet_value_name(p);
}

// A template whose braces pair up around known placeholders and whose text
// ends with ';' (or with a mark, which carries its own ';').
constexpr bool is_sound_template(std::string_view t) {
    if (t.empty()) return false;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '}') return false;
        if (t[i] != '{') {
            ++i;
            continue;
        }
        const std::size_t end = t.find('}', i);
        if (end == std::string_view::npos) return false;
        const std::string_view inner = t.substr(i + 1, end - i - 1);
        if (inner.find('{') != std::string_view::npos || !is_known_placeholder(inner)) return false;
        i = end + 1;
    }
    return t.back() == ';' || (t.back() == '}' && t.ends_with("_img}"));
}

// The index of the first rule whose selectors hold a brace or whose template
// is unsound; -1 when every rule is sound.
constexpr int first_unknown_placeholder(std::span<const SheetRule> rules) {
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const SheetRule& rule = rules[r];
        if (rule.selectors.empty() || rule.selectors.find_first_of("{};") != std::string_view::npos)
            return static_cast<int>(r);
        if (!is_sound_template(rule.declarations)) return static_cast<int>(r);
    }
    return -1;
}

}  // namespace sheet_detail

}  // namespace plx_theme
