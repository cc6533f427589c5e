// Pool threads draw type tiles with the live palette while the GUI thread
// switches themes: each read must be one whole palette. Run under
// ThreadSanitizer too.

#include "theme_test_support.h"
#include "ui/theme/colours.h"

#include <QThreadPool>

#include <atomic>

using plx_theme::Palette;
using plx_theme::Token;

namespace {

class LivePaletteThreads : public plx_test::LivePaletteTest {};

TEST_F(LivePaletteThreads, ReadersSeeOneWholePaletteWhileThemesSwitch) {
    const Palette dark = plx_theme::make_dark(), light = plx_theme::make_light();
    const plx_theme::TileInk dark_tile = plx_theme::file_tile_ink(u"audio", dark);
    const plx_theme::TileInk light_tile = plx_theme::file_tile_ink(u"audio", light);

    constexpr int READERS = 4;
    std::atomic_bool stop{false};
    std::atomic_int torn{0}, reads{0}, readers_started{0};
    QThreadPool pool;
    pool.setMaxThreadCount(READERS);
    for (int i = 0; i < READERS; ++i) {
        pool.start([&] {
            readers_started.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed)) {
                const auto snapshot = plx_theme::DARK().snapshot();
                if (*snapshot != dark && *snapshot != light) torn.fetch_add(1);
                const plx_theme::TileInk tile = plx_theme::file_tile_ink(u"audio");
                if (tile != dark_tile && tile != light_tile) torn.fetch_add(1);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    while (readers_started.load() < READERS) QThread::yieldCurrentThread();
    for (int i = 0; i < 2000; ++i) plx_theme::apply_palette(i % 2 ? dark : light);
    // Each reader has read at least once after the switches began.
    const int seen = reads.load();
    while (reads.load() < seen + READERS) QThread::yieldCurrentThread();
    stop = true;
    pool.waitForDone();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(plx_theme::DARK()[Token::bg], dark[Token::bg]);
}

}  // namespace
