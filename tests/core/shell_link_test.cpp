/*
 * Builds shortcut files byte by byte with build_lnk and checks which target path is read out of
 * them. The table cases go through a real file and resolve_shell_link, while the malformed ones
 * are mostly handed to resolve_shell_link_bytes directly. Both answer with an empty optional when
 * there is no usable target, so damaged input and a shortcut without a local path look alike to
 * the caller.
 */
#include "core/shell_link.h"

#include "byte_fixtures.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

using namespace plx_const;
using namespace plx_test;

struct LinkCase {
    const char* name;
    LinkLayout layout;
    std::optional<QString> target;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of LinkCase.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class ShellLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ShellLinks, ResolveFromTheFile) {
    TempTree tree;
    const QString path = tree.write("shortcut.lnk", build_lnk(GetParam().layout));
    EXPECT_EQ(resolve_shell_link(path), GetParam().target);
}

// One backslash joins base and suffix unless the base already ends in one: "D:\" and "Trips" give
// "D:\Trips". Unicode is preferred for each part on its own, so a Unicode base can take an ANSI
// suffix. Byte 0x81 has no character in the code page and becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLinks,
    ::testing::Values(
        LinkCase{"base_only", {.base_ansi = "C:\\Photos", .suffix_ansi = ""}, "C:\\Photos"},
        LinkCase{"joined_with_backslash", {.base_ansi = "C:\\Photos", .suffix_ansi = "2024"}, "C:\\Photos\\2024"},
        LinkCase{"base_ends_in_backslash", {.base_ansi = "D:\\", .suffix_ansi = "Trips"}, "D:\\Trips"},
        LinkCase{"id_list_skipped",
                 {.base_ansi = "C:\\Photos", .suffix_ansi = "", .id_list = QByteArray(40, '\x14')},
                 "C:\\Photos"},
        LinkCase{"ansi_code_page",
                 {.base_ansi = "C:\\Fotos \x80 \xE9t\xE9 \x81", .suffix_ansi = ""},
                 QString::fromUtf16(u"C:\\Fotos \u20ac \u00e9t\u00e9 \ufffd")},
        LinkCase{"unicode_preferred",
                 {.base_ansi = "C:\\????",
                  .suffix_ansi = "x",
                  .base_unicode = QString::fromUtf16(u"C:\\\u0424\u043e\u0442\u043e"),
                  .suffix_unicode = QString::fromUtf16(u"\u65c5\u884c")},
                 QString::fromUtf16(u"C:\\\u0424\u043e\u0442\u043e\\\u65c5\u884c")},
        LinkCase{"unicode_base_ansi_suffix",
                 {.base_ansi = "C:\\X", .suffix_ansi = "sub", .base_unicode = QStringLiteral("E:\\Media")},
                 "E:\\Media\\sub"},
        LinkCase{"network_only", {.base_ansi = "", .suffix_ansi = "", .info_flags = 2}, std::nullopt},
        LinkCase{"no_link_info", {.has_link_info = false}, std::nullopt},
        LinkCase{"empty_target", {.base_ansi = "", .suffix_ansi = ""}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellLink, MalformedBytesGiveNothing) {
    const QByteArray good = build_lnk({.base_ansi = "C:\\Photos", .suffix_ansi = "2024"});
    ASSERT_EQ(resolve_shell_link_bytes(good), "C:\\Photos\\2024");
    // The loop stops before the full size, since the whole file does resolve; each shorter prefix
    // must give nothing.
    for (qsizetype cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(resolve_shell_link_bytes(good.left(cut))) << "cut at " << cut;

    QByteArray wrong_header = good;
    wrong_header[0] = 0x4D;
    EXPECT_FALSE(resolve_shell_link_bytes(wrong_header));

    // Offsets that point past the data, near the 32-bit limit.
    QByteArray far = good;
    for (int field : {16, 24}) {
        QByteArray f = far;
        // Without an item list the block holding these offsets starts at byte 76, so the two
        // fields lie at bytes 92 and 100.
        f.replace(76 + field, 4, le32_bytes(0xFFFFFFF0u));
        EXPECT_FALSE(resolve_shell_link_bytes(f)) << field;
    }
    QByteArray long_id_list = build_lnk({.base_ansi = "C:\\A", .suffix_ansi = "", .id_list = QByteArray(10, 'i')});
    long_id_list.replace(76, 2, le16_bytes(0xFFFF));
    EXPECT_FALSE(resolve_shell_link_bytes(long_id_list));

    // Only the first 64 KiB count: a string ending beyond them has no end.
    const QByteArray huge = build_lnk({.base_ansi = QByteArray(70000, 'a'), .suffix_ansi = ""});
    EXPECT_FALSE(resolve_shell_link_bytes(huge));
    EXPECT_FALSE(resolve_shell_link("/nonexistent/x.lnk"));
}
