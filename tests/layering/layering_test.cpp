/*
 * Holds the real source tree to its layers and pins down what the checker counts as a breach. One
 * test walks the configured tree and fails on a single finding; the table feeds small in-memory
 * files to check_file and compares the line numbers that come back. Every row is judged by the
 * layer order the build is configured with, so renaming or moving a top folder there can change
 * the expected lines. A last test covers the blanking of comments and literals that those line
 * numbers rest on.
 */
#include "layering/layering_check.h"

#include <QSet>

#include <gtest/gtest.h>

using plx_test::check_file;
using plx_test::LayerFinding;
using plx_test::layer_order;

namespace {

// Starts each finding on a line of its own, so one failed expectation prints file, line and reason
// for the whole list.
std::string describe(const std::vector<LayerFinding>& found) {
    std::string out;
    for (const auto& f : found)
        out += "\n  " + f.file.toStdString() + ":" + std::to_string(f.line) + ": " + f.what.toStdString();
    return out;
}

}  // namespace

TEST(Layering, SourceTreeKeepsItsLayers) {
    const auto found = plx_test::check_tree(plx_test::source_root(), layer_order(), plx_test::inner_layer_order());
    EXPECT_TRUE(found.empty()) << describe(found);
}

struct LayerCase {
    const char* name;
    const char* file;
    const char* text;
    // Compared as a whole with what check_file returns, so order and repeats count. 0 marks a
    // finding about the folder the file lies in, not about one of its lines: the row with an empty
    // text still expects one.
    std::vector<int> lines;   // lines with a finding
    bool inner = false;       // engine/low below engine/high; the window's folders in order
};

const LayerCase LAYER_CASES[] = {
    {"includes_below_and_own", "engine/a.cpp",
     "#include \"engine/b.h\"\n#include \"store/sqlite.h\"\n#include \"i18n/i18n.h\"\n#include \"platform/files.h\"\n",
     {}},
    {"store_includes_engine", "store/a.cpp", "#include \"core/log.h\"\n#include \"engine/b.h\"\n", {2}},
    {"core_includes_i18n", "core/a.h", "#include \"i18n/i18n.h\"\n", {1}},
    {"i18n_includes_core", "i18n/a.cpp", "#include \"core/log.h\"\n", {}},
    {"angle_brackets", "pipeline/a.h", "#include <ui/window.h>\n", {1}},
    {"spaced_directive", "ui/a.cpp", "  #  include \"app/roads.h\"\n", {1}},
    {"relative_climb", "store/sub/a.cpp", "#include \"../../engine/b.h\"\n", {1}},
    {"same_folder", "engine/a.cpp", "#include \"b.h\"\n", {}},
    {"library_headers", "store/a.cpp", "#include <sqlcipher/sqlite3.h>\n#include \"rapidjson/document.h\"\n", {}},
    {"commented_out", "core/a.cpp", "// #include \"engine/b.h\"\n/*\n#include \"ui/x.h\"\n*/\n", {}},
    {"inside_raw_string", "core/a.cpp", "auto s = R\"x(\n#include \"engine/b.h\"\n)x\";\n", {}},
    {"after_literals_that_look_open", "core/a.cpp",
     "int n = 1'000'000; char q = '\"'; auto s = \"//\";\n#include \"engine/b.h\"\n", {2}},
    {"folder_outside_the_order", "workers/a.cpp", "#include \"core/log.h\"\n", {0}},
    {"ui_unqualified_tr", "ui/a.cpp", "void A::f() {\n    label_->setText(tr(\"scan\"));\n}\n", {2}},
    {"ui_tr_with_space_or_member", "ui/a.cpp", "x = tr (\"a\");\ny = obj.tr(\"b\");\n", {1, 2}},
    {"ui_qualified_and_lookalikes", "ui/a.cpp",
     "x = plx_i18n::tr(\"a\");\ny = plx_i18n:: tr(\"b\") + tr_n(\"c\", 2) + trt(\"d\") + attr(1);\n"
     "// tr(\"e\")\nconst char* s = \"tr(\";\n",
     {}},
    {"tr_outside_ui", "engine/a.cpp", "x = tr(\"a\");\n", {}},
    {"inner_below_own_and_other_tops", "engine/high/a.cpp",
     "#include \"engine/low/b.h\"\n#include \"engine/high/c.h\"\n#include \"store/sqlite.h\"\n#include \"c.h\"\n", {},
     true},
    {"inner_includes_above", "engine/low/a.h", "#include \"core/log.h\"\n#include \"engine/high/c.h\"\n", {2}, true},
    {"inner_relative_climb", "engine/low/a.cpp", "#include \"../high/c.h\"\n", {1}, true},
    {"inner_file_outside_the_order", "engine/a.cpp", "#include \"engine/low/b.h\"\n", {0}, true},
    {"inner_folder_outside_the_order", "engine/other/a.cpp", "", {0}, true},
    {"other_top_sees_every_sub_folder", "pipeline/a.cpp", "#include \"engine/high/c.h\"\n", {}, true},
    {"top_without_inner_order", "store/x/a.cpp", "#include \"store/y/b.h\"\n", {}, true},
    // The window's folders, with the features as one rank.
    {"ui_folders_use_those_below", "ui/kit/host/a.h",
     "#include \"ui/services/b.h\"\n#include \"ui/theme/c.h\"\n#include \"ui/kit/d.h\"\n#include \"pipeline/e.h\"\n",
     {}, true},
    {"ui_folder_uses_one_above", "ui/services/a.cpp",
     "#include \"ui/kit/host/toast_host.h\"\n#include \"ui/theme/c.h\"\n#include \"app/roads.h\"\n", {1, 2, 3}, true},
    {"features_meet_only_through_hosts", "ui/cards/a.cpp",
     "#include \"ui/kit/host/toast_host.h\"\n#include \"ui/results/m.h\"\n#include \"ui/review/b.h\"\n"
     "#include \"../scan/c.h\"\n#include \"ui/shell/main_window.h\"\n#include \"ui/cards/own.h\"\n",
     {3, 4, 5}, true},
    {"shell_uses_every_feature", "ui/shell/a.cpp",
     "#include \"ui/cards/a.h\"\n#include \"ui/windows/b.h\"\n#include \"ui/kit/c.h\"\n", {}, true},
    {"below_ui_uses_no_window_folder", "pipeline/a.cpp", "#include \"ui/services/b.h\"\n", {1}, true},
    {"ui_folder_outside_the_order", "ui/widgets/a.cpp", "#include \"core/log.h\"\n", {0}, true},
    {"file_directly_in_ui", "ui/a.cpp", "#include \"core/log.h\"\n", {0}, true},
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class LayerCases : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerCases, FindsWhatBreaksTheLayers) {
    const LayerCase& c = GetParam();
    // Takes the place of the disk when a path is relative to the including file: "b.h" in
    // engine/a.cpp resolves to engine/b.h, its own folder, while "../high/c.h" in engine/low/a.cpp
    // resolves to engine/high/c.h, a folder above.
    const QSet<QString> files = {QStringLiteral("engine/b.h"), QStringLiteral("engine/low/b.h"),
                                 QStringLiteral("engine/high/c.h")};
    // The four features joined by | share one rank, so ui/cards may not include ui/review, while
    // ui/shell may include both. An empty list switches the rules for sub-folders off: a file
    // directly in ui is then accepted, but gets a finding at 0 in the last row, which has them on.
    const QStringList inner = c.inner ? QStringList{"engine/low",  "engine/high", "ui/services", "ui/theme",   "ui/kit",
                                                    "ui/results",  "ui/cards|ui/review|ui/scan|ui/windows", "ui/shell"}
                                      : QStringList{};
    const auto found = check_file(QString::fromUtf8(c.file), QByteArray(c.text), layer_order(),
                                  [&](const QString& rel) { return files.contains(rel); }, inner);
    std::vector<int> lines;
    for (const auto& f : found) lines.push_back(f.line);
    EXPECT_EQ(lines, c.lines) << describe(found);
}

// The row names become part of the test names, so a new row needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LayerCases, ::testing::ValuesIn(LAYER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Layering, CodeOnlyKeepsOffsetsAndLines) {
    const QByteArray text = "a /* b\nc */ \"d\\\"e\" 'f' // g\nh";
    const QByteArray code = plx_test::code_only(text);
    ASSERT_EQ(code.size(), text.size());
    EXPECT_EQ(code, QByteArray("a     \n     \"    \" ' '     \nh"));
}
