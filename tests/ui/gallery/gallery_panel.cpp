// The side panel: its frame and the re-toned standard controls, the phase
// steps, the collapsed rail, and the panel's own controls at rest, in their
// states and locked; a folder bar outside the panel in page tones.

#include "gallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>

namespace plx_gallery {

namespace {

// Sets the width alone. The height is left to panel_page, which gives the four panels the same
// one.
QFrame* sidebar(int width) {
    auto* panel = make<QFrame>("Sidebar");
    panel->setFixedWidth(width);
    return panel;
}

QWidget* head(Screen& s) {
    auto* chevron = button("PanelChevron", QStringLiteral("\u2039"));
    s.hovered.push_back(chevron);
    auto* tabs = make<QFrame>("PanelTabs");
    auto* pill = sized(make<QFrame>("PanelPill"), 96, 24);
    // The pill is a child of the tabs frame but not part of its layout, so it can lie under a
    // label. It is parented before row_in adds the labels, and later children are drawn above
    // earlier ones; parented after them, it would cover the text.
    pill->setParent(tabs);
    // The offset equals the margins of the tabs row and the pill has the size of a label, 96 by
    // 24, so it lies exactly behind the first tab. Behind the second it would stand at 3 + 96 =
    // 99.
    pill->move(3, 3);
    auto* on = label("PanelTabOn", QStringLiteral("Scan"));
    auto* off = label("PanelTab", QStringLiteral("Results"));
    auto* off2 = label("PanelTab", QStringLiteral("Filters"));
    for (QLabel* l : {on, off, off2}) {
        l->setAlignment(Qt::AlignCenter);
        l->setFixedSize(96, 24);
    }
    row_in(tabs, {on, off, off2}, 0, {3, 3, 3, 3});
    return column_in(
        make<QFrame>("PanelHeadHost"),
        {row_in(
             make<QFrame>("PanelHead"),
             {column({label("Brand", QStringLiteral("Quobrix")), label("BrandSub", QStringLiteral("DUPLICATE FINDER"))},
                     0),
              nullptr, chevron},
             8),
         row_in(make<QFrame>("PanelTabHost"), {tabs, nullptr}, 0)},
        10);
}

QWidget* steps() {
    auto* box = make<QFrame>("PhaseSteps");
    auto* grid = new QHBoxLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // The two arrays are read by the same index and must stay the same length as the loop: step 1
    // is "Folders" and done, step 2 is "Compare" and on, step 3 is "Review" with no state.
    const char* states[] = {"done", "on", ""};
    const char* names[] = {"Folders", "Compare", "Review"};
    for (int i = 0; i < 3; ++i) {
        // The state is put on the badge and again on the text below, because a style rule that
        // tests a property looks at the widget it styles and not at its neighbour.
        auto* badge = with(label("StepBadge", QString::number(i + 1)), "step", states[i]);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(18, 18);
        grid->addWidget(badge);
        grid->addWidget(with(label("StepText", QString::fromUtf8(names[i])), "step", states[i]));
        // Lines go between steps and not after the last one, so three steps get two lines.
        if (i < 2) grid->addWidget(sized(make<QFrame>("StepLine"), 22, 1));
    }
    grid->addStretch(1);
    return box;
}

QWidget* scan_panel(Screen& s) {
    // The box has no text of its own. Its words are in a separate label beside it, which can then
    // have its own style.
    auto* watch = make<QCheckBox>();
    auto* watch_label = label("WatchCbLabel", QStringLiteral("Watch these folders"));
    auto* off_box = make<QCheckBox>();
    off_box->setText(QStringLiteral("Disabled option"));
    s.disabled.push_back(off_box);
    auto* partly = make<QCheckBox>();
    partly->setText(QStringLiteral("Some folders"));
    partly->setTristate(true);
    partly->setCheckState(Qt::PartiallyChecked);
    auto* on_box = make<QCheckBox>();
    on_box->setText(QStringLiteral("Include hidden files"));
    on_box->setChecked(true);
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("Keep the largest"));
    // A second combo box is made for the hovered look, so rest and hover stand side by side; the
    // ghost buttons below do the same for rest, hover and disabled.
    auto* hover_combo = new QComboBox;
    hover_combo->addItem(QStringLiteral("Hovered"));
    s.hovered.push_back(hover_combo);
    auto* spin = new QSpinBox;
    spin->setValue(12);
    auto* edit = new QLineEdit(QStringLiteral("*.tmp, Thumbs.db"));
    auto* ghost = button("Ghost", QStringLiteral("Add folder\u2026"));
    auto* hover_ghost = button("Ghost", QStringLiteral("Hovered"));
    s.hovered.push_back(hover_ghost);
    auto* off_ghost = button("Ghost", QStringLiteral("Off"));
    s.disabled.push_back(off_ghost);
    auto* strength = make<QSlider>("StrengthSlider");
    // A QSlider made without an orientation is vertical, so this has to be set. Its default range
    // is 0 to 99, and 70 falls within that.
    strength->setOrientation(Qt::Horizontal);
    strength->setValue(70);
    auto* list = new QListWidget;
    for (const char* f : {"/home/ana/Pictures", "/media/usb/DCIM", "/home/ana/Downloads"})
        list->addItem(QString::fromUtf8(f));
    // The row can be chosen only after the items are in, since an empty list has no row 0 to
    // select.
    list->setCurrentRow(0);
    list->setFixedHeight(86);
    auto* scan = button("ScanBtn", QStringLiteral("Scan"));
    scan->setMinimumHeight(36);
    auto* panel = sidebar(360);
    // head(s) runs as part of this call, so its chevron joins s.hovered after the combo box and
    // the ghost button recorded above. The figures in the labels, such as the 70 beside the
    // strength slider, are fixed texts and do not follow the controls.
    column_in(
        panel,
        {head(s), steps(), sized(make<QFrame>("Divider"), 300, 1), label("Eyebrow", QStringLiteral("FOLDERS")), list,
         row({ghost, hover_ghost, off_ghost, button("IconBtn", QStringLiteral("\u2026")),
              button("AddBtn", QStringLiteral("+"))},
             6),
         label("PathLabel", QStringLiteral("3 folders \u00B7 52 GB")), row({watch, watch_label, nullptr}, 4), on_box,
         partly, off_box, row({combo, hover_combo}, 6), row({spin, edit}, 6),
         segmented(s, {"Photos", "Videos", "All"}, 0),
         row({label("MiniLabel", QStringLiteral("STRENGTH")), nullptr, label("StrengthValue", QStringLiteral("70"))}),
         strength, row({button("LinkBtn", QStringLiteral("Reset")), nullptr}), scan, nullptr},
        9, {18, 18, 18, 18});
    return panel;
}

// A settings-style row: the state key names the property it carries.
QWidget* panel_row(Screen& s, const char* key, const char* state, const char* val, bool first = false) {
    // The state is the property's name and not its value: "off" gives a row whose property off is
    // "true". A style rule therefore tests one property for each state.
    auto* w = with(make<QFrame>("PanelRowW"), state, "true");
    if (first) w->setProperty("first", QStringLiteral("true"));
    // The button has no text because it serves as the container for the dot, the key and the value
    // that row_in lays out inside it.
    auto* main = button("PanelRowMain", QString());
    row_in(main,
           {sized(make<QFrame>("PanelRowDot"), 5, 5), label("PanelRowKey", QString::fromUtf8(key)), nullptr,
            label("PanelRowVal", QString::fromUtf8(val))},
           6, {0, 3, 0, 3});
    column_in(w, {make<QFrame>("PanelRowLine"), row({main, button("PanelRowTail", QStringLiteral("\u203A"))}, 4)}, 0);
    if (QString::fromUtf8(state) == u"hover") w->setProperty("hover", QStringLiteral("true"));
    (void)s;
    return w;
}

QWidget* band(const char* name, const char* val, const char* state, bool first = false) {
    auto* b = with(make<QFrame>("PanelBand"), state, "true");
    if (first) b->setProperty("first", QStringLiteral("true"));
    auto* fold = button("PanelFoldRow", QString());
    row_in(fold,
           {label("PanelBandName", QString::fromUtf8(name)), nullptr, label("PanelBandVal", QString::fromUtf8(val)),
            label("PanelBandChev", QStringLiteral("\u25BE"))},
           7, {0, 3, 0, 3});
    return column_in(b, {fold}, 0);
}

// seg takes the same values as the segments of mini_bar, "1" to "5", so a style rule can give a
// dot and its segment one colour. The row with nothing in it uses "0".
QWidget* report_row(const char* seg, const char* key, const char* n, const char* size, bool zero = false) {
    auto* r = with(make<QFrame>("PanelRepRow"), "zero", zero ? "true" : "");
    return row_in(
        r,
        {sized(with(make<QFrame>("PanelRepDot"), "seg", seg), 7, 7), label("PanelRepKey", QString::fromUtf8(key)),
         nullptr, label("PanelRepN", QString::fromUtf8(n)), label("PanelRepZ", QString::fromUtf8(size))},
        8, {0, 2, 0, 2});
}

// An empty bar keeps its height and its layout but gets no segments; the property is what lets the
// style draw it differently.
QWidget* mini_bar(bool empty) {
    auto* bar = with(make<QFrame>("PanelMini"), "empty", empty ? "true" : "");
    bar->setFixedHeight(6);
    auto* box = new QHBoxLayout(bar);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(1);
    if (!empty) {
        // The weights are stretch factors and add up to 13, so the first segment gets about 5/13
        // of the width, or 38 per cent, and the last about 1/13.
        const int weights[] = {5, 3, 2, 2, 1};
        // The byte array made for the number is a temporary that lasts until the end of the
        // statement. That is enough for with() to read the text, but a pointer kept any longer
        // would dangle.
        for (int i = 0; i < 5; ++i)
            box->addWidget(with(make<QFrame>("PanelMiniSeg"), "seg", QByteArray::number(i + 1).constData()),
                           weights[i]);
    }
    return bar;
}

QWidget* results_panel(Screen& s) {
    auto* split = row_in(make<QFrame>("PanelSplitRow"),
                         {label("PanelSplitL", QStringLiteral("12.4 GB to free")), nullptr,
                          label("PanelSplitR", QStringLiteral("of 52 GB"))},
                         4);
    auto* hover_band = band("Bursts", "14", "hover");
    auto* all = button("PanelAllFolds", QStringLiteral("Expand all"));
    s.hovered.push_back(all);
    auto* panel = sidebar(360);
    // The sample figures agree with one another: 1,020 + 120 + 80 + 40 + 24 makes the 1,284 copies
    // at the top, and the sizes come to about 12.4 GB, as the split row says. They are separate
    // fixed texts, so a change to one row means changing the totals by hand.
    column_in(
        panel,
        {row({label("PanelBig", QStringLiteral("1,284")), label("PanelHeadVal", QStringLiteral("copies")), nullptr}),
         split,
         mini_bar(false),
         mini_bar(true),
         label("PanelSec", QStringLiteral("Keep rules")),
         panel_row(s, "Keep the largest", "on", "on", true),
         panel_row(s, "Newest first", "off", "off"),
         panel_row(s, "Hovered row", "hover", "2"),
         panel_row(s, "Open row", "open", "3"),
         panel_row(s, "Needs a scan", "inert", "\u2014"),
         row({label("PanelGroupHead", QStringLiteral("Report")), label("PanelGroupWhen", QStringLiteral("10:41")),
              nullptr, all}),
         band("Exact copies", "312", "", true),
         hover_band,
         band("Open band", "48", "open"),
         band("Not live", "\u2014", "inert"),
         report_row("1", "Photos", "1,020", "9.8 GB"),
         report_row("2", "Videos", "120", "2.1 GB"),
         report_row("3", "Audio", "80", "0.4 GB"),
         report_row("4", "Documents", "40", "0.1 GB"),
         report_row("5", "Other", "24", "12 MB"),
         report_row("0", "Archives", "0", "0 B", true),
         row_in(make<QFrame>("PanelLineRow"),
                {label("PanelLineName", QStringLiteral("Sets reviewed")), nullptr,
                 label("PanelLineN", QStringLiteral("41"))},
                6),
         nullptr,
         row_in(make<QFrame>("PanelFoot"), {label("PathLabel", QStringLiteral("Scanned 10:41"))}, 0, {0, 8, 0, 0})},
        6, {18, 18, 18, 18});
    return panel;
}

// fill is a percentage from 0 to 100. The two parts of the track take fill and 100 - fill as
// stretch factors, so 80 divides the width 80 to 20; a value above 100 would make the second
// factor negative.
QWidget* bar_row(const char* name, const char* size, int fill, bool hot = false) {
    auto* track = make<QFrame>("PanelBarTrack");
    track->setFixedHeight(8);
    auto* box = new QHBoxLayout(track);
    box->setContentsMargins(0, 0, 0, 0);
    // Without this the layout's default gap would open between the filled part and the rest, and
    // the shares would no longer be exact.
    box->setSpacing(0);
    box->addWidget(with(make<QFrame>("PanelBarFill"), "hot", hot ? "true" : ""), fill);
    box->addWidget(make<QFrame>("PanelBarRest"), 100 - fill);
    return column_in(make<QFrame>("PanelBarRow"),
                     {row_in(make<QFrame>("PanelFold"),
                             {label("PanelFoldName", QString::fromUtf8(name)), nullptr,
                              label("PanelFoldSize", QString::fromUtf8(size))},
                             4),
                      track},
                     3);
}

// The object name chooses between the solid and the ghost chip. To set on, a caller must also
// spell out the object name and locked, as the "2 MB+" chip does.
QWidget* kit_chip(const char* name, const char* count, const char* object = "KitChip", bool locked = false,
                  bool on = false) {
    // locked goes on the frame and on both labels, since each is styled by its own properties; on
    // is set on the frame alone.
    auto* chip = with(with(make<QFrame>(object), "locked", locked ? "true" : ""), "on", on ? "true" : "");
    return row_in(chip,
                  {with(label("KitChipName", QString::fromUtf8(name)), "locked", locked ? "true" : ""),
                   with(label("KitChipCount", QString::fromUtf8(count)), "locked", locked ? "true" : "")},
                  6, {8, 4, 8, 4});
}

QWidget* calls_to_action(Screen& s, bool locked) {
    const char* l = locked ? "true" : "";
    // Locking is shown here by the property alone: the buttons stay enabled, and no helper is
    // called to lock them.
    auto* go = with(button("PanelGo", QStringLiteral("Review sets")), "locked", l);
    auto* ghost = with(button("PanelGhost", QStringLiteral("Export")), "locked", l);
    auto* link = with(button("PanelLink", QStringLiteral("Clear filters")), "locked", l);
    // The hovered button differs between the two calls: the ghost button in the unlocked row and
    // the main one in the locked row. The locked row thus shows what hovering does to a locked
    // button.
    s.hovered.push_back(locked ? go : ghost);
    return row({go, ghost, link, nullptr}, 6);
}

QWidget* filters_panel(Screen& s) {
    auto* units = make<QFrame>("PanelSegBox");
    auto* seg_box = new QHBoxLayout(units);
    seg_box->setContentsMargins(2, 2, 2, 2);
    seg_box->setSpacing(2);
    for (const char* t : {"\u2265", "\u2264", "between"}) {
        auto* b = button("PanelSeg", QString::fromUtf8(t));
        // setChecked does nothing on a button that is not checkable, so this has to come first.
        // The same order holds for the MB button and the "Similar" chip below.
        b->setCheckable(true);
        // Comparing as QString decodes the UTF-8 bytes before the test. The three buttons are in
        // no group, so it is this test that leaves a single one checked.
        b->setChecked(QString::fromUtf8(t) == u"\u2265");
        seg_box->addWidget(b);
    }
    auto* custom = make<QFrame>("PanelCustom");
    auto* mb = button("PanelUnit", QStringLiteral("MB"));
    mb->setCheckable(true);
    mb->setChecked(true);
    column_in(custom,
              {row({units, nullptr}),
               row({make<QLineEdit>("PanelNum"), button("PanelUnit", QStringLiteral("KB")), mb,
                    button("PanelUnit", QStringLiteral("GB"))},
                   4),
               label("PanelDim", QStringLiteral("Files from 2 MB")),
               label("PanelDim", QStringLiteral("The lower bound is above the upper one"), {{"warn", "true"}})},
              6, {10, 10, 10, 10});
    // The line edit was made inside the call above and has no variable, so it is found again by
    // name. That works only after column_in has placed it under custom, and the name must match:
    // findChild gives null when it finds nothing, and the result is used unchecked.
    custom->findChild<QLineEdit*>(QStringLiteral("PanelNum"))->setText(QStringLiteral("2"));
    auto* notice = column_in(make<QFrame>("PanelNotice"),
                             {label("PanelNoticeH", QStringLiteral("FILTERS HIDE 12 SETS")),
                              label("PanelWarnLine", QStringLiteral("Marked files in hidden sets stay marked"))},
                             2, {10, 8, 10, 8});
    auto* pair = row_in(make<QFrame>("PanelPair"),
                        {label("PanelPairName", QStringLiteral("Larger than 2 MB")), nullptr,
                         button("PanelPairAct", QStringLiteral("Clear"))},
                        6, {0, 4, 0, 4});
    // The locked mark is on the label and the button, while the frame is like that of the pair
    // above.
    auto* locked_pair = row_in(make<QFrame>("PanelPair"),
                               {label("PanelPairName", QStringLiteral("Locked pair"), {{"locked", "true"}}), nullptr,
                                button("PanelPairAct", QStringLiteral("Clear"), {{"locked", "true"}})},
                               6, {0, 4, 0, 4});
    // The focused look comes from a property and not from keyboard focus, because Screen has room
    // for one focused widget and panel_page gives it to a pair row.
    auto* field = row_in(make<QFrame>("KitField", {{"focused", "true"}}),
                         {label("KitFieldCap", QStringLiteral("NAME")), make<QLineEdit>()}, 6, {8, 2, 8, 2});
    // The lock is marked on the box around the slider and the chip, so a rule for the controls
    // inside has to reach them through their parent.
    auto* strength = make<QFrame>("StrengthBox", {{"locked", "true"}});
    auto* slider = make<QSlider>("StrengthSlider");
    slider->setOrientation(Qt::Horizontal);
    slider->setValue(50);
    auto* chip = button("DetectChip", QStringLiteral("Similar"));
    chip->setCheckable(true);
    chip->setChecked(true);
    column_in(strength, {row({label(nullptr, QStringLiteral("Strength (needs results)")), nullptr, chip}), slider}, 4);
    // The hovered slider is inside the locked box, so hover and lock are seen together.
    s.hovered.push_back(slider);
    auto* panel = sidebar(380);
    column_in(
        panel,
        {notice, custom, pair, locked_pair,
         row({kit_chip("JPEG", "812"), kit_chip("HEIC", "96", "KitChip", true), nullptr}, 6),
         row({kit_chip("Custom", "", "KitChipGhost"), kit_chip("2 MB+", "", "KitChipGhost", false, true), nullptr}, 6),
         row({with(label("KitChipName", QStringLiteral("small name")), "sz", "s"),
              with(label("KitChipCount", QStringLiteral("9")), "sz", "s"), nullptr}),
         bar_row("Pictures/2023", "4.1 GB", 80), bar_row("Downloads", "1.2 GB", 30), calls_to_action(s, false),
         calls_to_action(s, true), strength, field, label("PanelWatchText", QStringLiteral("Watching 3 folders")),
         label("PanelPath", QStringLiteral("/home/ana/Pictures")), nullptr},
        8, {18, 18, 18, 18});
    return panel;
}

QWidget* rail(Screen& s) {
    auto* progress = make<QProgressBar>("RailProgress");
    progress->setValue(60);
    // The bar's own text is turned off because the percentage stands in a separate label under it.
    // That label is a fixed text and has to be kept equal to the 60 set above.
    progress->setTextVisible(false);
    auto* hover = sized(button("RailBtn", QStringLiteral("\u2630")), 36, 36);
    s.hovered.push_back(hover);
    // The width follows from the contents: buttons of 36 and margins of 8 on either side make 52.
    // Wider buttons would need a wider rail.
    auto* panel = sidebar(52);
    column_in(panel,
              {progress, label("RailPct", QStringLiteral("60%")), make<QFrame>("RailPhase"),
               sized(button("RailBtn", QStringLiteral("\u25A6")), 36, 36), hover,
               sized(button("RailBtn", QStringLiteral("\u2699")), 36, 36),
               sized(button("RailGo", QStringLiteral("\u25B6")), 36, 36), nullptr},
              8, {8, 14, 8, 14});
    return panel;
}

}  // namespace

Screen panel_page() {
    Screen s;
    // These bars have no Sidebar frame around them, so they show the same widgets without the
    // panel's style rules. The last argument marks the second one hot; it is passed in and not
    // worked out from the 95.
    auto* outside = column({label("Eyebrow", QStringLiteral("FOLDER BARS OUTSIDE THE PANEL")),
                            bar_row("Pictures/2023", "4.1 GB", 80), bar_row("Downloads", "9.7 GB", 95, true)});
    outside->setFixedWidth(260);
    // The builders run one statement at a time, so the widgets in s.hovered are in the order of
    // the panels, from the scan panel to the rail.
    auto* scan = scan_panel(s);
    auto* results = results_panel(s);
    auto* filters = filters_panel(s);
    auto* collapsed = rail(s);
    // One height for all four keeps the panels level. Spare room inside them then depends on how
    // each column is filled, not on how tall its contents are.
    for (QWidget* p : {scan, results, filters, collapsed}) p->setFixedHeight(930);
    s.root = page_of({scan, results, filters, collapsed, outside}, 20);
    // filters_panel does not hand out its rows, so one is found by name. Two frames there are
    // called PanelPair, the plain and the locked one, and findChild returns a single match.
    // Setting it after the builders have run means that it replaces any focus they recorded.
    s.focused = filters->findChild<QFrame*>(QStringLiteral("PanelPair"));
    return s;
}

}  // namespace plx_gallery
