// The grid views over a real scan at the widths people use: the first set
// card sits at the top of the results and every card is as high as its rows
// of tiles need, in English and in German (whose set headers are wider than
// the list at 1,320 px). The grid at 1,320 px is drawn in English, German
// and Arabic, in each theme.

#include "photo_library.h"
#include "real_scans.h"
#include "shell_fixture.h"

#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/pick_tabs.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/topbar/top_bar.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// How the built cards sit in the results: the first one's top in the
// viewport, and the cards given less height than their tiles need.
struct Placing {
    int first_top = -1;
    QStringList squeezed;
};

Placing placing_of(plx_ui::MainWindow& w) {
    Placing out;
    QWidget* viewport = w.central.scroll_area->viewport();
    for (plx_ui::SetCardView* set : w.render_controller().live_cards()) {
        QWidget* card = set->widget();
        if (!card || card->isHidden()) continue;
        if (out.first_top < 0) out.first_top = card->mapTo(viewport, QPoint(0, 0)).y();
        const QLayout* lay = card->layout();
        const int need = lay && lay->hasHeightForWidth() ? lay->totalHeightForWidth(card->width())
                                                         : card->minimumSizeHint().height();
        if (card->height() < need)
            out.squeezed << QStringLiteral("set %1: %2 px of %3").arg(set->_slot_idx()).arg(card->height()).arg(need);
    }
    return out;
}

}  // namespace

TEST_F(ShellTest, TheGridViewsShowTheFirstSetAtTheTopAtCommonWidths) {
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree lib;
    plx_test::write_photo_library(lib, 4);
    for (const char* language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        write_settings(QStringLiteral(R"({"language": "%1", "theme": "dark"})").arg(QLatin1String(language)).toUtf8());
        plx_ui::MainWindowSeams s = seams();
        s.scan_deps = [](plx_ui::ScanControllerDeps& d) { d.make_worker = plx_test::photo_scan_worker; };
        const auto w = window(std::move(s));
        ASSERT_EQ(plx_i18n::current_language(), QLatin1String(language));
        w->setGeometry(QRect(0, 0, 1320, 980));
        w->show();
        w->lists.folders = {lib.root()};
        w->start_scan(true);
        ASSERT_TRUE(plx_test::settle(*w, [&] { return !w->scan._scanning && !w->render_controller().live_cards().empty(); }, 240'000));
        QScrollBar* bar = w->central.scroll_area->verticalScrollBar();
        const int top_margin = w->central.scroll_area->widget()->layout()->contentsMargins().top();
        // List, grid and large: the grid is the middle one.
        for (const int segment : {1, 2}) {
            w->top.view_seg->set_index(segment);
            for (const int width : {1280, 1320}) {
                SCOPED_TRACE(QStringLiteral("segment %1 at %2 px").arg(segment).arg(width).toStdString());
                w->resize(width, 980);
                ASSERT_TRUE(plx_test::settle(*w, [] { return true; }));
                bar->setValue(0);
                QCoreApplication::processEvents();
                const Placing now = placing_of(*w);
                EXPECT_EQ(now.first_top, top_margin);
                EXPECT_EQ(now.squeezed, QStringList());
                if (language == QLatin1String("de") && segment == 1 && width == 1320) {
                    // The German headers fit the list's width: their counts
                    // take a line of their own rather than widen the card.
                    plx_ui::SetCardView* first = w->render_controller().live_cards().front();
                    EXPECT_LE(first->widget()->sizeHint().width(), first->widget()->width());
                }
            }
        }
        // As the user sees the grid at the default width and a narrower one, in each theme.
        w->top.view_seg->set_index(1);
        for (const int width : {1280, 1320})
            for (const Theme theme : {Theme::dark, Theme::light}) {
                w->_set_theme_mode(theme == Theme::light ? QStringLiteral("light") : QStringLiteral("dark"));
                const QImage shot = plx_test::render_screen(
                    *w, QStringLiteral("results_grid_%1_%2").arg(width).arg(QLatin1String(language)), theme,
                    QSize(width, 980), [&] {
                        plx_test::settle(*w, [] { return true; });
                        bar->setValue(0);
                        plx_test::wait_for_pictures(*w);
                    });
                EXPECT_FALSE(shot.isNull());
            }
        w->close();
        clean();
    }
}
