// The preview and the kept-reason dialog as a user sees them, in the dark and
// light themes: the photo level with the set rail, the properties level, and
// the reasons of a keeper. With PLX_SNAPSHOT_DIR set they are written there
// as viewers-<screen>-<theme>.png.

#include "cards_support.h"
#include "core/data_home.h"
#include "support/temp_tree.h"
#include "ui/cards/kept_reason_dialog.h"
#include "ui/cards/preview_dialog.h"
#include "ui/cards/preview_facts.h"

#include <QPushButton>
#include <QScrollArea>

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

using namespace plx_ui;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::CardsTest;
using plx_test::Theme;

namespace {

// Renders the viewers once per theme, over real JPEG files written into a temporary tree.
// PreviewDialog::screen_area is a static hook, so SetUp swaps in a fixed 1600 x 1000 rectangle
// before a test body builds its dialog, and what the dialog reads from it does not depend on the
// machine's display.
class ViewersSnapshot : public CardsTest, public ::testing::WithParamInterface<Theme> {
protected:
    void SetUp() override {
        CardsTest::SetUp();
        plx_test::use_theme(GetParam());
        // The hook outlives the test, so its old value is kept here for TearDown; without that,
        // later tests in the same process would see the fixed rectangle too.
        area_was_ = PreviewDialog::screen_area;
        PreviewDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
    }
    void TearDown() override {
        PreviewDialog::screen_area = area_was_;
        // A config file left behind would carry over into the next test. The result is ignored
        // because there may be no such file.
        QFile::remove(plx_const::CONFIG_PATH());
        CardsTest::TearDown();
    }
    // A landscape: sky, sun and hill, tinted per copy.
    PhotoPtr scene(const QString& name, int hue, QSize size, double sharp, std::int64_t bytes) {
        const QImage img = plx_test::landscape(size, hue);
        const QString path = tree.path(name);
        img.save(path, "JPG", 90);
        plx_models::PhotoFields f;
        f.path = path;
        // A stated size, not the length of the JPEG just written, so it does not vary with the
        // encoder.
        f.size = bytes;
        f.width = size.width();
        f.height = size.height();
        f.mtime = 1'600'000'000.0;
        f.sharpness = sharp;
        // Only the two lowest bits vary, so the hashes stay near each other: hue 200 gives 0, 205
        // gives 1, 30 gives 2 and 32 gives 0, at most two bits apart.
        f.phash_ints = plx_models::HashList{0xF0F0F0F0F0F0F0F0ull ^ (hue & 3)};
        return plx_models::make_photo(std::move(f));
    }
    PhotoSet holiday() {
        // The first member leads in pixels, bytes and sharpness, and the tests use it as keeper.
        // Its name holds <, > and &, which would show up wrong if a label took them for markup.
        return PhotoSet::plain({scene(QStringLiteral("beach <sunset> & sea.jpg"), 200, {1200, 800}, 182.4, 4'812'000),
                                scene(QStringLiteral("beach sunset (copy).jpg"), 205, {1200, 800}, 150.1, 4'105'500),
                                scene(QStringLiteral("IMG_2041.jpg"), 30, {800, 533}, 96.0, 1'920'000),
                                scene(QStringLiteral("IMG_2041-edit.jpg"), 32, {800, 533}, 90.5, 1'870'000)});
    }

    plx_test::TempTree tree;

private:
    std::function<QRect()> area_was_;
};

TEST_P(ViewersSnapshot, PreviewAtThePhotoLevelWithItsRail) {
    const PhotoSet set = holiday();
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    req.keeper = set.members[0]->path;
    req.set_no = 12;
    // The callbacks do nothing: the test only looks at the dialog and presses no button.
    req.on_mark = [](const PhotoPtr&) {};
    req.on_keep_only = [](const PhotoPtr&) { return false; };
    PreviewDialog dlg(req);
    const QImage shot = plx_test::render_screen(dlg, QStringLiteral("viewers-preview-photo"), GetParam(), dlg.size());
    EXPECT_FALSE(shot.isNull());
    // A child counts as visible only while its window is shown, so these checks have to come after
    // the rendering.
    EXPECT_TRUE(dlg.rail()->isVisible());
    EXPECT_FALSE(dlg.facts()->isVisible());
}

TEST_P(ViewersSnapshot, PreviewAtThePropertiesLevel) {
    const PhotoSet set = holiday();
    PreviewRequest req;
    req.path = set.members[0]->path;
    req.group = set;
    req.keeper = set.members[0]->path;
    req.set_no = 12;
    req.md5 = QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
    // The request above leaves the level at its default and opens on the photo; 3 opens on the
    // properties.
    req.level = 3;
    req.on_mark = [](const PhotoPtr&) {};
    req.on_keep_only = [](const PhotoPtr&) { return false; };
    PreviewDialog dlg(req);
    const QImage shot = plx_test::render_screen(dlg, QStringLiteral("viewers-preview-properties"), GetParam(),
                                                dlg.size());
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(dlg.facts()->isVisible());
    EXPECT_FALSE(dlg.photo_area()->isVisible());
}

TEST_P(ViewersSnapshot, PreviewOfAFileThatCannotBeDecoded) {
    PreviewRequest req;
    // The name says JPEG but the bytes are plain text, so the failure comes from decoding and not
    // from a missing file.
    req.path = tree.write(QStringLiteral("damaged.jpg"), "not a picture");
    PreviewDialog dlg(req);
    const QImage shot = plx_test::render_screen(dlg, QStringLiteral("viewers-preview-unavailable"), GetParam(),
                                                dlg.size());
    EXPECT_FALSE(shot.isNull());
    EXPECT_FALSE(dlg.mark_button()->isVisible());
}

TEST_P(ViewersSnapshot, KeptReasonDialog) {
    const PhotoSet set = holiday();
    KeptReasonDialog dlg(set, QStringLiteral("largest"), set.members[0], nullptr, 12, [] {});
    const QImage shot = plx_test::render_screen(dlg, QStringLiteral("viewers-kept-reason"), GetParam(), dlg.size());
    EXPECT_FALSE(shot.isNull());
}

// Each TEST_P runs once for dark and once for light. The lambda turns the theme's name into the
// test's suffix, which GoogleTest requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Themes, ViewersSnapshot, ::testing::Values(Theme::dark, Theme::light),
                         [](const auto& info) { return plx_test::theme_name(info.param).toStdString(); });

}  // namespace
