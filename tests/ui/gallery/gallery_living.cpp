// The controls that move by themselves and the Kit's choosers, built from the
// real widgets: busy buttons, busy rings, the aurora scan button, the theme
// orb at rest and mid-morph, the scrim, the glows, segments, option cards,
// the destination list in both forms, variants, chips, switch rows and
// notices.

#include "gallery.h"

#include "ui/kit/animated.h"
#include "ui/kit/glows.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/picks.h"
#include "ui/kit/small_controls.h"
#include "ui/theme/colours.h"

#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QLayout>

namespace plx_gallery {

namespace {

using namespace plx_ui;

// The sizes are fixed before the buttons turn busy, so the change of text cannot change their
// width. One button is given a busy text and the other is not, which shows both ways of calling
// _set_btn_busy.
QWidget* busy_buttons() {
    auto* busy = button("Ghost", QStringLiteral("Optimise database"));
    busy->setFixedSize(220, 32);
    _set_btn_busy(busy, true, QStringLiteral("Optimising\u2026"));
    auto* primary = button("PrimaryAction", QStringLiteral("Export"));
    primary->setFixedSize(160, 32);
    _set_btn_busy(primary, true);
    auto* pulse = new DualRing(18);
    pulse->setObjectName(QStringLiteral("PulseDot"));
    // Four rings from 22 down to 7 show how the drawing holds up as it shrinks. The one of 18 has
    // an object name of its own, so a style rule can tell it from the rest.
    auto* rings = row({new DualRing(22), pulse, new DualRing(13), new DualRing(7), nullptr}, 12);
    return column({row({busy, primary, nullptr}, 10), rings}, 10);
}

// The side panel's scan button and theme switches, in the panel's colours.
QWidget* panel_motion(Screen& s) {
    auto* scan = new AuroraButton(QStringLiteral("Scan"));
    scan->setObjectName(QStringLiteral("ScanBtn"));
    scan->setMinimumHeight(36);
    // The phase is set by hand here and on the next button, 1.2 against 2.6, so the two stand at
    // different moments of the same movement.
    scan->set_phase(1.2);
    auto* breathing = new AuroraButton(QStringLiteral("Scan 3 folders"));
    breathing->setObjectName(QStringLiteral("ScanBtn"));
    breathing->setMinimumHeight(36);
    breathing->set_phase(2.6);
    // The glow goes on this button alone, which leaves the one above as a plain button to compare
    // it with. Its colour comes from the theme token, so it follows the theme in force when the
    // page is built.
    attach_breathing_glow(breathing, QColor(_pal(plx_theme::Token::panel_accent)));
    auto* off = new AuroraButton(QStringLiteral("Scan"));
    off->setObjectName(QStringLiteral("ScanBtn"));
    off->setMinimumHeight(36);
    // The button is still enabled at this point. It is merely listed in s.disabled, and whoever
    // takes the Screen has to act on that list.
    s.disabled.push_back(off);
    // The moon, the sun, and the sun with its focus ring.
    std::vector<ThemeOrbButton*> orb(3);
    for (std::size_t i = 0; i < orb.size(); ++i) {
        orb[i] = new ThemeOrbButton;
        orb[i]->setObjectName(QStringLiteral("ThemeSwitch"));
        orb[i]->setFixedSize(34, 26);
        // The test gives false for the first orb and true for the other two, so the second and
        // third differ in nothing but the focus.
        orb[i]->set_mode(i > 0);
    }
    s.focused = orb[2];
    QWidget* orbs = row({orb[0], orb[1], orb[2], nullptr}, 10);
    auto* panel = make<QFrame>("Sidebar");
    panel->setFixedWidth(360);
    column_in(panel, {scan, breathing, off, orbs}, 12, {18, 16, 18, 16});
    return panel;
}

// Rows of set cards under the scrim, softened.
QWidget* scrim_over_cards() {
    auto* beneath = make<QFrame>("CentralRoot");
    auto* box = new QVBoxLayout(beneath);
    box->setContentsMargins(12, 12, 12, 12);
    for (const char* text : {"Set 1 \u00B7 3 copies \u00B7 12 MB", "Set 2 \u00B7 2 copies \u00B7 4 MB", "Set 3 \u00B7 5 copies"})
        box->addWidget(button("PrimaryAction", QString::fromUtf8(text)));
    // The frame is never shown, so Qt would not polish it or lay out its buttons by itself. It
    // needs a size, then its style, then an activated layout, in that order, before its picture is
    // worth taking; otherwise the buttons would not be in their places.
    beneath->resize(360, 150);
    beneath->ensurePolished();
    box->activate();
    auto* scrim = new ScanScrim;
    scrim->take(beneath);
    // The frame has no parent to delete it and does not go onto the page, so it is freed here.
    // This depends on take() being finished with the widget when it returns: a scrim that kept the
    // pointer would be left with a dangling one.
    delete beneath;
    // The same 360 by 150 as the frame beneath, so the scrim and what it took have matching sizes.
    return sized(scrim, 360, 150);
}

QWidget* hover_glow_button(Screen& s) {
    auto* b = button("Ghost", QStringLiteral("Undo"));
    // The 22 given here is the same radius that is set on the effect below. A change to one needs
    // the other changed too, or the picture no longer shows the glow at its full spread.
    auto* glow = new HoverGlow(b, QColor(_pal(plx_theme::Token::accent)), 22);
    // As it stands once the pointer has rested on it.
    glow->effect()->setBlurRadius(22);
    // color() returns a copy, so changing the alpha has no effect until the colour is handed back
    // with setColor. Going through the copy keeps the hue that the glow was made with.
    QColor c = glow->effect()->color();
    c.setAlpha(HoverGlow::SHOWN_ALPHA);
    glow->effect()->setColor(c);
    s.hovered.push_back(b);
    // Room around it, so that the shadow is not cut by its row.
    return row_in(new QWidget, {b, button("Ghost", QStringLiteral("Redo")), nullptr}, 14, {16, 14, 16, 14});
}

QWidget* choosers(Screen& s) {
    auto* seg = new KitSeg({{QStringLiteral("At intervals"), QStringLiteral("Every 2 hours")},
                            {QStringLiteral("On a day"), QStringLiteral("Mondays at 9")}});
    auto* scope = new KitSeg({{QStringLiteral("Every folder"), QString()},
                              {QStringLiteral("Just one"), QString()},
                              {QStringLiteral("None"), QString()}});
    // Indexes count from 0, so this chooses "Just one", the middle segment, which then has a
    // neighbour on either side.
    scope->set_index(1, false);
    // The hovered segment is "None", not the chosen one, so the hover look is seen on a segment
    // that is not selected.
    s.hovered.push_back(scope->picks()[2]);
    auto* extra = new QComboBox;
    extra->addItems({QStringLiteral("/home/ana/Quarantine"), QStringLiteral("Choose\u2026")});
    // The last field of a card is a widget to place in it, or nullptr for none. The second card
    // carries the folder combo box, and it is also the card chosen below, so the combo box is seen
    // in a selected card.
    auto* cards = new KitOptCards({{QStringLiteral("Recycle bin"), QString(), QStringLiteral("Can be restored from the bin."), nullptr},
                                   {QStringLiteral("Move to a folder"), QStringLiteral("+ space"),
                                    QStringLiteral("The copies keep their folder tree."), extra},
                                   {QStringLiteral("Erase securely"), QStringLiteral("slow"),
                                    QStringLiteral("Overwritten first; cannot be undone."), nullptr}});
    cards->set_index(1, false);
    s.hovered.push_back(cards->picks()[2]);
    cards->setFixedWidth(420);
    auto* dest = new DestList({{QStringLiteral("trash"), QStringLiteral("Recycle bin"),
                                QStringLiteral("Every copy can come back from the bin with undo.")},
                               {QStringLiteral("quarantine"), QStringLiteral("Quarantine folder"),
                                QStringLiteral("Kept in the data home until you empty it.")},
                               {QStringLiteral("link"), QStringLiteral("Replace with a hard link"), QString()}});
    dest->setFixedWidth(300);
    // Each group gives a heading and the number of entries it covers, taken in order. Here 2 and 2
    // account for the four entries: copy and zip under the first heading, trash and quarantine
    // under the second. An entry added to the list needs its group's count raised as well.
    auto* rows = new DestList({{QStringLiteral("copy"), QStringLiteral("Copy to a folder"), QStringLiteral("Nothing is removed")},
                               {QStringLiteral("zip"), QStringLiteral("Zip them"), QString()},
                               {QStringLiteral("trash"), QStringLiteral("Recycle bin"), QString()},
                               {QStringLiteral("quarantine"), QStringLiteral("Quarantine"), QString()}},
                              std::vector<DestList::Group>{{QStringLiteral("These only write: nothing is removed."), 2},
                                                           {QStringLiteral("These remove; every copy can come back."), 2}});
    // The choice is made by key and not by position. "trash" is the third entry and the first of
    // the second group, so the selection falls below the second heading.
    rows->set_key(QStringLiteral("trash"));
    // The index runs on across the groups: 3 is "quarantine", the last of the four entries, just
    // below the chosen one.
    s.hovered.push_back(rows->picks()[3]);
    rows->setFixedWidth(300);
    auto* dim = new KitVariant(QStringLiteral("Crops"));
    // Of the three variants, the first keeps the state it was made with, this one is set to "dim"
    // and the next to "off", so they can be compared in one row.
    dim->set_state(QStringLiteral("dim"));
    auto* off = new KitVariant(QStringLiteral("Mirrored"));
    off->set_state(QStringLiteral("off"));
    auto* variants = row({label("KitVariantGroup", QStringLiteral("Catches")), new KitVariant(QStringLiteral("Resized")), dim,
                          off, nullptr},
                         6);
    return column({section(QStringLiteral("Segments"), {row({seg, nullptr}), row({scope, nullptr})}),
                   section(QStringLiteral("Option cards"), {cards}),
                   section(QStringLiteral("Destinations"), {row({dest, rows, nullptr}, 16)}),
                   section(QStringLiteral("Variants"), {variants})},
                  16);
}

QWidget* chips(Screen& s) {
    // Options are named in the braces and the ones left out keep their defaults. C++ wants the
    // named ones in the order in which the struct declares them, so a new option cannot be written
    // in at any place.
    auto* on = new KitChip(QStringLiteral("Photos"), {.count = QStringLiteral("12,480")});
    on->setChecked(true);
    auto* hovered = new KitChip(QStringLiteral("Videos"), {.count = QStringLiteral("310")});
    s.hovered.push_back(hovered);
    auto* ro = new KitChip(QStringLiteral("ZIP"), {.count = QStringLiteral("members listed"), .read_only = true});
    auto* off = new KitChip(QStringLiteral("Audio"), {.count = QStringLiteral("0")});
    // This chip is listed for the widget-level disabled state, while the one in the panel below is
    // locked through the chip's own set_locked. They are two separate states, and the page shows
    // both.
    s.disabled.push_back(off);
    auto* panel = make<QFrame>("Sidebar");
    panel->setFixedWidth(360);
    auto* small_on = new KitChip(QStringLiteral("All"), {.count = QStringLiteral("1,204"), .tick = false, .compact = true});
    small_on->setChecked(true);
    auto* icon = new KitChip(QStringLiteral("Photos"),
                             {.count = QStringLiteral("980"), .tick = false, .icon = QStringLiteral("image"), .compact = true});
    auto* locked = new KitChip(QStringLiteral("Videos"), {.count = QStringLiteral("0"), .tick = false, .compact = true});
    locked->set_locked(true);
    column_in(panel, {row({small_on, icon, locked, nullptr}, 6)}, 8, {14, 12, 14, 12});
    return column({row({on, hovered, nullptr}, 6), row({ro, off, nullptr}, 6), panel}, 8);
}

QWidget* switch_rows(Screen& s) {
    auto* backup = new KitSwitchRow(QStringLiteral("Zip backup first"),
                                    QStringLiteral("A zip of every removed file goes to the backup folder."),
                                    QStringLiteral("+ 1.2 GB"));
    {
        // Still, so that the knob stands at its end rather than at the start of its slide.
        const bool was = REDUCE_MOTION().chosen();
        // The setting is shared beyond this function, so the old value is read first and put back
        // straight after the check. Anything built between the two calls would be built without
        // motion as well.
        REDUCE_MOTION().set(true);
        backup->setChecked(true);
        REDUCE_MOTION().set(was);
    }
    auto* tree = new KitSwitchRow(QStringLiteral("Keep the folder tree"));
    s.hovered.push_back(tree);
    // The three rows differ in how much they are given: this one has a title and a description,
    // the one above a title alone, and the first also a size note.
    auto* clash = new KitSwitchRow(QStringLiteral("Rename on a name clash"), QStringLiteral("Adds a number; nothing is overwritten."));
    auto* box = column({backup, tree, clash}, 2);
    box->setFixedWidth(460);
    return box;
}

QWidget* notices() {
    // The bold tags are meant as markup, so the notice has to treat its text as rich text. A plain
    // < or & in a notice would then need escaping by the caller.
    auto* head = new KitNotice(QStringLiteral("These settings were restored from <b>Weekly photos</b>."));
    head->add_action(QStringLiteral("Restore"), {});
    head->add_action(QStringLiteral("Forget"), {});
    head->add_action(QStringLiteral("Reset"), {});
    // The second argument names the tone. The notices use the default, "warn", "ok" and a name
    // chosen to be unknown, so the fallback is drawn next to the tones it could be confused with.
    auto* lost = new KitNotice(QStringLiteral("Drive E: went away during the scan."), QStringLiteral("warn"));
    lost->add_action(QStringLiteral("Retry"), {}, true);
    lost->add_action(QStringLiteral("Ignore"), {});
    auto* done = new KitNotice(QStringLiteral("12,842 files read, nothing skipped."), QStringLiteral("ok"));
    auto* odd = new KitNotice(QStringLiteral("A tone the map does not know reads as information."), QStringLiteral("other"));
    auto* box = column({head, lost, done, odd}, 8);
    box->setFixedWidth(460);
    return box;
}

}  // namespace

// The builders share s and add to it as the page is put together. At the end s.hovered lists six
// widgets, three of them from choosers, s.disabled lists two, and s.focused is the last theme orb.
Screen living_page() {
    Screen s;
    s.root = page_of({
        column({section(QStringLiteral("Busy"), {busy_buttons()}), section(QStringLiteral("Side panel"), {panel_motion(s)}),
                section(QStringLiteral("Scrim"), {scrim_over_cards()}),
                section(QStringLiteral("Glows"), {hover_glow_button(s)})},
               16),
        choosers(s),
        column({section(QStringLiteral("Chips"), {chips(s)}), section(QStringLiteral("Switch rows"), {switch_rows(s)}),
                section(QStringLiteral("Notices"), {notices()})},
               16),
    });
    return s;
}

}  // namespace plx_gallery
