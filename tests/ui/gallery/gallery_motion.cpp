// The small painted and moving controls: switches, step headers, the number
// column, ticks and meters, drive chips, split buttons, progress bands and
// bars, the flow layout, the minutes choice and the scrollers, once left to
// right and once right to left.

#include "gallery.h"

#include "ui/kit/fades.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/theme/motion.h"

#include <QPainter>

namespace plx_gallery {

namespace {

using namespace plx_ui;

QWidget* switches(Screen& s) {
    auto* off = new ToggleSwitch;
    // motion_page runs this twice with the same Screen. The test keeps the focus on the first
    // column's switch; without it the second run would move the focus to the right-to-left column.
    if (!s.focused) s.focused = off;
    auto* on = new ToggleSwitch;
    on->setChecked(true);
    // setChecked changes the state, but the knob may still be at the start of its slide when the
    // picture is taken. Setting the position to 1.0 puts it at the "on" end at once.
    on->set_knob_pos(1.0);
    auto* disabled = new ToggleSwitch;
    disabled->setChecked(true);
    disabled->set_knob_pos(1.0);
    s.disabled.push_back(disabled);
    auto* panel_frame = make<QFrame>("Sidebar");
    // The second argument is true for the two switches inside the Sidebar frame and left out for
    // those on the page.
    auto* panel_on = new ToggleSwitch(nullptr, true);
    panel_on->setChecked(true);
    panel_on->set_knob_pos(1.0);
    row_in(panel_frame, {new ToggleSwitch(nullptr, true), panel_on}, 8, {8, 6, 8, 6});
    return row({off, on, disabled, panel_frame, nullptr}, 12);
}

QWidget* number_columns() {
    // Still, so that the rail is drawn at rest rather than at the start of its fade.
    const bool was = REDUCE_MOTION().chosen();
    REDUCE_MOTION().set(true);
    auto* cells = new NumberColumn;
    cells->show_cells({{"Sets", "1,204"}, {"Marked", "3,310", "n"}, {"Unreadable", "2", "d"}, {"To free", "8.4 GB", "a"}});
    auto* rail = new NumberColumn;
    rail->show_rail("41,200 files", "12,034 read", "3 drives");
    // The shared setting goes back to its old value once both columns have their contents, so the
    // widgets built after this keep the motion the user chose.
    REDUCE_MOTION().set(was);
    return column({cells, rail}, 6);
}

QWidget* meters() {
    auto* box = new QWidget;
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    // set_bars returns the meter, so it can go straight into the layout. The loop gives four
    // meters, for 0 to 3 bars, and the line after adds a fifth with 1 bar and the second flag set.
    for (int n = 0; n <= 3; ++n) lay->addWidget((new SigMeter)->set_bars(n));
    lay->addWidget((new SigMeter)->set_bars(1, true));
    auto* ticks = new PhaseTicks({"step_walk", "step_hash", "step_group", "step_verify"});
    // With four steps, phase 2 leaves ticks on both sides of the current one, so passed, current
    // and coming ticks can be compared.
    ticks->set_phase(2);
    lay->addSpacing(16);
    lay->addWidget(ticks);
    lay->addStretch(1);
    return box;
}

QWidget* drive_row(int width) {
    auto* host = new QWidget;
    host->setFixedWidth(width);
    auto* lay = new QHBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    // The host has not been shown, so its layout has no geometry yet. It is given by hand before
    // the chips are filled in, so that code reading the layout's width finds 260 or 460 and not
    // nothing.
    lay->setGeometry(QRect(0, 0, width, 24));
    static DriveChips chips_store[2];
    // The static stores outlive this call, one for each width used: 260 takes slot 0 and 460 slot
    // 1. A third width would share a slot with one of these.
    DriveChips& chips = chips_store[width > 400 ? 1 : 0];
    // The right-to-left column comes back to the slot that the left-to-right column filled, so the
    // old entries must go before a new row is built.
    chips.clear();
    // Drive F: has no figure in the first list and 0 in the second, which shows the chip for a
    // drive with nothing to report.
    _fill_drive_chips(lay, chips, {{"C:", 140.0}, {"D:", 31.0}, {"E:", 9.0}, {"F:", std::nullopt}},
                      {{"C:", 24000}, {"D:", 9000}, {"E:", 1200}, {"F:", 0}});
    lay->addStretch(1);
    return host;
}

QWidget* splits() {
    auto* danger = new SetSplit;
    danger->set_verb("clean", "Clean up", "danger");
    auto* primary = new SetSplit;
    primary->set_verb("compare", "Compare", "primary");
    auto* ghost = new SetSplit;
    ghost->set_verb("keepbest", "Mark best", "ghost");
    auto* off = new SetSplit;
    // The last two arguments turn the button off and give the reason. "solo" below uses the same
    // verb, chained with set_solo.
    off->set_verb("clean", "Clean up", "danger", false, "Nothing to remove");
    auto* solo = new SetSplit;
    solo->set_verb("clean", "Remove 12 files", "danger")->set_solo();
    auto* chip = new ChipBody(QStringLiteral("Photos"));
    chip->setObjectName(QStringLiteral("FilterChip"));
    auto* wrap = row_in(make<QFrame>("FilterChipWrap"), {chip, button("FilterChipX", QStringLiteral("✕"))}, 0);
    return column({row({danger, primary, ghost, nullptr}, 8), row({off, solo, wrap, nullptr}, 8)}, 8);
}

QWidget* bands() {
    auto* box = new QWidget;
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    // Three kinds share the fraction 0.62, so whatever differs between their bands comes from the
    // kind and not from the length.
    const std::pair<const char*, double> states[] = {{"", 0.0}, {"work", 0.62}, {"hold", 0.62}, {"fade", 0.62}, {"danger", 0.3}};
    for (const auto& [kind, fraction] : states) {
        auto* band = new ProgressBand;
        band->set_state(QString::fromLatin1(kind), fraction);
        lay->addWidget(row({label("MiniLabel", *kind ? QString::fromLatin1(kind) : QStringLiteral("idle")), band}, 8));
    }
    return box;
}

QWidget* bars() {
    // The bars take their time from a function. One that returns a constant makes the drawing the
    // same on every run; the busy bar gets 0.5 and so stands partway through its movement.
    const auto still = [] { return 0.0; };
    auto* part = new ScanProgressBar(nullptr, still);
    part->setRange(0, 100);
    part->setValue(45);
    auto* busy = new ScanProgressBar(nullptr, [] { return 0.5; });
    // A range of 0 to 0 is Qt's sign for a bar with no known end, so this one is drawn busy while
    // the other stands at 45 of 100.
    busy->setRange(0, 0);
    for (QProgressBar* b : {static_cast<QProgressBar*>(part), static_cast<QProgressBar*>(busy)}) b->setFixedHeight(8);
    return column({part, busy}, 8);
}

QWidget* flow_chips() {
    auto* host = new QWidget;
    // The fixed width gives the layout an edge to break its rows at.
    host->setFixedWidth(420);
    auto* flow = new FlowLayout(host, 6, true);
    for (const char* text : {"Photos", "Videos", "Music", "Documents", "Archives", "RAW", "HEIC", "Screenshots", "Bursts"})
        flow->addWidget(button("DetectChip", QString::fromLatin1(text)));
    return host;
}

QWidget* scrollers() {
    auto* chips = new ChipScrollArea;
    chips->setObjectName(QStringLiteral("DetectChipScroll"));
    chips->setFixedSize(420, 40);
    chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setWidget(row({button("DetectChip", "Exact copies"), button("DetectChip", "Near duplicates"), button("DetectChip", "Edited copies"),
                          button("DetectChip", "Same name"), button("DetectChip", "Bursts"), button("DetectChip", "Videos")},
                         6));
    auto* glide = new GlideScrollArea;
    glide->setFixedSize(420, 90);
    auto* list = new QWidget;
    auto* lay = new QVBoxLayout(list);
    // Twelve labels in an area 90 high would have 7.5 pixels apiece, so the list is sure to
    // overflow and there is something to scroll.
    for (int i = 1; i <= 12; ++i) lay->addWidget(label(nullptr, QStringLiteral("Set %1 · 3 copies").arg(i)));
    glide->setWidget(list);
    return column({chips, glide}, 8);
}

// The compare dialog's one-picture view: a blend of two small pictures,
// enlarged to fit, beside a message.
QWidget* one_views() {
    QPixmap a(60, 40), b(60, 40);
    a.fill(QColor(0xE0, 0x70, 0x40));
    b.fill(QColor(0x40, 0x70, 0xE0));
    {
        // The inner block ends the painter before b is used: a pixmap should not be copied or
        // drawn while a painter is still active on it. The white square is in b alone, so at 0.5
        // it shows half blended with a.
        QPainter p(&b);
        p.fillRect(10, 10, 20, 20, Qt::white);
    }
    auto* blend = sized(new OneView, 200, 110);
    blend->show_blend(a, b, 0.5);
    auto* message = sized(new OneView, 200, 110);
    // The brackets and the ampersand show whether the view draws the message as plain text.
    message->show_message(QStringLiteral("No difference <at all> & none"));
    return row({blend, message, nullptr}, 8);
}

QWidget* motion_column(Screen& s, bool rtl) {
    auto* steps = new PhaseSteps({"wiz_choose_folder", "what_to_keep", "wiz_review"});
    steps->set_phase(1);
    steps->setFixedWidth(440);
    auto* c = column({section(rtl ? QStringLiteral("Right to left") : QStringLiteral("Left to right"),
                              {switches(s), steps, meters(), number_columns()}),
                      section(QStringLiteral("Drives"), {drive_row(260), drive_row(460)}),
                      section(QStringLiteral("Set actions"), {splits()}),
                      section(QStringLiteral("Progress"), {bands(), bars()}),
                      section(QStringLiteral("Flow and scrolling"), {flow_chips(), sized(new MinutesChoice, 260, 30), scrollers()}),
                      section(QStringLiteral("One picture"), {one_views()})},
                     14);
    c->setFixedWidth(700);
    // Child widgets take the direction from their parent unless they have set their own, so
    // setting it on the column turns everything inside it.
    if (rtl) c->setLayoutDirection(Qt::RightToLeft);
    return c;
}

}  // namespace

Screen motion_page() {
    Screen s;
    // Braces are evaluated from left to right, so the left-to-right column is built first. The
    // focus test in switches depends on that order.
    s.root = page_of({motion_column(s, false), motion_column(s, true)}, 40);
    return s;
}

}  // namespace plx_gallery
