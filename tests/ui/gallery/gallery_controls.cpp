// Qt's standard controls and the shared label names.

#include "gallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>

namespace plx_gallery {

namespace {

// The name may be left out for a plain check box; "DeleteCheck" and "SetSelect" are the named
// variants on this page.
QCheckBox* check(const QString& text, Qt::CheckState state, const char* name = nullptr) {
    auto* c = make<QCheckBox>(name);
    c->setText(text);
    // Only a box that starts partly checked gets the third state; the others switch between two.
    c->setTristate(state == Qt::PartiallyChecked);
    c->setCheckState(state);
    return c;
}

QLineEdit* edit(const QString& text, const char* name = nullptr, Props props = {}) {
    auto* e = make<QLineEdit>(name, props);
    e->setText(text);
    return e;
}

// The first item added to an empty combo box becomes the current one, so the text passed in is
// what the closed box shows. combo("Disabled") reads "Disabled", with the two sort orders behind
// it.
QComboBox* combo(const QString& text) {
    auto* c = new QComboBox;
    c->addItems({text, QStringLiteral("Largest first"), QStringLiteral("Oldest first")});
    return c;
}

QSlider* slider(const char* name, int value) {
    auto* s = make<QSlider>(name);
    // A QSlider is vertical unless told otherwise.
    s->setOrientation(Qt::Horizontal);
    // The range comes before the value because setValue clamps to the current range, and the
    // default one ends at 99.
    s->setRange(0, 100);
    s->setValue(value);
    s->setMinimumWidth(220);
    return s;
}

// A menu drawn into a picture: menus are windows of their own.
QLabel* menu_picture() {
    // The menu lives on the stack and is never opened. What leaves this function is a picture of
    // it inside a label.
    QMenu menu;
    QAction* a = menu.addAction(QStringLiteral("Show hidden files"));
    a->setCheckable(true);
    a->setChecked(true);
    menu.addAction(QStringLiteral("Group by folder"))->setCheckable(true);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Open location"));
    menu.addAction(QStringLiteral("Copy path"))->setEnabled(false);
    // Separators count as actions: the two checkable entries are 0 and 1, the separator is 2, so 3
    // is "Open location", drawn as the highlighted entry. Adding an action above it shifts this
    // index.
    menu.setActiveAction(menu.actions().at(3));
    // A menu that is never shown has not been styled or sized yet. Polishing comes first so that
    // the size takes the style's fonts and padding into account.
    menu.ensurePolished();
    menu.adjustSize();
    auto* picture = new QLabel;
    // grab renders into a pixmap of its own, so the picture remains after the menu is destroyed on
    // return.
    picture->setPixmap(menu.grab());
    return picture;
}

QTableWidget* table() {
    // The 4 by 3 size has to agree with the header labels, the cells array and both loop bounds
    // below.
    auto* t = new QTableWidget(4, 3);
    t->setHorizontalHeaderLabels({QStringLiteral("NAME"), QStringLiteral("SIZE"), QStringLiteral("WHEN")});
    const char* cells[4][3] = {{"IMG_2041.jpg", "4.2 MB", "Today"},
                               {"IMG_2041 (1).jpg", "4.2 MB", "Yesterday"},
                               {"beach.heic", "2.9 MB", "12 Mar"},
                               {"scan_0004.pdf", "610 KB", "2 Jan"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) t->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(cells[r][c])));
    // Sorting is turned on after the cells are filled. With it on earlier, setting an item could
    // move its row, and the remaining cells of that row would land in another one.
    t->setSortingEnabled(true);
    // Columns count from 0, so this sorts by SIZE and puts the sort arrow on that header.
    t->sortByColumn(1, Qt::DescendingOrder);
    t->verticalHeader()->hide();
    t->setFixedSize(330, 150);
    return t;
}

QListWidget* list() {
    auto* l = new QListWidget;
    // The years run from 2011 for i = 1 to 2024 for i = 14. Fourteen rows in 170 pixels would
    // leave about 12 each, less than a line of text normally needs, so the list has something to
    // scroll.
    for (int i = 1; i <= 14; ++i) l->addItem(QStringLiteral("Holiday %1 / camera roll").arg(2010 + i));
    l->setCurrentRow(1);
    l->setFixedSize(330, 170);
    return l;
}

}  // namespace

Screen controls_page() {
    Screen s;
    // The error look comes from the "state" property, not from a validator. The same field becomes
    // s.focused at the end, so error and focus are seen together.
    auto* error = edit(QStringLiteral("12x"), nullptr, {{"state", "error"}});
    auto* disabled_edit = edit(QStringLiteral("Disabled field"));
    // This field and off_combo are disabled directly, while the check boxes are left to the
    // s.disabled list.
    disabled_edit->setEnabled(false);
    auto* hover_box = check(QStringLiteral("Hovered"), Qt::Unchecked);
    auto* off_box = check(QStringLiteral("Disabled"), Qt::Unchecked);
    auto* off_checked = check(QStringLiteral("Disabled, checked"), Qt::Checked);
    auto* hover_radio = make<QRadioButton>();
    hover_radio->setText(QStringLiteral("Hovered"));
    auto* radio_on = make<QRadioButton>();
    radio_on->setText(QStringLiteral("Move to quarantine"));
    // Radio buttons under one parent exclude each other, so checking another one in the same
    // section would clear this one.
    radio_on->setChecked(true);
    auto* radio_off = make<QRadioButton>();
    radio_off->setText(QStringLiteral("Move to the recycle bin"));
    auto* hover_combo = combo(QStringLiteral("Hovered"));
    auto* off_combo = combo(QStringLiteral("Disabled"));
    off_combo->setEnabled(false);
    // The range stays at its default of 0 to 100 with the value at 30, so Qt's own busy mode,
    // which needs a range of 0 to 0, is not used. The "indet" property is what marks this bar.
    auto* indet = make<QProgressBar>(nullptr, {{"indet", "true"}});
    indet->setValue(30);
    auto* progress = new QProgressBar;
    progress->setValue(64);
    progress->setTextVisible(false);
    indet->setTextVisible(false);
    auto* zoom_host = make<QFrame>("ZoomSlider");
    row_in(zoom_host, {slider("ZoomRange", 35)});
    auto* hover_slider = slider(nullptr, 50);   // the handle under the pointer
    auto* spin = new QSpinBox;
    // The range must be set first: a spin box stops at 99 by default and would cut 120 down to
    // that.
    spin->setRange(0, 500);
    spin->setValue(120);
    auto* dspin = new QDoubleSpinBox;
    dspin->setValue(2.5);
    auto* browser = new QTextBrowser;
    browser->setPlainText(
        QStringLiteral("Quarantined files stay in the quarantine folder until you empty it.\n"
                       "Nothing is erased until then."));
    browser->setFixedSize(330, 70);
    auto* tabs = new QTabWidget;
    // The pages are empty widgets, since the tab bar is what is on display; 60 pixels of height
    // leave little room for more.
    for (const char* t : {"General", "Appearance", "Advanced"}) tabs->addTab(new QWidget, QString::fromUtf8(t));
    tabs->setFixedSize(330, 60);
    // This is the same class and size as the widget above but with an object name, so any
    // difference between the two comes from rules for that name.
    auto* plain = make<QTabWidget>("PlainStack");
    plain->addTab(new QWidget, QStringLiteral("Step 1"));
    plain->addTab(new QWidget, QStringLiteral("Step 2"));
    plain->setFixedSize(330, 60);
    auto* scroll = new QScrollArea;
    // The label is 600 by 300 in a view of 330 by 120, so both scroll bars appear. The scroll area
    // does not resize its widget unless asked to, so the size holds.
    auto* inside = sized(label("PathLabel", QStringLiteral("A scroll area wider and taller than its view")), 600, 300);
    // With the text in the top left corner it is visible before any scrolling; centred, it would
    // start partly out of view.
    inside->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(inside);
    scroll->setFixedSize(330, 120);
    auto* divider = sized(make<QFrame>("Divider"), 300, 1);

    s.root = page_of({
        column(
            {section(QStringLiteral("Labels"), {label("DialogTitle", QStringLiteral("Remove 12 copies?")),
                                                label("DialogEyebrow", QStringLiteral("APPEARANCE")),
                                                label("PathLabel", QStringLiteral("/home/ana/Pictures/2023/Holiday")),
                                                divider, label(nullptr, QStringLiteral("Body text at the base size")),
                                                label("FieldError", QStringLiteral("Enter a size from 1 to 999"))}),
             section(QStringLiteral("Fields"),
                     {edit(QStringLiteral("Holiday photos")), disabled_edit, error,
                      edit(QStringLiteral("4F2A 91C0 7E11"), "MonoField"), row({spin, dspin}), browser}),
             section(QStringLiteral("Menu"), {menu_picture()})},
            16),
        column(
            {section(QStringLiteral("Check boxes"),
                     {check(QStringLiteral("Unchecked"), Qt::Unchecked), check(QStringLiteral("Checked"), Qt::Checked),
                      check(QStringLiteral("Some of them"), Qt::PartiallyChecked), hover_box, off_box, off_checked,
                      check(QStringLiteral("Marked for removal"), Qt::Checked, "DeleteCheck"),
                      row({check(QString(), Qt::Checked, "SetSelect"), label(nullptr, QStringLiteral("Set check box")),
                           nullptr})}),
             section(QStringLiteral("Radio buttons"), {radio_on, radio_off, hover_radio}),
             section(QStringLiteral("Combo boxes"), {combo(QStringLiteral("Newest first")), hover_combo, off_combo})},
            16),
        column({section(QStringLiteral("Sliders"),
                        {slider(nullptr, 40), hover_slider, zoom_host, slider("StrengthSlider", 62)}),
                section(QStringLiteral("Progress"), {progress, indet}), section(QStringLiteral("List"), {list()}),
                section(QStringLiteral("Table"), {table()})},
               16),
        column({section(QStringLiteral("Tabs"), {tabs, plain}), section(QStringLiteral("Scroll area"), {scroll})}, 16),
    });
    // These assignments replace the whole lists instead of adding to them, which works because no
    // helper on this page is given s. off_box is in both lists, to show a disabled box under the
    // pointer.
    s.hovered = {hover_box, hover_radio, hover_combo, hover_slider, off_box};
    s.disabled = {off_box, off_checked};
    s.focused = error;
    return s;
}

}  // namespace plx_gallery
