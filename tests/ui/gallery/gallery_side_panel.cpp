// The side panel's own controls as the kit builds them: the head and the
// tabs, rows in each of their states with the custom size filter open in
// one, lines, pairs, meters and folder bars, and the report's bands and rows;
// meters and folder bars once more in page tones; the view switch and the
// result tabs of the results chrome, also right to left.

#include "gallery.h"

#include "ui/kit/filter_custom.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_report.h"
#include "ui/kit/panel_rows.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/pick_tabs.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>

namespace plx_gallery {

namespace {

using namespace plx_ui;
using Kind = PanelRow::Kind;

// The bare panel frame that the filter and report panes both fill. What is placed outside it, as
// in page_tones, stands on the page's own surface.
QFrame* sidebar(int width) {
    auto* panel = make<QFrame>("Sidebar");
    panel->setFixedWidth(width);
    return panel;
}

// Puts a widget in its hovered state at once by sending it an enter event, without moving the real
// pointer. The event can live on the stack because sendEvent returns only after it has been
// handled. The widget comes back with its own type, so the call can wrap a chain of setters.
template <class W>
W* entered(W* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &e);
    return w;
}

// Builds one stored size filter: the operator, two amounts and their unit, with the amounts as
// text. An operator that needs one amount leaves b empty, as in "ge", "5", "", "MB".
plx_json::Value custom(const char* op, const char* a, const char* b, const char* u) {
    plx_json::Object o;
    o.insert(QStringLiteral("op"), op);
    o.insert(QStringLiteral("a"), a);
    o.insert(QStringLiteral("b"), b);
    o.insert(QStringLiteral("u"), u);
    return o;
}

QWidget* filter_pane(Screen& s) {
    auto* tabs = new PanelTabs({QStringLiteral("Result"), QStringLiteral("Filter"), QStringLiteral("Choices"),
                                QStringLiteral("Toolbox")});
    // Index 1 is "Filter", the tab whose rows are shown beneath.
    tabs->set_index(1, false, false);
    s.focused = tabs;

    // The row setters return the row, so each row is built and filled in one chain. A row is kept
    // in a variable where more has to be done to it or where it is placed in the panel below.
    auto* size = (new PanelRow(QStringLiteral("Smallest file"), Kind::opens, true, true))
                     ->set_value(QStringLiteral("\u2265 5 MB"))
                     ->set_clear_tip(QStringLiteral("Clear this filter"))
                     ->set_on(true);
    // setProperty returns a bool, not the row, so it cannot be part of the chain above.
    size->setProperty("first", QStringLiteral("true"));
    auto* set_size = (new PanelRow(QStringLiteral("Set size"), Kind::opens, true, true))->set_value(QStringLiteral("Any"));
    auto* form = new FilterCustom;
    // One recent filter has a single amount and the other has two, given as 20 and then 2, so the
    // larger amount stands first.
    form->set_recents({custom("ge", "5", "", "MB"), custom("bt", "20", "2", "GB")});
    // The form is left half filled in: "bt" takes two amounts, but only the first field gets a
    // text. The note then has something to complain about.
    form->set_op(QStringLiteral("bt"));
    form->field_a()->setText(QStringLiteral("2"));
    form->set_note(QStringLiteral("Type a number"), true);
    // The form goes into the row's content before the row is opened, so the row opens with its
    // content already in place.
    set_size->content_layout()->addWidget(form);
    set_size->set_open(true, false);
    auto* kind = (new PanelRow(QStringLiteral("Only photos"), Kind::toggle, true))->set_value(QStringLiteral("Off"));
    auto* hovered = entered((new PanelRow(QStringLiteral("Folder"), Kind::opens))->set_value(QStringLiteral("All")));
    // A value of 0 together with a reason shows an action that has nothing to act on.
    auto* remove = (new PanelRow(QStringLiteral("Remove marked"), Kind::action))
                       ->set_value(QStringLiteral("0"))
                       ->set_reason(QStringLiteral("Nothing is marked yet"));
    auto* ticked = (new PanelRow(QStringLiteral("Ticked sets"), Kind::stat, false, true))
                       ->set_value(QStringLiteral("4"))
                       ->set_on(true);
    auto* files = (new PanelRow(QStringLiteral("Files"), Kind::stat))->set_value(QStringLiteral("41,200"));

    auto* pair = new PanelPair(QStringLiteral("Larger than 2 MB"), QStringLiteral("\u2715"));
    // The angle brackets and the ampersand would be lost or changed if the text were read as
    // markup, so this path shows whether it is drawn exactly as given.
    auto* plain_pair = (new PanelPair(QStringLiteral("/home/ana/Pictures/<2023> & more")))->make_clickable();
    auto* line = (new PanelLine(QStringLiteral("Sets reviewed"), QStringLiteral("41")))->make_clickable();
    auto* panel = sidebar(340);
    // Widgets appear in the order of this list, not the order they were created in; the line, for
    // instance, is made after the pairs but placed above them.
    column_in(panel,
              {new PanelHead, tabs, new PanelSec(QStringLiteral("Filter")), size, set_size, kind, hovered, remove,
               ticked, files, new PanelSec(QStringLiteral("Lines")), line,
               new PanelLine(QStringLiteral("Marked"), QStringLiteral("3,310")), pair, plain_pair,
               new PanelSplit(QStringLiteral("12.4 GB to free"), QStringLiteral("of 52 GB")),
               new PanelDim(QStringLiteral("Filters hide sets; marks in hidden sets stay.")), nullptr},
              6, {18, 18, 18, 18});
    return panel;
}

// Fills the report panel with sample numbers that largely explain one another, so a change to one
// figure usually calls for a change to its neighbours.
QWidget* report_pane() {
    auto* found = new PanelReportBand(QStringLiteral("What was found"));
    found->setProperty("first", QStringLiteral("true"));
    // In each pair the first number is a tone and the second an amount. The amounts add up to the
    // 128 in the text: 90 + 20 + 10 + 6 + 2. Tones match the last argument of the rows below, so
    // tone 1 with 90 belongs to "Confirmed sets" and tone 5 with 6 to "Single files".
    found->set_line(QStringLiteral("128 sets"), {{1, 90}, {2, 20}, {3, 10}, {5, 6}, {4, 2}});
    found->content_layout()->addWidget(
        new PanelReportRow(QStringLiteral("Confirmed sets"), QStringLiteral("90"), QStringLiteral("9.8 GB"), 1));
    found->content_layout()->addWidget(
        new PanelReportRow(QStringLiteral("Needs a look"), QStringLiteral("20"), QStringLiteral("2.1 GB"), 2));
    found->content_layout()->addWidget(
        new PanelReportRow(QStringLiteral("Junk files"), QStringLiteral("10"), QStringLiteral("40 MB"), 3));
    found->content_layout()->addWidget(
        new PanelReportRow(QStringLiteral("Single files"), QStringLiteral("6"), QStringLiteral("12 MB"), 5));
    found->content_layout()->addWidget(
        (new PanelReportRow(QStringLiteral("Ruled out"), QStringLiteral("0"), QStringLiteral("0 B"), 4))
            ->set_zero(true));
    // The total has no count and uses 0, a tone that no pair in the band's line has. Its 12 GB is
    // the rows' sizes rounded: 9.8 GB, 2.1 GB, 40 MB and 12 MB.
    found->content_layout()->addWidget(
        new PanelReportRow(QStringLiteral("Total"), QString(), QStringLiteral("12 GB"), 0));
    found->set_open(true, false);
    auto* sure = (new PanelReportBand(QStringLiteral("How sure it is")))
                     ->set_line(QStringLiteral("96% exact"), {{1, 96}, {2, 4}});
    // This band is hovered while closed, next to a plain closed one and the open ones.
    auto* start = entered((new PanelReportBand(QStringLiteral("Where to start")))
                              ->set_line(QStringLiteral("3 folders"), {{1, 3}}));
    // The amounts 30, 12 and 10 add up to the 52 GB in the text.
    auto* looked = (new PanelReportBand(QStringLiteral("Where it looked")))
                       ->set_line(QStringLiteral("52 GB"), {{1, 30}, {2, 12}, {3, 10}});
    looked->setProperty("first", QStringLiteral("true"));
    // The fraction is the folder's share of those 52 GB: 30 / 52 is about 0.58, and 12 / 52 in the
    // next bar is about 0.23.
    looked->content_layout()->addWidget(new PanelFolderBar(QStringLiteral("/home/ana/Pictures/2023"), QStringLiteral("30 GB"), 0.58));
    looked->content_layout()->addWidget(new PanelFolderBar(QStringLiteral("/media/usb/DCIM"), QStringLiteral("12 GB"), 0.23));
    looked->set_open(true, false);
    // A band that is not live and has no line, followed by one with a text but an empty list of
    // amounts.
    auto* had = (new PanelReportBand(QStringLiteral("What was there")))->set_live(false);
    auto* run = (new PanelReportBand(QStringLiteral("The scan itself")))->set_line(QStringLiteral("4 min"), {});

    auto* weights = (new PanelBar(3))->set_weights({5, 3, 2});
    // The amount comes first and the index second. Part 0 is at 0.9 and hot, part 1 at 0.35 and
    // normal, so both looks are seen in one meter.
    auto* hot = (new PanelBar(2))->set_fraction(0.9, 0)->set_fraction(0.35, 1)->set_hot(true, 0);
    auto* panel = sidebar(340);
    column_in(panel,
              {new PanelSec(QStringLiteral("Report")), found, sure, start, looked, had, run,
               new PanelSec(QStringLiteral("Meters")), weights, hot,
               new PanelFolderBar(QStringLiteral("/home/ana/Downloads"), QStringLiteral("1.2 GB"), 0.12), nullptr},
              6, {18, 18, 18, 18});
    return panel;
}

// The same folder bars and meters as in the report pane, but without the sidebar frame around
// them, so they can be compared on the page's own surface.
QWidget* page_tones() {
    auto* hot = new PanelFolderBar(QStringLiteral("/var/cache/thumbnails"), QStringLiteral("9.7 GB"), 0.95);
    // The hot look belongs to the meter inside the folder bar, so it is reached through bar().
    hot->bar()->set_hot(true);
    auto* body = column({label("Eyebrow", QStringLiteral("ON THE PAGE")),
                         new PanelFolderBar(QStringLiteral("/home/ana/Pictures/2023"), QStringLiteral("4.1 GB"), 0.8),
                         hot, (new PanelBar(2))->set_fraction(0.6, 0)->set_fraction(0.2, 1),
                         new PanelSec(QStringLiteral("Column heading"))},
                        8);
    body->setFixedWidth(300);
    return body;
}

// The five result tabs with counts, the middle two unavailable, over the
// card the selected tab stands on.
QWidget* tabs_over_card(Screen& s, int width, int selected, bool hover_last = false) {
    auto* tabs = new ResultTabs({QStringLiteral("Confirmed"), QStringLiteral("Needs a look"), QStringLiteral("Singles"),
                                 QStringLiteral("Ruled out"), QStringLiteral("Junk")});
    // Counts and availability follow the order of the titles, so the three lists must keep the
    // same length and order: 1284 goes with "Confirmed", and the two zeros with the two tabs that
    // are unavailable.
    tabs->set_counts({1284, 48, 0, 0, 7})->set_available({true, true, false, false, true});
    tabs->set_index(selected, false);
    // Index 4 is "Junk", the last of the five titles and one that is available. Removing a title
    // would put this index out of range.
    if (hover_last) s.hovered.push_back(tabs->picks()[4]);
    // The card has the same width as the body and the column has no spacing, so the tabs rest
    // directly on its top edge.
    auto* card = sized(make<QFrame>("GroupCard"), width, 44);
    auto* body = column({tabs, card}, 0);
    body->setFixedWidth(width);
    return body;
}

// The glyph form in the action row, the one place the window shows it; the
// text form on the page.
QWidget* view_switches(Screen& s) {
    const QStringList glyphs = {QStringLiteral("list"), QStringLiteral("grid"), QStringLiteral("maximize")};
    const QStringList tips = {QStringLiteral("List View"), QStringLiteral("Small"), QStringLiteral("Large")};
    // Glyphs and tips are matched by position, so the two lists must stay equally long and in the
    // same order.
    auto* docked = new ViewSeg(glyphs, nullptr, true, tips);
    s.hovered.push_back(docked->picks()[0]);
    auto* search = make<QLineEdit>("SearchBox");
    search->setPlaceholderText(QStringLiteral("Search names and folders"));
    auto* action_row = row_in(make<QFrame>("ActionRow"), {search, docked, nullptr}, 8, {8, 6, 8, 6});
    action_row->setFixedWidth(420);
    auto* text = new ViewSeg({QStringLiteral("Grid"), QStringLiteral("List"), QStringLiteral("Pairs")});
    s.hovered.push_back(text->picks()[0]);
    return column({action_row, row({text, nullptr})}, 10);
}

QWidget* results_chrome(Screen& s) {
    // The right to left group calls the same builders again instead of reusing widgets, because a
    // widget can have only one parent. Being built first, its switches also enter s.hovered before
    // the left to right ones.
    auto* rtl = column({view_switches(s), tabs_over_card(s, 600, 0)}, 10);
    rtl->setLayoutDirection(Qt::RightToLeft);
    // The same five tabs are given 720, 380 and 250 pixels to show how they cope as room runs out.
    // The selection moves as well: the second, the first and then the last tab.
    return column({label("Eyebrow", QStringLiteral("RESULTS CHROME")), view_switches(s),
                   tabs_over_card(s, 720, 1, true), tabs_over_card(s, 380, 0), tabs_over_card(s, 250, 4),
                   label("Eyebrow", QStringLiteral("RIGHT TO LEFT")), rtl},
                  12);
}

}  // namespace

Screen side_panel_page() {
    Screen s;
    // Still, so the tabs' pill is drawn where it rests.
    const bool was = REDUCE_MOTION().chosen();
    // The setting is shared beyond this page, so its earlier value is saved first and put back
    // once the two panes are built; otherwise it would stay on for whatever is built next.
    REDUCE_MOTION().set(true);
    auto* filters = filter_pane(s);
    auto* report = report_pane();
    REDUCE_MOTION().set(was);
    // One fixed height keeps the two panels level although their contents differ in length.
    for (QWidget* p : {filters, report}) p->setFixedHeight(960);
    // The results chrome is built here, after the motion setting has been put back, so its tabs do
    // not get the still setting that covered the two panes.
    s.root = page_of({filters, report, column({page_tones(), results_chrome(s)}, 28)}, 24);
    return s;
}

}  // namespace plx_gallery
