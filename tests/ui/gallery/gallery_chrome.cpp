// The main window's chrome: title bar, top bar with its hero line, phase
// strip, number column and filter chips, the action row, result tabs, detect
// bar, warnings, footer, toasts, drop overlay, empty state, folder list and
// drive chips.

#include "gallery.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace plx_gallery {

namespace {

// The close button is also put in s.hovered, so the page shows one window button under the pointer
// next to two at rest.
QWidget* title_bar(Screen& s) {
    auto* close = button("WinBtnClose", QStringLiteral("\u2715"));
    auto* link = button("LinkBtn", QStringLiteral("What's new"));
    auto* bar = row_in(make<QFrame>("TitleBar"),
                       {label("TitleBarLabel", QStringLiteral("Quobrix \u2014 3 folders")), nullptr, link,
                        button("ThemeSwitch", QString()), button("WinBtn", QStringLiteral("\u2013")),
                        button("WinBtn", QStringLiteral("\u25A1")), close},
                       4, {10, 0, 0, 0});
    s.hovered.push_back(close);
    // The width is fixed, so the bar stays 700 pixels wide whatever the column in chrome_page
    // would give it.
    bar->setFixedWidth(700);
    return bar;
}

// All three arguments are UTF-8 strings and must not be null. The value is display text that is
// already formatted, such as "1,284", so nothing here does arithmetic or grouping.
QWidget* number_cell(const char* key, const char* value, const char* kind) {
    auto* cell = make<QFrame>("NumberCell");
    auto* val = label("NumVal", QString::fromUtf8(value));
    // This tests the first character: "" ends at once and leaves the property unset, while "n"
    // sets it to "n". SETS is the cell that takes the unset path.
    if (*kind) val->setProperty("kind", QString::fromUtf8(kind));
    return column_in(cell, {label("NumKey", QString::fromUtf8(key)), val}, 2);
}

QWidget* top_bar(Screen& s) {
    auto* ticks = make<QFrame>("PhaseTicks");
    auto* tick_box = new QHBoxLayout(ticks);
    tick_box->setContentsMargins(0, 0, 0, 0);
    tick_box->setSpacing(3);
    // Two ticks "on", one "now" and three blank agree with the "PHASE 3 OF 6" label below. The
    // label is a separate literal, so a change to either has to be made in both.
    for (const char* t : {"on", "on", "now", "", "", ""}) {
        // Six ticks of 22 pixels with five gaps of 3 make a strip 6 * 22 + 5 * 3 = 147 pixels
        // wide.
        auto* tick = sized(make<QFrame>("PhaseTick"), 22, 4);
        if (*t) tick->setProperty("tick", QString::fromUtf8(t));
        tick_box->addWidget(tick);
    }
    auto* chip_wrap = row_in(
        make<QFrame>("FilterChipWrap"),
        {button("FilterChip", QStringLiteral("Larger than 2 MB")), button("FilterChipX", QStringLiteral("\u2715"))}, 0);
    auto* hovered_wrap =
        row_in(make<QFrame>("FilterChipWrap"),
               {button("FilterChip", QStringLiteral("JPEG only")), button("FilterChipX", QStringLiteral("\u2715"))}, 0);
    // The wrapping frame goes into the list, not the two buttons inside it, so hover is shown for
    // the chip as a whole.
    s.hovered.push_back(hovered_wrap);
    auto* hero = label("HeroLabel", QStringLiteral("/home/ana/Pictures \u00B7 /media/usb/DCIM"), {{"path", "1"}});
    // The figures are literals, and 312 and 1,284 are repeated in the hero line further down.
    // Nothing ties them together, so edit them as a pair.
    auto* numbers = row_in(
        make<QFrame>("NumberColumn"),
        {row_in(make<QFrame>("NumCells"),
                {number_cell("SETS", "312", ""), number_cell("COPIES", "1,284", "n"),
                 number_cell("TO FREE", "18.4 GB", "a"), number_cell("MARKED", "96", "d")},
                18),
         column_in(make<QFrame>("NumRail"),
                   {label("NumRailBig", QStringLiteral("41%")), label("NumRailSmall", QStringLiteral("reviewed"))}, 0)},
        24);
    // The three pills share one object name and differ only in their "kind" property: none,
    // "scope" and "good". That puts each variant of the same pill side by side.
    return column_in(make<QFrame>("Topbar"),
                     {label("Hero", QStringLiteral("1,284 copies in 312 sets")), hero,
                      row({label("PhaseLabel", QStringLiteral("PHASE 3 OF 6")),
                           label("PhaseWord", QStringLiteral("COMPARING")), ticks, nullptr}),
                      numbers,
                      row_in(make<QFrame>("FilterChips"),
                             {chip_wrap, hovered_wrap, label("PendingPill", QStringLiteral("3 pending")),
                              label("PendingPill", QStringLiteral("Scope changed"), {{"kind", "scope"}}),
                              label("PendingPill", QStringLiteral("Up to date"), {{"kind", "good"}}), nullptr})},
                     8, {0, 4, 0, 8});
}

// The glyph form (the one the action row holds) or the text form.
QWidget* view_switch(Screen& s, bool glyphs_only) {
    // The segments are plain frames holding a label rather than buttons, so nothing here reacts to
    // a click and the selection is fixed.
    auto* seg = make<QFrame>("ViewSeg");
    auto* box = new QHBoxLayout(seg);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(2);
    // The two arrays run in parallel and are read by the same index, so both need exactly as many
    // entries as the loop bound of 3. They are narrow literals decoded with fromUtf8, which relies
    // on the compiler storing them as UTF-8.
    const char* glyphs[] = {"\u25A6", "\u2630", "\u25A3"};
    const char* names[] = {"Grid", "List", "Pairs"};
    for (int i = 0; i < 3; ++i) {
        // Index 0 is the selected segment. The property is the text "true" or "false" rather than
        // a bool, and in the text form the label carries it as well as the frame.
        const char* sel = i == 0 ? "true" : "false";
        auto* b = make<QFrame>("ViewSegBtn", {{"sel", sel}});
        if (glyphs_only) row_in(b, {label("ViewSegGlyph", QString::fromUtf8(glyphs[i]))}, 0, {5, 2, 5, 2});
        else row_in(b, {label("ViewSegText", QString::fromUtf8(names[i]), {{"sel", sel}})}, 0, {4, 2, 4, 2});
        // Each call adds its middle segment. chrome_page reaches this function twice, once through
        // action_row and once directly, so s.hovered gains one entry for each form.
        if (i == 1) s.hovered.push_back(b);
        box->addWidget(b);
    }
    return seg;
}

QWidget* action_row(Screen& s) {
    auto* search = make<QLineEdit>("SearchBox");
    search->setPlaceholderText(QStringLiteral("Search names and folders"));
    // The minimum keeps the field readable when the buttons beside it compete for the width of the
    // row.
    search->setMinimumWidth(260);
    auto* off_ghost = button("Ghost", QStringLiteral("Collapse all"));
    // The button is only listed here; this function does not call setEnabled itself. Whoever uses
    // the Screen has to act on the list for the disabled look to appear.
    s.disabled.push_back(off_ghost);
    auto* hover_ghost = button("Ghost", QStringLiteral("Select\u2026"));
    s.hovered.push_back(hover_ghost);
    auto* breakdown = button("BreakdownBtn", QStringLiteral("Folder breakdown"));
    auto* off_breakdown = button("BreakdownBtn", QStringLiteral("Breakdown"));
    s.disabled.push_back(off_breakdown);
    auto* inner = row_in(make<QFrame>("ActionRow"),
                         {search, view_switch(s, true), hover_ghost, off_ghost, nullptr, breakdown, off_breakdown}, 8,
                         {8, 6, 8, 6});
    // The row sits inside a second frame with a name and margins of its own, so the space around
    // the row can be styled apart from the row.
    return row_in(make<QFrame>("ActionRowHost"), {inner}, 0, {0, 6, 0, 6});
}

QWidget* result_tabs(Screen& s) {
    auto* tabs = make<QFrame>("ResultTabs");
    auto* box = new QHBoxLayout(tabs);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    // The rows cover the tab states: selected, hovered, off, and selected and off at once. "sel"
    // is spelled out as "true" or "false", while "off" is "true" or empty.
    const struct {
        const char *text, *count, *sel, *off;
        bool hover;
    } rows[] = {{"Duplicates", "312", "true", "", false},
                {"Related", "48", "false", "", true},
                {"Junk files", "0", "false", "true", false},
                {"Selected, empty", "0", "true", "true", false}};
    for (const auto& r : rows) {
        // The tab and both of its labels get the same two properties, because a style sheet
        // attribute selector looks at the widget's own properties and a child does not inherit
        // them. The reference to r is good for this pass of the loop, which is as long as the
        // lambda lives.
        const auto state = [&r](QWidget* w) { return with(with(w, "sel", r.sel), "off", r.off); };
        auto* tab = state(make<QFrame>("ResultTab"));
        row_in(tab,
               {state(label("ResultTabText", QString::fromUtf8(r.text))),
                state(label("ResultTabCount", QString::fromUtf8(r.count)))},
               6, {12, 0, 12, 0});
        if (r.hover) s.hovered.push_back(tab);
        // The alignment keeps a tab at its own height on the bottom edge of the strip; without it
        // the layout would stretch the tab to the full height.
        box->addWidget(tab, 0, Qt::AlignBottom);
    }
    // The stretch takes the spare width, so the tabs stay packed at the left.
    box->addStretch(1);
    return tabs;
}

QWidget* detect_bar(Screen& s) {
    auto* scroll = make<QFrame>("DetectChipScroll");
    auto* hover_chip = button("DetectChip", QStringLiteral("Bursts"));
    auto* focus_chip = button("DetectChip", QStringLiteral("Focused"));
    // s.focused holds one widget, not a list, so another assignment on this page would replace
    // this one.
    s.focused = focus_chip;
    auto* off_chip = button("DetectChip", QStringLiteral("Faces"));
    s.hovered.push_back(hover_chip);
    s.disabled.push_back(off_chip);
    // row_in fills the frame it is given, so its result can be dropped here and scroll used
    // directly in the next statement.
    row_in(scroll,
           {button("DetectChip", QStringLiteral("Exact copies"), {{"active", "true"}}),
            button("DetectChip", QStringLiteral("Similar")), hover_chip, off_chip, focus_chip, nullptr},
           6);
    return row_in(make<QFrame>("DetectBar"), {label("MiniLabel", QStringLiteral("SHOW")), scroll}, 8, {12, 6, 12, 6});
}

// Unlike number_cell, this passes kind on without testing for an empty string. Frame and icon both
// receive it, as each is styled by its own property.
QWidget* toast(const char* kind, const QString& icon, const QString& text, Screen& s, bool hover_action) {
    auto* action = button("ToastAction", QStringLiteral("Undo"));
    if (hover_action) s.hovered.push_back(action);
    auto* t =
        row_in(with(make<QFrame>("Toast"), "kind", kind),
               {sized(with(label("ToastIcon", icon), "kind", kind), 18, 18), label("ToastText", text), nullptr, action},
               10, {12, 8, 10, 8});
    // The icon label was created inside the list above, so it is fetched back by object name. The
    // call must follow row_in, which puts the label under the toast, and the name must match the
    // one given there, since findChild returns null when it finds nothing.
    t->findChild<QLabel*>(QStringLiteral("ToastIcon"))->setAlignment(Qt::AlignCenter);
    // One width for all toasts keeps them equal despite their different text lengths.
    t->setFixedWidth(380);
    return t;
}

QWidget* folder_row(const QString& name, const char* size, bool offline, bool row_hover) {
    const char* state = offline ? "off" : "on";
    auto* remove = button("FolderRemove", QStringLiteral("\u2715"));
    // The row's hover is passed to the remove button as a property. This function has no Screen,
    // so it cannot add to s.hovered.
    if (row_hover) remove->setProperty("rowhover", QStringLiteral("true"));
    // The size is free text, which lets the offline folder show the word "offline" in that place.
    return row(
        {sized(label("FolderDot", QString(), {{"state", state}}), 8, 8), label("FolderName", name, {{"state", state}}),
         nullptr, label("FolderSize", QString::fromUtf8(size), {{"state", state}}),
         button("FolderLock", QStringLiteral("\u25C6")), remove},
        8);
}

QWidget* folder_list() {
    auto* list = make<QListWidget>("FolderList");
    const struct {
        const char *name, *size;
        bool offline, hover;
    } rows[] = {{"/home/ana/Pictures", "48.2 GB", false, false},
                {"/media/usb/DCIM", "offline", true, false},
                {"/home/ana/Downloads", "3.1 GB", false, true}};
    for (const auto& r : rows) {
        // Passing the list as parent inserts the item at the end and gives the list ownership. The
        // item has to be in the list before setItemWidget can attach a row to it.
        auto* item = new QListWidgetItem(list);
        // An item does not take its height from the widget set on it, and this one has no text, so
        // the 30 pixels are given by hand.
        item->setSizeHint(QSize(0, 30));
        list->setItemWidget(item, folder_row(QString::fromUtf8(r.name), r.size, r.offline, r.hover));
    }
    // Rows count from 0, so this is the Downloads folder, the same row that is built with hover
    // set; selection and row hover are thus seen together. It must come after the loop, when the
    // row exists.
    list->setCurrentRow(2);
    // Three rows of 30 pixels need 90, which fits in the 110 with some room for the frame.
    list->setFixedSize(420, 110);
    return list;
}

// A waiting drive puts "wait" on the chip and on both labels, so the text can change along with
// the frame.
QWidget* drive_chip(const char* name, const char* kind, bool waiting) {
    const char* drv = waiting ? "wait" : "";
    return row_in(with(make<QFrame>("DriveChip"), "drv", drv),
                  {with(label("DriveName", QString::fromUtf8(name)), "drv", drv),
                   with(label("DriveClass", QString::fromUtf8(kind)), "drv", drv)},
                  6, {8, 3, 8, 3});
}

}  // namespace

// The builders add to s while they run, and root is assigned last. The entries refer to widgets
// inside root's tree, so they are of use only while that tree exists.
Screen chrome_page() {
    Screen s;
    auto* warn = row_in(make<QFrame>("WarnBar"),
                        {label("WarnIcon", QStringLiteral("\u26A0")),
                         label("WarnText", QStringLiteral("2 folders could not be read: access denied")), nullptr,
                         button("WarnClose", QStringLiteral("\u2715"))},
                        10, {12, 6, 10, 6});
    auto* footer = row_in(make<QFrame>("Footer"),
                          {column({label("SummaryLabel", QStringLiteral("96 marked \u00B7 2.3 GB to free")),
                                   label("ReviewLabel", QStringLiteral("41 of 312 sets reviewed"))},
                                  2),
                           nullptr, button("FootQuiet", QStringLiteral("Undo"))},
                          8, {14, 8, 14, 8});
    auto* batch = row_in(make<QFrame>("BatchBar"),
                         {label(nullptr, QStringLiteral("6 sets selected")), nullptr,
                          button("PrimaryAction", QStringLiteral("Keep newest"))},
                         8, {12, 6, 12, 6});
    // The overlay is a bare label given the same 420 by 110 size as the folder list.
    auto* overlay = label("DropOverlay", QStringLiteral("Drop folders to scan them"));
    overlay->setAlignment(Qt::AlignCenter);
    overlay->setFixedSize(420, 110);
    auto* empty = column_in(make<QFrame>("Empty"),
                            {label("EmptyIcon", QStringLiteral("\u25CE")),
                             label(nullptr, QStringLiteral("No copies found in these folders."))},
                            0, {12, 8, 12, 8});
    empty->setFixedWidth(420);
    auto* spacer = row_in(sized(make<QFrame>("VirtSpacer"), 420, 44),
                          {nullptr, label("VirtSpacerText", QStringLiteral("Set 48 \u2014 scrolled away")), nullptr});
    // This field shares its object name with the one in the action row but has a different parent.
    // A style rule that depends on the ActionRow ancestor therefore shows up as a difference
    // between the two.
    auto* standalone_search = make<QLineEdit>("SearchBox");
    standalone_search->setPlaceholderText(QStringLiteral("Search (outside the action row)"));

    // Entries of a braced list are evaluated from left to right, so the builders run, and fill
    // s.hovered, in the order in which they are written here.
    s.root = page_of(
        {
            column({title_bar(s), top_bar(s), action_row(s), result_tabs(s), detect_bar(s), warn, batch, footer,
                    row({view_switch(s, false), standalone_search, label("StrengthValue", QStringLiteral("85")),
                         nullptr})},
                   12),
            column(
                {section(
                     QStringLiteral("Toasts"),
                     {toast("", QStringLiteral("i"), QStringLiteral("Scan saved"), s, false),
                      toast("success", QStringLiteral("\u2713"), QStringLiteral("12 files moved to the bin"), s, true),
                      toast("error", QStringLiteral("!"), QStringLiteral("3 files could not be moved"), s, false)}),
                 section(QStringLiteral("Drop overlay and empty state"), {overlay, empty, spacer}),
                 section(
                     QStringLiteral("Folders and drives"),
                     {folder_list(), row({drive_chip("C:", "SSD", false), drive_chip("E:", "USB", true), nullptr})})},
                14),
        },
        24);
    return s;
}

}  // namespace plx_gallery
