// The built program under faults that only show from outside: a worker
// killed in the middle of a scan, library messages of hostile files.

#include "support/temp_tree.h"
#include "support/waits.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/types.h>

using namespace std::chrono_literals;
using plx_test::TempTree;

namespace {

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);

// Seeded pictures that never look alike.
QImage picture(int seed) {
    QImage img(400, 300, QImage::Format_RGB32);
    quint32 s = quint32(seed) * 2654435761u + 7;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Only the top byte is used, since the low bits of such a generator repeat quickly;
            // red and green are gradients whose slope depends on the seed.
            s = s * 1664525u + 1013904223u;
            img.setPixel(x, y, qRgb((x * seed + y) & 255, (y * (seed + 5)) & 255, int(s >> 24)));
        }
    return img;
}

// The processes whose parent is `parent`.
QList<qint64> children_of(qint64 parent) {
    QList<qint64> out;
    const QByteArray wanted = QByteArray::number(parent);
    // The listing also holds directories that are no process, "." among them: /proc/./stat opens
    // but has no ')', which leaves the fields empty. A process that ended meanwhile fails to open
    // and is skipped.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or ')', so counting starts after the last
        // one: "412 (a b) S 97" leaves "S 97", with the state first and the parent second.
        const qsizetype paren = text.lastIndexOf(')');
        const QList<QByteArray> fields = paren < 0 ? QList<QByteArray>() : text.mid(paren + 2).split(' ');
        if (fields.size() > 1 && fields[1] == wanted) out.append(pid.toLongLong());
    }
    return out;
}

struct Launched {
    QProcess process;
    QByteArray out, err;
};

// ASSERT_TRUE needs a function returning void, so results travel through `run`. PLX_HOME points
// the program at the test's own directory, which is also where its debug log is read from.
void start(Launched& run, const QStringList& args, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLX_HOME"), home);
    run.process.setProcessEnvironment(env);
    run.process.start(PLOVEX, args);
    ASSERT_TRUE(run.process.waitForStarted(10000));
}

// waitForFinished keeps draining the pipes, so a talkative child does not block on a full one; the
// streams stay apart because the tests judge them separately.
void finish(Launched& run) {
    ASSERT_TRUE(run.process.waitForFinished(180000));
    run.out = run.process.readAllStandardOutput();
    run.err = run.process.readAllStandardError();
}

}  // namespace

// A worker that is killed while it works (the system's memory killer, a user)
// is replaced and its file retried; the scan ends with every set, says once
// what happened, and does not start a worker per remaining file.
TEST(CommandLineFaults, AWorkerKilledMidScanIsReplacedAndTheScanEndsWhole) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    tree.mkdir("lib");
    // Pictures 0, 8 and 16 get a byte-for-byte copy: 27 files with 3 sets of two, hence the 3
    // extra copies and the 6 output lines expected below.
    for (int i = 0; i < 24; ++i) {
        const QString path = tree.path(QStringLiteral("lib/p%1.png").arg(i));
        ASSERT_TRUE(picture(i).save(path, "PNG"));
        if (i % 8 == 0) {
            ASSERT_TRUE(QFile::copy(path, tree.path(QStringLiteral("lib/copy of p%1.png").arg(i))));
        }
    }
    Launched run;
    start(run, {QStringLiteral("--scan"), tree.path("lib")}, home);
    qint64 killed = 0;
    // Workers exist only for part of the run, so it polls every millisecond. A failed kill, as
    // when the worker has just ended, is tried again; if the deadline passes, `killed` stays 0 and
    // the test fails.
    for (auto until = std::chrono::steady_clock::now() + plx_test::CHILD_RUN_WAIT_MS * 1ms; !killed && std::chrono::steady_clock::now() < until;) {
        const QList<qint64> workers = children_of(run.process.processId());
        if (!workers.isEmpty() && ::kill(pid_t(workers.first()), SIGKILL) == 0) {
            killed = workers.first();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_NE(killed, 0);
    finish(run);
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Found 3 duplicate set(s) · 3 extra copies"));
    EXPECT_EQ(run.out.count('\n'), 6) << run.out.toStdString();
    // The kill may land between two files, so 0 or 1 retried file is accepted, but exactly one
    // worker. Multiline mode lets ^ and $ match one line within the whole error output, and
    // counting the matches checks that it is said once.
    static const QRegularExpression note(QStringLiteral(
        "^note: 1 worker process\\(es\\) stopped during the analysis and were replaced — [01] file\\(s\\) retried in a "
        "fresh worker$"),
                                         QRegularExpression::MultilineOption);
    EXPECT_EQ(QString::fromUtf8(run.err).count(note), 1) << run.err.toStdString();
}

namespace {

// Writes length, type, data and check value, integers most significant byte first. The length
// counts the data only, while the check covers type and data.
QByteArray png_chunk(const QByteArray& type, const QByteArray& data, bool good_crc) {
    QByteArray out;
    const auto be32 = [&out](quint32 v) {
        for (int shift : {24, 16, 8, 0}) out.append(char((v >> shift) & 0xFF));
    };
    be32(quint32(data.size()));
    out += type + data;
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : type + data) {
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, which makes the
        // xor conditional without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    be32(good_crc ? crc : crc ^ 1u);
    return out;
}

// A picture whose comment chunk fails its check: it decodes, and the PNG
// library warns.
QByteArray png_with_a_bad_comment() {
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(qRgb(200, 10, 10));
    QByteArray good;
    {
        QBuffer buffer(&good);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
    }
    // 25 is 4 bytes of length, 4 of type, 13 of data and 4 of check, so the comment goes in at
    // offset 33. The explicit 13 below keeps the text past its zero byte: 7 + 1 + 5.
    const qsizetype after_header = 8 + 25;   // signature, then the header chunk
    return good.left(after_header) + png_chunk("tEXt", QByteArray("Comment\0hello", 13), false) + good.mid(after_header);
}

}  // namespace

// What the image, SVG and video libraries say about hostile files goes to
// the debug log with the file's path; the terminal gets the program's lines.
TEST(CommandLineFaults, LibraryMessagesReachTheDebugLogNotTheTerminal) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    const QByteArray noise = plx_test::patterned_bytes(100'000, 9);
    // A whole 24-byte ftyp box (0x18 is its size) followed by noise, so no moov box is found. The
    // literal is split because the f of ftyp would otherwise be read as another hex digit of the
    // escape.
    const QString box = tree.write("lib/broken box.mp4", QByteArray("\0\0\0\x18" "ftypisom\0\0\2\0isomiso2", 24) + noise);
    tree.write("lib/noise.mp4", noise);
    const QString svg = tree.write("lib/unresolved.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                                                         "<rect width=\"40\" height=\"30\" fill=\"url(#missing)\"/></svg>");
    const QString png = tree.write("lib/bad comment.png", png_with_a_bad_comment());
    Launched run;
    start(run, {QStringLiteral("--scan"), tree.path("lib"), QStringLiteral("--include-videos")}, home);
    finish(run);
    EXPECT_EQ(run.process.exitCode(), 0) << run.err.toStdString();
    for (const QString& line : QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts)) {
        static const QRegularExpression own(QStringLiteral("^(Scanning |Grouping |Found |note: |warning: )"));
        EXPECT_TRUE(own.match(line).hasMatch()) << "not the program's: " << line.toStdString();
    }
    const QByteArray log = TempTree::read(home + QStringLiteral("/.plovex_debug.log"));
    for (const auto& [path, said] : {std::pair{box, "moov atom not found"}, std::pair{svg, "Could not resolve property"},
                                     std::pair{png, "libpng warning"}}) {
        // The expected words must stand in the same log line as the path, so a message filed under
        // another file does not count.
        const QByteArray line = "library messages while reading " + path.toUtf8() + ": ";
        const qsizetype at = log.indexOf(line);
        ASSERT_GE(at, 0) << path.toStdString() << "\n" << log.toStdString();
        EXPECT_TRUE(log.mid(at, log.indexOf('\n', at) - at).contains(said)) << path.toStdString();
    }
}
