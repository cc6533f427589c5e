// The scan setup dialog and the Kit controls it is built from: the title
// bar, head, section rail, segments, switch rows, chips, fields, notices,
// tags, option cards and rows, variants and the foot.

#include "gallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

namespace plx_gallery {

namespace {

// A rail put together from plain frames and labels, with each entry's state passed in as text. The
// loop reads both arrays by the same index, so a new entry needs a name, a sub line and a higher
// loop limit.
QWidget* rail(Screen& s) {
    auto* r = make<QFrame>("KitRail");
    auto* box = new QVBoxLayout(r);
    box->setContentsMargins(10, 12, 10, 12);
    box->setSpacing(4);
    const char* names[] = {"Folders", "Match", "Kinds", "Schedule"};
    const char* subs[] = {"3 folders", "Similar, 85", "Photos, videos", "Off"};
    for (int i = 0; i < 4; ++i) {
        // The same text goes to the entry's frame and to both of its labels, so a style rule can
        // match each of them by its own state.
        const char* sel = i == 0 ? "true" : "false";
        auto* b = make<QFrame>("KitRailBtn", {{"sel", sel}});
        column_in(b,
                  {label("KitRailName", QString::fromUtf8(names[i]), {{"sel", sel}}),
                   label("KitRailSub", QString::fromUtf8(subs[i]), {{"sel", sel}})},
                  1, {10, 6, 10, 6});
        // Entry 0 is selected and entry 2 is not, so hover is seen on both kinds, while 1 and 3
        // stay at rest for comparison.
        if (i == 0 || i == 2) s.hovered.push_back(b);   // a selected one keeps its look
        box->addWidget(b);
    }
    // The stretch takes the spare height, which keeps the entries together at the top when the
    // rail is as tall as the panes beside it.
    box->addStretch(1);
    r->setFixedWidth(170);
    return r;
}

// Three parts that read as one control: margins and spacing are zero so the frames touch, and
// segpos tells the style which part is the left end and which the right. The middle part gets an
// empty segpos.
QWidget* segment_control(Screen& s) {
    auto* seg = make<QFrame>("KitSeg");
    auto* box = new QHBoxLayout(seg);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    const char* titles[] = {"Exact", "Similar", "Loose"};
    const char* subs[] = {"same bytes", "resized, re-saved", "edited, cropped"};
    const char* pos[] = {"left", "", "right"};
    // The limit must match the length of the three arrays, which are read side by side.
    for (int i = 0; i < 3; ++i) {
        const char* sel = i == 1 ? "true" : "false";
        auto* b = with(make<QFrame>("KitSegBtn", {{"sel", sel}}), "segpos", pos[i]);
        column_in(b,
                  {label("KitSegTitle", QString::fromUtf8(titles[i]), {{"sel", sel}}),
                   label("KitSegSub", QString::fromUtf8(subs[i]), {{"sel", sel}})},
                  1, {12, 6, 12, 6});
        // Part 1 is selected and part 2 is not, so both hover looks appear; part 0 shows the
        // unselected look at rest.
        if (i != 0) s.hovered.push_back(b);
        box->addWidget(b);
    }
    return seg;
}

// One flag decides two things. With hover false the row is checked and at rest; with hover true it
// is unchecked and listed in s.hovered. A checked row under the pointer therefore cannot be asked
// for here.
QWidget* switch_row(const char* name, const char* why, const char* cost, Screen& s, bool hover) {
    auto* r = make<QFrame>("KitRow");
    auto* check = new QCheckBox;
    check->setChecked(!hover);
    row_in(
        r,
        {check, column({label("KitRowName", QString::fromUtf8(name)), label("KitRowWhy", QString::fromUtf8(why))}, 1),
         nullptr, label("KitCost", QString::fromUtf8(cost))},
        8, {8, 6, 8, 6});
    if (hover) s.hovered.push_back(r);
    return r;
}

// The state argument is the name of a property, not a value: "on" sets a property called on to
// "true". An empty string sets none, and the pointer must not be null because its first character
// is read.
QWidget* chip(const char* name, const char* count, const char* state = "", bool hover = false, Screen* s = nullptr) {
    auto* c = make<QFrame>("KitChip");
    if (*state) c->setProperty(state, QStringLiteral("true"));
    row_in(c, {label("KitChipName", QString::fromUtf8(name)), label("KitChipCount", QString::fromUtf8(count))}, 6,
           {8, 4, 8, 4});
    // Both are needed: asking for hover without passing a Screen leaves the chip at rest.
    if (hover && s) s->hovered.push_back(c);
    return c;
}

// Builds a caption over an edit box and its unit. The focused look comes from a property, so a
// field can show it while the page's real focus is given to another widget.
QWidget* field(const char* cap, const char* text, const char* unit, bool focused) {
    auto* f = make<QFrame>("KitField");
    if (focused) f->setProperty("focused", QStringLiteral("true"));
    auto* edit = new QLineEdit(QString::fromUtf8(text));
    QWidget* unit_ctl = nullptr;
    // A unit that is not empty becomes a drop-down holding that unit and GB, so "MB" offers MB and
    // GB. An empty one becomes a fixed "files" label, as for the field that holds 50000.
    if (*unit) {
        auto* units = make<QComboBox>("KitFieldUnitCtl");
        units->addItems({QString::fromUtf8(unit), QStringLiteral("GB")});
        unit_ctl = units;
    } else {
        unit_ctl = label("KitFieldUnit", QStringLiteral("files"));
    }
    column_in(f, {label("KitFieldCap", QString::fromUtf8(cap)), row({edit, unit_ctl}, 4)}, 2, {10, 6, 10, 6});
    return f;
}

// Tone and button role are separate arguments, so the caller has to pair them: the "warn" notice
// below gets the primary button, the "info" and "ok" ones the quiet "Ghost" button.
QWidget* notice(const char* tone, const char* text, const char* action_role) {
    auto* n = make<QFrame>("KitNotice", {{"tone", tone}});
    row_in(n, {label("KitNoticeText", QString::fromUtf8(text)), nullptr, button(action_role, QStringLiteral("Fix"))}, 8,
           {10, 6, 8, 6});
    return n;
}

QWidget* tags(Screen& s) {
    // The lambda holds s by reference, which is fine because it is used only inside this function.
    auto tag = [&s](const char* text, bool hover_x) {
        auto* x = button("KitTagX", QStringLiteral("\u2715"));
        // Hover goes to the small button inside the tag, not to the tag's frame. Of the three tags
        // only ".git" asks for it.
        if (hover_x) s.hovered.push_back(x);
        return row_in(make<QFrame>("KitTag"), {label("KitTagText", QString::fromUtf8(text)), x}, 2, {8, 2, 4, 2});
    };
    auto* edit = make<QLineEdit>("KitTagEdit");
    edit->setPlaceholderText(QStringLiteral("*.tmp"));
    auto* add = button("KitAddTag", QStringLiteral("+ Add"));
    s.hovered.push_back(add);
    return row({tag("node_modules", false), tag(".git", true), tag("Thumbs.db", false), add, edit, nullptr}, 6);
}

// Between them, the cards and rows show four looks: selected and hovered (Recycle bin), unselected
// at rest (Quarantine), unselected and hovered (Move), and selected at rest (the first folder
// row).
QWidget* option_cards(Screen& s) {
    auto card = [&s](const char* name, const char* why, const char* sel, bool hover) {
        auto* c = make<QFrame>("KitOptCard", {{"sel", sel}});
        auto* dot = make<QRadioButton>("KitOptDot");
        // The dot's state is worked out from sel, so it cannot disagree with the card's look.
        // Radio buttons exclude one another only among siblings, and each dot sits in its own
        // card, so nothing else keeps them in step.
        dot->setChecked(QString::fromUtf8(sel) == u"true");
        row_in(c,
               {dot, column({label("KitOptName", QString::fromUtf8(name), {{"sel", sel}}),
                             label("KitOptWhy", QString::fromUtf8(why), {{"sel", sel}})},
                            1)},
               8, {12, 10, 12, 10});
        if (hover) s.hovered.push_back(c);
        return c;
    };
    // A folder row has no dot, so its selection shows only through the sel text given to the frame
    // and the label.
    auto opt_row = [&s](const char* name, const char* sel, bool hover) {
        auto* r = make<QFrame>("KitOptRow", {{"sel", sel}});
        row_in(r, {label("KitOptName", QString::fromUtf8(name), {{"sel", sel}}), nullptr}, 6, {10, 5, 10, 5});
        if (hover) s.hovered.push_back(r);
        return r;
    };
    return row_in(make<QFrame>("KitOpts"),
                  {card("Recycle bin", "Restore from the bin", "true", true),
                   card("Quarantine", "Kept in the data home", "false", false),
                   card("Move", "To a folder you choose", "false", true),
                   column({opt_row("/media/backup", "true", false), opt_row("/home/ana/Old", "false", true)}, 2)},
                  8);
}

QWidget* variant(const char* name, const char* state) {
    // The state is set three times, on the frame, the dot and the name, so that each can be styled
    // by its own property. An empty state, as for RAW, is still set.
    auto* v = with(make<QFrame>("KitVariant"), "state", state);
    return row_in(v,
                  {sized(with(make<QFrame>("KitVariantDot"), "state", state), 6, 6),
                   with(label("KitVariantName", QString::fromUtf8(name)), "state", state)},
                  5, {8, 3, 8, 3});
}

}  // namespace

Screen setup_page() {
    Screen s;
    auto* dialog = make<QDialog>("ScanSetup");
    // A QDialog is a window of its own by default. Plain widget flags make it an ordinary child
    // that can be laid out inside the page.
    dialog->setWindowFlags(Qt::Widget);
    auto* bar = row_in(make<QFrame>("SetupBar"),
                       {label("SetupBrand", QStringLiteral("Quobrix \u00B7 New scan")), nullptr,
                        button("LinkBtn", QStringLiteral("Help"))},
                       8, {16, 8, 16, 8});
    auto* pick = make<QComboBox>("SetupPick");
    pick->addItem(QStringLiteral("Saved: Weekly photos"));
    // Kept in a variable because the page gives it the focus at the end.
    auto* name = make<QLineEdit>("SetupName");
    name->setPlaceholderText(QStringLiteral("Name this setup"));
    auto* head = column_in(make<QFrame>("SetupHead"),
                           {label("SetupTitle", QStringLiteral("Scan 3 folders")),
                            row({label("PathChip", QStringLiteral("/home/ana/Pictures")),
                                 label("PathMeta", QStringLiteral("+ 2 more \u00B7 52 GB")), nullptr, pick, name},
                                6)},
                           6, {20, 14, 20, 14});
    // The helpers that take s add to its hovered list as this braced list is evaluated from left
    // to right, so the order here is also the order of that list: segments, switch row, chip,
    // tags, then cards.
    auto* panes =
        column_in(make<QFrame>("SetupPanes"),
                  {label("PaneTitle", QStringLiteral("How alike must copies be?")),
                   label("PaneHint", QStringLiteral("Similar finds resized and re-saved photos.")),
                   segment_control(s),
                   row({label("RowName", QStringLiteral("Match strength")), nullptr,
                        label("Micro", QStringLiteral("85 of 100"))}),
                   label("RowWhy", QStringLiteral("Higher finds fewer, closer copies.")),
                   sized(make<QFrame>("RowRule"), 600, 1),
                   switch_row("Look inside archives", "ZIP, TAR and 7z members are compared too", "+ slow", s, false),
                   switch_row("Compare by sound", "Finds the same song in other formats", "+ CPU", s, true),
                   row({chip("Photos", "12,480", "on"), chip("Videos", "310", "", true, &s), chip("Audio", "0", "ro"),
                        chip("Documents", "52"), nullptr},
                       6),
                   row({field("LARGER THAN", "2", "MB", true), field("AT MOST", "50000", "", false), nullptr}, 8),
                   notice("info", "Hidden folders are skipped.", "Ghost"),
                   notice("warn", "One folder is on a drive that is offline.", "PrimaryAction"),
                   notice("ok", "All folders can be read.", "Ghost"),
                   label("Eyebrow", QStringLiteral("SKIP THESE NAMES")),
                   tags(s),
                   label("Eyebrow", QStringLiteral("REMOVE TO")),
                   option_cards(s),
                   row({label("KitVariantGroup", QStringLiteral("Formats")), variant("JPEG", "on"),
                        variant("HEIC", "dim"), variant("RAW", ""), nullptr},
                       6),
                   make<QFrame>("SchedStack"),
                   nullptr},
                  10, {20, 14, 20, 14});
    // The rail is built after the panes, so its two hovered entries come last in the list although
    // it stands first on screen.
    auto* split = row_in(make<QFrame>("SetupSplit"), {rail(s), panes}, 0);
    auto* foot =
        row_in(make<QFrame>("SetupFoot"),
               {column({label("EstBig", QStringLiteral("About 4 minutes")),
                        label("EstSmall", QStringLiteral("12,842 files \u00B7 52 GB"))},
                       1),
                nullptr, button("Ghost", QStringLiteral("Cancel")), button("ScanBtn", QStringLiteral("Start scan"))},
               8, {20, 10, 20, 10});
    column_in(dialog, {bar, head, split, foot}, 0);
    dialog->setFixedSize(1100, 940);
    // The search goes through nested children but starts at the foot, so Cancel and Start scan get
    // the height while the Help button and the notice buttons keep theirs. It has to come after
    // the foot is filled, or there would be no buttons to find.
    for (QPushButton* b : foot->findChildren<QPushButton*>()) b->setMinimumHeight(34);
    s.root = page_of({dialog}, 0);
    s.focused = name;
    return s;
}

}  // namespace plx_gallery
