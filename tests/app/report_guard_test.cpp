// The report's overwrite guard on what may already be at the target.

#include "app/report_guard.h"
#include "core/file_test_support.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <sys/stat.h>

using plx_test::TempTree;

namespace {

// Each refusal in WhatMayBeReplaced must be this whole sentence, so a wording changed in the guard
// has to change here too. %1 takes the bare file name, not the path.
const QString OTHER_KIND =
    QStringLiteral("'%1' already exists and is not a report this tool wrote — refusing to overwrite it. "
                   "Name a new file, or delete that one first.");
// The longest header, ten fields. The shorter ones allowed below are its beginnings: nine fields
// stop before mtime, eight before scan_complete, six after keeper. It has no line end, so that a
// case can add its own.
const QByteArray CURRENT = "group,path,size,width,height,keeper,removable,label,scan_complete,mtime";
// Opens with the CRLF that ends the header, so CURRENT + ROW is a header and one row of ten
// values. The nine-field case uses it too: one value more than its header names, and still
// allowed.
const QByteArray ROW = "\r\n1,/p/a.jpg,10,0,0,True,True,,True,1.5\r\n";
const QByteArray BOM = "\xef\xbb\xbf";
// Adds spaces up to a total of `to` bytes; longer input comes back unchanged, since the count
// stops at zero. The 34-byte JSON opening below gets 4,062 spaces, which puts "rows" past byte
// 4,096.
QByteArray padded(QByteArray bytes, qsizetype to) { return bytes + QByteArray(std::max<qsizetype>(0, to - bytes.size()), ' '); }

}  // namespace

// The file is called report.csv in each case, JSON included, so the answer has to come from the
// bytes and not from the name.
TEST(ReportGuard, WhatMayBeReplaced) {
    struct Row {
        const char* name;
        QByteArray bytes;
        bool allowed;
    };
    // The header has to match in its fields and in case, while blanks around it and byte-order
    // marks before it are accepted. The spreadsheet's length is given as 8 because its bytes hold
    // zeros; read as a C string it would end after five.
    const Row rows[] = {
        {"empty file", {}, true},
        {"current header", CURRENT + ROW, true},
        {"nine-field header", "group,path,size,width,height,keeper,removable,label,scan_complete" + ROW, true},
        {"eight-field header", "group,path,size,width,height,keeper,removable,label\r\n", true},
        {"six-field header", "group,path,size,width,height,keeper\n1,/a,1,0,0,True\n", true},
        {"byte-order mark", BOM + CURRENT + ROW, true},
        {"two byte-order marks", BOM + BOM + CURRENT + ROW, true},
        {"header among blanks", " \t" + CURRENT + "  \r\n", true},
        {"header ended by a file separator", CURRENT + "\x1c" "junk", true},
        {"header alone, no line end", CURRENT, true},
        {"header with one field more", CURRENT + ",extra\r\n", false},
        {"header in another case", CURRENT.toUpper() + ROW, false},
        {"header after an undecodable byte", "\xff" + CURRENT + ROW, false},
        {"earlier JSON rows, empty", "[]", true},
        {"earlier JSON rows", "\n  [\n  {\n    \"group\": 1,\n    \"keeper\": true\n  }\n]", true},
        {"a JSON array of something else", "[1, 2, 3]", false},
        {"present JSON form", "{\n  \"schema_version\": 1,\n  \"scope\": {},\n  \"rows\": []\n}", true},
        {"JSON object without rows", "{\"schema_version\": 1, \"data\": []}", false},
        {"rows named only past the first 4,096 bytes",
         padded("{\"schema_version\": 1, \"padding\": \"", 4096) + "\", \"rows\": []}", false},
        {"a long report known by its beginning", padded(CURRENT + ROW, 100'000), true},
        {"plain text", "Dear diary,\nthe photos are safe.\n", false},
        {"a spreadsheet", QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml", false},
        {"binary zeros", QByteArray(64, '\0'), false},
    };
    for (const Row& row : rows) {
        TempTree tree;
        const QString path = tree.write("report.csv", row.bytes);
        const std::optional<QString> refusal = plovex::report_target_refusal(path);
        EXPECT_EQ(!refusal, row.allowed) << row.name;
        if (refusal) EXPECT_EQ(*refusal, OTHER_KIND.arg(QStringLiteral("report.csv"))) << row.name;
    }
}

TEST(ReportGuard, WhatIsNotAFileToRead) {
    TempTree tree;
    const QString folder = tree.mkdir("out.csv");
    const QString plain = tree.write("plain.txt", "x");
    plx_test::symlink_to(tree.path("gone"), tree.path("dangling.csv"));
    plx_test::HeldFifo fifo(tree.path("pipe.csv"));
    ASSERT_TRUE(fifo.ok());
    struct Row {
        QString path;
        std::optional<QString> refusal;
    };
    // These answers rest on what the path names, not on content. A trailing slash leaves nothing
    // after the last slash, hence the '' in the second folder message.
    const Row rows[] = {
        {tree.path("new.csv"), std::nullopt},
        {tree.path("dangling.csv"), std::nullopt},   // the report replaces the link, not what it named
        {plain + QStringLiteral("/report.csv"), std::nullopt},   // the write itself fails then
        {folder, QStringLiteral("'out.csv' is a folder — --report needs a filename")},
        {folder + u'/', QStringLiteral("'' is a folder — --report needs a filename")},
        {tree.path("pipe.csv"),
         QStringLiteral("'pipe.csv' is not a regular file (a pipe, a device or a socket) — refusing to write the "
                        "report there. Name a new file.")},
    };
    std::vector<std::optional<QString>> seen;
    // A pipe is never opened: a read of this one would wait for ever.
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] {
        for (const Row& row : rows) seen.push_back(plovex::report_target_refusal(row.path));
    }));
    // Stops here if a call gave no answer, so the index below stays within both lists.
    ASSERT_EQ(seen.size(), std::size(rows));
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], rows[i].refusal) << rows[i].path.toStdString();
}

// Whether it is a report cannot be told: refused, never taken as allowed.
TEST(ReportGuard, WhatCannotBeInspectedIsRefused) {
    TempTree tree;
    // The two links name each other, so following either one fails for root as well.
    plx_test::symlink_to(tree.path("loop_b.csv"), tree.path("loop.csv"));
    plx_test::symlink_to(tree.path("loop.csv"), tree.path("loop_b.csv"));
    QStringList names{QStringLiteral("loop.csv")};
    // The file carries a header that WhatMayBeReplaced allows, so its refusal can only come from
    // the mode of 0.
    if (!plx_test::running_as_root()) {   // file permissions do not bind root
        ::chmod(QFile::encodeName(tree.write("unreadable.csv", CURRENT + ROW)).constData(), 0);
        names << QStringLiteral("unreadable.csv");
    }
    for (const QString& name : names) {
        const std::optional<QString> refusal = plovex::report_target_refusal(tree.path(name));
        ASSERT_TRUE(refusal) << name.toStdString();
        EXPECT_TRUE(refusal->startsWith(QStringLiteral("'%1' exists but cannot be read (").arg(name)));
        EXPECT_TRUE(refusal->endsWith(
            QStringLiteral("to check that it is a report this tool wrote — refusing to overwrite it. Name a new "
                           "file, or delete that one first.")));
    }
}
