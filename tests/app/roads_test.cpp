/*
 * Checks what chooses the command line: is_cli_option judges one argument by its spelling, and one
 * such argument anywhere in the list makes wants_cli true, while paths and Qt's own --style and
 * --platform do not count.
 */
#include "app/roads.h"

#include <gtest/gtest.h>

TEST(Roads, WhichArgumentsChooseTheCommandLine) {
    struct Row { const char* arg; bool cli; };
    const Row rows[] = {
        {"-h", true},          {"--help", true},          {"--scan", true},
        {"--scan=/x", true},   {"--unknown-word", true},  {"--", false},
        {"-x", false},         {"/home/me/Photos", false}, {"--style=fusion", false},
        {"--platform", false}, {"--help=1", true},        {"---", true},
    };
    for (const auto& r : rows) EXPECT_EQ(plovex::is_cli_option(r.arg), r.cli) << r.arg;
    EXPECT_FALSE(plovex::wants_cli({"/a", "--style=fusion"}));
    EXPECT_TRUE(plovex::wants_cli({"/a", "--scan", "/b"}));
}
