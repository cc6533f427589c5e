// The tray: each state's picture, the precedence of states, the menu's texts
// and enabled states, the duration and next-check texts, and the scan-done
// balloon, over a fake window and a fake tray icon.

#include "ui/automation/tray.h"

#include "background_fakes.h"
#include "i18n/i18n.h"
#include "ui/kit/brand_mark.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QImage>
#include <QMenu>

namespace {

using plx_test::FakeBackground;

// Checks the tray controller against a fake host: its pictures pixel by pixel, then its states,
// menu, texts and balloons. TrayRig joins a FakeBackground and a TrayController and builds the
// tray; a test sets fields on the host, calls the controller and reads the outcome from the
// controller, the host's calls list or its fake tray icon. The fields are plain data and announce
// no change, so a test must refresh the icon or emit the menu's aboutToShow before it reads a
// shown state or an action.
const QColor RING(0, 255, 0), DOT(255, 0, 0);

QColor px(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// Each channel may differ by the tolerance, which allows for smoothed edges: against RING, (40,
// 215, 40) still passes. The alpha test keeps a nearly transparent pixel from matching by its
// colour alone.
bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 200;
}

TEST(TrayPixmap, EachStateCarriesItsMarkWhereItBelongs) {
    const QImage mark = plx_ui::quobrix_mark_pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    const int s = mark.width();
    // The points below are device pixels on a canvas of 32, which is 16 logical pixels at ratio 2.
    // At another size they would miss the ring and the dot, so the test stops here.
    ASSERT_EQ(s, 32);
    // The checks inside are EXPECT because ASSERT returns without a value, which a lambda that
    // returns an image cannot do.
    const auto image = [&](QStringView state) {
        const QPixmap pm = plx_ui::_tray_pixmap(state, RING, DOT);
        EXPECT_EQ(pm.devicePixelRatio(), 2.0);
        EXPECT_EQ(pm.width(), s);
        return pm.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage idle = image(u"idle"), busy = image(u"busy"), found = image(u"found"), off = image(u"off");
    EXPECT_EQ(px(idle, 16, 16), px(mark, 16, 16));
    // This is where the found state has its dot, so idle must show the bare mark here.
    EXPECT_EQ(px(idle, 24, 24), px(mark, 24, 24));

    // The ring: from the top clockwise round to the left; the upper left is open.
    EXPECT_TRUE(near(px(busy, 16, 3), RING)) << "top";
    EXPECT_TRUE(near(px(busy, 28, 16), RING)) << "right";
    EXPECT_TRUE(near(px(busy, 16, 28), RING)) << "bottom";
    EXPECT_TRUE(near(px(busy, 3, 16), RING)) << "left";
    // (7, 7) is about 12.7 pixels from the centre, as far as the four points above with their 12
    // to 13, so a closed ring would cover it.
    EXPECT_FALSE(near(px(busy, 7, 7), RING)) << "the open quarter";

    // The dot at the lower right, nothing of it at the upper left.
    EXPECT_TRUE(near(px(found, 24, 24), DOT));
    // (8, 8) mirrors the dot's (24, 24) through the centre.
    EXPECT_EQ(px(found, 8, 8), px(idle, 8, 8));

    // Off: the dark square fills the canvas and dims the mark.
    // Off: the mark at 38 % over the dark square, which reaches the edges.
    for (const QPoint p : {QPoint(16, 1), QPoint(1, 16), QPoint(16, 16)}) {
        const QColor mark_px = px(idle, p.x(), p.y()), off_px = px(off, p.x(), p.y());
        // Adding 0.5 before the cut to int rounds to the nearest value: a mark channel of 255 over
        // 0x0f gives 96.9 + 9.3 + 0.5, cut to 106.
        const auto blend = [](int m, int ink) { return int(0.38 * m + 0.62 * ink + 0.5); };
        // The tolerance of 8 also covers a fully transparent mark pixel, which reads as black: the
        // blend then gives 9, 9, 14 where the bare square has 15, 15, 22.
        EXPECT_TRUE(near(off_px, QColor(blend(mark_px.red(), 0x0f), blend(mark_px.green(), 0x0f), blend(mark_px.blue(), 0x16)), 8))
            << p.x() << ',' << p.y() << ' ' << off_px.name().toStdString();
    }
    EXPECT_LT(px(off, 16, 16).lightness(), px(idle, 16, 16).lightness());

    // The four side by side, to look at.
    if (const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR"); !dir.isEmpty() && QDir().mkpath(dir)) {
        QImage strip(4 * s, s, QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        int x = 0;
        for (const QImage& one : {idle, busy, found, off}) p.drawImage(x++ * s, 0, one);
        p.end();
        // 128 × 32 becomes 512 × 128, four times as large each way. The default scaling does no
        // smoothing, so single pixels stay visible.
        strip.scaled(16 * s, 4 * s).save(QDir(dir).filePath(QStringLiteral("tray-states.png")));
    }
}

struct TrayRig {
    FakeBackground host;
    // Declared after host, which it is constructed from, so that it is also destroyed first.
    plx_ui::TrayController tray{host};
    TrayRig() {
        plx_i18n::set_language(QStringLiteral("en"));
        host.folders = {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
        // EXPECT, because ASSERT cannot be used in a constructor.
        EXPECT_TRUE(tray._build_tray());
    }
};

TEST(TrayState, PrecedenceBusyFoundOffIdle) {
    struct Case {
        const char* name;
        bool scanning, unread, unseen;
        std::optional<bool> watch;
        const char* state;
    };
    // The first match wins: a running scan, then unread or unseen finds, then a watch that is off
    // or has no switch, then idle. In watch_unread the watch is off and found still shows.
    const Case cases[] = {
        {"scan_beats_all", true, true, true, true, "busy"},
        {"watch_unread", false, true, false, false, "found"},
        {"sched_unseen", false, false, true, true, "found"},
        {"watch_off", false, false, false, false, "off"},
        {"no_switch", false, false, false, std::nullopt, "off"},
        {"quiet", false, false, false, true, "idle"},
    };
    for (const Case& c : cases) {
        TrayRig rig;
        rig.host.scanning = c.scanning;
        rig.host.watch._watch_unread = c.unread;
        rig.host.sched_unseen = c.unseen;
        rig.host.watch_switch = c.watch;
        EXPECT_EQ(rig.tray._tray_state_now(), QString::fromLatin1(c.state)) << c.name;
        // Taken after the build, which has already set a picture, so that only the refreshes below
        // are counted.
        const int sets = rig.host.tray.icon_sets;
        rig.tray._refresh_tray_icon();
        EXPECT_EQ(rig.tray.shown_state(), QString::fromLatin1(c.state)) << c.name;
        // The same state again leaves the icon alone.
        rig.tray._refresh_tray_icon();
        // A new rig already shows idle, so the quiet row expects no further picture; the others
        // expect one for their two refreshes. The std::string makes this a comparison of text and
        // not of pointers.
        EXPECT_EQ(rig.host.tray.icon_sets, sets + (c.state == std::string("idle") ? 0 : 1)) << c.name;
    }
}

TEST(TrayMenu, EntriesTextsAndEnabledStatesFollowTheWindow) {
    TrayRig rig;
    ASSERT_EQ(rig.host.tray.menu, rig.tray.menu());
    EXPECT_TRUE(rig.host.tray.visible);
    const auto& a = rig.tray.actions();
    rig.host.watch_switch = false;
    // Stands for the user opening the menu: entries and icon are brought up to date at this
    // signal, without a popup on screen.
    emit rig.tray.menu()->aboutToShow();
    EXPECT_EQ(rig.tray.shown_state(), QStringLiteral("off"));
    EXPECT_FALSE(a.watch->isChecked());
    EXPECT_FALSE(a.check->isEnabled());
    // The tab is Qt's separator in a menu text: what follows it is drawn in the shortcut column at
    // the right.
    EXPECT_EQ(a.check->text(), QStringLiteral("Check now\t3 folders"));
    EXPECT_TRUE(a.scan->isEnabled());
    EXPECT_EQ(a.last->text(), QStringLiteral("No scan yet"));
    EXPECT_FALSE(a.last->isEnabled());
    EXPECT_FALSE(a.next->isVisible());

    // Switched on from the menu: the next opening shows the watch on.
    a.watch->trigger();
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("watch:on")));
    rig.host.folders.removeLast();
    rig.host.scanning = true;
    // Milliseconds left, then the length of the interval. The text comes from the first: 90,000 is
    // 1 min 30 s.
    rig.host.sweep = std::pair{90'000, 15 * 60'000};
    emit rig.tray.menu()->aboutToShow();
    EXPECT_TRUE(a.watch->isChecked());
    EXPECT_TRUE(a.check->isEnabled());
    EXPECT_EQ(a.check->text(), QStringLiteral("Check now\t2 folders"));
    EXPECT_FALSE(a.scan->isEnabled());
    EXPECT_TRUE(a.next->isVisible());
    EXPECT_EQ(a.next->text(), QStringLiteral("Next check: 1 min 30 s"));
    EXPECT_EQ(rig.tray.shown_state(), QStringLiteral("busy"));
    rig.host.scanning = false;
    emit rig.tray.menu()->aboutToShow();
    EXPECT_EQ(rig.tray.shown_state(), QStringLiteral("idle"));

    a.show->trigger();
    a.scan->trigger();
    a.check->trigger();
    a.exit->trigger();
    // Only the last four calls are compared, since the list already holds entries such as watch:on
    // from earlier steps.
    EXPECT_EQ(rig.host.calls.mid(rig.host.calls.size() - 4),
              (QStringList{QStringLiteral("show"), QStringLiteral("scan"), QStringLiteral("check"), QStringLiteral("quit")}));
    rig.tray._on_activated(false);
    rig.tray._on_activated(true);
    rig.tray._tray_message_clicked();
    EXPECT_EQ(rig.host.calls.mid(rig.host.calls.size() - 2), (QStringList{QStringLiteral("show"), QStringLiteral("front")}));
}

TEST(TrayMenu, WithoutATrayNothingIsMade) {
    FakeBackground host;
    host.has_tray = false;
    plx_ui::TrayController tray(host);
    EXPECT_FALSE(tray._build_tray());
    EXPECT_EQ(tray.menu(), nullptr);
    tray._refresh_tray_icon();
    EXPECT_TRUE(tray.shown_state().isEmpty());
    // Even without a tray the end of a scan must use up this flag: it moves into
    // _last_scan_was_scheduled and is cleared, or the next scan would pass for a scheduled one.
    host.sched._sched_scan_active = true;
    tray._notify_scan_done(1, 10, 1);
    EXPECT_TRUE(tray._last_scan_was_scheduled());
    EXPECT_FALSE(host.sched._sched_scan_active);
}

TEST(TrayTexts, DurationsAndNextCheck) {
    plx_i18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(plx_ui::_tray_duration_text(90'000), QStringLiteral("1 min 30 s"));
    // Part seconds are cut, not rounded up to a full minute. From an hour on the seconds are left
    // out, and a negative time counts as zero.
    EXPECT_EQ(plx_ui::_tray_duration_text(59'999), QStringLiteral("0 min 59 s"));
    EXPECT_EQ(plx_ui::_tray_duration_text((6 * 3600 + 5 * 60) * 1000LL + 999), QStringLiteral("6 h 5 min"));
    EXPECT_EQ(plx_ui::_tray_duration_text(-5'000), QStringLiteral("0 min 0 s"));

    TrayRig rig;
    struct Case {
        const char* name;
        std::optional<bool> watch;
        std::optional<std::pair<int, int>> sweep;
        const char* text;
    };
    // Below a minute the text is "any moment", although the duration text alone would give 0 min
    // 59 s. A remaining time of -1 is what a stopped QTimer reports; it gives no text, and neither
    // does a watch that is off with its timer still running.
    const Case cases[] = {
        {"watch_off", false, std::pair{90'000, 900'000}, ""},
        {"no_timer", true, std::nullopt, ""},
        {"stopped_timer", true, std::pair{-1, 900'000}, ""},
        {"ninety_s", true, std::pair{90'000, 900'000}, "Next check: 1 min 30 s"},
        {"fifty_nine_s", true, std::pair{59'000, 900'000}, "Next check: any moment"},
        {"six_h", true, std::pair{(6 * 3600 + 5 * 60) * 1000, 21'600'000}, "Next check: 6 h 5 min"},
    };
    for (const Case& c : cases) {
        rig.host.watch_switch = c.watch;
        rig.host.sweep = c.sweep;
        EXPECT_EQ(rig.tray._tray_next_check_text(), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(TrayTexts, LastScanFromTheSetsElseTheNewestRecord) {
    TrayRig rig;
    EXPECT_EQ(rig.tray._tray_last_scan_text(), QStringLiteral("No scan yet"));
    plx_json::Object record;
    record.insert(QStringLiteral("sets"), 4);
    rig.host.newest_record = record;
    EXPECT_EQ(rig.tray._tray_last_scan_text(), QStringLiteral("Last scan: 4 sets"));
    // dup_sets goes before the older sets entry, so the text changes from 4 sets to 1.
    record.insert(QStringLiteral("dup_sets"), 1);
    record.insert(QStringLiteral("bytes"), 2048);
    rig.host.newest_record = record;
    EXPECT_EQ(rig.tray._tray_last_scan_text(), QStringLiteral("Last scan: 1 set · 2.0 KB"));
    // Values of the wrong type read as zero. The count does not fall back to the 4 in sets, and a
    // size of zero is left out of the text.
    record.insert(QStringLiteral("dup_sets"), QStringLiteral("many"));
    record.insert(QStringLiteral("bytes"), QStringLiteral("lots"));
    rig.host.newest_record = record;
    EXPECT_EQ(rig.tray._tray_last_scan_text(), QStringLiteral("Last scan: 0 sets"));
    // The current result outranks the stored record, which is still in place here.
    rig.host.reclaimable = {1234, 5LL << 20};
    EXPECT_EQ(rig.tray._tray_last_scan_text(), QStringLiteral("Last scan: 1,234 sets · 5.0 MB"));
}

TEST(TrayBalloon, ShownByTheSettingsTheFrontAndTheSchedule) {
    struct Case {
        const char* name;
        bool in_front, bg_only, notif, scheduled;
        bool balloon;
    };
    // A balloon needs the notice setting, and one of these: the app is not in front, notices are
    // not limited to the background, or the scan was scheduled.
    const Case cases[] = {
        {"background", false, true, true, false, true},
        {"front_bg_only", true, true, false, false, false},
        {"front_bg_only_notif", true, true, true, false, false},
        {"front_scheduled", true, true, true, true, true},
        {"front_everywhere", true, false, true, false, true},
        {"notices_off", false, true, false, true, false},
    };
    for (const Case& c : cases) {
        TrayRig rig;
        rig.host.notif_bg_only = c.bg_only;
        rig.host.notif_scan_done = c.notif;
        rig.host.sched._sched_scan_active = c.scheduled;
        if (c.in_front) {
            rig.host.window.show();
            QApplication::setActiveWindow(&rig.host.window);
            // Without this check, a platform that refuses to activate the window would let the
            // front rows run as background ones.
            ASSERT_TRUE(rig.tray._app_is_in_front()) << c.name;
        }
        rig.tray._notify_scan_done(3, 5LL << 20, 2);
        // ASSERT, because the lines below read the first balloon and need it to exist.
        ASSERT_EQ(rig.host.tray.shown.size(), c.balloon ? 1u : 0u) << c.name;
        if (c.balloon) {
            EXPECT_EQ(rig.host.tray.shown[0].title, QStringLiteral("Scan complete"));
            EXPECT_EQ(rig.host.tray.shown[0].body, QStringLiteral("3 duplicates found · 5.0 MB recoverable"));
            EXPECT_EQ(rig.host.tray.shown[0].ms, 4000);
        }
        // The alert depends on the front alone: in notices_off it is still given, though no
        // balloon appears.
        EXPECT_EQ(rig.host.calls.contains(QStringLiteral("alert")), !c.in_front) << c.name;
        EXPECT_EQ(rig.tray._last_scan_was_scheduled(), c.scheduled) << c.name;
        EXPECT_FALSE(rig.host.sched._sched_scan_active) << c.name;
        // The unseen mark does not depend on the balloon either: notices_off is scheduled and in
        // the background, so it is set there.
        EXPECT_EQ(rig.host.sched_unseen, c.scheduled && !c.in_front) << c.name;
        rig.host.window.hide();
    }
}

TEST(TrayBalloon, TextsForPartialRelatedOnlyAndClean) {
    TrayRig rig;
    // A text given as the fourth argument replaces the counted one. Otherwise duplicates come
    // first, then the number of sets, and with neither the library is called clean.
    rig.tray._notify_scan_done(0, 0, 0, QStringLiteral("Nothing could be read"));
    rig.tray._notify_scan_done(0, 0, 1);
    rig.tray._notify_scan_done(0, 0, 2500);
    rig.tray._notify_scan_done(0, 0);
    rig.tray._notify_scan_done(1, 1024, 1);
    QStringList bodies;
    for (const auto& b : rig.host.tray.shown) bodies << b.body;
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("Nothing could be read"), QStringLiteral("1 set"),
                                   QStringLiteral("2,500 sets"), QStringLiteral("No duplicates found — your library is clean."),
                                   QStringLiteral("1 duplicate found · 1.0 KB recoverable")}));
}

TEST(TrayBalloon, AScheduledScanEndingUnseenShowsFoundAfterTheScan) {
    TrayRig rig;
    rig.host.sched._sched_scan_active = true;
    rig.host.scanning = true;   // the scan still counts as running at its notice
    rig.tray._notify_scan_done(2, 100, 1);
    EXPECT_TRUE(rig.host.sched_unseen);
    EXPECT_EQ(rig.tray.shown_state(), QStringLiteral("busy"));
    rig.host.scanning = false;
    // The unseen mark was set during the scan, but busy outranks it. Only a refresh after scanning
    // has ended brings found to the icon.
    rig.tray._refresh_tray_icon();
    EXPECT_EQ(rig.tray.shown_state(), QStringLiteral("found"));
}

}  // namespace
