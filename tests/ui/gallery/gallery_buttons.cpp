// The button roles in their states, the split button, segmented buttons and
// tab strips, and the buttons of the detect bar and the footer.

#include "gallery.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>

namespace plx_gallery {

namespace {

// A role at rest, hovered, pressed and disabled, one row of the grid, at the
// least height the windows give it (their capsule radii need it).
void add_role(QGridLayout* grid, Screen& s, const char* name, const QString& text, int min_height, Props props = {}) {
    // Read before anything is added, since the name label already makes the grid one row taller.
    // With the headings in row 0 the count is 1, so the first role lands in row 1 and the next in
    // row 2.
    const int r = grid->rowCount();
    grid->addWidget(label("PathLabel", QLatin1String(name)), r, 0);
    // Button c goes to column c + 1, beside the name: 0 is at rest, 1 hovered, 2 pressed, 3
    // disabled. The states are only queued in the screen's lists here; Screen::settle() applies
    // them later.
    for (int c = 0; c < 4; ++c) {
        QPushButton* b = button(name, text, props);
        b->setMinimumHeight(min_height);
        if (c == 1) s.hovered.push_back(b);
        if (c == 2) s.pressed.push_back(b);
        if (c == 3) {
            s.hovered.push_back(b);   // disabled under the pointer
            s.disabled.push_back(b);
        }
        grid->addWidget(b, r, c + 1, Qt::AlignLeft);
    }
}

// The two halves of a split button.
QWidget* split(Screen& s, const char* verb, const char* dir, bool solo = false, bool hover_more = false,
               bool disabled = false) {
    auto* main = button("SetSplitMain", QStringLiteral("Keep best"), {{"verb", verb}, {"dir", dir}});
    if (solo) main->setProperty("solo", QStringLiteral("true"));
    QWidget* halves = new QWidget;
    auto* box = new QHBoxLayout(halves);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // The main half is added first in both cases; with "rtl" the box runs from the right, so main
    // stands on the right and the arrow half on its left. The dir property alone would not move
    // the widgets.
    box->setDirection(QString::fromUtf8(dir) == u"rtl" ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight);
    box->addWidget(main);
    // A solo button has no second half, so hover_more has no effect on it, and disabled queues
    // main alone.
    if (!solo) {
        auto* more = button("SetSplitMore", QStringLiteral("\u25BE"), {{"verb", verb}, {"dir", dir}});
        box->addWidget(more);
        if (hover_more) s.hovered.push_back(more);
        if (disabled) s.disabled.push_back(more);
    }
    if (disabled) s.disabled.push_back(main);
    return halves;
}

// The first tab is checked, the second stays at rest, the third is hovered and the fourth
// disabled. The checked state is set at once, while hover and disabling wait in s for settle().
QWidget* seg_tabs(Screen& s) {
    auto* strip = make<QFrame>("SegTabs");
    auto* box = new QHBoxLayout(strip);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(2);
    const char* text[] = {"Preview", "Facts", "History", "Locked"};
    for (int i = 0; i < 4; ++i) {
        auto* b = button("SegTab", QString::fromUtf8(text[i]));
        b->setCheckable(true);
        b->setChecked(i == 0);
        if (i == 2) s.hovered.push_back(b);
        if (i == 3) s.disabled.push_back(b);
        box->addWidget(b);
    }
    return strip;
}

}  // namespace

// Queues raw pointers to the widgets in s while page_of puts the widgets under the root window.
// The pointers stay valid when s is returned, because moving the root passes on ownership and
// leaves the widgets where they are.
Screen buttons_page() {
    Screen s;
    auto* roles = new QWidget;
    auto* grid = new QGridLayout(roles);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    const char* heads[] = {"ROLE", "AT REST", "HOVERED", "PRESSED", "DISABLED"};
    // The headings must go in before the first add_role call, which takes its row from the grid's
    // row count.
    for (int c = 0; c < 5; ++c) grid->addWidget(label("Eyebrow", QLatin1String(heads[c])), 0, c);
    add_role(grid, s, "ScanBtn", QStringLiteral("Scan 3 folders"), 34);
    add_role(grid, s, "Danger", QStringLiteral("Remove 12 files"), 30);
    add_role(grid, s, "ScanPause", QStringLiteral("Pause"), 34);
    add_role(grid, s, "ScanStop", QStringLiteral("Stop"), 34);
    add_role(grid, s, "Ghost", QStringLiteral("Open location"), 28);
    add_role(grid, s, "Ghost", QStringLiteral("Centred"), 28, {{"center", "true"}});
    add_role(grid, s, "GhostGlyph", QStringLiteral("+"), 0);
    add_role(grid, s, "LinkBtn", QStringLiteral("Clear all"), 0);
    add_role(grid, s, "AddBtn", QStringLiteral("+ Add folder"), 34);
    add_role(grid, s, "IconBtn", QStringLiteral("\u2026 More"), 26);
    add_role(grid, s, "PrimaryAction", QStringLiteral("Keep newest"), 25);
    add_role(grid, s, "BreakdownBtn", QStringLiteral("Folder breakdown"), 0);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    // button() returns null for a standard button the box was not given, and settle() dereferences
    // what it finds in the lists, so Cancel and Help must stay among the flags above. Ok is left
    // at rest.
    s.hovered.push_back(box->button(QDialogButtonBox::Cancel));
    s.disabled.push_back(box->button(QDialogButtonBox::Help));

    auto* detect = make<QFrame>("DetectBar");
    auto* detect_combo = new QComboBox;
    detect_combo->addItem(QStringLiteral("Photos"));
    auto* exact = segmented(s, {"Exact", "Similar", "Related"}, 1);
    row_in(detect,
           {label("MiniLabel", QStringLiteral("DETECT")), exact, detect_combo,
            button("Ghost", QStringLiteral("Rescan")), nullptr},
           8, {12, 8, 12, 8});
    auto* footer = make<QFrame>("Footer");
    auto* footer_combo = new QComboBox;
    footer_combo->addItem(QStringLiteral("Recycle bin"));
    auto* focused_danger = button("Danger", QStringLiteral("Remove 12 (focused)"));
    auto* footer_danger = button("Danger", QStringLiteral("Remove 12"));
    for (QPushButton* b : {focused_danger, footer_danger}) b->setMinimumHeight(30);
    row_in(footer,
           {label("SummaryLabel", QStringLiteral("12 marked \u00B7 48.2 MB")), nullptr,
            button("FootQuiet", QStringLiteral("Undo")), button("FootQuiet", QStringLiteral("Export")), footer_combo,
            split(s, "primary", "ltr"), footer_danger, focused_danger},
           8, {12, 8, 12, 8});
    // Looked up after row_in has made the buttons children of the footer; earlier the list would
    // be empty and at(1) out of range. Children come in the order they were added, so index 1 is
    // Export, and Undo stays at rest.
    s.hovered.push_back(footer->findChildren<QPushButton*>(QStringLiteral("FootQuiet")).at(1));

    s.root = page_of(
        {
            column({roles}),
            column(
                {section(QStringLiteral("Split button"),
                         {split(s, "danger", "ltr"), split(s, "danger", "ltr", false, true), split(s, "primary", "ltr"),
                          split(s, "primary", "ltr", false, true), split(s, "ghost", "ltr"), split(s, "ghost", "rtl"),
                          split(s, "danger", "ltr", true), split(s, "primary", "ltr", false, false, true)}),
                 section(QStringLiteral("Segmented"),
                         {segmented(s, {"Exact", "Similar", "Related"}, 1),
                          segmented(s, {"Exact", "Similar", "Related"}, 1, true), seg_tabs(s)}),
                 section(QStringLiteral("Dialog buttons"), {box})},
                18),
        },
        28, column({detect, footer}, 12));
    // A screen has one focus slot; footer_danger beside it shows the same role without focus.
    s.focused = focused_danger;
    return s;
}

}  // namespace plx_gallery
