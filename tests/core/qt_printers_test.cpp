// A failed comparison of texts must show the texts.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

TEST(QtPrinters, FailedComparisonsShowTextNotObjectBytes) {
    using ::testing::PrintToString;
    EXPECT_EQ(PrintToString(QStringLiteral("1,234.5 ü \"x\"")), "\"1,234.5 ü \\\"x\\\"\"");
    EXPECT_EQ(PrintToString(QString()), "null QString");
    EXPECT_EQ(PrintToString(QStringList{QStringLiteral("a"), QStringLiteral("b\n")}), "{ \"a\", \"b\\n\" }");
    // The length is passed because the text holds a zero byte, where a plain C string would end.
    // The four bytes are a, 0x00, 0xFF and one backslash, which prints doubled.
    EXPECT_EQ(PrintToString(QByteArray("a\0\xff\\", 4)), "\"a\\x00\\xFF\\\\\"");
    EXPECT_EQ(PrintToString(QByteArray("")), "\"\"");
}
