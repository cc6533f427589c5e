// Button roles, the split button, segmented buttons and tab strips, then the
// focus rings, which come after the controls, cards and chrome they
// override, and the paddings the detect bar and footer impose.

#include "ui/theme/sheet_rules.h"

namespace plx_theme {

namespace {

// Order matters among equally specific selectors, so a ring must stay below its role's base rule.
// Rings that thicken a border take the width from the padding: ScanBtn goes from no border and 7px
// 16px to 2px and 5px 14px, 7 and 16 in both states. Danger goes from 1px and 6px 13px to 2px and
// 5px 12px. The footer's Danger padding carries two object names and outranks the general ring,
// hence its own focus rule near the end. The dir rows round the split button's outer corners and
// move the dividing line to the joint for right-to-left.
constexpr SheetRule RULES[] = {
    {"QPushButton#ScanBtn",
     "background-color: {grad_fill_v}; color: {keep_text}; border: none; border-radius: {capsule(30)}px; "
     "padding: 7px 16px; font-weight: 700; font-size: 12px;"},
    {"QPushButton#ScanBtn:hover", "background-color: {grad_hover_v};"},
    {"QPushButton#ScanBtn:pressed", "background-color: {fill_lo};"},
    {"QPushButton#ScanBtn:disabled", "background-color: {hover}; color: {text_dim};"},
    {"QPushButton#Danger",
     "background-color: {delete_soft}; color: {delete}; border: 1px solid {delete_border}; "
     "border-radius: {capsule(30)}px; padding: 6px 13px; font-weight: 600; font-size: 12px;"},
    {"QPushButton#Danger:hover", "background-color: {delete}; color: {on_delete}; border-color: {delete};"},
    {"QPushButton#Danger:pressed", "background-color: {del_lo}; color: {keep_text};"},
    {"QPushButton#Danger:disabled", "background-color: {elevated}; color: {text_dim};"},
    {"QPushButton#ScanPause",
     "background-color: {accent_soft}; color: {accent_text}; border: 1px solid {accent_dim}; "
     "border-radius: {UI_CTL}px; padding: 6px 13px; font-weight: 700; font-size: 12px;"},
    {"QPushButton#ScanPause:hover", "background-color: {grad_hover}; color: {keep_text}; border-color: transparent;"},
    {"QPushButton#ScanPause:pressed", "background-color: {fill_lo}; color: {keep_text};"},
    {"QPushButton#ScanPause:disabled", "background-color: {elevated}; color: {text_dim}; border-color: transparent;"},
    {"QPushButton#ScanStop",
     "background-color: {delete_soft}; color: {delete}; border: 1px solid {delete_border}; "
     "border-radius: {UI_CTL}px; padding: 6px 13px; font-weight: 700; font-size: 12px;"},
    {"QPushButton#ScanStop:hover",
     "background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 {del_hi}, stop:1 {del_lo}); color: white; "
     "border-color: transparent;"},
    {"QPushButton#ScanStop:pressed", "background-color: {del_lo}; color: white;"},
    {"QPushButton#ScanStop:disabled", "background-color: {elevated}; color: {text_dim}; border-color: transparent;"},
    {"QPushButton#ScanPause:focus:enabled, QPushButton#ScanStop:focus:enabled", "border-color: {accent2};"},
    {"QPushButton#Ghost",
     "background-color: {field}; color: {text}; border: 1px solid {ctl_edge}; border-radius: {capsule(28)}px; "
     "padding: 6px 13px; font-weight: 500; min-height: 16px; text-align: left; font-size: 12px;"},
    {"QPushButton#Ghost:hover", "border-color: {accent}; color: {accent_text}; background-color: {hover};"},
    {"QPushButton#Ghost:pressed", "background-color: {elevated};"},
    {"QPushButton#GhostGlyph",
     "background-color: {field}; color: {text}; border: 1px solid {ctl_edge}; border-radius: {UI_CTL}px; "
     "padding: 0px; font-weight: 500; font-size: 12px; text-align: center; min-width: 28px; max-width: 28px; "
     "min-height: 28px; max-height: 28px;"},
    {"QPushButton#GhostGlyph:hover", "border-color: {accent}; color: {accent_text}; background-color: {hover};"},
    {"QPushButton#GhostGlyph:pressed", "background-color: {elevated};"},
    {"QPushButton#Ghost:disabled", "color: {ghost_off}; border-color: {ctl_edge}; background-color: transparent;"},
    {"QPushButton#Ghost[center=\"true\"]", "text-align: center;"},
    {"QPushButton#LinkBtn",
     "background: transparent; border: none; padding: 2px 4px; color: {text_dim}; font-size: 11px; "
     "font-weight: 600; min-height: 0px; text-align: right;"},
    {"QPushButton#LinkBtn:hover", "color: {accent_text};"},
    {"QPushButton#LinkBtn:disabled", "color: {text_dim};"},
    {"#Sidebar QPushButton#LinkBtn, #TitleBar QPushButton#LinkBtn",
     "background: transparent; border: none; padding: 2px 4px; color: {pn_dim}; font-size: 11px; font-weight: 600; "
     "min-height: 0px;"},
    {"#Sidebar QPushButton#LinkBtn:hover, #TitleBar QPushButton#LinkBtn:hover", "color: {pn_accent};"},
    {"QPushButton#LinkBtn:focus:enabled", "border: 1px solid {accent2}; padding: 1px 3px;"},
    {"#Sidebar QPushButton#LinkBtn:focus:enabled, #TitleBar QPushButton#LinkBtn:focus:enabled",
     "border: 1px solid {pn_accent2}; padding: 1px 3px;"},
    {"QDialogButtonBox QPushButton",
     "background-color: {field}; color: {text}; border: 1px solid {border}; border-radius: {capsule(28)}px; "
     "padding: 6px 13px; font-weight: 500; min-height: 16px; font-size: 12px;"},
    {"QDialogButtonBox QPushButton:hover",
     "border-color: {accent}; color: {accent_text}; background-color: {hover};"},
    {"QDialogButtonBox QPushButton:pressed", "background-color: {elevated};"},
    {"QDialogButtonBox QPushButton:disabled", "color: {text_dim}; border-color: {border};"},
    {"QPushButton#AddBtn",
     "background-color: {field}; color: {text}; border: 1px solid {accent2}; border-radius: {capsule(28)}px; "
     "padding: 6px 13px; font-weight: 600; font-size: 12px;"},
    {"QPushButton#AddBtn:hover", "background-color: {hover}; color: {accent_text}; border-color: {accent};"},
    {"QPushButton#AddBtn:pressed", "background-color: {elevated};"},
    {"QPushButton#IconBtn",
     "background-color: transparent; border: 1px solid {ctl_edge}; border-radius: {capsule(26)}px; "
     "padding: 2px 5px; min-height: 20px; font-size: 11px;"},
    {"QPushButton#IconBtn:hover", "border-color: {accent}; color: {accent_text}; background-color: {hover};"},
    {"QPushButton#IconBtn:pressed", "background-color: {elevated};"},
    {"QPushButton#PrimaryAction",
     "background-color: {accent_soft}; color: {accent_text}; border: 1px solid {accent_dim}; "
     "border-radius: {capsule(25)}px; padding: 4px 10px; font-size: 11px; font-weight: 700;"},
    {"QPushButton#PrimaryAction:hover",
     "background-color: {grad_hover}; color: {keep_text}; border-color: transparent;"},
    {"QPushButton#PrimaryAction:pressed", "background-color: {fill_lo}; color: {keep_text};"},
    {"#SetSplitMain, #SetSplitMore",
     "border: 1px solid transparent; padding: 4px 11px; font-size: 11px; font-weight: 700; min-height: 15px; "
     "background-color: {elevated}; color: {text};"},
    {"#SetSplitMore", "padding: 4px 7px; font-weight: 600;"},
    {"#SetSplitMain[dir=\"ltr\"]",
     "border-top-left-radius: {capsule(25)}px; border-bottom-left-radius: {capsule(25)}px;"},
    {"#SetSplitMore[dir=\"ltr\"]",
     "border-top-right-radius: {capsule(25)}px; border-bottom-right-radius: {capsule(25)}px;"},
    {"#SetSplitMain[dir=\"rtl\"]",
     "border-top-right-radius: {capsule(25)}px; border-bottom-right-radius: {capsule(25)}px;"},
    {"#SetSplitMore[dir=\"rtl\"]",
     "border-top-left-radius: {capsule(25)}px; border-bottom-left-radius: {capsule(25)}px;"},
    {"#SetSplitMain[solo=\"true\"]", "border-radius: {capsule(25)}px;"},
    {"#SetSplitMore", "border-left: 1px solid {hair};"},
    {"#SetSplitMore[dir=\"rtl\"]", "border-left: 0; border-right: 1px solid {hair};"},
    {"#SetSplitMain[verb=\"danger\"], #SetSplitMore[verb=\"danger\"]",
     "background-color: {delete_soft}; color: {delete}; border-color: {delete_border};"},
    {"#SetSplitMain[verb=\"danger\"]:hover, #SetSplitMore[verb=\"danger\"]:hover",
     "background-color: {delete}; color: {on_delete}; border-color: {delete};"},
    {"#SetSplitMain[verb=\"primary\"], #SetSplitMore[verb=\"primary\"]",
     "background-color: {accent_soft}; color: {accent_text}; border-color: {accent_dim};"},
    {"#SetSplitMain[verb=\"primary\"]:hover, #SetSplitMore[verb=\"primary\"]:hover",
     "background-color: {grad_hover}; color: {keep_text}; border-color: transparent;"},
    {"#SetSplitMain[verb=\"ghost\"], #SetSplitMore[verb=\"ghost\"]",
     "background-color: transparent; color: {text}; border-color: {border}; font-weight: 600;"},
    {"#SetSplitMain[verb=\"ghost\"]:hover, #SetSplitMore[verb=\"ghost\"]:hover", "background-color: {hover};"},
    {"#SetSplitMain:disabled", "background-color: {plate}; color: {text_dim}; border-color: {border};"},
    {"#SetSplitMain:focus:enabled, #SetSplitMore:focus:enabled", "border: 1px solid {accent2};"},
    {"QPushButton[seg=\"true\"]",
     "background-color: {field}; color: {text_dim}; border: 1px solid {border}; padding: 6px 13px; "
     "font-weight: 600; min-height: 14px; font-size: 12px;"},
    {"QPushButton[seg=\"true\"]:checked",
     "background-color: {grad_fill}; color: {keep_text}; border-color: transparent; font-weight: 700;"},
    {"QPushButton[seg=\"true\"]:hover:!checked", "color: {text}; border-color: {accent};"},
    {"QPushButton[seg=\"true\"]:disabled", "background-color: {field}; color: {text_dim}; border-color: {border};"},
    {"QPushButton[seg=\"true\"]:checked:disabled",
     "background-color: {accent_dim}; color: {keep_text}; border-color: transparent;"},
    {"QPushButton[segpos=\"left\"]", "border-top-left-radius: {UI_CTL}px; border-bottom-left-radius: {UI_CTL}px;"},
    {"QPushButton[segpos=\"mid\"]", "border-left: none;"},
    {"QPushButton[segpos=\"right\"]",
     "border-top-right-radius: {UI_CTL}px; border-bottom-right-radius: {UI_CTL}px; border-left: none;"},
    {"QPushButton#BreakdownBtn",
     "font-size: 11px; padding: 4px 10px; border-radius: {UI_CTL}px; font-weight: 600; background-color: {field}; "
     "color: {text_dim}; border: 1px solid {border}; min-height: 24px;"},
    {"QPushButton#BreakdownBtn:hover", "border-color: {accent}; color: {accent_text}; background-color: {hover};"},
    {"QPushButton#BreakdownBtn:pressed", "background-color: {elevated};"},
    {"QComboBox:focus, QLineEdit:focus", "border-color: {accent};"},
    {"QPushButton:focus", "border-color: {accent2};"},
    // The ring takes its 2 px from the padding, so the text keeps its room:
    // kept at 7 px it clipped the dots below an Arabic label.
    {"QPushButton#ScanBtn:focus:enabled", "border: 2px solid {accent2}; padding: 5px 14px;"},
    {"QPushButton#Danger:focus:enabled", "border: 2px solid {accent2}; padding: 5px 12px;"},
    {"QPushButton#PrimaryAction:focus:enabled, QPushButton#Ghost:focus:enabled", "border: 1px solid {accent2};"},
    {"QPushButton#IconBtn:focus:enabled", "border-color: {accent2};"},
    {"QPushButton#AddBtn:focus:enabled, QPushButton#BreakdownBtn:focus:enabled", "border-color: {accent2};"},
    {"#Chevron:focus:enabled", "border: 1px solid {accent2};"},
    {"QPushButton#ReviewedBtn:focus:enabled, QPushButton#WarnClose:focus:enabled",
     "border: 1px solid {accent2}; border-radius: 8px;"},
    {"#WinBtn:focus:enabled, #WinBtnClose:focus:enabled", "border: 1px solid {pn_accent}; color: {pn_text};"},
    {"QComboBox QAbstractItemView", "border-radius: {UI_CTL}px;"},
    {"#SegTabs", "background-color: {field}; border: 1px solid {border}; border-radius: {capsule(34)}px;"},
    {"QPushButton#SegTab",
     "background: transparent; border: 1px solid transparent; border-radius: {capsule(28)}px; padding: 5px 14px; "
     "color: {text_dim}; font-size: 11px; font-weight: 600; min-height: 16px;"},
    {"QPushButton#SegTab:hover:!checked", "color: {text}; background: {hover};"},
    {"QPushButton#SegTab:checked", "background-color: {surface}; color: {text};"},
    {"QPushButton#SegTab:focus:enabled", "border-color: {accent2};"},
    {"QPushButton#SegTab:disabled", "color: {border};"},
    {"QPushButton:focus, QSpinBox:focus, QComboBox:focus, QCheckBox:focus, QRadioButton:focus, QLineEdit:focus",
     "outline: none;"},
    {"QCheckBox::indicator:focus, QRadioButton::indicator:focus", "border: 1px solid {accent2};"},
    {"#Sidebar QCheckBox::indicator:focus", "border: 1px solid {pn_accent};"},
    {"#Sidebar QListWidget::item:focus", "border: 1px solid {pn_accent};"},
    {"#FolderList::item:focus", "border-color: {accent2};"},
    {"#Thumb:focus", "border-color: {accent2};"},
    {"QPushButton#DetectChip:focus", "border-color: {accent2};"},
    {"QMenu::item:focus", "background-color: {hover}; color: {accent};"},
    {"#DetectBar QPushButton, #Footer QPushButton",
     "padding: {UI_PAD_V}px {UI_PAD_H}px; min-height: {UI_CTL_MIN_H}px;"},
    {"#Footer QPushButton#Danger", "padding: 6px 13px; min-height: 15px;"},
    {"#Footer #SetSplitMain, #Footer #SetSplitMore", "padding: 6px 13px; min-height: 15px; font-size: 12px;"},
    {"#Footer #SetSplitMore", "padding: 6px 9px;"},
    {"#Footer #SetSplitMain:focus:enabled, #Footer #SetSplitMore:focus:enabled", "padding: 5px 12px;"},
    {"#Footer #SetSplitMore:focus:enabled", "padding: 5px 8px;"},
    {"#SetSplitMore:disabled", "background-color: {plate}; color: {text_dim}; border-color: {border};"},
    {"#Footer QPushButton#FootQuiet", "background: transparent; border: 1px solid transparent; color: {text_dim};"},
    {"#Footer QPushButton#FootQuiet:hover", "background-color: {hover}; color: {text};"},
    {"#Footer QPushButton#FootQuiet:focus:enabled", "border-color: {accent2};"},
    {"#Footer QPushButton#Danger:focus:enabled", "padding: 5px 12px;"},
    {"#DetectBar QComboBox, #Footer QComboBox", "padding: 4px 11px; min-height: 16px;"},
    {"#ActionRow QPushButton#BreakdownBtn", "padding: 6px 13px; min-height: 16px; border-radius: {UI_DOCK_CTL}px;"},
};

// The check returns a row index, so -1 is the passing value and a bad first row gives 0. A
// misspelt placeholder, an unpaired brace or a template such as "color: white" without its final
// semicolon stops the build here, as do an empty selector and one holding a brace or semicolon.
// Object names, dynamic properties such as segpos and the style properties themselves are plain
// text to it: a typo there compiles and the rule simply does not match or apply, so those need a
// look at the running interface.
static_assert(sheet_detail::first_unknown_placeholder(RULES) == -1);

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// the included header is what makes this one visible to SHEET_BLOCKS, which stores its address.
// The span only refers to RULES and copies nothing, which is fine because the table lives as long
// as the program. Its length is taken from the array, so rows can be added or removed above
// without changing a count. Both are constants known at build time, so code that runs during
// static initialisation can already read the table.
const std::span<const SheetRule> BUTTON_AND_FOCUS_RULES = RULES;

}  // namespace plx_theme
