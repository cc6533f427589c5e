/*
 * Pins down the arithmetic and the text that decide a thumbnail's cache name: the physical size
 * for a pixel ratio, the hashed key built from path, time, size and size key, and the pattern that
 * marks names of older generations. Expected names are hashed here independently of the code under
 * test, so a change of key format shows up as a failure. The stored pixel ratio is shared by the
 * whole process, so cases that set it also bring it back to 1.
 */
#include "support/comma_locale.h"
#include "support/widget_application.h"
#include "thumb_test_support.h"

#include <QCryptographicHash>
#include <QGuiApplication>

using namespace plx_ui;

namespace {

struct PhysicalCase {
    const char* name;
    int w, h;
    // Empty means that the caller gave no ratio and `stored` is used. A given 0 is not empty: it
    // is clamped to 1 even when 3 is stored.
    std::optional<double> ratio;
    double stored;
    PhysicalThumb expected;
};
// The first row rounds both ways: 182 × 1.25 = 227.5 goes up to the even 228, and 138 × 1.25 =
// 172.5 goes down to the even 172.
const PhysicalCase PHYSICAL_CASES[] = {
    {"ratio_1_25", 182, 138, 1.25, 1.0, {1.25, 228, 172}},
    {"ratio_2", 182, 138, 2.0, 1.0, {2.0, 364, 276}},
    {"ratio_5_is_4", 182, 138, 5.0, 1.0, {4.0, 728, 552}},
    {"ratio_0_is_1", 182, 138, 0.0, 3.0, {1.0, 182, 138}},
    {"below_1_is_1", 182, 138, 0.5, 1.0, {1.0, 182, 138}},
    {"none_takes_the_stored", 182, 138, std::nullopt, 1.5, {1.5, 273, 207}},
    {"halves_to_even", 5, 3, 1.5, 1.0, {1.5, 8, 4}},   // 7.5 → 8, 4.5 → 4
    {"never_below_one", 0, 0, 2.0, 1.0, {2.0, 1, 1}},
};
class PhysicalSize : public ::testing::TestWithParam<PhysicalCase> {};
TEST_P(PhysicalSize, RatioClampedAndSidesRoundedHalfToEven) {
    const auto& c = GetParam();
    set_thumb_dpr(c.stored);
    EXPECT_EQ(_physical_thumb(c.w, c.h, c.ratio), c.expected);
    set_thumb_dpr(1.0);
}
INSTANTIATE_TEST_SUITE_P(Cases, PhysicalSize, ::testing::ValuesIn(PHYSICAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbRatio, StoredRatioIsClampedAndSyncFallsBackToTheApplication) {
    for (const auto& [given, stored] : std::vector<std::pair<double, double>>{{5, 4}, {0, 1}, {-2, 1}, {2.5, 2.5}}) {
        set_thumb_dpr(given);
        EXPECT_EQ(thumb_dpr(), stored) << given;
    }
    // With no window the application's ratio is taken and also stored, replacing the 2.5 left by
    // the loop.
    EXPECT_EQ(sync_thumb_dpr(nullptr), qGuiApp->devicePixelRatio());
    EXPECT_EQ(thumb_dpr(), 1.0);   // the offscreen screen
}

QString expected_name(const QByteArray& key) {
    return QStringLiteral("k3-") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

TEST(ThumbNames, KeyTextIsPathTimeSizeAndSizeKey) {
    const QString path = QStringLiteral("/photos/été/a.jpg");
    // A quarter of a second is exact in binary, so the six decimals in the key text are exact too.
    const QString card = _thumb_cache_path(path, 1700000000.25, 1234, card_size_key(182, 138));
    EXPECT_EQ(card, plx_const::THUMB_DIR() + u'/' +
                        expected_name(QStringLiteral("/photos/été/a.jpg|1700000000.250000|1234|card182x138").toUtf8()));
    const QString bounded = _thumb_cache_path(path, 1700000000.25, 1234, u"168");
    EXPECT_EQ(bounded.section(u'/', -1),
              expected_name(QStringLiteral("/photos/été/a.jpg|1700000000.250000|1234|168").toUtf8()));
    // Each part of the key changes the name; the ratio does through the size key.
    const QStringList names = {card, bounded, _thumb_cache_path(path, 1700000001.25, 1234, card_size_key(182, 138)),
                               _thumb_cache_path(path, 1700000000.25, 1235, card_size_key(182, 138)),
                               _thumb_cache_path(path, 1700000000.25, 1234, card_size_key(364, 276))};
    // A set drops duplicates, so equal counts mean that no two of the names coincide.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
}

TEST(ThumbNames, TimeTextIgnoresACommaLocaleAndLoneSurrogatesKeepTheirOwnBytes) {
    const QString before = _thumb_cache_path(QStringLiteral("/a.jpg"), 12.5, 1, u"card182x138");
    {
        plx_test::CommaNumericLocale comma;
        // `before` was made under the ordinary locale. A time written as "12,500000" would hash to
        // another name and orphan every entry already cached.
        if (!comma.active()) GTEST_SKIP() << qPrintable(comma.why());
        EXPECT_EQ(_thumb_cache_path(QStringLiteral("/a.jpg"), 12.5, 1, u"card182x138"), before);
    }
    // A Windows name that is not valid UTF-16 must not share the name of the
    // one with a replacement character; its surrogate is three bytes.
    const QString lone = QStringLiteral("/a") + QChar(0xD800) + QStringLiteral(".jpg");
    const QString replaced = QStringLiteral("/a") + QChar(0xFFFD) + QStringLiteral(".jpg");
    EXPECT_NE(_thumb_cache_path(lone, 1, 1, u"9"), _thumb_cache_path(replaced, 1, 1, u"9"));
    // U+D800 put through the three-byte UTF-8 pattern gives ED A0 80, while U+FFFD gives EF BF BD;
    // the differing bytes keep the two hashes apart.
    EXPECT_EQ(_thumb_cache_path(lone, 1, 1, u"9").section(u'/', -1),
              expected_name(QByteArray("/a\xed\xa0\x80.jpg|1.000000|1|9")));
}

TEST(ThumbNames, OlderGenerationsAreRecognisedByTheWholeNamePattern) {
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    // A stale name is an optional prefix other than the current one, then 32 lower-case hex digits
    // and ".png", with nothing after. The near misses each break one part: no number after "k", a
    // letter in its place, 31 digits, or a temporary suffix.
    const std::vector<std::pair<QString, bool>> rows = {
        {"k3-" + hex + ".png", false},          // this generation
        {"k2-" + hex + ".png", true},
        {"k30-" + hex + ".png", true},          // "k3" not followed by "-"
        {"7-" + hex + ".png", true},
        {hex + ".png", true},                   // no prefix at all
        {"k3-" + hex.toUpper() + ".png", false},
        {"k2-" + hex + ".png.1a2b.tmp", false},
        {"k-" + hex + ".png", false},
        {"kx-" + hex + ".png", false},
        {"k2-" + hex.left(31) + ".png", false},
        {"_ui", false},
    };
    for (const auto& [name, stale] : rows) EXPECT_EQ(_is_stale_thumb_name(name), stale) << qPrintable(name);
}

}  // namespace
