/*
 * Checks how capability flags are derived from a list of image formats, and how registered checks
 * later load the libraries behind them. The Verification tests register a callback that counts or
 * marks its runs, call verify_capabilities and compare the reported failures. Results are
 * remembered for the whole process, so the fixture resets them around each test.
 */
#include "core/capabilities.h"
#include "core/kinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace plx_const;

class Verification : public ::testing::Test {
protected:
    void SetUp() override { detail::reset_verification_for_tests(); }
    void TearDown() override { detail::reset_verification_for_tests(); }
};

TEST(Capabilities, DerivedAndDetectedFlags) {
    auto c = detail::detect_capabilities({"png", "jpeg"}, false, false);
    EXPECT_FALSE(c.HAS_HEIF);
    EXPECT_FALSE(c.HAS_AVIF);
    EXPECT_EQ(c.HAS_EXR, c.HAS_OPENCV && c.HAS_ARRAYS);
    // The list has no HEIF entry, so HAS_HEIF can only come from the first boolean.
    c = detail::detect_capabilities({"avif", "jxl", "jp2"}, true, false);
    EXPECT_TRUE(c.HAS_HEIF);
    EXPECT_TRUE(c.HAS_AVIF);
    EXPECT_TRUE(c.HAS_JXL);
    EXPECT_TRUE(c.HAS_JP2);
    EXPECT_TRUE(c.flag("HAS_HEIF"));
    // An unknown flag name reads as false and is not an error.
    EXPECT_FALSE(c.flag("HAS_NOTHING"));
}

TEST(Capabilities, ThisBuildDecodesHeif) {
    // The install list brings libheif with its HEVC decoder.
    EXPECT_TRUE(capabilities().HAS_HEIF);
    EXPECT_TRUE(IMAGE_EXTS().contains(".heic"));
    EXPECT_TRUE(IMAGE_EXTS().contains(".svg"));
}

TEST_F(Verification, LoadsEachLibraryOnceAndRemembersFailures) {
    std::atomic<int> opencv_loads{0}, raw_loads{0};
    register_capability_check("HAS_OPENCV", {"OpenCV", [&]() -> std::optional<QString> {
                                                 ++opencv_loads;
                                                 // A returned text means failure, and the report puts
                                                 // the library name in front of it.
                                                 return QStringLiteral("ImportError: no module");
                                             }});
    register_capability_check("HAS_LIBRAW", {"LibRaw", [&]() -> std::optional<QString> {
                                                 ++raw_loads;
                                                 // An exception must not escape verification; it is
                                                 // reported as a failure with its message.
                                                 throw std::runtime_error("bad");
                                             }});
    const auto first = verify_capabilities({"HAS_OPENCV", "HAS_LIBRAW"});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.at("HAS_OPENCV"), "OpenCV: ImportError: no module");
    EXPECT_EQ(first.at("HAS_LIBRAW"), "LibRaw: exception: bad");
    // The second call returns the remembered failure, and the counters below show that neither
    // check ran again.
    EXPECT_EQ(verify_capabilities({"HAS_OPENCV"}), (std::map<QString, QString>{{"HAS_OPENCV", "OpenCV: ImportError: no module"}}));
    EXPECT_EQ(opencv_loads, 1);
    EXPECT_EQ(raw_loads, 1);
    EXPECT_TRUE(capabilities().HAS_OPENCV);   // the flag stays; callers decide
    EXPECT_EQ(missing_caps().size(), 2u);
}

TEST_F(Verification, IgnoresUnknownAndNonVerifiableNames) {
    bool loaded = false;
    register_capability_check("HAS_HEIF", {"libheif", [&]() -> std::optional<QString> {
                                               loaded = true;
                                               return QStringLiteral("x");
                                           }});
    // HAS_HEIF has a registered check but is not open to verification, so its callback must not
    // run and nothing is recorded as checked.
    EXPECT_TRUE(verify_capabilities({"HAS_HEIF", "HAS_NONSENSE"}).empty());
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(caps_checked().isEmpty());
}

TEST_F(Verification, ConcurrentCallersLoadOnce) {
    std::atomic<int> loads{0};
    register_capability_check("HAS_SNDFILE", {"libsndfile", [&]() -> std::optional<QString> {
                                                  ++loads;
                                                  // No text means the library loaded, so nothing is
                                                  // listed as missing.
                                                  return std::nullopt;
                                              }});
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { verify_capabilities({"HAS_SNDFILE"}); });
    // Joining first makes sure all eight calls have ended before the count is read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(missing_caps().empty());
}
