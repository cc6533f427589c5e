// The one-pass member store, member digests and the member seam, and the
// archive module under concurrent use.

#include "store/archive_test_support.h"

#include "core/fake_system_probes.h"
#include "core/file_identity.h"


#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace plx_archive;
using namespace plx_test;
using plx_const::md5_hex;
using Item = ArchiveItem;

namespace {

// Records the calls made to the PROGRESS handler. The lock lets reads on other threads report
// while the test looks at the list. The handler keeps `this`, so the object must stay in place
// while reads can still run.
struct Progress {
    std::mutex lock;
    QStringList calls;   // "name:wanted"
    void install() {
        PROGRESS.set([this](const QString& archive, int wanted) {
            std::lock_guard guard(lock);
            calls << QFileInfo(archive).fileName() + u':' + QString::number(wanted);
        });
    }
    // Hands over the calls and leaves the list empty, so each check sees only what came after the
    // previous one.
    QStringList taken() {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }
};

// Three members with content, 371'000 bytes together, and an empty fourth. "a.jpg" is longer than
// 2 × 65536 bytes, so the two ends used for its quick signature do not overlap.
std::vector<Item> three_members() {
    return {{.name = "a.jpg", .data = patterned_bytes(300'000, 1)},
            {.name = "b.png", .data = patterned_bytes(70'000, 2)},
            {.name = "c.txt", .data = patterned_bytes(1'000, 3)},
            {.name = "empty.jpg"}};
}

}  // namespace

class WholeStore : public ArchiveTest {};

TEST_F(WholeStore, PlainTarIsReadOneMemberAtATime) {
    const QString tar = put("a.tar", write_archive(three_members(), "pax"));
    Progress progress;
    progress.install();
    // A plain TAR gets no one-pass digest, even for a member that exists.
    EXPECT_FALSE(member_digest(tar, "a.jpg", 65536));
    // The three are "a.jpg", "b.png" and "empty.jpg". Listing first puts the index in the cache,
    // so the loop below counts only the opens made for the member.
    ASSERT_EQ(list_members(tar).size(), 3u);
    for (int i = 0; i < 2; ++i) {
        const int o = opens();
        EXPECT_EQ(read_member(tar, "b.png"), patterned_bytes(70'000, 2));
        EXPECT_EQ(opens() - o, 1);   // one open, straight to the member
    }
    // No PROGRESS call means that no pass over the whole archive took place.
    EXPECT_TRUE(progress.taken().isEmpty());
}

class WholeStoreFormats : public ArchiveTest, public ::testing::WithParamInterface<const char*> {};

// One read of one member fills the store for all of them. What follows checks that later reads and
// digests come from it without opening the archive.
TEST_P(WholeStoreFormats, FirstReadFillsTheStoreAndTheDigests) {
    const QString file = QString::fromLatin1(GetParam());
    const bool seven = file.endsWith(".7z");
    const QString path = put(file, write_archive(three_members(), seven ? "7zip" : "pax", seven ? "" : "gzip"));
    Progress progress;
    progress.install();
    const QByteArray a = patterned_bytes(300'000, 1);

    EXPECT_EQ(read_member(path, "a.jpg"), a);
    EXPECT_EQ(progress.taken(), QStringList({file + ":3"}));   // every member above 0 bytes, any kind
    // The members add up to 371'000 bytes, which rounds down to 0 MB.
    EXPECT_TRUE(log.has(file + ": 3 member(s) read in one pass (0 MB)"));
    // Taken after the pass, so the two reads and the digest below must all do without an open.
    const int o = opens();
    EXPECT_EQ(read_member(path, "c.txt"), patterned_bytes(1'000, 3));
    EXPECT_FALSE(read_member(path, "empty.jpg"));   // not held: the callers skip empty members
    const auto digest = member_digest(path, "a.jpg", 65536);
    EXPECT_EQ(opens() - o, 0);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->md5, md5_hex(a));
    // The quick signature is the MD5 of the first 64 KiB followed by the last 64 KiB: for 300'000
    // bytes, 131'072 bytes are hashed.
    EXPECT_EQ(digest->quick_sig, md5_hex(a.left(65536) + a.right(65536)));
    EXPECT_EQ(digest->size, a.size());
    // The pass computes its signatures for 65536-byte ends, so asking for any other length here
    // gets no answer instead of a wrong one.
    EXPECT_FALSE(member_digest(path, "a.jpg", 4096));
    EXPECT_FALSE(member_digest(path, "absent.jpg", 65536));

    // Empties the store, so the next read has to go through the archive again and reports progress
    // a second time.
    release_whole();
    EXPECT_EQ(read_member(path, "b.png"), patterned_bytes(70'000, 2));
    EXPECT_EQ(progress.taken(), QStringList({file + ":3"}));   // read again in one pass
}

INSTANTIATE_TEST_SUITE_P(Sequential, WholeStoreFormats, ::testing::Values("a.tar.gz", "b.tgz", "c.tar.xz", "d.7z"),
                         [](const auto& info) {
                             // Dots are not allowed in GoogleTest names, so "a.tar.gz" becomes
                             // "a_tar_gz".
                             QString n = QString::fromLatin1(info.param);
                             return n.replace('.', '_').toStdString();
                         });

TEST_F(WholeStore, BudgetDecidesWhatIsHeld) {
    // The budget is a quarter of the available GB: 4.0 gives 1'000'000'000 bytes. For 9.0 a
    // quarter would be 2.25 billion, so the ceiling of 2'147'483'648 applies. Zero and NaN give a
    // fixed 536'870'912 instead of nothing.
    EXPECT_EQ(plx_archive::detail::whole_budget_for(4.0), 1'000'000'000);
    EXPECT_EQ(plx_archive::detail::whole_budget_for(9.0), 2'147'483'648);
    EXPECT_EQ(plx_archive::detail::whole_budget_for(0.0), 536'870'912);
    EXPECT_EQ(plx_archive::detail::whole_budget_for(std::nan("")), 536'870'912);

    FakeSystemProbes fake;
    // 4 GiB leads to the same budget as 4.0 above, not to a quarter of its 4'294'967'296 bytes,
    // which would be 1'073'741'824.
    fake.available_memory = 4ull << 30;
    FakeProbeScope scope(&fake);
    EXPECT_EQ(plx_archive::detail::_whole_budget(), 1'000'000'000);

    // 1 MB available: a quarter is too little for these members.
    fake.available_memory = 1u << 20;
    const QString tgz = put("big.tgz", write_archive(three_members(), "pax", "gzip"));
    Progress progress;
    progress.install();
    const QByteArray a = patterned_bytes(300'000, 1);
    // About 0.25 MB of budget stands against 371'000 bytes of members, so the pass computes
    // digests and lets the content go.
    const auto digest = member_digest(tgz, "a.jpg", 65536);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->md5, md5_hex(a));
    EXPECT_EQ(digest->quick_sig, md5_hex(a.left(65536) + a.right(65536)));
    EXPECT_TRUE(log.has("big.tgz: 3 member(s) digested in one pass"));
    EXPECT_FALSE(log.has("read in one pass"));
    EXPECT_EQ(progress.taken(), QStringList({"big.tgz:3"}));
    // Nothing was held, so each read opens the archive again for its one member.
    for (int i = 0; i < 2; ++i) {
        const int o = opens();
        EXPECT_EQ(read_member(tgz, "a.jpg"), a);
        EXPECT_EQ(opens() - o, 1);   // alone, each time
    }
    // "b.png" was digested in the same pass as "a.jpg", so this needs no second one.
    EXPECT_TRUE(member_digest(tgz, "b.png", 65536));
    EXPECT_TRUE(progress.taken().isEmpty());   // the digests are kept
}

// More than 512 MiB of wanted members is never held, whatever the budget.
TEST_F(WholeStore, OverTheTotalIsDigestedNotHeld) {
    // A gzip stream may hold several members: one compressed MiB of zeros,
    // repeated, makes 540 MiB of TAR data in a file of about 600 KB.
    const QByteArray zero_mib = gzip_data(QByteArray(1 << 20, '\0'));
    const QByteArray a = patterned_bytes(100'000, 1);
    // TAR data fills whole 512-byte blocks: 100'000 % 512 is 160, so 352 zero bytes follow. The
    // formula fits sizes that are not a multiple of 512.
    QByteArray tgz = gzip_data(tar_header("a.jpg", std::uint64_t(a.size())) + a + QByteArray(512 - a.size() % 512, '\0'));
    // 9 × 60 MiB is 540 MiB, over the 512 MiB total. Each member is a whole number of 512-byte
    // blocks and needs no padding.
    for (int i = 0; i < 9; ++i) {
        tgz += gzip_data(tar_header("bulk" + QByteArray::number(i) + ".bin", 60ull << 20));
        for (int mib = 0; mib < 60; ++mib) tgz += zero_mib;
    }
    // Two zero blocks of 512 bytes mark the end of a TAR.
    tgz += gzip_data(QByteArray(1024, '\0'));
    const QString path = put("huge.tgz", tgz);
    const auto digest = member_digest(path, "a.jpg", 65536);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->md5, md5_hex(a));
    // "bulk8.bin" is the last member, so its digest shows that the pass went through to the end.
    EXPECT_TRUE(member_digest(path, "bulk8.bin", 65536));
    EXPECT_TRUE(log.has("huge.tgz: 10 member(s) digested in one pass"));
    EXPECT_FALSE(log.has("read in one pass"));
    EXPECT_EQ(read_member(path, "a.jpg"), a);
}

// The sink keeps the first and last 64 KiB whatever blocks the data comes in:
// its quick signature is the one the file road gives for the same bytes.
TEST_F(WholeStore, DigestSinkKeepsHeadAndTail) {
    // The sizes lie on and around 65536 and 131072, where the head fills up and where a tail
    // starts to count.
    for (const qsizetype size : {0, 1, 65535, 65536, 65537, 131072, 131073, 300000}) {
        const QByteArray data = patterned_bytes(size, 11);
        // Blocks of 1000 bytes straddle the 64 KiB mark, 70000 is longer than the whole head, and
        // 1 MiB delivers each size in one write. For size 0 nothing is written before finish().
        for (const qsizetype block : {qsizetype(1000), qsizetype(70000), qsizetype(1) << 20}) {
            plx_archive::detail::DigestIO sink;
            for (qsizetype at = 0; at < size; at += block)
                sink.write(data.constData() + at, std::size_t(std::min(block, size - at)));
            const MemberDigest d = sink.finish();
            EXPECT_EQ(d.md5, md5_hex(data)) << size << " " << block;
            // Up to 131072 bytes only the head counts. From 131073 on the last 65536 bytes join
            // it; at that size the tail starts at byte 65537 and byte 65536 belongs to neither
            // part.
            const QByteArray quick = data.left(65536) + (size > 131072 ? data.right(65536) : QByteArray());
            EXPECT_EQ(d.quick_sig, md5_hex(quick)) << size << " " << block;
            EXPECT_EQ(d.size, size);
        }
    }
}

// The member seam of core: digests of whole files and members by one rule.
TEST_F(WholeStore, CoreDigestsReachMembersThroughTheSeam) {
    const QByteArray a = patterned_bytes(300'000, 1);
    // The ">" in the member name must survive the trip into the key and back.
    const QString zip = put("s.zip", build_zip({zip_item("d/x>y.jpg", a)}));
    const QString tgz = put("s.tgz", write_archive({{.name = "a.jpg", .data = a}}, "pax", "gzip"));
    const QString quick = md5_hex(a.left(65536) + a.right(65536));
    // The functions called here are those used for ordinary files; only the key leads them to a
    // member.
    for (const QString& key : {member_key(zip, "d/x>y.jpg"), member_key(tgz, "a.jpg")}) {
        EXPECT_EQ(plx_const::file_md5(key), md5_hex(a)) << key.toStdString();
        EXPECT_EQ(plx_const::file_quick_sig(key, a.size()), quick) << key.toStdString();
        EXPECT_EQ(plx_const::_member_bytes(key), a);
    }
    EXPECT_TRUE(plx_const::_member_digest(member_key(tgz, "a.jpg")));
    EXPECT_FALSE(plx_const::_member_digest(member_key(zip, "d/x>y.jpg")));   // zip members need no pass
}

// Two threads wanting members of two .7z archives: the second waits while
// the first archive is read.
TEST_F(WholeStore, SevenZipReadsSerialiseOnTheStoreLock) {
    const QString one = put("one.7z", write_archive(three_members(), "7zip"));
    const QString two = put("two.7z", write_archive(three_members(), "7zip"));
    std::mutex lock;
    QStringList events;
    std::atomic<bool> second_started{false};
    PROGRESS.set([&](const QString& archive, int) {
        const QString name = QFileInfo(archive).fileName();
        {
            // Held only while the event is added. If it were kept through the wait below, the
            // second reader's handler would block on it and the test would prove nothing about the
            // store.
            std::lock_guard guard(lock);
            events << "enter " + name;
        }
        // The first reader stays inside its pass until the second thread has started, and then a
        // little longer.
        if (name == "one.7z") {
            while (!second_started.load()) std::this_thread::yield();
            // Time for the second reader to reach the store if nothing held it.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::lock_guard guard(lock);
            events << "leave " + name;
        }
    });
    std::thread first([&] { EXPECT_TRUE(read_member(one, "a.jpg")); });
    // Waits until the first pass is under way, so that the second thread cannot get there first.
    // The guard is released in each round, which lets the handler add its event.
    while (true) {
        std::lock_guard guard(lock);
        if (!events.isEmpty()) break;
    }
    std::thread second([&] {
        second_started = true;
        EXPECT_TRUE(read_member(two, "a.jpg"));
    });
    first.join();
    second.join();
    // "enter two.7z" after "leave one.7z" shows that the second pass did not begin during the
    // first.
    EXPECT_EQ(events, QStringList({"enter one.7z", "leave one.7z", "enter two.7z"}));
}

// Listing, reading, examining and digesting from many threads at once, with
// more archives than the index cache holds and the store emptied meanwhile.
TEST_F(WholeStore, ConcurrentUseGivesTheSameAnswers) {
    struct Expected {
        QString path;
        QStringList listed;
    };
    std::vector<Expected> archives;
    const auto items = three_members();
    archives.push_back({put("c.zip", build_zip({zip_item("a.jpg", items[0].data), zip_item("b.png", items[1].data),
                                                zip_item("c.txt", items[2].data)})),
                        {"a.jpg", "b.png"}});
    // With the zip these make six archives for an index cache of four, so entries are dropped and
    // rebuilt while other threads use them.
    for (const char* name : {"c.tar", "c.tgz", "c.tar.bz2", "c.txz", "c.7z"}) {
        const QString file = QString::fromLatin1(name);
        const bool seven = file.endsWith(".7z");
        const char* filter = file.endsWith(".tgz") ? "gzip" : file.endsWith(".bz2") ? "bzip2" : file.endsWith(".txz") ? "xz" : "";
        archives.push_back({put(file, write_archive(items, seven ? "7zip" : "pax", filter)), {"a.jpg", "b.png", "empty.jpg"}});
    }
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    // Empties the store every 5 ms, so that reads meet it full, empty and partly through a pass.
    std::thread releaser([&] {
        while (!stop) {
            release_whole();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (std::size_t i = 0; i < archives.size(); ++i) {
                    // Thread t starts at archive t, so the six threads begin on six different
                    // archives and shift against each other from there.
                    const Expected& e = archives[(i + std::size_t(t)) % archives.size()];
                    if (names(list_members(e.path)) != e.listed) ++failures;
                    if (read_member(e.path, "a.jpg") != items[0].data) ++failures;
                    if (read_member(e.path, "c.txt") != items[2].data) ++failures;
                    const auto st = member_stat(e.path, "b.png");
                    if (!st || st->size != items[1].data.size()) ++failures;
                    // Only archives read in one pass give member digests; the others would return
                    // nothing here and count as failures.
                    if (_is_sequential(e.path)) {
                        const auto d = member_digest(e.path, "b.png", 65536);
                        if (!d || d->md5 != md5_hex(items[1].data)) ++failures;
                    }
                }
        });
    for (auto& w : workers) w.join();
    // Set after the workers are done, so the store is being emptied throughout, and before the
    // join, which would otherwise not return.
    stop = true;
    releaser.join();
    EXPECT_EQ(failures.load(), 0);
}
