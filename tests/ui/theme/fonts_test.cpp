#include "support/temp_tree.h"
#include "theme_test_support.h"
#include "ui/theme/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>

namespace {

const QString DEFAULT_STACK =
    QStringLiteral("'Segoe UI Variable', 'Segoe UI', 'SF Pro Display', 'Helvetica Neue', Arial, sans-serif");

TEST(Fonts, StacksAndRoots) {
    EXPECT_EQ(plx_theme::UI_FONT(), DEFAULT_STACK);
    EXPECT_EQ(plx_theme::UI_MONO_CSS, plx_theme::UI_MONO);
    const QString program = QCoreApplication::applicationDirPath();
    // Order matters in this list: the data folder is searched before the program's own.
    EXPECT_EQ(plx_theme::_font_roots(), QStringList({program + QStringLiteral("/data"), program}));
}

// The walk over real files: only .ttf and .otf (any case) under <root>/fonts,
// in name order; a broken file and a missing folder change nothing.
TEST(Fonts, FolderWalkRegistersRealFontFiles) {
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(QFile::exists(dejavu)) << "the fonts-dejavu-core package";
    plx_test::TempTree tree;
    tree.mkdir(QStringLiteral("a/fonts"));
    ASSERT_TRUE(QFile::copy(dejavu, tree.path(QStringLiteral("a/fonts/b.TTF"))));
    tree.write(QStringLiteral("a/fonts/a.otf"), "not a font");
    tree.write(QStringLiteral("a/fonts/c.txt"), "not a font either");
    ASSERT_TRUE(QFile::copy(dejavu, tree.path(QStringLiteral("a/DejaVuSans.ttf"))));   // beside, not in fonts

    QStringList seen;
    // Notes each file offered and still registers it for real, so the walk's choice of files and
    // the families Qt reports can be checked apart.
    const plx_theme::FontRegistrar record = [&](const QString& file) {
        seen << QFileInfo(file).fileName();
        return plx_theme::register_font_file(file);
    };
    // The missing root comes first, so a walk that gave up on it would leave `seen` empty. The
    // broken a.otf is still offered but adds no family.
    const QStringList families = plx_theme::register_font_folders(
        {tree.path(QStringLiteral("missing")), tree.path(QStringLiteral("a"))}, record);
    EXPECT_EQ(seen, QStringList({QStringLiteral("a.otf"), QStringLiteral("b.TTF")}));
    EXPECT_EQ(families, QStringList({QStringLiteral("DejaVu Sans")}));

    QString stack = DEFAULT_STACK;
    // No application object is passed, and DejaVu Sans is no Inter family, so the stack must stay
    // as it was.
    plx_theme::setup_fonts(nullptr, {tree.path(QStringLiteral("a"))}, plx_theme::register_font_file, stack);
    EXPECT_EQ(stack, DEFAULT_STACK);
}

TEST(Fonts, AnInterFamilyGoesFirstOnce) {
    plx_test::TempTree tree;
    tree.write(QStringLiteral("r/fonts/one.ttf"), "x");
    tree.write(QStringLiteral("r/fonts/two.otf"), "x");
    // The inner lambda holds its own copy of the families, since the parameter is gone once the
    // outer one returns. Only two.otf yields names, so Inter has to be found beyond the first
    // file, and the files' contents never matter.
    const auto registrar = [](QStringList families) {
        return [families](const QString& file) { return file.endsWith(QLatin1String("two.otf")) ? families : QStringList(); };
    };
    const QFont before = QGuiApplication::font();
    const struct {
        QStringList families;
        bool inter;
    } rows[] = {{{QStringLiteral("Inter Display")}, true},
                {{QStringLiteral("Noto Sans"), QStringLiteral("Inter")}, true},
                {{QStringLiteral("inter")}, false},   // the name as written
                {{}, false}};
    // The application font is reset for each row; otherwise the Inter set by an earlier row would
    // fail the rows that expect none. "Inter Display" also counts, yet the name put in the stack
    // and the font is plain Inter.
    for (const auto& row : rows) {
        QString stack = DEFAULT_STACK;
        QGuiApplication::setFont(before);
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        plx_theme::setup_fonts(app, {tree.path(QStringLiteral("r"))}, registrar(row.families), stack);
        EXPECT_EQ(stack, row.inter ? QStringLiteral("'Inter', ") + DEFAULT_STACK : DEFAULT_STACK)
            << row.families.join(u',').toStdString();
        EXPECT_EQ(QGuiApplication::font().family() == QLatin1String("Inter"), row.inter);
        if (row.inter) {
            EXPECT_EQ(QGuiApplication::font().pointSize(), 10);
            // Running the setup again on a stack that already starts with 'Inter' must not add it
            // twice.
            plx_theme::setup_fonts(app, {tree.path(QStringLiteral("r"))}, registrar(row.families), stack);
            EXPECT_EQ(stack, QStringLiteral("'Inter', ") + DEFAULT_STACK);
        }
    }
    // The application font is shared by the whole process, so it is put back for the tests that
    // follow.
    QGuiApplication::setFont(before);
}

}  // namespace
