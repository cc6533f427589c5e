/*
 * Runs photo grouping from records to finished sets: records with chosen sizes, hashes and colours
 * go into build_groups or build_exact_groups, and the sets that come back are mostly compared as
 * ordered lists of base names. Byte-identical matching narrows in steps, from equal size to a
 * quick signature of head and tail to a full MD5, and several tests pin how few reads that takes.
 * FakeFiles serves bytes from memory, and a ScopedExactReaders object puts its readers, or
 * counting and failing ones, in place while it is in scope. Digests travel through an Md5Cache
 * owned by the caller: entries found there spare a read, and new ones are left in it.
 */
#include "engine/grouping/grouping.h"

#include "core/file_identity.h"
#include "core/md5.h"
#include "core/union_find.h"
#include "i18n/i18n.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

#include <atomic>
#include <mutex>

#include <unistd.h>

namespace {

using namespace plx_grouping;
using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::TempTree;

// The tests derive their other hashes from this one: H ^ 0x0F differs from it in 4 of 64 bits and
// counts as near, while ~H differs in every bit and matches nothing.
constexpr Hash H = 0x0123456789ABCDEFull;

// Colour and duration are set together. An empty colour leaves both null, as for a still photo;
// otherwise the clip lasts a fixed 60 seconds, so two clips made here can differ in colour but not
// in length.
PhotoPtr record(const QString& path, std::int64_t size, std::vector<Hash> ph = {}, std::vector<Hash> dh = {},
                std::vector<double> colour = {}) {
    return plx_models::make_photo({.path = path,
                                   .size = size,
                                   .phash_ints = HashList(ph),
                                   .dhash_ints = HashList(dh),
                                   .video_color = colour.empty() ? plx_models::RealList::null_list()
                                                                 : plx_models::RealList(colour),
                                   .video_secs = colour.empty() ? plx_models::OptReal() : plx_models::OptReal(60.0)});
}

// The size is taken from the file system at the moment of the call, so the file has to be written
// first. QFileInfo reports 0 for a path that does not exist.
PhotoPtr on_disk(const QString& path) { return record(path, QFileInfo(path).size()); }

// Each set as the base names of its members, in order.
std::vector<QStringList> shape(const ScanResult& sets) {
    std::vector<QStringList> out;
    for (const PhotoSet& s : sets) {
        QStringList names;
        for (const auto& p : s) names << QFileInfo(p->path).fileName();
        out.push_back(names);
    }
    return out;
}

// Files that exist only in the test: a path's bytes, or unreadable when
// absent. The quick signature looks at the first and last four bytes only,
// so "traps" need no large files. Counts every read.
class FakeFiles {
public:
    // The reading threads look paths up here without a lock. That holds because they use
    // constFind, which changes nothing, and because the tests insert entries only between grouping
    // calls, not during one.
    QHash<QString, QByteArray> bytes;
    // Atomic because several reading threads count at the same time. Tests set them back to 0
    // between runs to measure one run alone.
    std::atomic<int> sig_reads{0}, md5_reads{0};

    // Both lambdas keep a pointer to this object, so it has to outlive the ScopedExactReaders they
    // are handed to. The tests get that by declaring FakeFiles first, which makes it the last to
    // be destroyed.
    detail::ExactReaders readers(int threads = 3) {
        return {[this](const QString& path, qint64) -> QString {
                    ++sig_reads;
                    const auto it = bytes.constFind(path);
                    // An unreadable path gets a signature made from its own name, so it cannot
                    // share one with a different path.
                    if (it == bytes.cend()) return QStringLiteral("x") + path;
                    // "abcdXXwxyz" and "abcdYYwxyz" both reduce to "abcdwxyz" and share a
                    // signature, though their digests differ. Content shorter than four bytes is
                    // taken whole on both sides, so "1" becomes "11".
                    return plx_const::md5_hex(it->left(4) + it->right(4));
                },
                [this](const QString& path) -> std::optional<QString> {
                    ++md5_reads;
                    const auto it = bytes.constFind(path);
                    if (it == bytes.cend()) return std::nullopt;
                    return plx_const::md5_hex(*it);
                },
                threads};
    }
    // A record of a fake file (the size its bytes have).
    PhotoPtr add(const QString& path, const QByteArray& content, std::int64_t size = -1) {
        bytes.insert(path, content);
        // A negative size means the length of the content. An explicit size lets four bytes in
        // memory pass for a file of 15 MB, which works because the fake readers ignore the size
        // they are given.
        return record(path, size < 0 ? content.size() : size);
    }
};

// The two flags switch on byte-identical matching and switch off matching by hashes, so hashes in
// the records play no part here.
ScanResult exact(const PhotoList& infos, Md5Cache* cache = nullptr) {
    return build_groups(infos, 90, true, false, cache);
}

// No digest cache is passed, so a call that was aborted leaves nothing behind that could shorten
// the next one.
ScanResult exact_abort(const PhotoList& infos, const AbortCallback& abort) {
    return build_groups(infos, 90, true, false, nullptr, abort);
}

// ---- exact matching on real files -------------------------------------------------------

QByteArray flip(QByteArray b, qsizetype at) {
    // The array comes in by value, so the caller's bytes stay as they were. XOR with 1 changes the
    // byte whatever its value; the position has to lie inside the array.
    b[at] = char(b[at] ^ 1);
    return b;
}
// Has to stay above EXACT_CASES: objects of one source file are initialised in order of
// declaration, and the table copies these bytes while it is being built.
const QByteArray BASE = plx_test::patterned_bytes(300 << 10);   // beyond the quick signature's head and tail

struct ExactCase {
    const char* name;
    QByteArray a, b;
    bool same_set;
};
// BASE has 307,200 bytes, so the flipped bytes sit at 0, 307,199 and 153,600. The first two can be
// told apart by the quick signature; the third leaves head and tail equal, and the full digest has
// to part the files.
const ExactCase EXACT_CASES[] = {
    {"identical", BASE, BASE, true},
    {"differ_first_byte", BASE, flip(BASE, 0), false},
    {"differ_last_byte", BASE, flip(BASE, BASE.size() - 1), false},
    {"differ_only_in_the_middle", BASE, flip(BASE, BASE.size() / 2), false},   // head and tail agree
    {"small_files_differ", QByteArray("abcd"), QByteArray("abce"), false},
};
class ExactMatch : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactMatch, GroupsOnlyByteIdenticalFiles) {
    TempTree tree;
    const QString a = tree.write("a.bin", GetParam().a), b = tree.write("b.bin", GetParam().b);
    Md5Cache digests;
    const ScanResult sets = exact({on_disk(a), on_disk(b)}, &digests);
    EXPECT_EQ(sets.size(), GetParam().same_set ? 1u : 0u);
    if (GetParam().same_set) {
        // The digest is checked for matching files alone. Files parted by their signatures may go
        // without a digest, so the cache promises nothing for them.
        EXPECT_EQ(digests.value(a), plx_const::md5_digest(GetParam().a));
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, ExactMatch, ::testing::ValuesIn(EXACT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a named pipe for reading normally blocks until a writer appears, so a reader that opened
// it blindly would hang the whole call. The pipe and the missing path both claim 0 bytes, and even
// with equal sizes they must not pair with each other or join the two real files.
TEST(ExactStage, UnreadableFilesMeetNothingAndNeverStopTheCall) {
    TempTree tree;
    const QString e1 = tree.write("e1.bin"), e2 = tree.write("e2.bin");
    const QString pipe = tree.path("pipe.bin"), gone = tree.path("gone.bin");
    plx_test::HeldFifo fifo(pipe);
    ASSERT_TRUE(fifo.ok());
    ScanResult sets;
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] {
        sets = exact({record(pipe, 0), on_disk(e1), record(gone, 0), on_disk(e2)});
    }));
    EXPECT_EQ(shape(sets), (std::vector<QStringList>{{"e1.bin", "e2.bin"}}));
}

TEST(ExactStage, HardLinkedNamesAndRepeatedPathsAreReadOnceAndListedOnce) {
    TempTree tree;
    const QString a = tree.write("a.bin", BASE), b = tree.write("b.bin", BASE), link = tree.path("a_link.bin");
    // link() takes bytes, not a QString, hence encodeName. Afterwards a.bin and a_link.bin are two
    // names for one file on disk, while b.bin is a separate file with the same content.
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(link).constData()), 0);
    std::atomic<int> sigs{0}, md5s{0};
    // These readers count and then pass on to the real functions, so the results stay genuine. The
    // counters are atomic because two threads read.
    const detail::ScopedExactReaders counting({[&](const QString& p, qint64 s) {
                                                   ++sigs;
                                                   return plx_const::file_quick_sig(p, s);
                                               },
                                               [&](const QString& p) {
                                                   ++md5s;
                                                   return plx_const::file_md5(p);
                                               },
                                               2});
    Md5Cache digests;
    const ScanResult sets = exact({on_disk(a), on_disk(link), on_disk(b), on_disk(a)}, &digests);
    EXPECT_EQ(shape(sets), (std::vector<QStringList>{{"a.bin", "a_link.bin", "b.bin"}}));
    // Four records name three paths but two files on disk: the link shares a.bin's file and a.bin
    // is listed twice. Two signatures and two digests are therefore enough.
    EXPECT_EQ(sigs.load(), 2);
    EXPECT_EQ(md5s.load(), 2);
    // The cache is keyed by path, so the link gets an entry of its own, copied from the one read
    // of the shared file, while the repeated path adds none.
    EXPECT_EQ(digests.size(), 3);
    EXPECT_EQ(digests.value(link), plx_const::md5_digest(BASE));
}

// Records claim a size their files no longer hold: the files changed after
// they were grouped by size, so they meet nothing, small or past the
// signature's head and tail.
TEST(ExactStage, FilesThatNoLongerHoldTheirGroupedSizeMeetNothing) {
    for (const qsizetype n : {qsizetype(100), qsizetype(300 << 10)}) {
        TempTree tree;
        const QByteArray bytes = plx_test::patterned_bytes(n, 9);
        const QString a = tree.write("a.bin", bytes), b = tree.write("b.bin", bytes);
        // The control: with their true sizes the two files match, so in the next two checks the
        // claimed size is the only thing that keeps them apart. For n = 100 those claims are 99
        // and 101.
        EXPECT_EQ(exact({on_disk(a), on_disk(b)}).size(), 1u) << n;
        EXPECT_TRUE(exact({record(a, n - 1), record(b, n - 1)}).empty()) << n;
        EXPECT_TRUE(exact({record(a, n + 1), record(b, n + 1)}).empty()) << n;
    }
}

// Files known only by path and size give the sets their records would, with
// records asked for the members alone; a member left out is as if its record
// had never been there, and its set moves to where its first member left
// puts it.
TEST(ExactStage, CompactItemsGiveTheSetsOfRecordsAndRecordsOnlyForMembers) {
    TempTree tree;
    const QByteArray big = plx_test::patterned_bytes(200 << 10, 3), small = plx_test::patterned_bytes(5000, 4);
    const QStringList paths = {
        tree.write("u1.bin", plx_test::patterned_bytes(5000, 5)),   // small's size, other bytes
        tree.write("s1.bin", small),
        tree.write("b1.bin", big),
        tree.write("s2.bin", small),
        tree.write("b2.bin", flip(big, 100 << 10)),                  // big's head and tail
        tree.write("b3.bin", big),
        tree.write("u2.bin", plx_test::patterned_bytes(777, 6)),
        tree.write("s3.bin", small),
    };
    // paths[2] is b1.bin, so b4.bin is a second name for the same file. With the repeated s1.bin
    // the list has ten entries, and b4.bin stands at index 8 and the repeat at 9.
    ASSERT_EQ(::link(QFile::encodeName(paths[2]).constData(), QFile::encodeName(tree.path("b4.bin")).constData()), 0);
    QStringList all = paths;
    all << tree.path("b4.bin") << paths[1];   // a hard link, and a path listed twice
    PhotoList records;
    std::vector<ExactItem> items;
    for (const QString& p : all) records.push_back(on_disk(p));
    // An item holds a pointer to the path inside the record, not a copy. The records vector keeps
    // those photos alive, so it has to outlive the items.
    for (const auto& r : records) items.push_back({&r->path, r->size});

    // The first round leaves nothing out: comparing an index with an empty optional is unequal for
    // every index. The second drops index 1, s1.bin, whose path also stands at index 9, so the
    // name stays in its set through the repeat.
    for (const std::optional<std::size_t> left_out : {std::optional<std::size_t>(), std::optional<std::size_t>(1)}) {
        PhotoList kept;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (i != left_out) kept.push_back(records[i]);
        Md5Cache by_records, by_items;
        const ScanResult expected = exact(kept, &by_records);
        std::vector<std::size_t> asked;
        const ScanResult got = build_exact_groups(
            items,
            [&](std::span<const std::size_t> indexes) {
                // assign overwrites what an earlier call stored, so the check below also needs the
                // last request to name the full list of members.
                asked.assign(indexes.begin(), indexes.end());
                PhotoList out;
                // A null marks a member whose record is not to be had. The place is kept, so the
                // answer stays in step with the indexes asked for.
                for (const std::size_t i : indexes) out.push_back(i == left_out ? nullptr : records[i]);
                return out;
            },
            90, &by_items);
        EXPECT_EQ(shape(got), shape(expected));
        EXPECT_EQ(by_items, by_records);
        // The list is the same in both rounds because the index left out is still asked for; it is
        // the null in the answer that removes it.
        EXPECT_EQ(asked, (std::vector<std::size_t>{1, 2, 3, 5, 7, 8, 9}));   // never u1, b2 or u2
    }
    EXPECT_EQ(shape(exact(records)), (std::vector<QStringList>{{"b1.bin", "b3.bin", "b4.bin"}, {"s1.bin", "s2.bin", "s3.bin"}}));
}

TEST(ExactStage, ReadsOnlyWhatTheBucketsNeed) {
    FakeFiles files;
    const detail::ScopedExactReaders fake(files.readers());
    // Equal size, different heads: no digest is read.
    const PhotoList apart = {files.add("/f/p.bin", "head-1-tail"), files.add("/f/q.bin", "head-2-tale")};
    // Both contents are 11 bytes long, and the fake signatures are taken over "headtail" and
    // "headtale". Two signature reads settle the bucket.
    EXPECT_TRUE(exact(apart).empty());
    EXPECT_EQ(files.sig_reads.load(), 2);
    EXPECT_EQ(files.md5_reads.load(), 0);

    // Every member's digest known: no file is opened, the cached digests decide.
    files.sig_reads = 0;
    // The digests are made up and equal although the contents differ. If a file were read after
    // all, the pair would fall apart and the next check would fail.
    Md5Cache digests{{"/f/p.bin", plx_const::md5_digest("same")}, {"/f/q.bin", plx_const::md5_digest("same")}};
    EXPECT_EQ(exact(apart, &digests).size(), 1u);
    EXPECT_EQ(files.sig_reads.load() + files.md5_reads.load(), 0);

    // One known digest: signatures for all, the missing digest read and kept.
    const PhotoList trio = {files.add("/g/a.bin", "abcdXXwxyz"), files.add("/g/b.bin", "abcdXXwxyz"),
                            files.add("/g/c.bin", "abcdYYwxyz")};
    Md5Cache partial{{"/g/a.bin", plx_const::md5_digest("abcdXXwxyz")}};
    EXPECT_EQ(shape(exact(trio, &partial)), (std::vector<QStringList>{{"a.bin", "b.bin"}}));
    // The three contents share the signature of "abcdwxyz", so the signature cannot rule c out and
    // its digest is needed. That digest is kept although c joins no set, which takes the cache
    // from one entry to three.
    EXPECT_EQ(files.md5_reads.load(), 2);   // b and the trap c, never a
    EXPECT_EQ(partial.size(), 3);
}

// What one run read, a later run over the same files takes from the memo:
// with the digests of the sets kept as well, it reads nothing at all, and a
// file it does not know is read alone. The sets are the same either way.
TEST(ExactStage, SignaturesKeptFromAnEarlierRunAreNotReadAgain) {
    FakeFiles files;
    const detail::ScopedExactReaders fake(files.readers());
    const PhotoList infos = {files.add("/m/a.bin", "abcdXXwxyz"), files.add("/m/b.bin", "abcdXXwxyz"),
                             files.add("/m/c.bin", "abcdYYwxyz"), files.add("/m/d.bin", "zzzzXXwxyz"),
                             files.add("/m/e.bin", "just one of its size")};
    std::vector<ExactItem> items;
    for (const auto& r : infos) items.push_back({&r->path, r->size});
    const auto members = [&](std::span<const std::size_t> indexes) {
        PhotoList out;
        for (const std::size_t i : indexes) out.push_back(infos[i]);
        return out;
    };
    std::map<std::size_t, plx_const::Digest> kept;
    ExactMemo first;
    // emplace fails on an index already present, so this also checks that a signature is reported
    // once per item. The map has no lock, so the test counts on these calls not overlapping.
    first.learned = [&](std::size_t i, const plx_const::Digest& sig) { EXPECT_TRUE(kept.emplace(i, sig).second) << i; };
    Md5Cache digests;
    const ScanResult sets = build_exact_groups(items, members, 90, &digests, {}, {}, &first);
    EXPECT_EQ(shape(sets), (std::vector<QStringList>{{"a.bin", "b.bin"}}));
    EXPECT_EQ(files.sig_reads.load(), 4);   // never e, alone of its size
    EXPECT_EQ(kept.size(), 4u);

    files.sig_reads = 0;
    files.md5_reads = 0;
    ExactMemo later;
    // Index 3 is withheld although its signature was kept, to stand for a file the memo does not
    // know.
    later.known = [&](std::size_t i) -> std::optional<plx_const::Digest> {
        const auto it = kept.find(i);
        return it == kept.end() || i == 3 ? std::nullopt : std::optional<plx_const::Digest>(it->second);
    };
    // A signature reported in the later run has to equal the one from the first. at() throws for
    // an index the first run did not report, such as e at 4.
    later.learned = [&](std::size_t i, const plx_const::Digest& sig) { EXPECT_EQ(kept.at(i), sig) << i; };
    EXPECT_EQ(shape(build_exact_groups(items, members, 90, &digests, {}, {}, &later)), shape(sets));
    EXPECT_EQ(files.sig_reads.load(), 1);   // d, whose signature was not kept
    // The digests still hold a, b and c from the first run. d's signature is read again and
    // differs from theirs, so no digest is needed for it.
    EXPECT_EQ(files.md5_reads.load(), 0);
}

// ---- orders ---------------------------------------------------------------------------

TEST(BuildGroups, SetsInRecordOrderMembersInSeedOrderStableWasteSort) {
    FakeFiles files;
    const detail::ScopedExactReaders fake(files.readers());
    constexpr std::int64_t MB = 1'000'000;
    // First records put the sets in the order z, a, m, c, and names would put c before m, so the
    // expected order can come from neither alone. The sizes are claims; the contents are four
    // bytes each.
    const PhotoList infos = {
        files.add("/t/z2.bin", "zzzz", 15 * MB), files.add("/t/A1.bin", "aaaa", 10 * MB),
        files.add("/t/z1.bin", "zzzz", 15 * MB), files.add("/t/m2.bin", "mmmm", 5),
        files.add("/t/a3.bin", "aaaa", 10 * MB), files.add("/t/c1.bin", "cccc", 5),
        files.add("/t/a2.bin", "aaaa", 10 * MB), files.add("/t/m1.bin", "mmmm", 5),
        files.add("/t/c2.bin", "cccc", 5),
    };
    // 3 × 10 MB waste 20 MB and come before 2 × 15 MB; the two sets of equal
    // waste keep the order of their first records (m before c).
    EXPECT_EQ(shape(exact(infos)), (std::vector<QStringList>{{"A1.bin", "a2.bin", "a3.bin"},
                                                             {"z1.bin", "z2.bin"},
                                                             {"m1.bin", "m2.bin"},
                                                             {"c1.bin", "c2.bin"}}));
}

TEST(BuildGroups, SeedOrderComparesCodePointsNotUtf16Units) {
    // U+FF21 (one unit, 0xFF21) precedes U+1F600 (units 0xD83D 0xDE00) by
    // code point, not by unit; upper case precedes lower case.
    PhotoSet g = PhotoSet::plain({record(QString::fromUtf8("/x/\xF0\x9F\x98\x80"), 1), record("/x/b", 1),
                                  record(QString::fromUtf8("/x/\xEF\xBC\xA1"), 1), record("/x/B", 1)});
    // Sorts the set in place. Comparing UTF-16 units would put the emoji before the wide letter,
    // because 0xD83D is less than 0xFF21.
    _seed_order(g);
    QStringList order;
    for (const auto& p : g) order << p->path;
    EXPECT_EQ(order, (QStringList{"/x/B", "/x/b", QString::fromUtf8("/x/\xEF\xBC\xA1"),
                                  QString::fromUtf8("/x/\xF0\x9F\x98\x80")}));
}

TEST(BuildGroups, UnionPutsTheFirstRootUnderTheSecond) {
    plx_const::UnionFind uf(4);
    uf.unite(0, 1);
    // Works on roots, not on the elements passed in. 0 already hangs under 1, so 2 goes under 1 as
    // well, and 3 stays its own root. Callers that rely on which element ends up as root depend on
    // this direction.
    uf.unite(2, 0);
    EXPECT_EQ(uf.find(0), 1u);
    EXPECT_EQ(uf.find(2), 1u);
    EXPECT_EQ(uf.find(3), 3u);
}

// ---- the two stages together ----------------------------------------------------------------

TEST(BuildGroups, SimilarAndByteIdenticalMatchesMeetInOneSet) {
    FakeFiles files;
    const detail::ScopedExactReaders fake(files.readers());
    files.bytes.insert("/s/a.bin", "photo-a-bytes");
    files.bytes.insert("/s/c.bin", "photo-a-bytes");
    const PhotoList infos = {
        record("/s/a.bin", 13, {H}, {H}),
        record("/s/b.bin", 7, {H ^ 0x0F}, {H}),   // near a by its hashes only
        record("/s/c.bin", 13),                   // a's bytes, no hashes
        record("/s/d.bin", 9, {~H}, {~H}),
    };
    // a joins b by hash and c by bytes, so the set of three exists only if both stages feed the
    // same union. b and c have nothing in common directly. With the hash stage off, b drops out;
    // with both off, nothing is grouped.
    EXPECT_EQ(shape(build_groups(infos, 90, true, true)), (std::vector<QStringList>{{"a.bin", "b.bin", "c.bin"}}));
    EXPECT_EQ(shape(build_groups(infos, 90, true, false)), (std::vector<QStringList>{{"a.bin", "c.bin"}}));
    EXPECT_TRUE(build_groups(infos, 90, false, false).empty());
}

TEST(BuildGroups, StatusTextsCountBucketsMembersAndSteps) {
    // The expected texts are English, with commas in the numbers, so the language is fixed before
    // the run.
    plx_i18n::set_language(QStringLiteral("en"));
    FakeFiles files;
    const detail::ScopedExactReaders fake(files.readers());
    PhotoList infos;
    for (int i = 0; i < 4100; ++i) infos.push_back(files.add(QStringLiteral("/big/%1.bin").arg(i), "1"));
    // Adds 16 pairs of sizes 2 to 17, one bucket each. With the 4,100 one-byte files that makes
    // the 17 buckets in the expected texts.
    for (int b = 0; b < 16; ++b)
        for (int k = 0; k < 2; ++k)
            infos.push_back(files.add(QStringLiteral("/b%1/%2.bin").arg(b).arg(k), QByteArray(b + 2, 'q')));
    QStringList texts;
    build_groups(infos, 90, true, false, nullptr, {}, [&](const QString& t) { texts << t; });
    // The big bucket reports progress inside itself at member 4,096 of 4,100, and the next bucket
    // count appears at 16. Small buckets in between stay silent, so the list must match exactly,
    // extra texts included.
    EXPECT_EQ(texts, (QStringList{
                         "Grouping identical files… 0/17",
                         "Grouping identical files… 0/17 · 4,096/4,100",
                         "Grouping identical files… 16/17",
                         "Checking the groups… 1/7",
                         "Checking the groups… 2/7",
                         "Checking the groups… 3/7",
                         "Checking the groups… 4/7",
                         "Checking the groups… 5/7",
                         "Checking the groups… 6/7",
                         "Checking the groups… 7/7",
                     }));
}

// ---- abort ------------------------------------------------------------------------------------

TEST(BuildGroups, AbortDuringMatchingGivesNothingDuringChecksLosesNoSet) {
    FakeFiles files;
    const detail::ScopedExactReaders fake(files.readers());
    PhotoList infos;
    for (int b = 0; b < 200; ++b)
        for (int k = 0; k < 2; ++k) {
            const QString path = QStringLiteral("/a%1/%2.bin").arg(b).arg(k);
            files.bytes.insert(path, QByteArray(b + 1, 'r'));
            // Both files of a pair get the same hash and the same bytes, so the two stages link
            // the same pairs. The count of 200 asserted below shows that no two pairs run together
            // by hash.
            infos.push_back(record(path, b + 1, {H * Hash(b + 1)}, {H * Hash(b + 1)}));
        }
    const ScanResult whole = build_groups(infos, 90, true, true);
    ASSERT_EQ(whole.size(), 200u);

    for (const int after : {0, 1, 50, 150}) {   // polls answered "go on" before the abort
        int polls = 0;
        // Answers false for the first "after" polls and true from then on; with 0 the very first
        // poll aborts. The counter is a plain int, so the test counts on polls not overlapping.
        const auto abort = [&] { return polls++ >= after; };
        EXPECT_TRUE(build_groups(infos, 90, true, true, nullptr, abort).empty()) << after;
    }
    int polls = 0;
    // The same with matching by hashes alone, aborted at the first poll, so that stage has to poll
    // too.
    EXPECT_TRUE(build_groups(infos, 90, false, true, nullptr, [&] { return polls++ >= 0; }).empty());

    // The flag turns true when the first text of the checking phase arrives, and from then on
    // abort answers true. The prefix comes from the translation table, so this works in whatever
    // language is set.
    bool checking = false;
    const ScanResult passed = build_groups(
        infos, 90, true, true, nullptr, [&] { return checking; },
        [&](const QString& t) { checking = checking || t.startsWith(plx_i18n::tr("w_checking_groups")); });
    EXPECT_EQ(shape(passed), shape(whole));
}

TEST(BuildGroups, AbortWhileFilesAreBeingDigestedOnRealFiles) {
    TempTree tree;
    PhotoList infos;
    for (int i = 0; i < 40; ++i) {
        // The length grows by one byte per round, so each pair has a size of its own and forms its
        // own bucket.
        const QByteArray bytes = plx_test::patterned_bytes((256 << 10) + i, quint32(i + 7));
        for (const char* copy : {"a", "b"})
            infos.push_back(on_disk(tree.write(QStringLiteral("%1/%2.bin").arg(i).arg(copy), bytes)));
    }
    for (const int after : {0, 3, 20}) {
        int polls = 0;
        EXPECT_TRUE(exact_abort(infos, [&] { return polls++ >= after; }).empty()) << after;
    }
    Md5Cache digests;
    // After the aborted calls, a full run over the same records still finds each of the 40 pairs
    // and stores a digest for both files.
    EXPECT_EQ(exact(infos, &digests).size(), 40u);
    EXPECT_EQ(digests.size(), 80);
}

// Many buckets through the reading threads and the digest lanes at once:
// the sets and the digest dictionary are the same whatever the thread count
// (ThreadSanitizer runs this suite).
TEST(BuildGroups, SetsAndDigestsDoNotDependOnTheThreadCount) {
    TempTree tree;
    PhotoList infos;
    Md5Cache known;
    for (int i = 0; i < 150; ++i) {
        const QByteArray bytes = plx_test::patterned_bytes((8 << 10) + i, quint32(i + 3));
        const QString a = tree.write(QStringLiteral("%1/a.bin").arg(i), bytes);
        infos.push_back(on_disk(a));
        // b equals a unless i is divisible by 3, and c equals a when i is odd. They are flipped at
        // different bytes, so when i is divisible by 6 the three differ from one another: 25 of
        // 150 buckets give no set, which leaves 125.
        infos.push_back(on_disk(tree.write(QStringLiteral("%1/b.bin").arg(i), i % 3 ? bytes : flip(bytes, 0))));
        infos.push_back(on_disk(tree.write(QStringLiteral("%1/c.bin").arg(i), i % 2 ? bytes : flip(bytes, 1))));
        // A fifth of the buckets start with a's digest known, so the run mixes cached and freshly
        // read digests within one bucket.
        if (i % 5 == 0) known.insert(a, *plx_const::Digest::from_hex(*plx_const::file_md5(a)));
    }
    std::optional<std::vector<QStringList>> first_sets;
    std::optional<Md5Cache> first_digests;
    for (const int threads : {1, 4, 8}) {
        // Sets the thread count alone; the two empty readers leave the reading to the real
        // functions.
        const detail::ScopedExactReaders real({{}, {}, threads});
        // A fresh copy for each thread count. Digests carried over from the round before would
        // spare the reads that are being compared.
        Md5Cache digests = known;
        const ScanResult sets = exact(infos, &digests);
        // Full paths, because the base names a.bin, b.bin and c.bin repeat in all 150 folders and
        // could hide a mix-up.
        std::vector<QStringList> paths;
        for (const PhotoSet& set : sets) {
            QStringList members;
            for (const auto& p : set) members << p->path;
            paths.push_back(members);
        }
        if (!first_sets) {
            EXPECT_EQ(sets.size(), 125u);   // every bucket but the one in six where all three differ
            first_sets = paths;
            first_digests = digests;
            continue;
        }
        EXPECT_EQ(paths, *first_sets) << threads << " threads";
        EXPECT_EQ(digests, *first_digests) << threads << " threads";
    }
}

TEST(BuildGroups, AReaderErrorReachesTheCallerWithoutHanging) {
    TempTree tree;
    PhotoList infos;
    for (int i = 0; i < 30; ++i)
        for (const char* copy : {"a", "b"})
            infos.push_back(on_disk(tree.write(QStringLiteral("%1/%2.bin").arg(i).arg(copy), QByteArray(i + 1, 'e'))));
    // One file of 60 fails, in folder 17, while other reads are under way. An exception does not
    // cross threads by itself, so one raised on a reading thread has to be caught there and thrown
    // again in the caller once the threads are done.
    const detail::ScopedExactReaders failing({[](const QString& path, qint64 size) {
                                                  if (path.endsWith("17/b.bin")) throw std::runtime_error("disk on fire");
                                                  return plx_const::file_quick_sig(path, size);
                                              },
                                              {},
                                              2});
    EXPECT_THROW(exact(infos), std::runtime_error);
}

TEST(BuildGroups, LinkedOutKeepsMembersACheckDropped) {
    // Three clips joined in a chain: a and c differ in colour by 30, so the
    // coherence check keeps a with b and drops c.
    const PhotoList infos = {record("/v/a.mp4", 10, {H}, {H}, {100, 100, 100}),
                             record("/v/b.mp4", 11, {H}, {H}, {100, 100, 115}),
                             record("/v/c.mp4", 12, {H}, {H}, {100, 100, 130})};
    QSet<QString> linked;
    // Matching by bytes is off, so the paths need not exist. Neighbours in the chain differ in
    // colour by 15 and are linked; a and c meet through b alone.
    const ScanResult sets = build_groups(infos, 90, false, true, nullptr, {}, {}, std::nullopt, nullptr, false, &linked);
    EXPECT_EQ(shape(sets), (std::vector<QStringList>{{"a.mp4", "b.mp4"}}));
    // The set is filled from the links as matching made them, before the coherence check, so c is
    // in it although it is in no set returned.
    EXPECT_EQ(linked, (QSet<QString>{"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}));
}

}  // namespace
