// The removal confirmation, the settings dialog with its compact sizing, the
// scan run window with its step rail, tiles and live list, and the
// unread-files dialog.

#include "gallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>

namespace plx_gallery {

namespace {

// The size is fixed, so the page layout cannot stretch a dialog and its content has to fit the
// numbers passed in.
QDialog* dialog(const char* name, int width, int height) {
    auto* d = make<QDialog>(name);
    // A QDialog is a window of its own by default. The Qt::Widget flag turns it into an ordinary
    // child that can sit in the page's layout.
    d->setWindowFlags(Qt::Widget);
    d->setFixedSize(width, height);
    return d;
}

QWidget* confirmation(Screen& s) {
    // The lambda captures s by reference so that a hovered card can add itself to the caller's
    // lists. Both cards are built inside this function, so the reference stays valid.
    auto mini = [&s](const char* name, const char* size, bool hover) {
        auto* m = make<QFrame>("ConfirmMini");
        column_in(
            m, {label("ConfirmMiniName", QString::fromUtf8(name)), label("ConfirmMiniSize", QString::fromUtf8(size))},
            2, {12, 8, 12, 8});
        if (hover) s.hovered.push_back(m);
        return m;
    };
    auto* check = make<QCheckBox>("DeleteCheck");
    check->setText(QStringLiteral("Remove the marked copies"));
    check->setChecked(true);
    auto* d = dialog("", 500, 420);
    column_in(
        d,
        {label("ConfirmHeader", QStringLiteral("Remove 12 copies from 5 sets?")),
         label("ConfirmNote", QStringLiteral("They go to the recycle bin and can be restored.")),
         label("ConfirmKeep", QStringLiteral("\u2713 One copy of every set is kept")),
         label("ConfirmSub", QStringLiteral("Largest sets first")),
         row({mini("IMG_2041 (1).jpg", "4.2 MB", false), mini("IMG_2077.jpg", "3.9 MB", true), nullptr}),
         label("ConfirmWarn", QStringLiteral("2 files are on a drive that is offline and stay where they are.")),
         row({label("ConfirmSummaryTotal", QStringLiteral("48.2 MB to free")), nullptr, check}), nullptr,
         row({nullptr, button("Ghost", QStringLiteral("Cancel")), button("Danger", QStringLiteral("Remove 12"))})},
        8, {20, 18, 20, 18});
    // The search goes through the whole tree under d, so it must run after column_in has put the
    // buttons there. It reaches Cancel and Remove 12 but not the check box, which is not a
    // QPushButton.
    for (QPushButton* b : d->findChildren<QPushButton*>()) b->setMinimumHeight(30);
    return d;
}

QWidget* settings(Screen& s) {
    auto* d = dialog("Settings", 500, 420);
    auto* search = make<QLineEdit>("SettingsSearch");
    search->setPlaceholderText(QStringLiteral("Search settings"));
    // This combo box, the spin box, the check box, the radio button and the path field are made
    // without an object name. A style rule can reach them by their class and their place inside
    // the Settings dialog.
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("Dark"));
    auto* spin = new QSpinBox;
    spin->setValue(8);
    auto* check = new QCheckBox(QStringLiteral("Reduce motion"));
    auto* radio = new QRadioButton(QStringLiteral("Follow the system"));
    radio->setChecked(true);
    auto* hover_button = button("Ghost", QStringLiteral("Export\u2026"));
    s.hovered.push_back(hover_button);
    // Each setting pairs a two-line name and explanation with its editor. The rules between them
    // are 460 pixels wide, which is the 500 of the dialog less the 20 at each side.
    column_in(
        d,
        {row({search, label("SearchHits", QStringLiteral("3 found"))}),
         label("DialogEyebrow", QStringLiteral("APPEARANCE")),
         row({column({label("RowName", QStringLiteral("Theme")),
                      label("RowWhy", QStringLiteral("Light, dark or high contrast"))},
                     1),
              nullptr, combo}),
         sized(make<QFrame>("RowRule"), 460, 1),
         row({column({label("RowName", QStringLiteral("Thumbnail cache")),
                      label("RowWhy", QStringLiteral("Days to keep unused thumbnails"))},
                     1),
              nullptr, spin}),
         sized(make<QFrame>("RowRule"), 460, 1), check, radio, new QLineEdit(QStringLiteral("/home/ana/Quarantine")),
         label("WarnBarNote", QStringLiteral("High contrast overrides the accent colour.")),
         label("ProfileEffect", QStringLiteral("Balanced: 4 workers, deep checks on request")),
         row({label("MiniLabel", QStringLiteral("DATA HOME")),
              label("PathLabel", QStringLiteral("/home/ana/.plovex"))}),
         nullptr, row({hover_button, nullptr, button("Ghost", QStringLiteral("Close"))})},
        8, {20, 18, 20, 18});
    return d;
}

QWidget* step(const char* state, const char* title, const char* detail, bool line_on, bool mini) {
    auto* dot_host = make<QFrame>("RunStepDot");
    // The dot gets the same check mark in each state, so it is the "state" property that tells
    // done, current and waiting apart. Title and detail carry it too, because each label is
    // matched on its own.
    auto* dot = sized(with(label("RunDot", QStringLiteral("\u2713")), "state", state), 28, 28);
    dot->setAlignment(Qt::AlignCenter);
    row_in(dot_host, {dot}, 0);
    QWidget* text = column({with(label("RunStepTitle", QString::fromUtf8(title)), "state", state),
                            with(label("RunStepDetail", QString::fromUtf8(detail)), "state", state)},
                           1);
    if (mini) {
        // The fill is a fixed 70 of 120 pixels, about 58 percent, and does not follow the counts
        // in the step's text.
        auto* bar = sized(make<QFrame>("RunStepMini"), 120, 4);
        auto* fill = sized(make<QFrame>("RunStepMiniFill"), 70, 4);
        // The fill is parented to the bar without a layout, so it stays at the bar's top left
        // corner and keeps its 70 pixels.
        fill->setParent(bar);
        // The cast is unchecked and relies on column giving its widget a vertical box layout.
        // Adding at the end puts the bar beneath the detail line.
        static_cast<QVBoxLayout*>(text->layout())->addWidget(bar);
    }
    // The line below the row has its own "on" property, apart from the step's state, so the caller
    // decides whether it is lit. The last step gets a line as well.
    return column({row({dot_host, text, nullptr}, 10),
                   sized(with(make<QFrame>("RunStepLine"), "on", line_on ? "true" : ""), 2, 14)},
                  2);
}

// At most the look differs for a lead tile: the flag becomes a property on the frame and leaves
// the labels untouched. In scan_run the SETS tile is the lead.
QWidget* tile(const char* cap, const char* value, bool lead) {
    auto* t = with(make<QFrame>("RunTile"), "lead", lead ? "true" : "");
    return column_in(t, {label("RunTileCap", QString::fromUtf8(cap)), label("RunTileVal", QString::fromUtf8(value))}, 2,
                     {12, 8, 12, 8});
}

// This takes no Screen, so nothing in the run window is listed as hovered, disabled or focused.
QWidget* scan_run() {
    auto* d = dialog("ScanRun", 860, 400);
    // The three steps show one state each: done with a lit line, current with the small progress
    // bar, and waiting with neither.
    auto* side = column_in(make<QFrame>("RunSide"),
                           {label("RunCap", QStringLiteral("TIME LEFT")), label("RunTimeLeft", QStringLiteral("3 min")),
                            label("RunCarry", QStringLiteral("Reusing 9,812 cached files")),
                            step("done", "Walk folders", "12,842 files", true, false),
                            step("now", "Compare pictures", "4,210 of 12,842", false, true),
                            step("", "Group copies", "waiting", false, false), nullptr},
                           6, {16, 16, 16, 16});
    side->setFixedWidth(260);
    auto* bar = make<QProgressBar>("RunBar");
    // The value matches the texts beside it: 4,210 of 12,842 is 32.8 percent, shown as 33%. Bar,
    // count and percentage are separate literals and have to be changed together.
    bar->setValue(33);
    bar->setTextVisible(false);
    auto* live = row_in(make<QFrame>("KitSetMini"),
                        {sized(make<QFrame>("KitSetTile"), 20, 20), label("KitSetCount", QStringLiteral("\u00D74"))}, 4,
                        {4, 4, 4, 4});
    auto* skips = column_in(make<QFrame>("RunSkips"),
                            {label("RunSkipsText", QStringLiteral("3 files could not be read"))}, 0, {10, 6, 10, 6});
    // The live row and the "No sets yet" label both appear, as do the plain and the path form of
    // RunNowFile, so the column shows alternatives side by side rather than one moment of a scan.
    auto* main = column_in(
        make<QFrame>("RunMain"),
        {row({label("RunTitle", QStringLiteral("Comparing pictures")), nullptr,
              label("RunStepPill", QStringLiteral("STEP 2 OF 3"))}),
         row({label("RunCount", QStringLiteral("4,210 of 12,842")), nullptr, label("RunPct", QStringLiteral("33%"))}),
         bar, label("RunSub", QStringLiteral("318 files a second")),
         label("RunWhere", QStringLiteral("/home/ana/Pictures/2023")),
         row({tile("SETS", "212", true), tile("COPIES", "1,020", false), tile("TO FREE", "9.8 GB", false), nullptr}),
         sized(make<QFrame>("RunRule"), 540, 1),
         row({sized(label("RunLiveDot", QString()), 7, 7), label("RunNote", QStringLiteral("Live")), live,
              label("RunLiveMore", QStringLiteral("+ 18 more")), nullptr}),
         label("RunLiveEmpty", QStringLiteral("No sets yet")),
         label("RunNowFile", QStringLiteral("Reading IMG_2041.jpg")),
         label("RunNowFile", QStringLiteral("/home/ana/Pictures/2023/IMG_2041.jpg"), {{"path", "1"}}), skips, nullptr},
        6, {20, 16, 20, 16});
    auto* foot =
        row_in(make<QFrame>("RunFoot"),
               {nullptr, button("ScanPause", QStringLiteral("Pause")), button("ScanStop", QStringLiteral("Stop"))}, 8,
               {16, 8, 16, 8});
    // Rail and main column share an unnamed widget so that the footer can run below both across
    // the full width of the dialog.
    column_in(d, {row_in(new QWidget, {side, main}, 0), foot}, 0);
    return d;
}

}  // namespace

Screen dialogs_page() {
    Screen s;
    // It has the same width as the settings dialog above it, so the two line up in their column.
    auto* unread = dialog("UnreadFiles", 500, 90);
    column_in(unread,
              {label("DialogTitle", QStringLiteral("Files that could not be read")),
               label("PathLabel", QStringLiteral("3 files \u00B7 access denied"))},
              4, {20, 14, 20, 14});
    // The run window is passed separately from the two columns of dialogs; at 860 pixels it is far
    // wider than the 500 of each of those. s.disabled and s.focused are left as they started, as
    // no builder here sets them.
    s.root =
        page_of({column({confirmation(s)}, 20), column({settings(s), unread}, 20)}, 24, row({scan_run(), nullptr}));
    return s;
}

}  // namespace plx_gallery
