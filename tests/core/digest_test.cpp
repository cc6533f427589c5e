/*
 * Pins the digest type and the MD5 functions to known values, with the input given whole and in
 * pieces. It also holds the text form to exactly 32 lower-case hex digits and checks that digests
 * work as container keys.
 */
#include "core/digest.h"
#include "core/md5.h"

#include <gtest/gtest.h>

#include <unordered_set>

using plx_const::Digest;

TEST(Digest, IsTheMd5ValueAndItsHexTextRoundTrips) {
    const QString abc = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");   // MD5 of "abc"
    const Digest d = plx_const::md5_digest("abc");
    EXPECT_EQ(d.hex(), abc);
    EXPECT_EQ(Digest::from_hex(abc), d);
    plx_const::Md5 running;   // fed in pieces, the same value
    running.update(QByteArrayView("a"));
    running.update(QByteArrayView("bc"));
    EXPECT_EQ(running.digest(), d);
    EXPECT_EQ(plx_const::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digest, OnlyItsOwnHexTextParses) {
    const char* const rejected[] = {
        "",
        "900150983cd24fb0d6963f7d28e17f7",     // 31 digits
        "900150983cd24fb0d6963f7d28e17f722",   // 33 digits
        "900150983CD24FB0D6963F7D28E17F72",    // upper case is not what we write
        "900150983cd24fb0d6963f7d28e17f7g",
        "x/missing/file.jpg",
    };
    // The text ending in g is 32 characters long, so a length check alone would let it through.
    for (const char* text : rejected) EXPECT_FALSE(Digest::from_hex(QString::fromLatin1(text))) << text;
}

TEST(Digest, ServesAsAKeyOfOrderedAndHashedContainers) {
    const Digest a = plx_const::md5_digest("a"), b = plx_const::md5_digest("b");
    // The third entry equals the first, so a size of 2 needs equal digests to hash alike as well
    // as compare equal.
    std::unordered_set<Digest> seen{a, b, plx_const::md5_digest("a")};
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b || b < a);
    EXPECT_EQ(Digest{}, Digest{});
}
