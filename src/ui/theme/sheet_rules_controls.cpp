// Qt's standard controls and the small shared label names: the window and
// dialog grounds, menus, tool tips, inputs, check boxes, sliders, progress
// and scroll bars, lists, tables and tabs.

#include "ui/theme/sheet_rules.h"

namespace plx_theme {

namespace {

// QDialog must stay below QWidget: both selectors match a dialog with equal weight, and the later
// one supplies its ground. A disabled box that is checked needs its own row, because the :disabled
// row alone would replace the checked fill. Round handles take half their outer size as radius: 14
// + 2*2 = 18 gives 9, and the strength handle under the pointer, 16 + 2*5 = 26, gives 13, so size,
// border and radius change together. The strength groove carries its gradient over the full
// length; the transparent sub-page lets it show and the add-page covers the rest.
constexpr SheetRule RULES[] = {
    {"QMainWindow", "background-color: {bg}; color: {text}; font-family: {font}; font-size: 12px;"},
    {"QWidget", "background-color: transparent; color: {text}; font-family: {font}; font-size: 12px;"},
    {"QDialog, QMessageBox", "background-color: {surface}; font-size: 12px;"},
    {"#DialogTitle", "font-size: 15px; font-weight: 700; color: {text};"},
    {"#DialogEyebrow", "font-size: 10px; font-weight: 700; color: {text_dim}; letter-spacing: 1.4px;"},
    {"QMenu", "background-color: {surface}; border: 1px solid {border}; border-radius: 0px; padding: 4px;"},
    {"QMenu::item", "padding: 6px 18px; border-radius: {UI_MENU_ITEM}px; font-size: 12px;"},
    {"QMenu::item:selected", "background-color: {hover}; color: {accent_text};"},
    {"QMenu::item:disabled", "color: {text_dim};"},
    {"QMenu::separator", "height: 1px; background: {hair}; margin: 4px 2px;"},
    {"QMenu::indicator", "width: 14px; height: 14px; margin-left: 4px;"},
    {"QMenu::indicator:non-exclusive:unchecked, QMenu::indicator:exclusive:unchecked",
     "background: transparent; border: none;"},
    {"QMenu::indicator:non-exclusive:checked, QMenu::indicator:exclusive:checked",
     "background: transparent; border: none; {menu_chk_img}"},
    {"QToolTip",
     "background-color: {elevated}; color: {text}; border: 1px solid {border}; padding: 6px 10px; "
     "border-radius: {UI_MENU_ITEM}px; font-size: 11px;"},
    {"#Eyebrow", "font-size: 10px; font-weight: 700; color: {text_dim}; letter-spacing: 1.4px;"},
    {"#Divider", "background-color: {hair}; max-height: 1px; min-height: 1px;"},
    {"#PathLabel", "color: {text_dim}; font-size: 11px;"},
    {"QTextBrowser",
     "background-color: {field}; color: {text}; border: 1px solid {border}; border-radius: {UI_CTL}px; "
     "padding: 8px 10px; font-size: 12px; selection-background-color: {accent_soft}; selection-color: {text};"},
    {"QComboBox",
     "background-color: {field}; color: {text}; border: 1px solid {border}; border-radius: {UI_CTL}px; "
     "padding: 5px 9px; min-height: 18px; font-size: 12px; font-weight: 600; combobox-popup: 0;"},
    {"QComboBox:hover", "border-color: {accent}; background-color: {hover};"},
    {"QComboBox:focus", "border-color: {accent};"},
    {"QComboBox:disabled", "color: {text_dim}; background-color: {field}; border-color: {border};"},
    {"QComboBox::drop-down", "border: none; width: 13px; subcontrol-position: right;"},
    {"QComboBox QAbstractItemView",
     "background-color: {surface}; color: {text}; selection-background-color: {hover}; "
     "selection-color: {accent_text}; border: 1px solid {border}; outline: none; padding: 4px; font-size: 12px;"},
    {"QComboBox QAbstractItemView::item",
     "min-height: 26px; padding: 3px 8px; margin: 0px 2px; border-radius: {UI_MENU_ITEM}px; color: {text};"},
    {"QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover",
     "background-color: {hover}; color: {accent_text};"},
    {"QCheckBox", "color: {text}; spacing: 7px; min-height: 18px; font-size: 12px;"},
    {"QCheckBox::indicator",
     "width: 14px; height: 14px; border-radius: 5px; border: 1px solid {border}; background: {field};"},
    {"QCheckBox::indicator:hover", "border-color: {accent};"},
    {"QCheckBox::indicator:checked", "background: {accent}; border-color: {accent}; {chk_img}"},
    {"QCheckBox::indicator:indeterminate", "background: {accent}; border-color: {accent}; {dash_img}"},
    {"QCheckBox::indicator:disabled", "background: {field}; border-color: {text_dim};"},
    {"QCheckBox::indicator:checked:disabled", "background: {accent_dim}; border-color: transparent;"},
    {"QCheckBox:disabled", "color: {text_dim};"},
    {"QCheckBox#DeleteCheck::indicator:checked", "background: {delete}; border-color: {delete}; {del_chk_img}"},
    {"QCheckBox#SetSelect", "min-width: 24px; max-width: 24px; min-height: 24px; max-height: 24px; spacing: 0px;"},
    {"QSlider::groove:horizontal", "height: 3px; background: {border}; border-radius: 2px;"},
    {"QSlider::sub-page:horizontal", "background: {accent}; border-radius: 2px;"},
    {"QSlider::handle:horizontal",
     "background: {accent}; width: 14px; height: 14px; margin: -7px 0; border-radius: 9px; "
     "border: 2px solid {surface};"},
    {"QSlider::handle:horizontal:hover", "background: {accent2}; border-color: {accent};"},
    {"#ZoomSlider", "background: transparent;"},
    {"QSlider#ZoomRange::groove:horizontal", "height: 2px;"},
    {"QSlider#ZoomRange::handle:horizontal", "width: 10px; height: 10px; margin: -5px 0; border-radius: 6px;"},
    {"QSlider#StrengthSlider::groove:horizontal",
     "height: 6px; border-radius: 3px; "
     "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {delete}, stop:0.55 {accent}, stop:1 {accent2});"},
    {"QSlider#StrengthSlider::sub-page:horizontal", "background: transparent;"},
    {"QSlider#StrengthSlider::add-page:horizontal", "background: {field}; border-radius: 3px;"},
    {"QSlider#StrengthSlider::handle:horizontal",
     "background: {text}; width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; "
     "border: 2px solid {surface};"},
    {"QSlider#StrengthSlider::handle:horizontal:hover",
     "background: {handle_hi}; border: 5px solid {accent_dim}; border-radius: 13px; margin: -9px 0;"},
    {"QSlider#StrengthSlider::handle:horizontal:focus",
     "border: 5px solid {accent2}; border-radius: 13px; margin: -9px 0;"},
    {"QProgressBar", "background: {track}; border: none; border-radius: 3px; min-height: 6px; max-height: 6px;"},
    {"QProgressBar::chunk",
     "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {accent2}, stop:1 {accent}); border-radius: 3px;"},
    {"QProgressBar[indet=\"true\"]::chunk", "background: transparent;"},
    {"QScrollArea", "border: none;"},
    {"QScrollBar:vertical", "background: transparent; width: 10px; margin: 2px 2px 2px 0;"},
    {"QScrollBar::handle:vertical", "background: {border}; border-radius: 3px; min-height: 48px;"},
    {"QScrollBar::handle:vertical:hover", "background: {accent_dim};"},
    {"QScrollBar::handle:vertical:pressed", "background: {accent2};"},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height: 0;"},
    {"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical", "background: transparent;"},
    {"QScrollBar:horizontal", "background: transparent; height: 10px; margin: 0 2px 2px 2px;"},
    {"QScrollBar::handle:horizontal", "background: {border}; border-radius: 3px; min-width: 48px;"},
    {"QScrollBar::handle:horizontal:hover", "background: {accent_dim};"},
    {"QScrollBar::handle:horizontal:pressed", "background: {accent2};"},
    {"QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal", "width: 0;"},
    {"QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal", "background: transparent;"},
    {"QListWidget",
     "background: {field}; border: 1px solid {border}; border-radius: {UI_CARD}px; padding: 5px; outline: none;"},
    {"QListWidget::item",
     "padding: 4px 8px; border: 1px solid transparent; border-radius: {UI_CTL}px; margin: 1px 2px; color: {text}; "
     "font-size: 12px;"},
    {"QListWidget::item:selected",
     "background-color: {accent_soft}; color: {accent_text}; border: 1px solid {accent_dim};"},
    {"QListWidget::item:hover:!selected", "background-color: {hover};"},
    {"QListWidget::item:focus", "border: 1px solid {accent2};"},
    // A placeholder row (no item flags) keeps its dim ink; the item rule
    // above would otherwise paint it as a real row.
    {"QListWidget::item:disabled", "color: {text_dim};"},
    {"QLineEdit",
     "background-color: {field}; color: {text}; border: 1px solid {border}; border-radius: {UI_CTL}px; "
     "padding: 5px 9px; font-size: 12px;"},
    {"QLineEdit:focus", "border-color: {accent};"},
    {"QLineEdit:disabled", "color: {text_dim}; background-color: {field}; border-color: {border};"},
    {"QLineEdit[state=\"error\"]", "border-color: {delete};"},
    {"QLineEdit[state=\"error\"]:focus", "border-color: {delete};"},
    {"QLabel#FieldError", "color: {delete}; font-size: 11px;"},
    {"#MonoField", "font-family: {mono}; letter-spacing: 0.6px;"},
    {"QHeaderView", "background: transparent; border: none;"},
    {"QHeaderView::section",
     "background: transparent; color: {text_dim}; border: none; border-bottom: 1px solid {hair_strong}; "
     "padding: 7px 8px; font-size: 11px; font-weight: 700; letter-spacing: 0.4px;"},
    {"QHeaderView::section:hover", "color: {accent_text};"},
    {"QHeaderView::down-arrow, QHeaderView::up-arrow",
     "{chev_img} width: 8px; height: 8px; subcontrol-position: center right; right: 5px;"},
    {"QHeaderView::up-arrow", "{chev_up_img}"},
    {"QSpinBox, QDoubleSpinBox",
     "background-color: {field}; color: {text}; border: 1px solid {border}; border-radius: {UI_CTL}px; "
     "padding: 6px 8px; min-height: 20px; font-size: 12px; selection-background-color: {accent}; "
     "selection-color: {on_accent};"},
    {"QSpinBox:hover, QDoubleSpinBox:hover", "border-color: {accent};"},
    {"QSpinBox:focus, QDoubleSpinBox:focus", "border-color: {accent};"},
    {"QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button",
     "width: 0; border: none;"},
    {"QSpinBox::up-arrow, QSpinBox::down-arrow, QDoubleSpinBox::up-arrow, QDoubleSpinBox::down-arrow",
     "image: none; width: 0; height: 0; border: none;"},
    {"QRadioButton", "color: {text}; spacing: 8px; min-height: 18px; font-size: 12px;"},
    {"QRadioButton::indicator",
     "width: 14px; height: 14px; border-radius: 8px; border: 1px solid {border}; background: {field};"},
    {"QRadioButton::indicator:hover", "border-color: {accent};"},
    {"QRadioButton::indicator:checked", "border-color: {accent}; {dot_img}"},
    {"QComboBox::down-arrow", "{chev_img} width: 9px; height: 9px; border: none;"},
    {"#Sidebar QComboBox::down-arrow, #TitleBar QComboBox::down-arrow", "{pn_chev_img}"},
    {"QTabWidget::pane",
     "border: none; border-top: 1px solid {hair_strong}; border-radius: 0px; top: -1px; "
     "background-color: transparent;"},
    {"QTabWidget#PlainStack::pane", "border: none; border-radius: 0px; top: 0px; background-color: transparent;"},
    {"QTabBar", "qproperty-drawBase: 0; padding-left: 20px;"},
    {"QTabBar::tab",
     "background: transparent; color: {text_dim}; padding: 6px 11px; margin-right: 2px; "
     "border: 1px solid transparent; border-radius: {UI_CTL}px; font-size: 11px; font-weight: 600; min-height: 16px;"},
    {"QTabBar::tab:hover", "color: {text}; background: {hover};"},
    {"QTabBar::tab:selected", "color: {accent_text}; background: {accent_soft}; border-color: {accent_dim};"},
};

// Names ending in _img stand for a whole declaration, not a value: sheet_values stores {chk_img}
// as "image: ...;" with its own semicolon, or as empty text when there is no picture. They are
// therefore written bare, as in "{chev_img} width: 8px;", and putting "image:" in front would
// double the property. A known name passes this check wherever it stands in the declarations, so
// that form has to be kept by hand. The header arrows rely on it too: the shared row sets picture
// and size, then the up-arrow row below replaces just the picture.
static_assert(sheet_detail::first_unknown_placeholder(RULES) == -1);

}  // namespace

// Both the array and the span are constant expressions, so the span is ready before any dynamic
// initialisation runs, and code in another file may read it from its own static initialiser
// without depending on link order. Filling the table at run time would lose that. The rows here
// use bare type selectors such as QLineEdit, which weigh less than a selector with an id, so
// "#Sidebar QLineEdit" in the panel table overrides the colours wherever both match, whichever of
// the two tables comes first in the sheet.
const std::span<const SheetRule> STANDARD_CONTROL_RULES = RULES;

}  // namespace plx_theme
