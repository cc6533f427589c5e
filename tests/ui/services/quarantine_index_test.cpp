/*
 * Checks the index that records, for each entry of the quarantine folder, the path its file came
 * from, and the settling of moves that a killed run left open. Each test plants index bytes or
 * records origins, then compares the raw file with what _read_quarantine_index makes of it.
 * Recording and forgetting read the index, change it and write it back, so bytes that cannot be
 * read must be moved aside before a new index takes their place. Origins may carry the identity of
 * the folder the file left, which is written only where it is known.
 */
#include "ui/services/quarantine_index.h"
#include "ui/services/quarantine_intents.h"

#include "core/file_test_support.h"
#include "ui/services/removal_test_support.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::present;

namespace {

// Gives each test its own sandbox and log capture. The path helpers ask for the quarantine folder
// on each call instead of keeping a copy.
class QuarantineIndexFile : public ::testing::Test {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::LogCapture log;
    static QString qdir() { return plx_const::QUARANTINE_DIR(); }
    static QString index() { return _quarantine_index_path(); }
    static QString q(const QString& name) { return qdir() + u'/' + name; }
    // Makes the parent folders first, so a test can plant a file in a quarantine that does not
    // exist yet. A failed ASSERT here leaves only this helper, and the calling test goes on.
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

}  // namespace

TEST_F(QuarantineIndexFile, TextFormRoundTripsNonAsciiAndKeepsOrder) {
    const QString cyrillic = QStringLiteral("/home/ann/Фото/снимок.jpg");
    QDir().mkpath(qdir());
    // This origin is replaced further down, but its member keeps the first place in the order.
    _remember_quarantine_origin(q("b.jpg"), "/x/../home/b.jpg");
    _remember_quarantine_origin(q("снимок.jpg"), cyrillic);
    _remember_quarantine_origin(q("a.jpg"), "/home/a.jpg");
    _remember_quarantine_origin(q("b.jpg"), "/home/b2.jpg");   // replaced in place
    EXPECT_EQ(bytes_of(index()),
              R"({"b.jpg": "/home/b2.jpg", "\u0441\u043d\u0438\u043c\u043e\u043a.jpg": )"
              R"("/home/ann/\u0424\u043e\u0442\u043e/\u0441\u043d\u0438\u043c\u043e\u043a.jpg", "a.jpg": "/home/a.jpg"})");
    const QuarantineIndex read = _read_quarantine_index();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.members()[1], (QuarantineIndex::Member{QStringLiteral("снимок.jpg"), cyrillic}));
    EXPECT_EQ(QuarantineIndex().text(), "{}");
}

TEST_F(QuarantineIndexFile, ReadingKeepsOnlyNamedTextOrigins) {
    // Only a.jpg and f.jpg have both a name and a text origin. The empty name, the empty origin,
    // the number and the list are dropped without spoiling the rest.
    write(index(), R"({"a.jpg": "/a.jpg", "": "/b.jpg", "c.jpg": "", "d.jpg": 4, "e.jpg": ["/e"], "f.jpg": "/f.jpg"})");
    const QuarantineIndex read = _read_quarantine_index();
    EXPECT_EQ(read.members(), (std::vector<QuarantineIndex::Member>{{"a.jpg", "/a.jpg"}, {"f.jpg", "/f.jpg"}}));
}

TEST_F(QuarantineIndexFile, TheOriginsFolderIdTravelsBesideTheOlderPlainForm) {
    // A member with the identity of the folder its file left, one without
    // (as older indexes hold every member), and identities that are not.
    write(index(), R"({"a.jpg": {"origin": "/a/a.jpg", "folder": "66306:1234567890123"}, "b.jpg": "/b/b.jpg", )"
                   R"("c.jpg": {"origin": "/c/c.jpg", "folder": "12"}, "d.jpg": {"folder": "1:2"}})");
    const QuarantineIndex read = _read_quarantine_index();
    // Four members are planted and three survive: d.jpg has no origin and is dropped, while c.jpg
    // loses only its folder, because "12" is not a pair of numbers joined by a colon.
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.members()[0],
              (QuarantineIndex::Member{"a.jpg", "/a/a.jpg", plx_platform::FolderId{66306, 1234567890123}}));
    EXPECT_EQ(read.members()[1], (QuarantineIndex::Member{"b.jpg", "/b/b.jpg"}));
    EXPECT_EQ(read.members()[2], (QuarantineIndex::Member{"c.jpg", "/c/c.jpg"}));
    EXPECT_EQ(read.text(), R"({"a.jpg": {"origin": "/a/a.jpg", "folder": "66306:1234567890123"}, "b.jpg": "/b/b.jpg", )"
                           R"("c.jpg": "/c/c.jpg"})");
    // The bound may be larger than the text but not smaller, or it could not be used to judge the
    // size before the text is made.
    EXPECT_GE(read.text_bytes_bound(), read.text().size());
}

TEST_F(QuarantineIndexFile, AnUnreadableIndexIsSetAsideNeverWrittenOver) {
    struct Row {
        const char* name;
        QByteArray bytes;
        bool set_aside;
    };
    // Only the exact bytes {} pass as an empty index. Other content that yields no member is set
    // aside, even where it is valid JSON such as { }, so nothing unknown is written over.
    const Row rows[] = {
        {"empty object", "{}", false},
        {"empty object with a space", "{ }", true},
        {"empty object over two lines", "{\n}", true},
        {"a list", R"(["/a.jpg"])", true},
        {"not JSON", "origins: /a.jpg", true},
        {"no text values", R"({"a.jpg": 1})", true},
    };
    for (const Row& row : rows) {
        // Removes the .bad file of the previous row too, so the check below sees only what this
        // row set aside.
        QDir(qdir()).removeRecursively();
        write(index(), row.bytes);
        _remember_quarantine_origin(q("new.jpg"), "/new.jpg");
        EXPECT_EQ(bytes_of(index()), R"({"new.jpg": "/new.jpg"})") << row.name;
        EXPECT_EQ(bytes_of(index() + ".bad"), row.set_aside ? row.bytes : QByteArray()) << row.name;
    }
    EXPECT_TRUE(log.has("the quarantine index could not be read — moved it to _origins.json.bad rather than writing over"));

    // A second damaged index goes to ".bad2", replacing an older one; the
    // first set-aside copy is kept.
    write(index() + ".bad2", "older");
    write(index(), "damaged again");
    _remember_quarantine_origin(q("next.jpg"), "/next.jpg");
    // These are the bytes of the last row in the loop above, which left its .bad file in place.
    EXPECT_EQ(bytes_of(index() + ".bad"), R"({"a.jpg": 1})");
    EXPECT_EQ(bytes_of(index() + ".bad2"), "damaged again");
    EXPECT_EQ(bytes_of(index()), R"({"next.jpg": "/next.jpg"})");

    // When even the set-aside fails, the index is left alone and nothing recorded.
    QFile::remove(index() + ".bad2");
    // A folder with something in it cannot be replaced by a file, and .bad is still taken, so
    // neither name is free for the set-aside.
    QDir().mkpath(index() + ".bad2/full");
    write(index(), "damaged a third time");
    _remember_quarantine_origin(q("last.jpg"), "/last.jpg");
    EXPECT_EQ(bytes_of(index()), "damaged a third time");
    EXPECT_TRUE(log.has("could not be read AND could not be moved aside"));
}

TEST_F(QuarantineIndexFile, ForgettingTouchesOnlyMembersOfTheQuarantine) {
    write(index(), R"({"a.jpg": "/a.jpg", "b.jpg": "/b.jpg"})");
    const auto before = plx_platform::entry_status(index(), false);
    _forget_quarantine_origin("/elsewhere/a.jpg");    // not in the quarantine folder
    _forget_quarantine_origin(q("unknown.jpg"));      // no such member: not rewritten
    _forget_quarantine_origin({});
    const auto after = plx_platform::entry_status(index(), false);
    ASSERT_TRUE(before && after);
    // Equal bytes alone would not show that the index was left alone: a rewrite that swaps in a
    // new file with the same text changes the inode.
    EXPECT_EQ(after->id.inode, before->id.inode);
    EXPECT_EQ(bytes_of(index()), R"({"a.jpg": "/a.jpg", "b.jpg": "/b.jpg"})");

    // The path is normalised before its folder is compared, so the extra /./ still names a member
    // of the quarantine.
    _forget_quarantine_origin(qdir() + "/./a.jpg");
    EXPECT_EQ(bytes_of(index()), R"({"b.jpg": "/b.jpg"})");
}

TEST_F(QuarantineIndexFile, ForgettingWithAnOriginLeavesAnotherFilesMember) {
    write(index(), R"({"photo.jpg": "/vacation/photo.jpg"})");
    // The origin passed along must match the recorded one. Without that check, forgetting the
    // wedding photo would lose the way back for the vacation photo now stored under the same name.
    _forget_quarantine_origin(q("photo.jpg"), "/wedding/photo.jpg");   // the name went to another file since
    EXPECT_EQ(bytes_of(index()), R"({"photo.jpg": "/vacation/photo.jpg"})");
    _forget_quarantine_origin(q("photo.jpg"), "/vacation/../vacation/photo.jpg");
    EXPECT_EQ(bytes_of(index()), "{}");
}

TEST_F(QuarantineIndexFile, AnIndexLargerThanItMayHoldIsSetAsideUnread) {
    // Valid JSON, one byte over the cap: were it read, its member would be kept.
    QByteArray big = R"({"old.jpg": "/)";
    // The opening is 14 bytes, so the padding of cap - 14 - 1 brings the text to cap - 1, and the
    // two closing bytes make it cap + 1.
    big += QByteArray(QUARANTINE_INDEX_MAX_BYTES - big.size() - 1, 'x');
    big += R"("})";
    ASSERT_EQ(big.size(), QUARANTINE_INDEX_MAX_BYTES + 1);
    write(index(), big);
    EXPECT_TRUE(_read_quarantine_index().empty());

    plx_test::FakeBin no_bin;
    plx_test::TempTree tree;
    // The first move has to set the oversized index aside before it can record its origin; the
    // other two add to the new index.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) ASSERT_TRUE(move_to_trash(tree.write(name, name)).ok());
    const auto folder = plx_platform::entry_status(tree.root(), true);
    ASSERT_TRUE(folder);
    // All three files lay directly in the root of the tree, so their members share this one folder
    // identity.
    const plx_platform::FolderId left = plx_platform::folder_id(*folder);
    EXPECT_EQ(_read_quarantine_index().members(),
              (std::vector<QuarantineIndex::Member>{{"a.jpg", tree.path("a.jpg"), left},
                                                    {"b.jpg", tree.path("b.jpg"), left},
                                                    {"c.jpg", tree.path("c.jpg"), left}}));
    EXPECT_LT(QFileInfo(index()).size(), 1024);
    const auto aside = plx_platform::entry_status(index() + ".bad", false);
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->size, big.size());   // kept whole, as a damaged index is
    EXPECT_TRUE(log.has("more than it may hold"));
}

// Settling a killed run's moves acts by an intent's name: it removes a copy
// whose source stayed whole, and records the rest. A name that climbs out of
// the quarantine folder or reaches into a folder is no entry of it, and is
// left alone with whatever it names.
TEST_F(QuarantineIndexFile, IntentsNamingAnythingButAnEntryOfTheQuarantineAreLeftAlone) {
    // The same bytes everywhere make each planted file look like a leftover copy of origin.txt, so
    // only the check of its name keeps it from being removed.
    const QByteArray bytes = "the same bytes in every file";
    const QString outside = QFileInfo(qdir()).absolutePath() + QStringLiteral("/outside");
    write(outside + "/victim.txt", bytes);
    write(outside + "/origin.txt", bytes);
    write(q("sub/inner.txt"), bytes);
    write(q("kept.txt"), bytes);
    // Their origin still holds the same bytes: a copy whose source stayed.
    const QString origin = outside + "/origin.txt", moved = outside + "/moved.txt";
    QByteArray intents;
    // Each line of the intents file is a JSON object of its own, from entry name to origin. Seen
    // from the quarantine folder, ../outside/victim.txt leads to the real victim file planted
    // above.
    for (const char* name : {"../outside/victim.txt", "sub/inner.txt", "..", "."})
        intents += "{\"" + QByteArray(name) + "\": \"" + origin.toUtf8() + "\"}\n";
    intents += "{\"kept.txt\": \"" + moved.toUtf8() + "\"}\n";
    write(q("_origins.intents"), intents);

    settle_quarantine_intents();
    EXPECT_EQ(bytes_of(outside + "/victim.txt"), bytes);
    EXPECT_EQ(bytes_of(q("sub/inner.txt")), bytes);
    const QuarantineIndex read = _read_quarantine_index();
    EXPECT_EQ(read.members(), (std::vector<QuarantineIndex::Member>{{"kept.txt", moved}}));
    // One message for each of the four refused names; kept.txt, the fifth intent, causes none.
    EXPECT_EQ(log.count_containing(QStringLiteral("which is no entry of the quarantine folder")), 4);
}
