// Set cards, thumbnails and their badges, the list header, skeletons, the
// slideshow's fixed dark chrome, compare chips and frames, the log and
// difference tables, the folder tree, the set rail and the drive bar.

#include "ui/theme/sheet_rules.h"

namespace plx_theme {

namespace {

// Each row pairs a selector with its declarations, and a name in braces is filled in later. Qt
// gives #Thumb:hover and #Thumb[selected="true"] the same weight, so with rules applied in table
// order the later one wins. The state rows therefore stand below hover, and hovering doesn't hide
// a selection. Where two states hold, they merge: a thumb both selected and protected takes its
// border from {lock} and keeps the {delete_soft} background, since the protected row sets just a
// border. The bracketed selectors read dynamic properties, so a widget must be polished again
// after one changes.
constexpr SheetRule RULES[] = {
    {"#GroupCard", "background: {card}; border: 1px solid transparent; border-radius: {UI_CARD}px;"},
    {"#GroupCard:hover", "background-color: {elevated}; border-color: {accent};"},
    {"#GroupCard[ungrouped=\"true\"], #GroupCard[ungrouped=\"true\"]:hover",
     "background: transparent; border-color: transparent;"},
    {"#GroupIndex",
     "background-color: {grad_fill}; color: {keep_text}; border-radius: {UI_PILL}px; padding: 2px 7px; "
     "font-weight: 700; font-size: 11px;"},
    {"#GroupTitle", "font-size: 13px; font-weight: 600; color: {text};"},
    {"#GroupMeta", "font-size: 11px; color: {text_dim};"},
    {"#Thumb", "background-color: {elevated}; border: 1px solid {border}; border-radius: {UI_THUMB}px;"},
    {"#Thumb:hover", "background-color: {hover}; border-color: {accent};"},
    {"#Thumb:focus", "background-color: {accent2_soft};"},
    {"#Thumb[selected=\"true\"]", "border: 2px solid {delete}; background-color: {delete_soft};"},
    {"#Thumb[best=\"true\"]", "border: 2px solid {accent}; background-color: {accent_soft};"},
    {"#Thumb[protected=\"true\"]", "border: 2px solid {lock};"},
    {"#ThumbImage", "background-color: {plate}; color: {text_dim}; border-radius: {UI_THUMB}px;"},
    {"#ThumbName", "font-size: 11px; font-weight: 600; color: {text};"},
    {"#ThumbMeta", "font-size: 11px; color: {text_dim};"},
    {"#ThumbAge", "font-size: 10px; color: {text_dim};"},
    {"#ThumbFolder", "font-size: 10px; color: {text_dim};"},
    {"#ListHead", "background: transparent; border: 1px solid transparent;"},
    {"#ListHeadCell",
     "font-size: 9px; font-weight: 600; letter-spacing: 1px; color: {text_dim}; background: transparent; "
     "border: none; padding: 0px; text-align: left;"},
    {"#ListHeadCell[col=\"size\"], #ListHeadCell[col=\"res\"], #ListHeadCell[col=\"match\"]", "text-align: right;"},
    {"#ListHeadCell:hover", "color: {text};"},
    {"#ListHeadCell:focus", "color: {accent}; text-decoration: underline;"},
    {"#ListBadgeCell", "background: transparent; border: none;"},
    {"#OldestChip",
     "font-size: 8px; font-weight: 700; letter-spacing: 0.5px; color: {ok_fg}; background-color: {ok_soft}; "
     "border-radius: {UI_PILL}px; padding: 1px 5px;"},
    {"#KeepBadge",
     "background-color: {keep}; color: {keep_text}; font-size: 10px; font-weight: 800; letter-spacing: 0.6px; "
     "border-radius: {UI_PILL}px; padding: 3px 8px;"},
    {"#DupBadge",
     "background-color: rgba(0,0,0,0.45); color: rgba(255,255,255,0.82); font-size: 10px; font-weight: 800; "
     "letter-spacing: 0.6px; border-radius: {UI_PILL}px; padding: 3px 8px; border: 1px solid rgba(255,255,255,0.22);"},
    {"#LockBadge", "color: {lock}; font-size: 11px; font-weight: 700;"},
    {"#TileFacts",
     "background-color: rgba(0,0,0,0.55); color: rgba(255,255,255,0.78); font-size: 9px; font-weight: 600; "
     "border-radius: {UI_PILL}px; padding: 2px 6px;"},
    {"#LockChip",
     "background-color: {lock}; border-radius: {capsule(UI_LOCK_CHIP)}px; min-width: {lock_chip_box}px; "
     "max-width: {lock_chip_box}px; min-height: {lock_chip_box}px; max-height: {lock_chip_box}px; "
     "color: {ink_over(lock)}; font-size: 11px; font-weight: 800; "
     "border: {UI_LOCK_CHIP_EDGE}px solid rgba(0,0,0,0.28);"},
    {"#VideoBadge",
     "background-color: {vid_bg}; color: {lock}; font-size: 10px; font-weight: 800; letter-spacing: 0.6px; "
     "border-radius: {UI_PILL}px; padding: 3px 8px;"},
    {"#RawBadge",
     "background-color: {raw_bg}; color: {ok_fg}; font-size: 10px; font-weight: 800; letter-spacing: 0.6px; "
     "border-radius: {UI_PILL}px; padding: 3px 8px;"},
    {"#AiBadge",
     "background-color: {accent_soft}; color: {accent_text}; font-size: 10px; font-weight: 800; "
     "letter-spacing: 0.6px; border-radius: {UI_PILL}px; padding: 3px 8px;"},
    {"#SkeletonCard", "background-color: {card}; border: 1px solid {border}; border-radius: {UI_CARD}px;"},
    {"#SkeletonBlock", "background-color: {plate}; border-radius: 0px;"},
    {"#SimBadge",
     "color: #FFFFFF; font-size: 10px; font-weight: 700; background-color: rgba(0,0,0,0.45); "
     "border-radius: {UI_PILL}px; padding: 2px 7px;"},
    {"#GroupCard[focused=\"true\"]", "background-color: {plate}; border: 1px solid {accent};"},
    {"#GroupCard[reviewed=\"true\"]", "border-left: 3px solid {keep};"},
    {"QPushButton#ReviewedBtn",
     "background: transparent; border: none; color: {text_dim}; font-size: 13px; padding: 0;"},
    {"QPushButton#ReviewedBtn:checked", "color: {gold_fg};"},
    {"QPushButton#ReviewedBtn:hover", "color: {accent_text};"},
    {"QDialog#Slideshow, QDialog#Slideshow QScrollArea, QDialog#Slideshow QScrollArea > QWidget > QWidget, "
     "#SlideshowImg",
     "background-color: {viewer_bg};"},
    {"#ViewerFoot",
     "background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(0,0,0,0), stop:1 rgba(0,0,0,215));"},
    {"#ViewerMeta", "color: rgba(255,255,255,0.90); font-size: 11px; background: transparent;"},
    {"#ViewerPill",
     "color: #FFFFFF; font-size: 10px; font-weight: 700; background-color: rgba(0,0,0,0.58); "
     "border-radius: {UI_PILL}px; padding: 3px 9px;"},
    {"QPushButton#ViewerGlyph",
     "background-color: rgba(255,255,255,0.15); border: 1px solid rgba(255,255,255,0.26); color: #FFFFFF; "
     "font-size: 13px; font-weight: 700; border-radius: {capsule(26)}px; padding: 0; min-width: 26px; "
     "max-width: 26px; min-height: 26px; max-height: 26px;"},
    {"QPushButton#ViewerGlyph:hover", "background-color: rgba(255,255,255,0.28);"},
    {"QPushButton#ViewerGlyph:disabled", "color: rgba(255,255,255,0.35); border-color: rgba(255,255,255,0.12);"},
    {"#Chevron",
     "background-color: transparent; border: 1px solid transparent; color: {text_dim}; font-size: 12px; "
     "font-weight: 700; padding: 0px; min-width: 22px; max-width: 22px; min-height: 22px; max-height: 22px; "
     "border-radius: {UI_PILL}px;"},
    {"#Chevron:hover", "color: {accent_text};"},
    {"#QualityTag", "font-size: 10px; font-weight: 700; border-radius: {UI_PILL}px; padding: 2px 7px; border: none;"},
    {"#QualityTag[q=\"sharp\"]", "color: {quality_ink}; background-color: {accent_soft};"},
    {"#QualityTag[q=\"blur\"]", "color: {quality_warn}; background-color: {delete_soft};"},
    {"#DiffTable", "background-color: {surface}; border: 1px solid {hair}; border-radius: {UI_CTL}px;"},
    {"#GroupCard[navfocus=\"true\"]", "border: 2px solid {accent};"},
    {"#LogTable",
     "background: transparent; border: 1px solid {border}; border-radius: {UI_CTL}px; gridline-color: transparent; "
     "color: {text}; font-size: 12px;"},
    {"#LogTable::item", "padding: 5px 8px; border: none;"},
    {"#LogTable::item:selected", "background-color: {accent_soft}; color: {accent_text};"},
    {"#FolderTree",
     "background-color: {field}; border: 1px solid {border}; border-radius: {UI_CTL}px; outline: none; "
     "font-size: 11px; padding: 2px;"},
    {"#FolderTree::item", "padding: 4px 6px; border-bottom: 1px solid {hair}; color: {text};"},
    {"#FolderTree::item:hover", "background-color: {hover};"},
    {"#FolderTree::item:selected", "background-color: {accent_soft}; color: {text};"},
    {"#FolderTree::indicator",
     "width: 14px; height: 14px; border-radius: 5px; border: 1px solid {border}; background: {field};"},
    {"#FolderTree::indicator:hover", "border-color: {accent};"},
    {"#FolderTree::indicator:checked", "background: {accent}; border-color: {accent}; {chk_img}"},
    {"#FolderTree::indicator:indeterminate", "background: {accent}; border-color: {accent}; {dash_img}"},
    {"#FolderTree::branch", "background: transparent;"},
    {"#FolderTree::branch:has-children:!has-siblings:closed, #FolderTree::branch:closed:has-children:has-siblings",
     "{chev_r_img}"},
    {"#FolderTree::branch:open:has-children:!has-siblings, #FolderTree::branch:open:has-children:has-siblings",
     "{chev_d_img}"},
    {"QLabel#CmpChip",
     "background-color: {plate}; color: {text_dim}; border: 1px solid {hair}; border-radius: {UI_PILL}px; "
     "padding: 2px 8px; font-size: 11px;"},
    {"QLabel#CmpChip[win=\"true\"]",
     "background-color: {ok_soft}; color: {ok_fg}; border-color: transparent; font-weight: 600;"},
    {"#StripFrame",
     "background-color: {plate}; border: 2px solid transparent; border-radius: {UI_THUMB}px; padding: 0;"},
    {"#StripFrame:hover", "background-color: {hover};"},
    {"#StripFrame[side=\"left\"]", "border-color: {accent};"},
    {"#StripFrame[side=\"right\"]", "border-color: {accent2};"},
    {"#StripFrame[side=\"cur\"]", "border-color: {accent};"},
    {"#RailScroll, #RailScroll > QWidget > QWidget", "background: transparent; border: none;"},
    {"#DelLeftScroll, #DelLeftScroll > QWidget > QWidget", "background: transparent; border: none;"},
    {"#RailKeep",
     "background-color: {keep}; color: {keep_text}; font-size: 7px; font-weight: 800; letter-spacing: 0px; "
     "border-radius: 3px; padding: 0px 2px;"},
    {"#PinnedGroup", "border-left: 2px solid {accent};"},
    {"#DriveBar", "background-color: {plate}; border: none; border-radius: 4px; min-height: 8px; max-height: 8px;"},
    {"#DriveBar::chunk", "background-color: {accent2}; border-radius: 4px;"},
};

// The build stops here unless the check returns -1, which is why RULES has to stay constexpr. This
// table uses more than plain keys: {capsule(UI_LOCK_CHIP)}, {capsule(26)} and {ink_over(lock)} are
// calls written inside the braces, and sheet_values inserts no key spelled that way, so they must
// be resolved apart from the plain lookup. A plain key such as {lock_chip_box} does come from
// sheet_values. That map is built at run time, out of reach of a compile-time check, so a new key
// used here has to be added there as well.
static_assert(sheet_detail::first_unknown_placeholder(RULES) == -1);

}  // namespace

// The span owns nothing: it points at RULES and takes its length from the array, so a row added to
// the table is picked up without a count to adjust. RULES has static storage duration, which keeps
// the pointer valid for the whole run, and callers may hold the span or its rows without copying
// them. Moving the table into a function as a local variable would leave the span dangling. The
// elements are const, so a caller can read the rules but can't alter them for one theme; what
// differs between themes comes in through the placeholder values.
const std::span<const SheetRule> CARD_AND_VIEWER_RULES = RULES;

}  // namespace plx_theme
