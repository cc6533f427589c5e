// The program's decoding libraries live in its decoder module, loaded by the
// first call that decodes: a start, the help, a refused option and an exact
// scan map none of them in any process; a photo scan loads them in its pool
// workers; a module that is missing or is no library is one clear error,
// never a crash.

#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using plx_test::ProgramResult;
using plx_test::TempTree;

namespace {

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);

// The decoding libraries, and the module that holds what calls them.
const QRegularExpression DECODING(QStringLiteral(
    R"(lib(opencv_|poppler|raw|heif|avcodec|avformat|avutil|swresample|swscale|tag\.|tag_c)|plovex-decoders)"));

// The libraries each process of a run loaded, by the dynamic loader's own
// account (one file per process under `folder`).
QStringList loaded_by_each(const QString& folder) {
    QStringList out;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(file.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        QStringList names;
        static const QRegularExpression opened(QStringLiteral(R"(file=(\S+) \[)"));
        for (auto it = opened.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) names << it.next().captured(1);
        out << names.join(u' ');
    }
    return out;
}

ProgramResult run_traced(const QString& program, const QStringList& args, const QString& home, const QString& trace) {
    QDir().mkpath(trace);
    return plx_test::run_program(program, args,
                                 {QStringLiteral("PLX_HOME=") + home, QStringLiteral("LD_DEBUG=files"),
                                  QStringLiteral("LD_DEBUG_OUTPUT=") + trace + QStringLiteral("/ld")},
                                 2 * plx_test::CHILD_RUN_WAIT_MS);
}

void write_bytes(TempTree& tree, const QString& name, const QByteArray& bytes) { tree.write(name, bytes); }

}  // namespace

TEST(DecoderModule, NothingThatDecodesNothingMapsADecodingLibrary) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QByteArray body(200'000, 'x');
    QByteArray other = body;
    other[100'000] = 'y';   // same size, head and tail
    write_bytes(tree, "lib/a.bin", body);
    write_bytes(tree, "lib/b.dat", body);
    write_bytes(tree, "lib/c.bin", other);
    write_bytes(tree, "lib/photo.jpg", "not really a photo");
    struct Case {
        const char* name;
        QStringList args;
        int status;
    };
    const Case cases[] = {
        {"help", {QStringLiteral("--help")}, 0},
        {"refused_option", {QStringLiteral("--version")}, 2},
        {"exact_scan", {QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--exact-only"), QStringLiteral("--all-files")}, 0},
    };
    for (const Case& c : cases) {
        const QString trace = tree.path(QStringLiteral("trace_") + QLatin1String(c.name));
        const ProgramResult r = run_traced(PLOVEX, c.args, home, trace);
        EXPECT_TRUE(r.exited_with(c.status)) << c.name << ": " << r.err.toStdString();
        const QStringList each = loaded_by_each(trace);
        EXPECT_FALSE(each.isEmpty()) << c.name << ": the loader wrote no trace";
        for (const QString& loaded : each) {
            const QRegularExpressionMatch m = DECODING.match(loaded);
            EXPECT_FALSE(m.hasMatch()) << c.name << " mapped " << m.captured(0).toStdString();
        }
        if (QLatin1String(c.name) == QLatin1String("exact_scan")) {
            EXPECT_TRUE(r.out.contains("a.bin")) << r.out.toStdString();
            EXPECT_FALSE(r.out.contains("c.bin"));
        }
    }
}

TEST(DecoderModule, APhotoScanLoadsItInItsWorkers) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    tree.mkdir("lib");
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    ASSERT_TRUE(photo.save(tree.path("lib/a.png"), "PNG"));
    ASSERT_TRUE(photo.save(tree.path("lib/b.jpg"), "JPG", 95));
    const QString trace = tree.path("trace");
    const ProgramResult r = run_traced(PLOVEX, {QStringLiteral("--scan"), tree.path("lib")}, home, trace);
    ASSERT_TRUE(r.exited_with(0)) << r.err.toStdString();
    EXPECT_EQ(r.out.count("[1] "), 2) << r.out.toStdString();
    EXPECT_TRUE(loaded_by_each(trace).join(u'\n').contains(QStringLiteral("plovex-decoders.so")));
}

// The program copied alone into a folder: its module is not beside it,
// something that is no library stands in its place, or a working module
// waits in ../lib/plovex (a folder others may write to, as /tmp's are):
// only the folder beside it and the configured install folder are looked in.
TEST(DecoderModule, AMissingOrBrokenModuleIsOneClearError) {
    enum class Layout { Missing, Broken, PlantedAboveIt };
    for (const Layout layout : {Layout::Missing, Layout::Broken, Layout::PlantedAboveIt}) {
        SCOPED_TRACE(int(layout));
        TempTree tree;
        const QString home = tree.mkdir("home");
        const QString program = tree.path("bin/plovex");
        QDir().mkpath(tree.path("bin"));
        ASSERT_TRUE(QFile::copy(PLOVEX, program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (layout == Layout::Broken) write_bytes(tree, "bin/plovex-decoders.so", "not a shared object");
        const QString planted = tree.path("lib/plovex/plovex-decoders.so");
        if (layout == Layout::PlantedAboveIt) {
            QDir().mkpath(tree.path("lib/plovex"));
            ASSERT_TRUE(QFile::copy(QFileInfo(PLOVEX).dir().filePath("plovex-decoders.so"), planted));
        }
        tree.mkdir("photos");
        QImage photo(32, 32, QImage::Format_RGB32);
        photo.fill(qRgb(10, 200, 30));
        ASSERT_TRUE(photo.save(tree.path("photos/a.png"), "PNG"));
        ASSERT_TRUE(photo.save(tree.path("photos/b.png"), "PNG"));

        const QString trace = tree.path("trace");
        const ProgramResult r = run_traced(program, {QStringLiteral("--scan"), tree.path("photos")}, home, trace);
        // Nothing could be analysed: the run refuses to call that clean.
        EXPECT_TRUE(r.exited_with(5)) << r.exit_code << "\n" << r.err.toStdString();
        const QStringList errors = QString::fromUtf8(r.err).split(u'\n').filter(QStringLiteral("decoder module"));
        ASSERT_EQ(errors.size(), 1) << r.err.toStdString();
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error: the decoder module "))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("plovex-decoders.so"))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(layout == Layout::Broken ? QStringLiteral("could not be loaded")
                                                                : QStringLiteral("was not found")))
            << errors[0].toStdString();
        EXPECT_FALSE(loaded_by_each(trace).join(u'\n').contains(planted));
    }
}
