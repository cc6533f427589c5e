// The file card's menu over its card, the slideshow and the difference
// dialog as a user sees them, in the dark and light themes. With
// PLX_SNAPSHOT_DIR set they are written there as menu-viewers-<screen>-<theme>.png.

#include "cards_support.h"
#include "support/temp_tree.h"
#include "ui/cards/diff_dialog.h"
#include "ui/cards/slideshow_dialog.h"
#include "ui/kit/host/keep_rule_host.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/results/keeper.h"
#include "ui/support/host_fakes.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QThread>

using namespace plx_ui;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::Theme;

namespace {

// Renders three screens in the dark and the light theme: a card's context menu drawn over its
// page, the slideshow and the difference dialog. The window class answers the host questions with
// fixed values, so the cards and the slideshow can run without the real main window. The fixture
// sets the theme and a fixed screen area and writes the picture files the two dialogs load. Each
// test builds its screen, renders it and makes a few broad checks, while the details are left to
// the eye.
class SnapWindow final : public QFrame,
                         public plx_test::UnofferedCardsHost,
                         public KeepRuleHost,
                         public plx_test::PathTestProtectionHost,
                         public RemovalRequestHost {
public:
    std::optional<PhotoPtr> _pick_best(const PhotoSet& set, const QString& rule) override {
        // The qualifier is needed: an unqualified call would find this member first and call
        // itself without end.
        return plx_ui::_pick_best(set, rule);
    }
    QString _keep_rule_key() const override { return QStringLiteral("largest"); }
    bool _marking_is_automatic() const override { return false; }
    bool _path_is_protected(const QString&) override { return false; }
    bool offers_photo_protection() const override { return true; }
    void delete_selected(const ViewerRemoval&) override {}
};

QImage scene(QSize size, int hue, int shift = 0) { return plx_test::landscape(size, hue, shift); }

class MenuViewersSnapshot : public plx_test::CardsTest, public ::testing::WithParamInterface<Theme> {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the theme and the screen area
        // are changed on top of a finished base.
        CardsTest::SetUp();
        plx_test::use_theme(GetParam());
        area_was_ = SlideshowDialog::screen_area;
        // The slideshow takes its screen area from this static function. A fixed 1600 by 1000
        // keeps the picture independent of the display, and the earlier function is saved first so
        // that TearDown can restore it.
        SlideshowDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
    }
    void TearDown() override {
        SlideshowDialog::screen_area = area_was_;
        CardsTest::TearDown();
    }
    // Writes a real JPEG of the given size, but records the byte count passed in and not the
    // length on disk. The captions therefore show the same figures whatever the encoder produces.
    PhotoPtr file(const QString& name, int hue, QSize size, std::int64_t bytes, int shift = 0) {
        const QString path = tree.path(name);
        scene(size, hue, shift).save(path, "JPG", 90);
        return plx_test::photo(path, {.size = bytes, .width = size.width(), .height = size.height(), .sharpness = 120.0});
    }
    plx_test::TempTree tree;

private:
    std::function<QRect()> area_was_;
};

TEST_P(MenuViewersSnapshot, TheMenuOverAFileCard) {
    SnapWindow window;
    window.setObjectName(QStringLiteral("CentralRoot"));
    auto* row = new QHBoxLayout(&window);
    auto* set = new plx_test::FakeSet(&window);
    row->addWidget(set, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addStretch(1);
    // The name contains "<", ">" and "&", which Qt can take for markup or a menu mnemonic, so the
    // snapshot shows whether they come out as typed. The callbacks do nothing; they are there to
    // give the card its actions.
    ThumbnailCard* keep = set->add(plx_test::photo("/Pictures/beach <sunset> & sea.jpg", {.width = 4032, .height = 3024}),
                                   {.on_keep_only = [](const PhotoPtr&) {}, .on_protect = [](const QString&) {},
                                    .on_find_similar = [](const PhotoPtr&) {}});
    ThumbnailCard* dup = set->add(plx_test::photo("/Pictures/copies/beach sunset (copy).jpg", {.width = 4032, .height = 3024}),
                                  {.on_keep_only = [](const PhotoPtr&) {}, .on_protect = [](const QString&) {},
                                   .on_find_similar = [](const PhotoPtr&) {}},
                                  {.sim = 97});
    keep->set_best(true);
    dup->set_duplicate_badge(true);
    dup->set_selected(true);
    const CardSize thumb{182, 138};
    for (ThumbnailCard* c : {keep, dup}) {
        // The scene is drawn at twice the thumbnail size, 364 by 276 pixels. With a device pixel
        // ratio of 2 it covers 182 by 138 logical pixels, so it stays sharp on a dense screen.
        QImage img = scene({thumb.width * 2, thumb.height * 2}, c == keep ? 200 : 205);
        img.setDevicePixelRatio(2.0);
        c->set_thumb_image(img);
    }
    const QImage page = plx_test::render_screen(window, QStringLiteral("menu-card-page"), GetParam(), {900, 560});
    ASSERT_FALSE(page.isNull());
    // The menu as it would open beside the pointer over the duplicate.
    const ThumbnailCard::ContextMenu built = dup->build_context_menu();
    // The menu is never opened, so it must be styled and sized by hand. Without these two calls
    // the grab could have the wrong look or extent.
    built.menu->ensurePolished();
    built.menu->adjustSize();
    const QImage menu = built.menu->grab().toImage();
    QImage shot = page.copy();
    QPainter p(&shot);
    const QPoint at = dup->mapTo(&window, QPoint(dup->width() / 2, 40)) * page.devicePixelRatio();
    p.drawImage(at, menu);
    // Ended by hand because the painter would otherwise stay active on the image until the test
    // returns, which is after the image has been saved.
    p.end();
    // The menu is released here by its user. The picture grabbed from it is independent, so its
    // width can still be checked at the end.
    delete built.menu;
    const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
    // With the variable unset the name is empty and nothing is saved, so an ordinary run only
    // makes the checks.
    if (!dir.isEmpty() && QDir().mkpath(dir))
        shot.save(QDir(dir).filePath(QStringLiteral("menu-viewers-menu-%1.png").arg(plx_test::theme_name(GetParam()))));
    QFile::remove(QDir(dir).filePath(QStringLiteral("menu-card-page-%1.png").arg(plx_test::theme_name(GetParam()))));
    EXPECT_GT(menu.width(), 150);
}

TEST_P(MenuViewersSnapshot, TheSlideshow) {
    SnapWindow window;
    // The first file has the most bytes, 4,812,000, and the window reports the "largest" rule, so
    // the slideshow starts on the file to keep and its badge is expected below.
    const PhotoSet set = PhotoSet::plain({file("beach <sunset> & sea.jpg", 200, {1600, 1067}, 4'812'000),
                                          file("beach sunset (copy).jpg", 205, {1200, 800}, 2'105'500),
                                          file("IMG_2041.jpg", 30, {800, 533}, 920'000)});
    SlideshowDialog dlg(set, &window);
    // The dialog is rendered at the size it chose for itself, and the callback lets the picture be
    // fitted again for that rendering.
    const QImage shot = plx_test::render_screen(dlg, QStringLiteral("menu-viewers-slideshow"), GetParam(), dlg.size(),
                                                [&] { dlg.refit_now(); });
    EXPECT_FALSE(shot.isNull());
    // isHidden() asks whether the badge itself was hidden, so the answer does not depend on
    // whether the dialog is still on screen.
    EXPECT_FALSE(dlg.keep_badge()->isHidden());
}

TEST_P(MenuViewersSnapshot, TheDifferenceDialog) {
    const PhotoPtr a = file("beach <sunset> & sea.jpg", 200, {1200, 800}, 4'812'000);
    // Hue and size equal those of the first picture and only the shift differs, so the marked
    // difference comes from the moved scene and not from a change of colour or scale.
    const PhotoPtr b = file("beach sunset (edited).jpg", 200, {1200, 800}, 4'105'500, 40);
    DiffDialog dlg(a, b);
    dlg._compute_diff();
    // The result arrives while events are processed, so the loop has to keep them running. It
    // waits at most 1000 rounds of 5 ms, roughly five seconds plus the time spent on events.
    for (int i = 0; i < 1000 && !dlg.computed(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    // An assertion and not an expectation: rendering a dialog that has not finished would only
    // give a misleading picture.
    ASSERT_TRUE(dlg.computed());
    const QImage shot = plx_test::render_screen(dlg, QStringLiteral("menu-viewers-diff"), GetParam(), {1000, 560});
    EXPECT_FALSE(shot.isNull());
}

// Runs each test once per theme and puts the theme's name into the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Themes, MenuViewersSnapshot, ::testing::Values(Theme::dark, Theme::light),
                         [](const auto& info) { return plx_test::theme_name(info.param).toStdString(); });

}  // namespace
