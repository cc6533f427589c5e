// Set cards and thumbnails in their states with their badges, the list
// header, skeletons, the slideshow's chrome, compare chips and frames, the
// log and difference tables, the folder tree and the drive bar.

#include "gallery.h"

#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollArea>
#include <QTableWidget>
#include <QTreeWidget>

namespace plx_gallery {

namespace {

// The three state strings are "true" or empty and must not be null: with() would skip a null, but
// thumb() reads their first character. An empty one leaves its property unset.
struct ThumbState {
    const char* caption;
    const char* selected;
    const char* best;
    const char* protect;
    bool hover, focus;
};

QWidget* thumb(Screen& s, const ThumbState& t) {
    auto* card = make<QFrame>("Thumb");
    with(with(with(card, "selected", t.selected), "best", t.best), "protected", t.protect);
    auto* image = sized(make<QLabel>("ThumbImage"), 148, 104);
    image->setText(QStringLiteral("photo"));
    image->setAlignment(Qt::AlignCenter);
    // Badges over the picture, where the card puts them.
    auto* dup = label(*t.best ? "KeepBadge" : "DupBadge", *t.best ? QStringLiteral("KEEP") : QStringLiteral("COPY"));
    // The badges are children of the picture without a layout, so move() counts from its top left
    // corner. In the 148 by 104 picture the facts at y 80 start 24 above the lower edge, and the
    // chip at x 118 starts 30 from the right.
    dup->setParent(image);
    dup->move(6, 6);
    auto* facts = label("TileFacts", QStringLiteral("4032\u00D73024"));
    facts->setParent(image);
    facts->move(6, 80);
    if (*t.protect) {
        auto* chip = label("LockChip", QStringLiteral("\u25C6"));
        chip->setAlignment(Qt::AlignCenter);
        chip->setParent(image);
        chip->move(118, 6);
    }
    auto* check = make<QCheckBox>("DeleteCheck");
    // The first character serves as the flag: the 't' of "true" converts to true, the terminating
    // zero of an empty string to false. The box thus agrees with the selected property.
    check->setChecked(*t.selected);
    column_in(card,
              {image, row({label("ThumbName", QStringLiteral("IMG_2041.jpg")), nullptr, check}, 4),
               label("ThumbMeta", QStringLiteral("4.2 MB \u00B7 12 Mar 2023")),
               label("ThumbAge", QStringLiteral("2 years ago")), label("ThumbFolder", QString::fromUtf8(t.caption))},
              3, {8, 8, 8, 8});
    if (t.hover) s.hovered.push_back(card);
    // The screen has one focus slot, so a second tile with focus set would replace the first.
    if (t.focus) s.focused = card;
    return card;
}

QWidget* group_card(Screen& s, const char* state_key, const char* state_value, const char* title, bool hover = false) {
    // An empty key and value give a card at rest, since with() sets nothing for an empty value.
    auto* card = with(make<QFrame>("GroupCard"), state_key, state_value);
    auto* star = button("ReviewedBtn", QStringLiteral("\u2605"));
    star->setCheckable(true);
    // The star follows the key and not the value: "reviewed" checks it, while "focused" or
    // "ungrouped" leaves it off.
    star->setChecked(QString::fromUtf8(state_key) == u"reviewed");
    auto* select = make<QCheckBox>("SetSelect");
    column_in(card,
              {row({label("GroupIndex", QStringLiteral("3")), label("GroupTitle", QString::fromUtf8(title)),
                    label("GroupMeta", QStringLiteral("4 copies \u00B7 12.6 MB to free")), nullptr, star,
                    button("Chevron", QStringLiteral("\u2304")), select},
                   8)},
              0, {12, 10, 12, 10});
    card->setFixedWidth(520);
    if (hover) s.hovered.push_back(card);
    return card;
}

QWidget* badges() {
    // The null entry at the end becomes a stretch that takes the spare width and keeps the badges
    // packed to the left. The two QualityTag labels share an object name and differ in q, so the
    // sheet can tell them apart.
    return row(
        {label("VideoBadge", QStringLiteral("VIDEO")), label("RawBadge", QStringLiteral("RAW")),
         label("AiBadge", QStringLiteral("AI")), label("OldestChip", QStringLiteral("OLDEST")),
         label("QualityTag", QStringLiteral("sharp"), {{"q", "sharp"}}),
         label("QualityTag", QStringLiteral("blurry"), {{"q", "blur"}}),
         label("LockBadge", QStringLiteral("\u25C6 kept safe")), label("SimBadge", QStringLiteral("96%")), nullptr},
        6);
}

QWidget* list_head() {
    auto* head = make<QFrame>("ListHead");
    auto* size = button("ListHeadCell", QStringLiteral("SIZE"), {{"col", "size"}});
    row_in(head,
           {button("ListHeadCell", QStringLiteral("NAME")), button("ListHeadCell", QStringLiteral("FOLDER")), size,
            button("ListHeadCell", QStringLiteral("RESOLUTION"), {{"col", "res"}}),
            button("ListHeadCell", QStringLiteral("MATCH"), {{"col", "match"}}), make<QFrame>("ListBadgeCell")},
           16, {8, 4, 8, 4});
    // Runs after row_in, which makes the buttons children of the head; earlier the search would
    // find none. ListBadgeCell is a plain frame, so the minimum does not reach it.
    for (QPushButton* b : head->findChildren<QPushButton*>()) b->setMinimumWidth(80);
    return head;
}

QWidget* slideshow(Screen& s) {
    auto* show = make<QDialog>("Slideshow");
    // A QDialog starts out as a window of its own; as a plain widget it can lie in the page like
    // the other samples.
    show->setWindowFlags(Qt::Widget);
    auto* image = label("SlideshowImg", QStringLiteral("photo"));
    image->setAlignment(Qt::AlignCenter);
    image->setMinimumHeight(110);
    auto* hover_glyph = sized(button("ViewerGlyph", QStringLiteral("\u203A")), 26, 26);
    auto* off_glyph = sized(button("ViewerGlyph", QStringLiteral("\u2039")), 26, 26);
    s.hovered.push_back(hover_glyph);
    s.disabled.push_back(off_glyph);
    auto* foot = row_in(make<QFrame>("ViewerFoot"),
                        {label("ViewerMeta", QStringLiteral("IMG_2041.jpg \u00B7 4032\u00D73024 \u00B7 4.2 MB")),
                         nullptr, label("ViewerPill", QStringLiteral("3 / 12")), off_glyph, hover_glyph},
                        8, {12, 8, 12, 8});
    column_in(show, {image, foot}, 0);
    // At least 110 of the 170 in height go to the picture, which leaves up to 60 for the foot; its
    // 26 high glyphs with margins of 8 above and below come to 42.
    show->setFixedSize(520, 170);
    return show;
}

QWidget* strips() {
    // An empty side leaves the property unset and gives the plain frame, as for "next". With
    // margins of 2 round a 70 by 52 picture, the layout asks for 74 by 56.
    auto frame = [](const char* side, const char* text) {
        auto* f = with(make<QFrame>("StripFrame"), "side", side);
        row_in(f, {sized(label("ThumbImage", QString::fromUtf8(text)), 70, 52)}, 0, {2, 2, 2, 2});
        return f;
    };
    auto* rail = make<QScrollArea>("RailScroll");
    rail->setWidget(
        row({frame("cur", "current"), frame("", "next"), label("RailKeep", QStringLiteral("KEEP")), nullptr}));
    // Lets the scroll area widen the row to its own width, so that the stretch at the end has
    // space to take; otherwise the row would keep the size it asks for.
    rail->setWidgetResizable(true);
    rail->setFixedSize(330, 80);
    return column({row({frame("left", "left"), frame("right", "right"), label("CmpChip", QStringLiteral("4.2 MB")),
                        label("CmpChip", QStringLiteral("4032\u00D73024"), {{"win", "true"}}), nullptr}),
                   rail});
}

QTableWidget* log_table(const char* name, bool grid_like) {
    auto* t = make<QTableWidget>(name);
    // The counts come first: the table ignores header labels beyond its columns and items outside
    // its rows and columns.
    t->setColumnCount(3);
    t->setRowCount(3);
    t->setHorizontalHeaderLabels({QStringLiteral("WHEN"), QStringLiteral("FILE"), QStringLiteral("ROUTE")});
    const char* cells[3][3] = {{"Today 10:41", "IMG_2041 (1).jpg", "Recycle bin"},
                               {"Today 10:41", "IMG_2077.jpg", "Quarantine"},
                               {"2 Mar", "scan_0004 copy.pdf", "Moved"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(cells[r][c])));
    // With grid_like the table has no selection, as for DiffTable; otherwise the second row shows
    // the selected look.
    if (!grid_like) t->selectRow(1);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setFixedSize(520, 130);
    return t;
}

QTreeWidget* folder_tree() {
    auto* tree = make<QTreeWidget>("FolderTree");
    tree->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree, {QStringLiteral("/home/ana/Pictures")});
    // Set by hand, since a tree item does not derive its state from its children unless it is made
    // auto-tristate. Partial fits the children below, where 2023 is checked and the others are
    // not. Setting a state is also what makes a box appear, so Beach and 100CANON have none.
    root->setCheckState(0, Qt::PartiallyChecked);
    for (const char* name : {"2022", "2023", "Holiday"}) {
        auto* child = new QTreeWidgetItem(root, {QString::fromUtf8(name)});
        child->setCheckState(0, QString::fromUtf8(name) == u"2023" ? Qt::Checked : Qt::Unchecked);
        if (QString::fromUtf8(name) == u"Holiday") new QTreeWidgetItem(child, {QStringLiteral("Beach")});
    }
    new QTreeWidgetItem(tree, {QStringLiteral("/media/usb/DCIM")});
    tree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    new QTreeWidgetItem(tree->topLevelItem(1), {QStringLiteral("100CANON")});
    // Holiday and the second top level folder stay collapsed with a child inside, so closed
    // branches are shown beside the open one.
    tree->expandItem(root);
    // Child 1 is 2023, the checked folder, so one row shows the current and the checked state
    // together.
    tree->setCurrentItem(root->child(1));
    tree->setFixedSize(330, 170);
    return tree;
}

}  // namespace

Screen cards_page() {
    Screen s;
    // The last tile is both marked and keeper: it gets the KEEP badge and a ticked box, which
    // shows how the two looks combine.
    const ThumbState states[] = {
        {"at rest", "", "", "", false, false},
        {"hovered", "", "", "", true, false},
        {"marked", "true", "", "", false, false},
        {"keeper", "", "true", "", false, false},
        {"protected keeper", "", "true", "true", false, false},
        {"marked, focused", "true", "", "", false, true},
        {"marked keeper", "true", "true", "", false, false},
    };
    auto* thumbs = new QWidget;
    auto* box = new QHBoxLayout(thumbs);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    for (const ThumbState& t : states) box->addWidget(thumb(s, t));
    box->addStretch(1);

    auto* skeleton =
        row_in(make<QFrame>("SkeletonCard"),
               {sized(make<QFrame>("SkeletonBlock"), 90, 60),
                column({sized(make<QFrame>("SkeletonBlock"), 200, 10), sized(make<QFrame>("SkeletonBlock"), 140, 10)})},
               10, {10, 10, 10, 10});
    skeleton->setFixedWidth(520);
    auto* pinned =
        column_in(make<QFrame>("PinnedGroup"),
                  {label("Eyebrow", QStringLiteral("PINNED SET")), label("DialogTitle", QStringLiteral("Beach, July"))},
                  2, {10, 0, 0, 0});
    auto* drive_bar = make<QProgressBar>("DriveBar");
    // The bar keeps its default range of 0 to 100, so this fills 72 percent.
    drive_bar->setValue(72);
    drive_bar->setTextVisible(false);
    drive_bar->setFixedWidth(330);
    auto* diff = log_table("DiffTable", true);
    // Replaces the 520 width that log_table fixed; the later call wins.
    diff->setFixedSize(330, 130);
    auto* left = make<QScrollArea>("DelLeftScroll");
    left->setWidget(
        column({label("ConfirmSub", QStringLiteral("The left column of the removal confirmation")), drive_bar}));
    left->setWidgetResizable(true);
    left->setFixedSize(330, 70);

    // The null that ends each of the three inner columns becomes a stretch, so a shorter column
    // keeps its sections at the top. This works in row() and column() but not in section(), which
    // passes its items straight to addWidget.
    s.root = page_of(
        {
            column({section(QStringLiteral("Thumbnails"), {thumbs}), section(QStringLiteral("Badges"), {badges()}),
                    row({column({section(QStringLiteral("Set cards"),
                                         {group_card(s, "", "", "Beach, July"), group_card(s, "", "", "Hovered", true),
                                          group_card(s, "focused", "true", "Focused"),
                                          group_card(s, "navfocus", "true", "Highlighted by the keyboard"),
                                          group_card(s, "reviewed", "true", "Reviewed"),
                                          group_card(s, "ungrouped", "true", "Ungrouped, hovered", true)}),
                                 section(QStringLiteral("List header and skeleton"), {list_head(), skeleton}), nullptr},
                                10),
                         column({section(QStringLiteral("Slideshow"), {slideshow(s)}),
                                 section(QStringLiteral("Deletion history"), {log_table("LogTable", false)}), nullptr},
                                10),
                         column({section(QStringLiteral("Compare"), {strips(), pinned, diff}),
                                 section(QStringLiteral("Folder tree"), {folder_tree(), left}), nullptr},
                                10)},
                        20)},
                   14),
        },
        0);
    return s;
}

}  // namespace plx_gallery
