// The side panel's frame and the standard controls and button roles
// re-toned with the panel tokens inside #Sidebar (and #TitleBar), the phase
// steps, the collapsed rail and the central frame.

#include "ui/theme/sheet_rules.h"

namespace plx_theme {

namespace {

// A selector may appear twice: "#Sidebar QPushButton" sets padding and height in one row and the
// ink in another, and both apply because the properties differ. That shared padding also reaches
// the rail buttons, so RailBtn and RailGo set padding and min-height back to 0 under their heavier
// two-id selectors. ScanBtn trades padding for its focus ring: 5 + 2 and 11 + 2 equal the resting
// 7 and 13, so change them together. Hover rows stand above pressed ones, since a pressed button
// is normally hovered too and the later row has to win.
constexpr SheetRule RULES[] = {
    {"QFrame#CentralRoot", "border: none; background-color: {bg};"},
    {"#Sidebar", "background-color: {sidebar}; border: {pn_edge}; border-radius: {UI_PANEL}px;"},
    {"#Brand", "font-size: 13px; font-weight: 600; color: {text};"},
    {"#BrandSub", "font-size: 10px; font-weight: 600; color: {text_dim}; letter-spacing: 1.0px;"},
    {"#PhaseSteps QLabel#StepBadge",
     "border-radius: 9px; font-size: 9px; font-weight: 700; background-color: {pn_field}; "
     "border: 1px solid {pn_border}; color: {pn_dim};"},
    {"#PhaseSteps QLabel#StepText", "font-size: 10px; color: {pn_dim};"},
    {"#PhaseSteps QLabel#StepBadge[step=\"done\"]",
     "background-color: {pn_accent_soft}; color: {pn_accent}; border-color: {pn_accent};"},
    {"#PhaseSteps QLabel#StepText[step=\"done\"]", "color: {pn_dim};"},
    {"#PhaseSteps QLabel#StepBadge[step=\"on\"]",
     "background-color: {pn_grad_v}; color: {pn_fill_ink}; border-color: transparent;"},
    {"#PhaseSteps QLabel#StepText[step=\"on\"]", "color: {pn_text}; font-weight: 650;"},
    {"#StepLine", "background-color: {pn_border};"},
    {"#SidebarGrip", "background: transparent;"},
    {"#Sidebar QPushButton", "padding: {UI_PAD_V}px {UI_PAD_H}px; min-height: {UI_CTL_MIN_H}px;"},
    {"#Sidebar QPushButton#ScanBtn",
     "padding: 7px 13px; min-height: 15px; background-color: {pn_grad_v}; color: {pn_fill_ink};"},
    {"#Sidebar QPushButton#ScanBtn:hover", "background-color: {pn_grad_hover_v};"},
    {"#Sidebar QPushButton#ScanBtn:disabled", "background-color: {pn_surface}; color: {pn_dim};"},
    {"#Sidebar QPushButton#ScanBtn:focus:enabled", "padding: 5px 11px; border: 2px solid {pn_accent2};"},
    {"#Sidebar QPushButton#ScanBtn:pressed", "background-color: {pn_press};"},
    {"#Sidebar QPushButton[seg=\"true\"]:checked", "color: {pn_fill_ink};"},
    {"#Sidebar QPushButton[seg=\"true\"]:checked:disabled", "color: {pn_fill_ink};"},
    {"#Sidebar QPushButton#ScanBtn:enabled", "color: {pn_fill_ink};"},
    {"#Sidebar QLineEdit", "padding: 4px 8px;"},
    {"#Sidebar QCheckBox", "min-height: 15px;"},
    {"#Sidebar QLabel, #TitleBar QLabel", "color: {pn_text};"},
    {"#Sidebar #Eyebrow, #Sidebar #BrandSub, #Sidebar #PathLabel, #Sidebar #MiniLabel, #Sidebar #HeroLabel, "
     "#TitleBar #Eyebrow, #TitleBar #BrandSub, #TitleBar #PathLabel, #TitleBar #MiniLabel, #TitleBar #HeroLabel",
     "color: {pn_dim};"},
    {"#Sidebar #Brand, #TitleBar #Brand", "color: {pn_text};"},
    {"#Sidebar #StrengthValue", "color: {pn_accent};"},
    {"#Sidebar QFrame#Divider, #TitleBar QFrame#Divider, #Sidebar QWidget#Divider, #TitleBar QWidget#Divider",
     "background-color: transparent;"},
    {"#Sidebar QProgressBar#RailProgress",
     "background: {pn_field}; border: none; border-radius: 2px; min-height: 4px; max-height: 4px; margin: 2px 4px;"},
    {"#Sidebar QProgressBar#RailProgress::chunk",
     "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {pn_accent2}, stop:1 {pn_accent}); "
     "border-radius: 2px;"},
    {"#Sidebar QLabel#RailPct", "color: {pn_dim}; font-size: 10px; font-weight: 700;"},
    {"#Sidebar QLabel#RailPhase", "background: transparent;"},
    {"#Sidebar QPushButton#RailBtn",
     "background-color: transparent; border: 1px solid transparent; border-radius: {UI_CTL}px; padding: 0px; "
     "min-height: 0px;"},
    {"#Sidebar QPushButton#RailBtn:hover", "background-color: {pn_accent_soft}; border-color: {pn_accent};"},
    {"#Sidebar QPushButton#RailBtn:pressed", "background-color: {pn_hover};"},
    {"#Sidebar QPushButton#RailGo",
     "background-color: {pn_grad_v}; color: {pn_fill_ink}; border: 1px solid transparent; "
     "border-radius: {UI_CTL}px; padding: 0px; min-height: 0px;"},
    {"#Sidebar QPushButton#RailGo:hover", "background-color: {pn_grad_hover_v};"},
    {"#Sidebar QPushButton#RailGo:pressed", "background-color: {pn_press};"},
    {"#Sidebar QPushButton#RailBtn:focus:enabled, #Sidebar QPushButton#RailGo:focus:enabled",
     "border-color: {pn_accent2};"},
    {"#Sidebar QPushButton#RailGo:disabled", "background-color: {pn_surface}; color: {pn_dim};"},
    {"#WatchCbLabel", "color: {pn_text}; font-size: 12px;"},
    {"#WatchCbLabel:disabled", "color: {pn_dim};"},
    {"#Sidebar QCheckBox, #TitleBar QCheckBox", "color: {pn_text};"},
    {"#Sidebar QCheckBox::indicator, #TitleBar QCheckBox::indicator",
     "background-color: {pn_field}; border: 1px solid {pn_border};"},
    {"#Sidebar QCheckBox::indicator:checked, #TitleBar QCheckBox::indicator:checked",
     "background-color: {pn_accent}; border-color: {pn_accent}; {pn_chk_img}"},
    {"#Sidebar QCheckBox::indicator:indeterminate, #TitleBar QCheckBox::indicator:indeterminate",
     "background-color: {pn_accent}; border-color: {pn_accent}; {pn_dash_img}"},
    {"#Sidebar QCheckBox::indicator:disabled", "border-color: {pn_surface};"},
    {"#Sidebar QCheckBox:disabled, #TitleBar QCheckBox:disabled", "color: {pn_dim};"},
    {"#Sidebar QLineEdit, #TitleBar QLineEdit, #Sidebar QComboBox, #TitleBar QComboBox, #Sidebar QSpinBox, "
     "#TitleBar QSpinBox",
     "background-color: {pn_field}; color: {pn_text}; border: 1px solid {pn_border};"},
    {"#Sidebar QComboBox:hover, #Sidebar QLineEdit:hover, #Sidebar QSpinBox:hover",
     "background-color: {pn_hover}; border-color: {pn_accent};"},
    {"#Sidebar QComboBox:focus, #Sidebar QLineEdit:focus, #Sidebar QSpinBox:focus", "border: 1px solid {pn_accent};"},
    {"#Sidebar QListWidget", "background-color: transparent; color: {pn_text}; border: none;"},
    {"#Sidebar QListWidget::item", "color: {pn_text};"},
    {"#Sidebar QListWidget::item:hover", "background-color: {pn_hover};"},
    {"#Sidebar QListWidget::item:selected", "background-color: {pn_accent_soft}; color: {pn_text};"},
    {"#Sidebar QPushButton, #TitleBar QPushButton", "color: {pn_text};"},
    {"#Sidebar QPushButton#Ghost, #Sidebar QPushButton#IconBtn, #Sidebar QPushButton#AddBtn, "
     "#TitleBar QPushButton#Ghost, #TitleBar QPushButton#IconBtn",
     "background-color: transparent; color: {pn_text}; border: 1px solid {pn_border};"},
    {"#Sidebar QPushButton#Ghost:hover, #Sidebar QPushButton#IconBtn:hover, #Sidebar QPushButton#AddBtn:hover, "
     "#TitleBar QPushButton#Ghost:hover, #TitleBar QPushButton#IconBtn:hover",
     "background-color: {pn_hover}; color: {pn_accent}; border-color: {pn_accent};"},
    {"#Sidebar QPushButton#Ghost:focus:enabled, #Sidebar QPushButton#IconBtn:focus:enabled, "
     "#Sidebar QPushButton#AddBtn:focus:enabled, #TitleBar QPushButton#Ghost:focus:enabled, "
     "#TitleBar QPushButton#IconBtn:focus:enabled",
     "border-color: {pn_accent2};"},
    {"#Sidebar QPushButton:disabled, #TitleBar QPushButton:disabled", "color: {pn_dim};"},
    {"#Sidebar QPushButton[seg=\"true\"]",
     "background-color: {pn_field}; color: {pn_dim}; border: 1px solid {pn_border};"},
    {"#Sidebar QPushButton[seg=\"true\"]:hover", "background-color: {pn_hover};"},
    {"#Sidebar QPushButton[seg=\"true\"]:checked",
     "background-color: {pn_grad_v}; color: {pn_fill_ink}; border-color: transparent;"},
    {"#Sidebar QPushButton[seg=\"true\"]:checked:hover", "background-color: {pn_grad_hover_v};"},
    {"#Sidebar QSlider::groove:horizontal", "background: {pn_border};"},
    {"#Sidebar QSlider::handle:horizontal", "border: 2px solid {sidebar};"},
    {"#Sidebar QSlider#StrengthSlider::groove:horizontal",
     "height: 6px; border-radius: 3px; "
     "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {delete}, stop:0.55 {pn_accent}, stop:1 {pn_accent2});"},
    {"#Sidebar QSlider#StrengthSlider::add-page:horizontal", "background: {pn_field};"},
    {"#Sidebar QScrollBar", "background: transparent;"},
    {"#Sidebar QScrollBar::handle:vertical, #Sidebar QScrollBar::handle:horizontal", "background: {pn_surface};"},
    {"#Sidebar QScrollBar::handle:vertical:hover, #Sidebar QScrollBar::handle:horizontal:hover",
     "background: {pn_border};"},
    {"#Sidebar QScrollArea", "background: transparent; border: none;"},
};

// The panel names come from two places in sheet_values: {pn_field}, {pn_text} and their like are
// short aliases of the panel tokens, while {pn_press}, {pn_grad_v} or {pn_fill_ink} are worked out
// from them. {sidebar}, {bg} and {delete} have no entry of their own there and come from the loop
// over the tokens. The strength groove is repeated in this table for a reason the check can't see:
// "#Sidebar QSlider::groove:horizontal" weighs as much as
// "QSlider#StrengthSlider::groove:horizontal", so without the heavier row the plain groove colour
// could replace the gradient.
static_assert(sheet_detail::first_unknown_placeholder(RULES) == -1);

}  // namespace

// The array is called RULES in each of the rule files, and the unnamed namespace keeps them apart,
// so this constant is the way to reach the table from outside. A const object at namespace scope
// has internal linkage unless an extern declaration was seen first, so the name must be declared
// that way in the included header before it is defined here. Renaming it means changing both
// places, or the linker finds no definition.
const std::span<const SheetRule> PANEL_FRAME_RULES = RULES;

}  // namespace plx_theme
