// The window's appearance and left column: theme words and the switch, the
// cross-fade only on a shown window, high contrast kept across modes, the
// font step with and without a system text scale, accents, the panel's width
// clamps, content floor and label eliding, the collapse and the start-up
// reveal, the icon rail through a scan, the footer's order and grip, and the
// detect bar in the window.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/animated.h"
#include "ui/kit/fades.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/work_controls.h"
#include "ui/log_capture.h"
#include "ui/review/footer_bar.h"
#include "ui/review/render.h"
#include "ui/review/view.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/detect_bar.h"
#include "ui/shell/notices.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/scan_bridge.h"
#include "ui/theme/colours.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

using plx_test::ShellTest;

namespace {

// Runs until it is stopped; a stopped run says so.
class WaitingWorker final : public plx_workers::ScanWorker {
public:
    using ScanWorker::ScanWorker;

protected:
    // The signals are sent from the worker's thread, so a test sees their effect after it has run
    // the event loop. The abort flag is read every 2 ms, which keeps the wait() after an abort()
    // short.
    void run() override {
        emit phase(QStringLiteral("walk"));
        while (!_abort()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        emit cancelled();
    }
};

// The font size the application's sheet gives a selector's rule.
int sheet_font_px(const QString& selector) {
    // The selector is escaped so that its characters are matched literally, and it must stand
    // directly before the brace. The part [^}]* cannot cross a closing brace, so a size from a
    // later rule is not picked up by mistake.
    const QRegularExpression rule(QRegularExpression::escape(selector) + QStringLiteral(" \\{[^}]*font-size: (\\d+)px;"));
    const auto m = rule.match(qApp->styleSheet());
    // The answer -1 means that no such rule with a pixel size was found; it can equal none of the
    // expected sizes.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Builds a set from paths alone. Size and dimensions are given here, so the files need not exist,
// and all members get the same values.
plx_models::SetPtr plain_set(const QStringList& paths, long long size = 5000) {
    plx_models::PhotoList members;
    for (const QString& p : paths)
        members.push_back(plx_models::make_photo({.path = p, .size = size, .width = 400, .height = 300}));
    return std::make_shared<plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members)));
}

// Draws a named icon through _set_btn_icon on a throwaway button and returns its picture, so that
// a test can compare icons pixel by pixel.
QImage icon_image(QStringView name) {
    QPushButton probe;
    plx_ui::_set_btn_icon(&probe, name, QString(), 22);
    return probe.icon().pixmap(22, 22).toImage();
}

// The colour of an icon's most opaque pixel: the ink it was drawn in.
QColor ink_of(const QPixmap& pixmap) {
    // The conversion gives a known format with straight alpha, whatever format the pixmap had.
    const QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The comparison is strict, so the first of several equally opaque pixels wins. In an
            // empty or fully transparent picture none wins, and the result is black.
            if (c.alpha() > best.alpha()) best = c;
        }
    // The alpha is dropped from the answer: a thin stroke may not reach full opacity anywhere, and
    // the ink is to be compared by its colour alone.
    best.setAlpha(255);
    return best;
}
QColor ink_of(const QIcon& icon) { return ink_of(icon.pixmap(16, 16)); }

}  // namespace

// Each case starts a window from a saved theme and then asks for a mode by word. The word is
// trimmed and its case ignored, and a word that is neither mode gives dark even when the window
// was light.
TEST_F(ShellTest, ThemeWordsAndTheSwitch) {
    struct Case {
        const char* name;
        const char* start;
        const char* asked;
        const char* mode;
    };
    const Case cases[] = {
        {"the same mode, spaced and in capitals", "light", "LIGHT ", "light"},
        {"an unknown word means dark", "light", "blue", "dark"},
        {"an unknown word while dark", "dark", "blue", "dark"},
        {"dark to light", "dark", "light", "light"},
    };
    for (const Case& c : cases) {
        // The start mode comes from the settings, so they have to be written before the window is
        // built.
        write_settings(QStringLiteral(R"({"theme": "%1"})").arg(QLatin1String(c.start)).toUtf8());
        const auto w = window();
        w->_set_theme_mode(QString::fromLatin1(c.asked), false, false);
        EXPECT_EQ(w->look._theme_mode, c.mode) << c.name;
        auto* orb = dynamic_cast<plx_ui::ThemeOrbButton*>(w->_ensure_theme_btn());
        ASSERT_NE(orb, nullptr);
        const bool light = w->look._theme_mode == QLatin1String("light");
        // The tooltip names the mode a click would switch to, while the accessible description
        // names the mode in force.
        EXPECT_EQ(orb->toolTip(), light ? "Appearance — Dark" : "Appearance — Light") << c.name;
        EXPECT_EQ(orb->accessibleDescription(), light ? "Light" : "Dark") << c.name;
        // DARK() returns the palette in use, whatever its name says: after a switch to light it
        // holds the light colours.
        EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::bg],
                  (light ? plx_theme::make_light() : plx_theme::make_dark())[plx_theme::Token::bg])
            << c.name;
        clean();
    }
}

TEST_F(ShellTest, TheOrbSwitchesSavesAndCrossFadesOnlyAShownWindow) {
    const auto w = window();
    // Hidden: no snapshot, so no fade.
    w->_set_theme_mode(QStringLiteral("light"), false, false);
    EXPECT_EQ(w->findChild<plx_ui::ThemeCrossfade*>(), nullptr);

    w->resize(900, 700);
    w->show();
    QCoreApplication::processEvents();
    w->_ensure_theme_btn()->click();   // light to dark, saved, told
    EXPECT_EQ(w->look._theme_mode, "dark");
    EXPECT_NE(w->findChild<plx_ui::ThemeCrossfade*>(), nullptr);
    // The file is read back to show that the click stored the mode and did not merely change the
    // window.
    const plx_json::Object saved = plx_ui::load_config();
    ASSERT_NE(saved.find(u"theme"), nullptr);
    EXPECT_EQ(saved.find(u"theme")->as_string(), "dark");
    ASSERT_NE(w->notices().toast_on_show(), nullptr);
    w->close();
}

TEST_F(ShellTest, HighContrastStaysAcrossModes) {
    write_settings(R"({"high_contrast": true})");
    const auto w = window();
    const QString ground = plx_theme::make_high_contrast()[plx_theme::Token::bg];
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::bg], ground);
    w->_set_theme_mode(QStringLiteral("light"), false, false);
    EXPECT_EQ(w->look._theme_mode, "light");
    // The mode is recorded as light, yet the palette keeps the high contrast ground: that setting
    // wins over the mode for the colours, while the button goes on describing the mode.
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::bg], ground);
    EXPECT_EQ(dynamic_cast<plx_ui::ThemeOrbButton*>(w->_ensure_theme_btn())->accessibleDescription(), "Light");
}

// The expected sizes follow the ratio of the text size to its base of 12. Step 1 gives 13: a 10 px
// rule becomes 10 × 13 / 12 = 10.8, so 11, a 13 px rule 14.1, so 14, and the panel 300 × 13 / 12 =
// 325. A system scale multiplies the text size first: 12 × 1.25 = 15, the same as step 3 unscaled.
// There the 10 px rule comes to 12.5 and is expected as 12.
TEST_F(ShellTest, FontStepsRewriteTheSheetWithAndWithoutATextScale) {
    struct Case {
        const char* name;
        int step;
        double scale;
        int text_px;
        int mini_px;      // a 10 px rule
        int summary_px;   // a 13 px rule
        int panel_base;
    };
    const Case cases[] = {
        {"step 0", 0, 1.0, 12, 10, 13, 300},
        {"step 1", 1, 1.0, 13, 11, 14, 325},
        {"step 3", 3, 1.0, 15, 12, 16, 375},
        {"step 0 at 125 %", 0, 1.25, 15, 12, 16, 375},
        {"step 1 at 125 %", 1, 1.25, 16, 13, 17, 400},
    };
    for (const Case& c : cases) {
        plx_ui::MainWindowSeams s = seams();
        // The seam stands in for the system's text scale, so the result does not depend on the
        // machine. The value is copied into the lambda, which may be called at a later time.
        s.text_scale = [scale = c.scale] { return scale; };
        const auto w = window(std::move(s));
        w->_apply_font_size(c.step);
        EXPECT_EQ(w->_text_px(), c.text_px) << c.name;
        EXPECT_EQ(sheet_font_px(QStringLiteral("#MiniLabel")), c.mini_px) << c.name;
        EXPECT_EQ(sheet_font_px(QStringLiteral("#SummaryLabel")), c.summary_px) << c.name;
        // Sizes outside 10..13 px never scale.
        EXPECT_EQ(sheet_font_px(QStringLiteral("#NumRailBig")), 15) << c.name;
        // This is a lower bound and not an exact width, because labels in the larger font may need
        // more room than the scaled base.
        EXPECT_GE(w->_sidebar_w(), c.panel_base) << c.name;
        // A theme switch keeps the step.
        w->_set_theme_mode(QStringLiteral("light"), false, false);
        EXPECT_EQ(sheet_font_px(QStringLiteral("#MiniLabel")), c.mini_px) << c.name << " after a theme switch";
    }
}

TEST_F(ShellTest, TheSavedFontStepAppliesAtStartWhateverItIs) {
    write_settings(R"({"font_size_idx": 1})");
    const auto w = window();
    // The step comes from the settings alone, as _apply_font_size is not called here: 11 is the 10
    // px rule at step 1.
    EXPECT_EQ(sheet_font_px(QStringLiteral("#MiniLabel")), 11);
}

TEST_F(ShellTest, AccentsMalformedAndValid) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    const QString before = plx_theme::DARK()[plx_theme::Token::accent];
    // Each word fails the form of # and six hex digits in its own way: a letter that is no hex
    // digit, a colour name, the short form, and one digit too many. QColor itself would accept
    // some of them.
    for (const char* bad : {"#12345G", "red", "#fff", "#1234567"}) {
        // A fresh capture for each word, so that the count of one warning is not raised by the
        // word before.
        plx_test::LogCapture log;
        w->_set_accent(QString::fromLatin1(bad), true);
        EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::accent], before) << bad;
        const QStringList warnings = log->at(plx_log::Level::Warning);
        ASSERT_EQ(warnings.size(), 1) << bad;
        EXPECT_TRUE(warnings.front().startsWith("ignoring malformed accent colour")) << bad;
        // The call asks for the same announcement as the valid accent below, so a missing toast
        // shows that a rejected colour stops before that step.
        EXPECT_EQ(w->notices().toast_on_show(), nullptr) << bad;
    }
    w->_set_accent(QStringLiteral("#808080"), true);
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::accent], "#808080");
    // The second accent is the first with its HSV value lowered by 0.1 and the channels cut to
    // whole numbers: 128 / 255 = 0.502 becomes 0.402, which is 102.5 of 255, cut to 102 or 0x66.
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::accent2], "#666666");
    EXPECT_NE(w->notices().toast_on_show(), nullptr);
    EXPECT_EQ(plx_ui::second_accent(QStringLiteral("#34D399")), QStringLiteral("#2DB986"));   // (52, 211, 153) × 0.7275 / 0.8275, cut
    // A later theme switch keeps the custom accent.
    w->_set_theme_mode(QStringLiteral("light"), false, false);
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::accent], "#808080");
    w->close();
}

TEST_F(ShellTest, PanelWidthClampsAndTheContentFloor) {
    {
        write_settings(R"({"sidebar_width": 900})");
        const auto w = window();
        // A saved width beyond the limit is cut to 760 when it is read, so the window already
        // opens at that width.
        EXPECT_EQ(w->_sidebar_user_w(), 760);
        EXPECT_EQ(w->central.sidebar_widget->width(), 760);
        clean();
    }
    const auto w = window();
    w->_apply_sidebar_width(150, false);
    // 150 is below the smallest width and is raised to 200.
    EXPECT_EQ(w->_sidebar_w(), 200);
    w->_apply_sidebar_width(240, true);
    EXPECT_EQ(w->_sidebar_user_w(), 240);
    // The 240 just set lies above the smallest width but may be too narrow for the labels. Fitting
    // raises the panel to 260 or to what its content needs, whichever is more, and the stack that
    // holds it takes the same width.
    w->_fit_sidebar_width();
    EXPECT_GE(w->_sidebar_w(), 260);
    EXPECT_GE(w->_sidebar_w(), w->_sidebar_content_floor());
    EXPECT_EQ(w->central._left_stack->width(), w->_sidebar_w());
}

// Two buttons with the same long text are added to the panel's own layout, where the elider finds
// them as it would the built-in ones. They differ in one point: the second already has a tooltip.
TEST_F(ShellTest, LongPanelLabelsAreElidedAndGetTheirTextBack) {
    const auto w = window();
    auto* body = w->central.sidebar_widget->findChild<QWidget*>(QStringLiteral("PanelPaneBody"));
    ASSERT_NE(body, nullptr);
    const QString full = QStringLiteral("Move every marked copy into the chosen folder and keep its tree ") +
                         QStringLiteral("of sub-folders exactly as it was found");
    auto* btn = new QPushButton(full, body);
    body->layout()->addWidget(btn);
    auto* tipped = new QPushButton(full, body);
    tipped->setToolTip(QStringLiteral("own tip"));
    body->layout()->addWidget(tipped);

    w->_apply_sidebar_width(300, false);
    const QFontMetrics fm(btn->font());
    EXPECT_NE(btn->text(), full);
    EXPECT_TRUE(btn->text().endsWith(QStringLiteral("…")));
    // The room for a label is the panel's width less 62 pixels: 300 − 62 = 238. The text is
    // measured in the button's own font.
    EXPECT_LE(fm.horizontalAdvance(btn->text()), 238);
    // The full text becomes the tooltip of a button that had none; a tooltip set by the caller is
    // left as it was.
    EXPECT_EQ(btn->toolTip(), full);
    EXPECT_EQ(tipped->toolTip(), "own tip");
    EXPECT_EQ(w->_elided_full_text(btn), full);

    w->_apply_sidebar_width(760, false);
    // Whether the whole text fits in 760 − 62 = 698 pixels depends on the font of the machine, so
    // the check is made where it does.
    if (fm.horizontalAdvance(full) <= 760 - 62) EXPECT_EQ(btn->text(), full);

    // A text set by someone else is the full text from then on.
    w->_apply_sidebar_width(300, false);
    btn->setText(QStringLiteral("Short"));
    w->_apply_sidebar_width(300, false);
    EXPECT_EQ(btn->text(), "Short");
    // The new text fits, so no full text is remembered for the button. Had the old one been kept,
    // a later widening would have overwritten "Short".
    EXPECT_EQ(w->_elided_full_text(btn), QString());
}

TEST_F(ShellTest, CollapsingAndExpandingAtOnceUnderReducedMotionElseIn320Ms) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    QStackedWidget* stack = w->central._left_stack;
    w->_toggle_sidebar();
    EXPECT_FALSE(w->_sidebar_is_open());
    EXPECT_EQ(stack->currentWidget(), w->central.rail_widget);
    EXPECT_EQ(stack->maximumWidth(), plx_ui::MainWindow::_RAIL_W);
    EXPECT_TRUE(w->central._sidebar_grip->isHidden());
    w->_toggle_sidebar();
    EXPECT_TRUE(w->_sidebar_is_open());
    EXPECT_EQ(stack->currentWidget(), w->central.sidebar_widget);
    EXPECT_EQ(stack->width(), w->_sidebar_w());
    EXPECT_FALSE(w->central._sidebar_grip->isHidden());

    plx_ui::REDUCE_MOTION().set(false);
    w->_toggle_sidebar();
    // Other parts of the window may have animations too, so the one wanted is picked by its
    // target, the stack.
    const auto anims = w->findChildren<QPropertyAnimation*>();
    const auto width = std::find_if(anims.begin(), anims.end(),
                                    [&](QPropertyAnimation* a) { return a->targetObject() == stack; });
    ASSERT_NE(width, anims.end());
    EXPECT_EQ((*width)->duration(), 320);
    EXPECT_EQ((*width)->endValue().toInt(), plx_ui::MainWindow::_RAIL_W);
    (*width)->setCurrentTime(320);   // to its end
    // The animation was moved to its end by hand, without waiting 320 ms; this round lets anything
    // queued by its finish run before the pages are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->currentWidget(), w->central.rail_widget);
    EXPECT_EQ(stack->count(), 2);   // the picture page is gone
}

TEST_F(ShellTest, TheStartUpRevealOpensOnceUnlessTheSettingsSayCollapsed) {
    plx_ui::REDUCE_MOTION().set(true);
    {
        // Under reduced motion the window opens with the panel open, no reveal pending.
        const auto w = window();
        EXPECT_TRUE(w->_sidebar_is_open());
        EXPECT_FALSE(w->central._reveal_pending);
    }
    plx_ui::REDUCE_MOTION().set(false);
    // Kept so that it can be put back once the window is built. Qt chose its platform when the
    // application object was made, so the change below does not alter how windows are drawn.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (const bool open_setting : {true, false}) {
        write_settings(open_setting ? R"({"sidebar_default_open": true})" : R"({"sidebar_default_open": false})");
        qputenv("QT_QPA_PLATFORM", "screen");   // read by the assembly only
        std::vector<std::pair<int, std::function<void()>>> later;
        plx_ui::MainWindowSeams s = seams();
        // Delayed calls are collected with their delay and not run, so the test decides when the
        // reveal happens. The list is declared before the window and so outlives it, which the
        // capture by reference needs.
        s.later = [&later](int ms, QObject*, std::function<void()> fire) { later.emplace_back(ms, std::move(fire)); };
        const auto w = window(std::move(s));
        qputenv("QT_QPA_PLATFORM", platform);
        EXPECT_FALSE(w->_sidebar_is_open());
        EXPECT_EQ(w->central._left_stack->currentWidget(), w->central.rail_widget);
        EXPECT_TRUE(w->central._sidebar_grip->isHidden());
        plx_ui::REDUCE_MOTION().set(true);   // the reveal lands at once
        w->show();
        // The reveal is recognised by its delay of 200 ms among whatever else the window has put
        // off.
        const auto reveal = std::find_if(later.begin(), later.end(), [](const auto& l) { return l.first == 200; });
        ASSERT_NE(reveal, later.end());
        reveal->second();
        // The same call runs for both settings; with the panel set to stay collapsed it leaves the
        // rail on show.
        EXPECT_EQ(w->_sidebar_is_open(), open_setting);
        // A second reveal does nothing.
        if (open_setting) {
            // The panel is collapsed by hand first, since a reveal that ran again would then be
            // seen opening it.
            w->_toggle_sidebar();
            w->_startup_sidebar_reveal();
            EXPECT_FALSE(w->_sidebar_is_open());
        }
        // The next window must again start with motion allowed: as the first block shows, reduced
        // motion opens the panel at once and leaves no reveal to test.
        plx_ui::REDUCE_MOTION().set(false);
        w->close();
        clean();
    }
}

TEST_F(ShellTest, TheRailFollowsAScan) {
    plx_ui::REDUCE_MOTION().set(true);
    write_settings(R"({"photos": true})");
    plx_ui::MainWindowSeams s = seams();
    QPointer<plx_workers::ScanWorker> made;
    s.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
        // The factory replaces the real scan with the waiting worker and keeps a pointer to it,
        // through which the test ends the run. As a QPointer, it turns null if the worker is
        // deleted.
        d.make_worker = [&made](const plx_workers::ScanOptions& o) {
            made = new WaitingWorker(o);
            return made.data();
        };
    };
    const auto w = window(std::move(s));
    const QTemporaryDir dir;
    w->lists.folders = {dir.path()};
    // Collapsed before the scan starts, so the rail is on show while its widgets change.
    w->_toggle_sidebar();
    const plx_ui::RailWidgets& r = w->rail;
    ASSERT_TRUE(r.rail_scan_btn);
    EXPECT_TRUE(r.rail_scan_btn->isEnabled());
    EXPECT_EQ(r.rail_scan_btn->toolTip(), "Scan for duplicates");
    EXPECT_TRUE(r.rail_prog->isHidden());

    w->start_scan(true);
    plx_ui::ScanController& c = w->scan_control();
    // Before the first phase the step is the folder.
    EXPECT_FALSE(r.rail_spin->isHidden());
    EXPECT_FALSE(r.rail_phase->isHidden());
    EXPECT_FALSE(r.rail_prog->isHidden());
    EXPECT_FALSE(r.rail_pct->isHidden());
    EXPECT_FALSE(r.rail_stop_btn->isHidden());
    EXPECT_FALSE(r.rail_scan_btn->isEnabled());
    EXPECT_EQ(r.rail_scan_btn->toolTip(), "Scanning…");
    // The value before any phase is set by hand, so the check does not depend on how far the
    // worker's thread has got.
    c.live._scan_step = -1;
    w->_sync_rail_phase();
    EXPECT_TRUE(r.rail_phase->toolTip().startsWith("Looking through folders")) << r.rail_phase->toolTip().toStdString();
    // Kept to show further down that the picture changes with the phase.
    const QImage folder = r.rail_phase->pixmap().toImage();
    EXPECT_FALSE(folder.isNull());

    // The worker's own "walk" has to be delivered before the test sets "analyze", or it could
    // arrive later and undo it. The step leaves −1 when it does.
    QDeadlineTimer first_phase(10000);
    while (c.live._scan_step < 0 && !first_phase.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    c._on_phase(QStringLiteral("analyze"));
    c.live._scan_rate = 7.34;
    c._on_progress(50, 200, QStringLiteral("/p/a.jpg"));
    EXPECT_EQ(r.rail_prog->value(), 50);
    EXPECT_EQ(r.rail_prog->maximum(), 200);
    EXPECT_EQ(r.rail_pct->text(), "25%");
    // The rate 7.34 is shown with one decimal, while 12.6 further down is rounded to the whole
    // number 13. The percentage carries the same tooltip as the phase icon.
    EXPECT_EQ(r.rail_phase->toolTip(), "Reading each photo · 50 of 200 read · 7.3 files/sec");
    EXPECT_EQ(r.rail_pct->toolTip(), r.rail_phase->toolTip());
    EXPECT_NE(r.rail_phase->pixmap().toImage(), folder);
    c.live._scan_rate = 12.6;
    c._on_progress(200, 200, QStringLiteral("/p/b.jpg"));
    EXPECT_EQ(r.rail_pct->text(), "100%");
    EXPECT_TRUE(r.rail_phase->toolTip().endsWith("13 files/sec"));

    made->abort();
    made->wait();
    // wait() ends the thread, but the window learns of it from a signal handled in the event loop,
    // so the scanning flag is awaited as well.
    QDeadlineTimer ended(10000);
    while (w->scan._scanning && !ended.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The rail on show follows the end of the scan.
    EXPECT_TRUE(r.rail_prog->isHidden());
    EXPECT_TRUE(r.rail_stop_btn->isHidden());
    EXPECT_TRUE(r.rail_scan_btn->isEnabled());
}

TEST_F(ShellTest, TheRailsChevronPointsBackToThePanel) {
    for (const char* lang : {"en", "ar"}) {
        // The language is set both in the translator and in the settings before the window is
        // built, because the window picks its icons and its direction as it is made.
        plx_i18n::set_language(QString::fromLatin1(lang));
        write_settings(QStringLiteral(R"({"language": "%1"})").arg(QLatin1String(lang)).toUtf8());
        const auto w = window();
        const bool rtl = QLatin1String(lang) == QLatin1String("ar");
        // Arabic mirrors the window, so the side the panel opens towards changes and the chevron
        // turns with it.
        EXPECT_EQ(w->rail.rail_expand->icon().pixmap(22, 22).toImage(), icon_image(rtl ? u"chev_left" : u"chev_right"))
            << lang;
        clean();
    }
    // Language and layout direction belong to the whole process, so they are put back for the
    // tests that run after this one.
    plx_i18n::set_language(QStringLiteral("en"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(ShellTest, TheFooterHoldsItsPartsInOrderWithOneSlotButtonAndAGrip) {
    const auto w = window();
    auto* bar = qobject_cast<plx_ui::FooterBar*>(w->central.footer_bar);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());   // until results arrive
    auto* row = qobject_cast<QHBoxLayout*>(bar->layout());
    ASSERT_NE(row, nullptr);
    std::vector<QWidget*> order;
    // Layout items without a widget, such as stretches and spacers, are passed over, so the order
    // compared is that of the widgets alone.
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* wid = row->itemAt(i)->widget()) order.push_back(wid);
    const std::vector<QWidget*> want = {bar->summary_label, bar->review_label,  bar->selectx_btn, bar->clear_btn,
                                        bar->foot_undo_btn, bar->foot_split,   bar->size_grip};
    EXPECT_EQ(order, want);
    EXPECT_EQ(bar->size_grip->size(), QSize(16, 16));
    EXPECT_EQ(bar->summary_label->objectName(), "SummaryLabel");
    EXPECT_EQ(bar->clear_btn->objectName(), "FootQuiet");
    QCoreApplication::processEvents();
    // The three buttons share one place, so just one of them may be on show. isHidden() is asked
    // because the window itself is not shown here, where isVisible() would be false for all three.
    const int shown = int(!bar->selectx_btn->isHidden()) + int(!bar->clear_btn->isHidden()) +
                      int(!bar->foot_undo_btn->isHidden());
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(bar->selectx_btn->isHidden());   // nothing marked, nothing to undo
}

TEST_F(ShellTest, TheDetectBarInTheWindowFollowsTheResultsAndFiltersThem) {
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    plx_ui::DetectBar* bar = w->detect_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    // Never started: it holds the records of the sets, as a finished scan would, and belongs to
    // the window.
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, w.get());
    plx_models::ScanResult sets;
    // plain_set returns a shared set while a scan result holds sets by value, so the members are
    // copied into a new one.
    sets.push_back(plx_models::PhotoSet::plain(plain_set({"/lib/a.jpg", "/lib/b.jpg"})->members));
    sets.push_back(plx_models::PhotoSet::plain(plain_set({"/lib/c.png", "/lib/d.png"})->members));
    for (const auto& s : sets)
        for (const auto& p : s) worker->scan_infos.push_back(p);
    w->scan.worker = worker;
    w->scan_control().live._scan_walked = 4;
    w->_apply_scan_result(sets);
    QDeadlineTimer t(10000);
    // The cards are built in steps by the event loop, so their number can be checked after the
    // building has ended. The deadline turns a stuck build into a failed check.
    while (w->render_controller()._page_building() && !t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(bar->_detect_order.empty());   // one kind: the switch only
    bar->_set_detect_mode(1);
    ASSERT_NE(bar->chip(QStringLiteral(".png")), nullptr);
    bar->chip(QStringLiteral(".png"))->click();
    // A new deadline, because the first build has used up part of the old one.
    t = QDeadlineTimer(10000);
    while (w->render_controller()._page_building() && !t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(w->view_controller()._detect_ext_filter, ".png");
    EXPECT_EQ(w->_chip_ext(), ".png");
    // One of the two sets is made of .png files.
    EXPECT_EQ(w->render_controller().live_cards().size(), 1u);
    w->close();
}

// A switch from dark to light with results on show draws the icons the
// builders made again in the light ink: the search box's, the batch bar's,
// the cards' open buttons and the view switch's picked glyph; none stays in
// the dark theme's pale ink on the light ground.
TEST_F(ShellTest, ALiveThemeChangeInksEveryIconAgain) {
    plx_ui::REDUCE_MOTION().set(true);
    write_settings(R"({"theme": "dark"})");
    const auto w = window();
    w->show();
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, w.get());
    plx_models::ScanResult sets;
    sets.push_back(plx_models::PhotoSet::plain(plain_set({"/lib/a.jpg", "/lib/b.jpg"})->members));
    for (const auto& p : sets.front()) worker->scan_infos.push_back(p);
    w->scan.worker = worker;
    w->scan_control().live._scan_walked = 2;
    w->_apply_scan_result(sets);
    QDeadlineTimer t(10000);
    while (w->render_controller()._page_building() && !t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();

    // The icons are fetched from the widgets at each call, because a theme change gives the
    // widgets new icons and a copy taken earlier would keep the old ink.
    const auto icons = [&] {
        std::vector<std::pair<std::string, QColor>> out;
        auto* search = qobject_cast<QLineEdit*>(w->top.search_box.data());
        for (QAction* a : search->actions())
            if (a->objectName() == u"SearchIcon") out.emplace_back("search", ink_of(a->icon()));
        out.emplace_back("batch", ink_of(w->top.batch_apply_btn->icon()));
        const auto cards = w->render_controller().live_cards();
        if (!cards.empty())
            if (auto* card = qobject_cast<plx_ui::ThumbnailCard*>(cards.front()->file_card_views().front()->widget()))
                out.emplace_back("card open", ink_of(card->open_btn->icon()));
        return out;
    };
    const auto picked_glyph = [&] {
        // The glyph is picked by the index of the chosen segment, which needs the labels to be
        // found in the order of the segments.
        const auto glyphs = w->top.view_seg->findChildren<QLabel*>(QStringLiteral("ViewSegGlyph"));
        return ink_of(glyphs.at(w->top.view_seg->index())->pixmap());
    };
    // icon_ink() follows the palette in use, so the dark value has to be taken before the switch.
    const QColor dark_ink(plx_theme::icon_ink());
    const auto before = icons();
    // The search icon and the card's button are added under conditions; without this count a
    // missing one would pass unnoticed.
    ASSERT_EQ(before.size(), 3u);
    for (const auto& [name, ink] : before) EXPECT_EQ(ink.name(), dark_ink.name()) << name;

    w->_set_theme_mode(QStringLiteral("light"), false, false);
    const QColor light_ink(plx_theme::icon_ink());
    // If both themes had the same ink, the checks after the switch would pass with icons that were
    // never redrawn.
    ASSERT_NE(light_ink, dark_ink);
    for (const auto& [name, ink] : icons()) EXPECT_EQ(ink.name(), light_ink.name()) << name;
    // The picked glyph is drawn in the palette's text colour and not in the icon ink, so it is
    // checked apart from the others.
    EXPECT_EQ(picked_glyph().name(), QColor(plx_theme::DARK()[plx_theme::Token::text]).name());
    w->close();
}
