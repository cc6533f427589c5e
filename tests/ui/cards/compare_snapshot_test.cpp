// The compare window as a user sees it, in the dark and light themes: side
// by side with the table open, the fade, the pixel difference and the copies
// strip of a larger set. With PLX_SNAPSHOT_DIR set they are written there as
// compare-<screen>-<theme>.png.

#include "cards_support.h"
#include "core/data_home.h"
#include "support/temp_tree.h"
#include "ui/cards/compare_dialog.h"
#include "ui/kit/fades.h"

#include <QFile>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

using namespace plx_ui;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::CardsTest;
using plx_test::Theme;

namespace {

// Renders the compare window in four states, once per theme, and checks that an image came out and
// that the dialog reached the state asked for. A test builds its photos with holiday(), constructs
// the dialog and hands shoot() a lambda that changes the window between two rounds of event
// processing. The dialog classes take their screen area and background runner from static hooks,
// which SetUp replaces and TearDown puts back, so both must run around each test.
class CompareSnapshot : public CardsTest, public ::testing::WithParamInterface<Theme> {
protected:
    void SetUp() override {
        CardsTest::SetUp();
        plx_test::use_theme(GetParam());
        area_was_ = CompareDialog::screen_area;
        CompareDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
        background_was_ = ComparePane::background;
        // Runs the job on the calling thread before returning, so there is no worker to wait for;
        // only queued events remain, and settle() delivers those.
        ComparePane::background = [](std::function<void()> job) { job(); };
    }
    void TearDown() override {
        CompareDialog::screen_area = area_was_;
        ComparePane::background = background_was_;
        // The next test must not start from settings left on disk by this one. With no such file,
        // remove() just returns false.
        QFile::remove(plx_const::CONFIG_PATH());
        CardsTest::TearDown();
    }
    // Writes a real JPEG for the panes to decode, but the record's facts are given, not measured:
    // bytes is the size to display, whatever the file weighs on disk.
    PhotoPtr scene(const QString& name, int hue, int shift, QSize size, double sharp, std::int64_t bytes) {
        const QString path = tree.path(name);
        plx_test::landscape(size, hue, shift).save(path, "JPG", 90);
        plx_models::PhotoFields f;
        f.path = path;
        f.size = bytes;
        f.width = size.width();
        f.height = size.height();
        f.mtime = 1'600'000'000.0 + shift * 3600;
        f.sharpness = sharp;
        f.camera = QStringLiteral("Fujifilm X-T30");
        f.colour_space = QStringLiteral("sRGB");
        f.dpi = plx_models::Dpi(300, 300);
        // Only the low three bits of shift reach the hash. The beach pictures have shifts 0 and
        // 40, and 40 & 7 is 0, so they share one hash; a shift of 6 flips two bits.
        f.phash_ints = plx_models::HashList{0xF0F0F0F0F0F0F0F0ull ^ std::uint64_t(shift & 7)};
        return plx_models::make_photo(std::move(f));
    }
    PhotoSet holiday(int extra = 0) {
        plx_models::PhotoList members = {
            scene(QStringLiteral("beach <sunset> & sea.jpg"), 200, 0, {1600, 1067}, 182.4, 4'812'000),
            scene(QStringLiteral("beach sunset (copy).jpg"), 200, 40, {1200, 800}, 190.1, 2'105'500)};
        for (int i = 0; i < extra; ++i)
            members.push_back(scene(QStringLiteral("IMG_%1.jpg").arg(2040 + i), 180 + 8 * i, i * 6, {800, 533},
                                    90.0 + i, 1'900'000 + i * 1000));
        return PhotoSet::plain(members);
    }
    // Hands the pictures decoded so far to the dialog.
    static void settle() {
        // Several rounds, because handling one event can post another.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    QImage shoot(CompareDialog& dlg, const char* screen, const std::function<void()>& then = {}) {
        return plx_test::render_screen(dlg, QStringLiteral("compare-%1").arg(QString::fromLatin1(screen)), GetParam(),
                                       dlg.size(), [&] {
                                           settle();
                                           if (then) then();
                                           settle();
                                       });
    }

    plx_test::TempTree tree;

private:
    std::function<QRect()> area_was_;
    std::function<void(std::function<void()>)> background_was_;
};

TEST_P(CompareSnapshot, SideBySideWithTheTableOpen) {
    CompareDialog dlg(holiday(), nullptr, {}, 12, 5, 40);
    const QImage shot = shoot(dlg, "side-table", [&] { dlg.fold_button()->click(); });
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(dlg.table_open());
    EXPECT_TRUE(dlg.left()->original_pixmap());
}

TEST_P(CompareSnapshot, Fade) {
    CompareDialog dlg(holiday(), nullptr, {}, 12, 5, 40);
    const QImage shot = shoot(dlg, "fade", [&] {
        dlg.set_mode(QStringLiteral("fade"));
        dlg.fade_slider()->setValue(35);
    });
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ(dlg.note()->text(), QStringLiteral("35%"));
}

TEST_P(CompareSnapshot, PixelDifference) {
    CompareDialog dlg(holiday(), nullptr, {}, 12, 5, 40);
    const QImage shot = shoot(dlg, "diff", [&] { dlg.set_mode(QStringLiteral("diff")); });
    EXPECT_FALSE(shot.isNull());
    EXPECT_FALSE(dlg.note()->text().isEmpty());
}

TEST_P(CompareSnapshot, TheCopiesStripOfALargerSet) {
    CompareDialog dlg(holiday(5), nullptr, {}, 3, 0, 40);
    // holiday(5) makes seven members, the two beach pictures first, so index 4 is IMG_2042.jpg.
    const QImage shot = shoot(dlg, "strip", [&] { dlg.strip_frames()[4]->click(); });
    EXPECT_FALSE(shot.isNull());
    // The left picker holds the focus when the window opens.
    EXPECT_EQ(dlg.left()->picker->currentIndex(), 4);
}

// The returned theme name becomes part of the test's name, so it must be unique and hold only
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Themes, CompareSnapshot, ::testing::Values(Theme::dark, Theme::light),
                         [](const auto& info) { return plx_test::theme_name(info.param).toStdString(); });

}  // namespace
