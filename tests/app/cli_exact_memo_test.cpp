// The rows in which the exact scan keeps its signatures: what is written is
// read back, and a row cut short or damaged gives only the whole records
// before the damage.

#include "app/cli_exact_memo.h"
#include "engine/media/media_sig_kinds.h"
#include "store/hash_cache.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cstring>

using plovex::ExactSigRecord;

namespace {

ExactSigRecord record(const QString& name, std::int64_t size, std::uint8_t sig) {
    ExactSigRecord r{name, size, 1'700'000'000.123456, 42 + std::uint64_t(size), 7, {}};
    r.sig.bytes.fill(sig);
    for (std::size_t k = 8; k < r.sig.bytes.size(); ++k) r.sig.bytes[k] = 0;
    return r;
}

bool same(const ExactSigRecord& a, const ExactSigRecord& b) {
    return a.name == b.name && a.size == b.size && a.mtime == b.mtime && a.inode == b.inode && a.device == b.device &&
           a.sig == b.sig;
}

}  // namespace

TEST(ExactSigRows, WhatIsKeptReadsBackAndDamageKeepsOnlyWholeRecords) {
    const std::vector<ExactSigRecord> records = {record("a.bin", 10, 1), record(QString::fromUtf8("née, ö.dat"), 20, 2),
                                                 record("", 30, 3)};
    const QByteArray row = plovex::exact_sig_row(records);
    const std::vector<ExactSigRecord> back = plovex::exact_sig_records(row);
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(same(back[i], records[i])) << i;

    const qsizetype first_end = plovex::exact_sig_row({records[0]}).size();
    for (qsizetype cut = 0; cut < row.size(); ++cut) {
        const std::vector<ExactSigRecord> part = plovex::exact_sig_records(QByteArrayView(row).first(cut));
        EXPECT_EQ(part.size(), cut < first_end ? 0u : part.size()) << cut;
        EXPECT_LT(part.size(), records.size()) << cut;
        for (std::size_t i = 0; i < part.size(); ++i) EXPECT_TRUE(same(part[i], records[i])) << cut;
    }
    // A name length that runs past the end.
    QByteArray lying = row;
    lying[0] = char(0xFF);
    lying[1] = char(0xFF);
    EXPECT_TRUE(plovex::exact_sig_records(lying).empty());
}

// Rows written by earlier builds hold a folder's records in listing order;
// the rows read back are in name order either way, and a row written now is
// in that order already.
TEST(ExactSigRows, AFoldersRecordsAreReadInNameOrderWhateverOrderTheRowHolds) {
    plx_test::TempTree tree;
    const QString kind = QString::fromLatin1(plx_media::EXACT_SIG_KIND);
    const QString folder = tree.path("photos");
    plx_cache::HashCache cache(tree.path("cache.db"));
    cache.set_media_sig(folder, 0, 0.0, kind,
                        plovex::exact_sig_row({record("c.bin", 3, 3), record("a.bin", 1, 1), record("b.bin", 2, 2)}));
    cache.commit();
    plovex::ExactCacheRows rows;
    rows.read_sigs(cache, {tree.path("")});
    ASSERT_TRUE(rows.sigs.contains(folder));
    QStringList names;
    for (const plovex::ExactCacheRows::Sig& r : rows.sigs.value(folder)) {
        names << r.name.toString();
        // Each keeps its own fields (record() makes them from the size).
        const ExactSigRecord want = record(r.name.toString(), r.size, std::uint8_t(r.size));
        std::uint64_t sig = 0;
        std::memcpy(&sig, want.sig.bytes.data(), sizeof sig);
        EXPECT_EQ(r.mtime, want.mtime);
        EXPECT_EQ(r.inode, want.inode);
        EXPECT_EQ(r.device, want.device);
        EXPECT_EQ(r.sig, sig);
    }
    EXPECT_EQ(names, (QStringList{"a.bin", "b.bin", "c.bin"}));
}

// Each file gets the digest the cache holds for its own path, whatever order
// the walk lists the files in; a file the cache does not know, or knows at
// another size, gets none; nested roots read some rows twice, to the same
// answer.
TEST(ExactCacheMemoDigests, EachFileGetsItsOwnRowInAnyOrder) {
    plx_test::TempTree tree;
    plx_cache::HashCache cache(tree.path("cache.db"));
    const auto digest = [](std::uint8_t b) {
        plx_const::Digest d;
        d.bytes.fill(b);
        return d;
    };
    const double mtime = 1'700'000'000.5;
    std::vector<plx_cache::Md5Item> stored;
    const QStringList names{"a/x.bin", "a/y.bin", "a/sub/z.bin", "b.bin", "c/w.bin"};
    for (qsizetype k = 0; k < names.size(); ++k)
        stored.push_back({tree.path(names[k]), 10 + k, mtime, digest(std::uint8_t(k + 1))});
    cache.store_md5s(stored);
    cache.commit();

    plovex::CliWalk walk;
    walk.roots = {tree.path(""), tree.path("a")};
    // Reversed, with one the cache does not know and one of another size.
    walk.media_files = {{tree.path("c/w.bin"), 14, mtime, 1, 1},     {tree.path("new.bin"), 5, mtime, 1, 2},
                        {tree.path("b.bin"), 13, mtime, 1, 3},       {tree.path("a/sub/z.bin"), 12, mtime, 1, 4},
                        {tree.path("a/y.bin"), 99, mtime, 1, 5},     {tree.path("a/x.bin"), 10, mtime, 1, 6}};
    const plovex::ExactCacheRows rows = plovex::ExactCacheRows::read(cache, walk.roots);
    EXPECT_EQ(rows.digest_count(), std::size_t(names.size()));
    const plovex::ExactCacheMemo memo(rows, walk, {}, std::vector<std::uint8_t>(walk.media_files.size(), 0));
    const std::vector<std::optional<std::uint8_t>> expected{5, std::nullopt, 4, 3, std::nullopt, 1};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto md5 = memo.media(i).md5;
        SCOPED_TRACE(walk.media_files.path(i).toStdString());
        ASSERT_EQ(md5.has_value(), expected[i].has_value());
        if (md5) {
            EXPECT_EQ(*md5, digest(*expected[i]));
        }
    }
}
