/*
 * Runs the thumbnail decoders on real files in a temporary tree and checks both the picture
 * returned and the entries left in the cache. A typical case writes a source, decodes it, then
 * compares size, pixel ratio and a few telling pixels. Since a cache name is built from path,
 * time, size and size key, a case can spoil the source while its status stays the same; a later
 * answer must then have come from the cache. The last cases send the same work through a thread
 * pool and follow the answers back to the receiver's thread.
 */
#include "platform/file_rules.h"
#include "platform/seam.h"
#include "support/widget_application.h"
#include "thumb_test_support.h"
#include "engine/analysis/analysis.h"
#include "ui/services/thumb_pixmaps.h"
#include "ui/services/thumb_requests.h"

#include <QThread>
#include <QThreadPool>

#include <QFile>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace plx_ui;
using plx_test::ThumbTest;

namespace {

// The image of an answer, copied out of it.
std::optional<QImage> image_of(const CardThumbResult& r) {
    // Copying lets a caller pass a temporary result: the pointer leads into `r`, which is gone
    // once the calling expression ends.
    if (const QImage* img = thumb_image(r)) return *img;
    return std::nullopt;
}

// Works the name out from the file's status at the moment of the call, so the file must exist and
// a name needed from before a touch has to be taken before it. The sides are physical pixels: a
// 182 × 138 card at ratio 2 is looked up as 364 × 276.
QString card_cache(const QString& path, int pw, int ph) {
    const auto st = plx_platform::entry_status(path, true);
    return _thumb_cache_path(path, st->mtime, st->size, card_size_key(pw, ph));
}

TEST_F(ThumbTest, CardIsTheCentreCoverCropAtEachRatioAndAHitNeedsNoSource) {
    // 800 × 400 into 182 × 138: scaled to 276 × 138, the middle 182 columns.
    const QString path = tree.write("wide.jpg", plx_test::encoded(plx_test::quadrants(800, 400), "jpg", 95));
    // Both ratios are decoded while the source is still good, which fills the two cache entries
    // that the rest of the case relies on.
    for (const double ratio : {1.0, 2.0}) {
        const CardThumbResult r = decode_card_qimage(path, 182, 138, ratio);
        const QImage* img = thumb_image(r);
        ASSERT_TRUE(img) << ratio;
        EXPECT_EQ(img->size(), QSize(182, 138) * ratio);
        EXPECT_EQ(img->devicePixelRatio(), ratio);
        // The crop keeps the middle: all four colours, each quadrant at its edge.
        EXPECT_TRUE(plx_test::near(img->pixel(2, 2), QColor(220, 30, 30)));
        // The samples sit two pixels in from the corners, and are compared loosely because JPEG
        // does not keep colours exactly.
        EXPECT_TRUE(plx_test::near(img->pixel(img->width() - 3, img->height() - 3), QColor(230, 230, 30)));
    }
    // The name carries the physical size, so each ratio has an entry of its own and neither
    // overwrites the other.
    EXPECT_TRUE(QFile::exists(card_cache(path, 182, 138)));
    EXPECT_TRUE(QFile::exists(card_cache(path, 364, 276)));
    EXPECT_EQ(plx_test::cache_names().size(), 2);

    // Time and size still lead to the same cache name, but the content no longer decodes; the next
    // two answers can only be hits.
    spoil_keeping_status(path);
    const auto hit = image_of(decode_card_qimage(path, 182, 138, 2.0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->size(), QSize(364, 276));
    // A hit has to carry the ratio just as a fresh decode does, or the 364 × 276 pixels would be
    // laid out at twice the intended size.
    EXPECT_EQ(hit->devicePixelRatio(), 2.0);
    // The GUI loader reads the same cache (plain status) and rounds the corners.
    const auto pixmap = load_card_thumbnail(path, 182, 138, true, 2.0);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->size(), QSize(364, 276));
    // A fully transparent corner pixel shows that the rounding was applied to the cached picture,
    // whose own corners are filled.
    EXPECT_EQ(qAlpha(pixmap->toImage().pixel(0, 0)), 0);
}

TEST_F(ThumbTest, TouchingAFileGivesANewNameAndLeavesTheOldOne) {
    const QString path = tree.write("a.png", plx_test::encoded(plx_test::quadrants(300, 300), "png"));
    ASSERT_TRUE(thumb_image(decode_card_qimage(path)));
    // Taken before the times change, because afterwards the same call gives the new name.
    const QString old_name = card_cache(path, 182, 138);
    ASSERT_TRUE(plx_platform::set_times(path, 1600000000, 1600000000));
    ASSERT_TRUE(thumb_image(decode_card_qimage(path)));
    EXPECT_NE(card_cache(path, 182, 138), old_name);
    EXPECT_TRUE(QFile::exists(old_name));
    EXPECT_EQ(plx_test::cache_names().size(), 2);
}

// Answers with loud colours that differ in both ground and ink, so that a single matching pixel
// tells which kind's pair was used to paint the tile.
TileColours marked_inks(QStringView kind) {
    return kind == u"audio" ? TileColours{qRgb(10, 200, 10), qRgb(255, 0, 255)}
                            : TileColours{qRgb(10, 10, 200), qRgb(255, 255, 0)};
}

TEST_F(ThumbTest, TypeTilesCarryTheExtensionOnTheirKindsGround) {
    // The stand-in inks are the dark palette's until the theme installs its own.
    EXPECT_EQ(tile_colours(u"audio").ground, qRgb(0x52, 0x51, 0x5C));
    EXPECT_EQ(tile_colours(u"doc").ground, qRgb(0x44, 0x42, 0x50));
    // The two checks of the built-in inks have to come before this, since from here on tiles are
    // painted with the marked pairs.
    set_tile_ink_source(marked_inks);
    struct Row { const char* name; QRgb ground; QRgb ink; };
    for (const Row& row : {Row{"photo.MP3", qRgb(10, 200, 10), qRgb(255, 0, 255)},
                           Row{"report.docx", qRgb(10, 10, 200), qRgb(255, 255, 0)}}) {
        // The text inside is no sound or document: the tile is chosen by the extension alone, and
        // the capitals of "MP3" must not matter.
        const QString path = tree.write(row.name, "not really");
        // Logical size even at ratio 2: a tile is never cached or scaled.
        const auto tile = image_of(decode_card_qimage(path, 182, 138, 2.0));
        ASSERT_TRUE(tile) << row.name;
        EXPECT_EQ(tile->size(), QSize(182, 138));
        EXPECT_EQ(tile->devicePixelRatio(), 1.0);
        // The OR sets the alpha byte, so the pixel is compared with an opaque colour whatever
        // alpha the ground was given with.
        EXPECT_EQ(tile->pixel(0, 0), row.ground | 0xFF000000u);
        bool has_ink = false;
        // One exact match is enough. The edges of the letters blend with the ground, so the pure
        // ink is found only where a pixel is wholly covered.
        for (int y = 0; y < tile->height() && !has_ink; ++y)
            for (int x = 0; x < tile->width(); ++x)
                if (tile->pixel(x, y) == (row.ink | 0xFF000000u)) has_ink = true;
        EXPECT_TRUE(has_ink) << row.name;
    }
    EXPECT_TRUE(plx_test::cache_names().isEmpty());
    // The label: the extension cut to five letters, in capitals.
    EXPECT_EQ(_file_type_qimage("/x/notes.markdown", 120, 90), _file_type_qimage("/y/other.MARKD", 120, 90));
    // Two audio formats of the same size differ here only by their label, so equal images would
    // mean that the extension was not drawn.
    EXPECT_NE(_file_type_qimage("/x/a.flac", 120, 90), _file_type_qimage("/x/a.wav", 120, 90));
}

TEST_F(ThumbTest, PdfShowsItsFirstPageBoundedAndItsTileOnCards) {
    const QString pdf = plx_test::write_pdf(tree.path("doc.pdf"), QColor(200, 20, 20));
    const auto page = load_thumbnail(pdf, 160);
    ASSERT_TRUE(page);
    EXPECT_EQ(std::max(page->width(), page->height()), 160);
    EXPECT_LT(page->width(), page->height());   // A4 portrait
    EXPECT_TRUE(plx_test::near(page->toImage().pixel(page->width() / 2, page->height() / 2), QColor(200, 20, 20)));
    ASSERT_TRUE(thumb_image(decode_card_qimage(pdf)));
    // The card's corner has the document ground and not the page's colour: cards show the tile
    // even though a page could be rendered.
    EXPECT_EQ(image_of(decode_card_qimage(pdf))->pixel(0, 0), tile_colours(u"doc").ground | 0xFF000000u);

    detail::set_pdf_engine_for_tests(false);
    // The last argument keeps the cache out, so that a page stored by the first load cannot answer
    // in place of the engine that was switched off.
    EXPECT_FALSE(load_thumbnail(pdf, 160, false));
    EXPECT_FALSE(_pdf_page_pixmap(pdf, 160));
    // A document the engine cannot read has no page either.
    detail::set_pdf_engine_for_tests(true);
    // The engine has to be on again by now, or the missing page would say nothing about the
    // document.
    EXPECT_FALSE(load_thumbnail(tree.write("broken.pdf", "%PDF-1.4\nnothing here"), 160));
}

// A few hundred bytes of PDF whose one page declares `w` × `h` points and
// fills itself red.
QByteArray tiny_pdf(double w, double h) {
    // Fixed notation without decimals, because PDF numbers have no exponent form.
    const QByteArray box = QByteArray::number(w, 'f', 0) + ' ' + QByteArray::number(h, 'f', 0);
    const QByteArray content = "1 0 0 rg 0 0 " + box + " re f";
    // The position in the list is the object number less one, and the "2 0 R" style references
    // depend on it: catalog 1, page tree 2, page 3, content stream 4. Reordering the entries means
    // renumbering the references.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + "] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object is appended, since the table must point at the first byte of "1
        // 0 obj". The first offset is 9, the length of the header line with its newline.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count is one more than the objects, 5 for these four, because the table starts with the
    // free entry for object 0.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Every entry has to be exactly 20 bytes, as readers find entries by multiplication: ten
    // digits, a space, five digits, a space, the letter, a space and the newline. The space before
    // the newline is therefore part of the format.
    for (const qsizetype at : offsets) pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

TEST_F(ThumbTest, APdfPageIsRenderedNoLargerThanTheEdgeNeeds) {
    struct Row {
        const char* name;
        double w, h;
        int edge;
        int longest;   // of the rendered page
    };
    // The letter page is scaled by 160 / 792, which brings its height to 160. The 20 × 10 page
    // would need a factor of 8 to reach 160, but enlargement stops at 4, so its longest side is
    // 80.
    const Row rows[] = {
        {"huge_square", 20000, 20000, 64, 64},
        {"huge_strip", 231000, 40, 64, 64},
        {"letter", 612, 792, 160, 160},
        {"small_page_at_most_four_times", 20, 10, 160, 80},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString pdf = tree.write(QStringLiteral("%1.pdf").arg(QLatin1StringView(r.name)), tiny_pdf(r.w, r.h));
        // Starts as true so that the check below proves the call cleared it; the oversized page
        // further down starts from false for the same reason.
        bool too_large = true;
        const auto page = _pdf_page_image(pdf, r.edge, &too_large);
        ASSERT_TRUE(page);
        EXPECT_FALSE(too_large);
        // One pixel of leeway covers the rounding of a scaled side.
        EXPECT_LE(std::abs(std::max(page->width(), page->height()) - r.longest), 1);
        // A strip a pixel high is only partly covered: its colour is blended.
        if (std::min(page->width(), page->height()) >= 4)
            EXPECT_TRUE(plx_test::near(page->pixel(page->width() / 2, page->height() / 2), QColor(255, 0, 0)));
    }
    // A page that cannot fit the pixel bound even at the edge's scale is not
    // rendered: bounded thumbnails show its type tile.
    const QString vast = tree.write("vast.pdf", tiny_pdf(100000, 100000));
    // Fitting this page to the edge takes a scale of 0.1 and gives 10000 × 10000, a hundred
    // million pixels, so no scale is offered at all.
    EXPECT_FALSE(pdf_render_scale(QSizeF(100000, 100000), 10000));
    bool too_large = false;
    EXPECT_FALSE(_pdf_page_image(vast, 10000, &too_large));
    EXPECT_TRUE(too_large);
    const auto tile = decode_thumbnail_qimage(vast, 10000, false);
    ASSERT_TRUE(tile);
    // The tile is drawn at its own largest edge instead of the 10000 asked for, which keeps the
    // fallback small as well.
    EXPECT_EQ(*tile, _file_type_qimage(vast, PDF_TILE_MAX_EDGE, PDF_TILE_MAX_EDGE));
    // NaN has a row of its own because every ordered comparison with it is false, so a plain test
    // for "zero or less" would let it through.
    for (const QSizeF bad : {QSizeF(0, 10), QSizeF(-5, 10), QSizeF(qInf(), 10), QSizeF(qQNaN(), 10)})
        EXPECT_FALSE(pdf_render_scale(bad, 64));
}

// Plays Windows: every failure to open is a sharing violation.
class EverythingLocked final : public plx_platform::FileSystemRules {
public:
    bool strips_trailing_dots() const override { return false; }
    bool names_carry_streams() const override { return false; }
    // Takes every error for a lock, including the one for a missing file, so no file has to be
    // really held open by another process.
    bool is_lock_error(const plx_platform::OsError&) const override { return true; }
    bool is_replace_retryable(const plx_platform::OsError&) const override { return false; }
    // Returns at once, so code that waits between attempts costs the test no time.
    void pause(std::chrono::milliseconds) override {}
    plx_platform::FileResult sync_folder(const QString&) override { return {}; }
};

TEST_F(ThumbTest, ALockedFileIsInUseForThePoolAndNothingForTheWindow) {
    const QString held = tree.path("held.jpg");   // cannot be opened
    // The file was never written. Under the ordinary rules that error means no thumbnail; the same
    // error under the fake rules below means in use.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decode_card_qimage(held)));
    EverythingLocked rules;
    // Declared after `rules`, so it is destroyed first and the seam never points at a dead object.
    // It stays in force to the end of the test.
    plx_platform::Seam<plx_platform::FileSystemRules>::ScopedOverride fake(&rules);
    EXPECT_TRUE(is_thumb_in_use(decode_card_qimage(held)));
    EXPECT_FALSE(load_card_thumbnail(held));
    // A file that opens but does not decode is not in use.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decode_card_qimage(tree.write("junk.jpg", "no picture"))));
}

TEST_F(ThumbTest, DamagedSourcesGiveNoThumbnail) {
    const QByteArray jpeg = plx_test::encoded(plx_test::quadrants(640, 480), "jpg");
    const QByteArray png = plx_test::encoded(plx_test::quadrants(640, 480), "png");
    const std::vector<std::pair<const char*, QByteArray>> rows = {
        {"empty.jpg", {}},
        {"garbage.jpg", QByteArray(5000, '\x5a')},
        {"header_only.jpg", jpeg.left(200)},
        {"header_only.png", png.left(60)},
    };
    for (const auto& [name, bytes] : rows) {
        const QString path = tree.write(name, bytes);
        const CardThumbResult r = decode_card_qimage(path);
        // Damage must give the empty answer and not "in use", which would describe a file that
        // could not be opened because something else holds it.
        EXPECT_FALSE(is_thumb_in_use(r)) << name;
        EXPECT_FALSE(thumb_image(r)) << name;
        EXPECT_FALSE(load_thumbnail(path, 64)) << name;
    }
    EXPECT_FALSE(thumb_image(decode_card_qimage(tree.mkdir("folder.jpg"))));
    // Checked before the shortened files are tried, since those may decode and then leave entries
    // of their own.
    EXPECT_TRUE(plx_test::cache_names().isEmpty());
    // The engine decodes a file cut short past its header as far as it goes
    // (the scan reads it so too): at most the part that is there.
    for (const auto& [name, bytes] : {std::pair{"cut.jpg", jpeg.left(jpeg.size() / 3)},
                                      std::pair{"cut.png", png.left(png.size() / 2)}}) {
        const CardThumbResult r = decode_card_qimage(tree.write(name, bytes));
        EXPECT_FALSE(is_thumb_in_use(r)) << name;
        // Either outcome is accepted for a shortened file, but a picture that does come back must
        // have the full card size.
        if (const QImage* img = thumb_image(r)) {
            EXPECT_EQ(img->size(), QSize(182, 138)) << name;
        }
    }
}

TEST_F(ThumbTest, ABadCacheEntryIsAMissAndIsReplaced) {
    const QString path = tree.write("a.jpg", plx_test::encoded(plx_test::quadrants(640, 480), "jpg"));
    // This first decode also writes the cache entry whose bytes serve below as the model for every
    // repair.
    const QImage good = *image_of(decode_card_qimage(path));
    const QString cache = card_cache(path, 182, 138);
    const QByteArray whole = plx_test::TempTree::read(cache);
    // The link's target is itself a broken PNG, so following the link gives no picture, and
    // writing through it would change these 100 bytes.
    const QString outside = tree.write("outside/keep.png", whole.left(100));
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"truncated", [&] { QFile f(cache); f.open(QIODevice::WriteOnly); f.write(whole.left(whole.size() / 2)); }},
        {"last_byte_cut", [&] { QFile f(cache); f.open(QIODevice::WriteOnly); f.write(whole.chopped(1)); }},
        {"not_a_png", [&] { QFile f(cache); f.open(QIODevice::WriteOnly); f.write(QByteArray(3000, 'q')); }},
        {"empty", [&] { QFile f(cache); f.open(QIODevice::WriteOnly); }},
        {"link_outside", [&] { QFile::link(outside, cache); }},
        {"fifo", [&] { ::mkfifo(QFile::encodeName(cache).constData(), 0600); }},
    };
    for (const auto& [name, spoil] : rows) {
        // The name must be free before each row: neither a link nor a FIFO can be made over an
        // existing file. The FIFO row also shows that the entry's type matters, as a plain
        // blocking open for reading would wait for a writer forever.
        QFile::remove(cache);
        spoil();
        const auto again = image_of(decode_card_qimage(path));
        ASSERT_TRUE(again) << name;
        // A picture read back from PNG may use another pixel format, so it is converted before the
        // pixels are compared.
        EXPECT_EQ(again->convertToFormat(good.format()), good) << name;
        EXPECT_EQ(plx_test::TempTree::read(cache), whole) << name;   // rewritten whole
        EXPECT_EQ(plx_test::TempTree::read(outside), whole.left(100)) << name;
        EXPECT_FALSE(QFileInfo(cache).isSymLink()) << name;
    }
    // The single name left shows that the repairs cleared away their temporary files too.
    const QStringList names = plx_test::cache_names();
    EXPECT_EQ(names, QStringList{cache.section(u'/', -1)});
}

TEST_F(ThumbTest, AFullDiskLeavesNoCacheFileAndStillShowsTheThumbnail) {
    const QString path = tree.write("a.jpg", plx_test::encoded(plx_test::quadrants(640, 480), "jpg"));
    ASSERT_TRUE(QDir().mkpath(plx_const::THUMB_DIR()));
    // A file-size limit makes every write past 64 bytes fail as a full disk would.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit goes down, so the process may raise it again without special rights.
    // SIGXFSZ has to be ignored by then: its default action ends the process, while ignoring it
    // turns the oversized write into an ordinary error.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both results are kept and judged only after the limit is back. A failed ASSERT returns from
    // the test at once, which would leave the limit in force for whatever runs next.
    const CardThumbResult r = decode_card_qimage(path);
    const auto bounded = decode_thumbnail_qimage(path, 120);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(thumb_image(r));
    EXPECT_EQ(thumb_image(r)->size(), QSize(182, 138));
    ASSERT_TRUE(bounded);
    EXPECT_TRUE(plx_test::cache_names().isEmpty());   // no half file, no temporary
    // An unwritable cache (its folder is a file) is no failure either.
    QDir(plx_const::THUMB_DIR()).removeRecursively();
    plx_test::TempTree::read(tree.write("x", "x"));
    QFile(tree.path("x")).copy(plx_const::THUMB_DIR());
    EXPECT_TRUE(thumb_image(decode_card_qimage(path)));
    QFile::remove(plx_const::THUMB_DIR());
}

TEST_F(ThumbTest, BoundedThumbnailsFitTheSquareAndSmallOnesComeFromTheCard) {
    const QString path = tree.write("wide.jpg", plx_test::encoded(plx_test::quadrants(800, 400), "jpg"));
    const auto fit = load_thumbnail(path, 168);
    ASSERT_TRUE(fit);
    // Fitting 800 × 400 to 168 scales by 0.21 and keeps the shape, unlike a card, which crops. Its
    // cache key is the bare edge "168".
    EXPECT_EQ(fit->size(), QSize(168, 84));
    const auto st = plx_platform::entry_status(path, true);
    EXPECT_TRUE(QFile::exists(_thumb_cache_path(path, st->mtime, st->size, u"168")));
    // Never enlarged; without the cache nothing is written.
    const QString tiny = tree.write("tiny.png", plx_test::encoded(plx_test::quadrants(40, 20), "png"));
    EXPECT_EQ(load_thumbnail(tiny, 168, false)->size(), QSize(40, 20));
    EXPECT_EQ(plx_test::cache_names().size(), 1);

    ASSERT_TRUE(thumb_image(decode_card_qimage(path)));   // the current card, cached
    spoil_keeping_status(path);
    const auto small = load_thumbnail(path, 64);           // from the card: no decode
    ASSERT_TRUE(small);
    // The height tells where the picture came from: 138 × 64 / 182 is about 48.5, giving 48,
    // whereas the 2:1 source would have given 32.
    EXPECT_EQ(small->size(), QSize(64, 48));               // the card's 182 × 138 fitted
    EXPECT_EQ(small->devicePixelRatio(), 1.0);
    EXPECT_FALSE(load_thumbnail(path, 120));                // above 96: decoded, and the file is spoilt
    // `StatFor` takes size before time, the reverse of `_thumb_cache_path`. The status read
    // earlier still fits because spoiling kept it.
    ASSERT_TRUE(_card_cached_pixmap(path, plx_hashing::StatFor{st->size, st->mtime, false}));
}

TEST_F(ThumbTest, RoundedPixmapsClipTheCornersAtTheirRatio) {
    QPixmap src(QSize(200, 100));
    src.fill(QColor(10, 120, 240));
    src.setDevicePixelRatio(2.0);
    const QPixmap round = rounded_pixmap(src, 12);
    EXPECT_EQ(round.size(), src.size());
    EXPECT_EQ(round.devicePixelRatio(), 2.0);
    const QImage img = round.toImage();
    // Image coordinates are physical pixels, so the far corner is (199, 99) although the pixmap
    // measures 100 × 50 in logical units.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(199, 99)), 0);
    EXPECT_EQ(qAlpha(img.pixel(100, 50)), 255);
    EXPECT_EQ(qAlpha(img.pixel(100, 0)), 255);   // the straight edge stays
    // An equal cache key means that radius 0 hands back the same pixmap and not a repainted copy.
    EXPECT_EQ(rounded_pixmap(src, 0).cacheKey(), src.cacheKey());
    EXPECT_EQ(pil_to_pixmap(src.toImage()).devicePixelRatio(), 2.0);
}

}  // namespace

namespace {

TEST_F(ThumbTest, PoolAnswersReachTheReceiversThreadAndAGoneReceiverGetsNone) {
    const QString path = tree.write("a.jpg", plx_test::encoded(plx_test::quadrants(640, 480), "jpg"));
    QThreadPool pool;
    QObject receiver;
    // The callbacks write these without a lock, which works because they run on this thread,
    // inside `processEvents`.
    std::optional<QImage> card, bounded;
    bool on_gui_thread = true;
    request_card_thumbnail(pool, &receiver, path, 182, 138, 2.0, [&](CardThumbResult r) {
        // Combined with the earlier value, so that one callback on a wrong thread is not hidden by
        // a later one on the right thread.
        on_gui_thread = on_gui_thread && QThread::currentThread() == receiver.thread();
        if (const QImage* img = thumb_image(r)) card = *img;
    });
    request_thumbnail(pool, &receiver, path, 100, false, [&](std::optional<QImage> r) {
        on_gui_thread = on_gui_thread && QThread::currentThread() == receiver.thread();
        bounded = std::move(r);
    });
    // The workers are finished after this, but their answers still wait in the receiver's event
    // queue.
    pool.waitForDone();
    EXPECT_FALSE(card);   // nothing arrives before the event loop runs
    QCoreApplication::processEvents();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->size(), QSize(364, 276));
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->size(), QSize(100, 75));
    EXPECT_TRUE(on_gui_thread);

    bool called = false;
    {
        QObject gone;
        request_card_thumbnail(pool, &gone, path, 182, 138, 1.0, [&](CardThumbResult) { called = true; });
        // Waiting inside the scope fixes the order: the answer is queued first, then `gone` dies
        // and Qt drops the events still pending for it.
        pool.waitForDone();   // the answer is queued for `gone`
    }
    // The temporary receiver dies at the end of this statement, so the worker may finish, or even
    // start, with no receiver left.
    request_card_thumbnail(pool, std::make_unique<QObject>().get(), path, 182, 138, 1.0,
                           [&](CardThumbResult) { called = true; });   // gone before the work ends
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

}  // namespace
