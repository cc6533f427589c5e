#include "core/native_name.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(NativeName, OnlyNamesThatComeBackUnchangedRoundTrip) {
    struct Row { QByteArray name; bool round_trips; };
    const Row rows[] = {
        {"", true},
        {"IMG_0001.JPG", true},
        {"/home/me/Fotos/été 2024/straße.jpg", true},
        {"\xe5\x86\x99\xe7\x9c\x9f.heic", true},            // 写真
        {"\xf0\x9f\x93\xb7 camera.png", true},              // four-byte sequence
        {"caf\xe9.jpg", false},                              // Latin-1 é from an old archive
        {"\xff", false},
        {"\x80start", false},                                // a lone continuation byte
        {"\xc0\xaf", false},                                 // overlong "/"
        {"\xed\xa0\x80", false},                             // an encoded surrogate
        {"end\xe2\x82", false},                              // a sequence cut short
    };
    for (const Row& r : rows) EXPECT_EQ(plx_const::native_name_round_trips(r.name), r.round_trips) << r.name.toHex().toStdString();
}

// Why the check exists: two different names that decode to one text.
TEST(NativeName, NamesThatShareATextAreBothRefused) {
    const QByteArray a = "photo\xfe.jpg", b = "photo\xff.jpg";
    ASSERT_EQ(QFile::decodeName(a), QFile::decodeName(b));
    EXPECT_FALSE(plx_const::native_name_round_trips(a));
    EXPECT_FALSE(plx_const::native_name_round_trips(b));
}
