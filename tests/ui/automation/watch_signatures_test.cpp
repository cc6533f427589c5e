/*
 * Checks how a photo set is turned into a signature, a count followed by a shortened SHA-1 of its
 * distinct paths, and what is worked out from such signatures. Small builders make sets and shared
 * lists from bare paths, while the expected digest is computed here from bytes joined by hand.
 * Further tests go from signatures back to paths, compare an earlier collection with a newer one,
 * and drop the sets that lie inside an AI set.
 */
#include "ui/automation/watch_signatures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {

using plx_models::PhotoSet;
using plx_models::SetListPtr;

// An empty label makes a plain set and any other label a related one, which matters for the count
// in the signature.
PhotoSet set_of(const QStringList& paths, const QString& label = {}) {
    plx_models::PhotoList members;
    for (const QString& p : paths) members.push_back(plx_models::make_photo({.path = p}));
    return label.isEmpty() ? PhotoSet::plain(members) : PhotoSet::related(members, label);
}

SetListPtr list_of(std::vector<PhotoSet> sets) {
    auto out = std::make_shared<std::vector<plx_models::SetPtr>>();
    for (PhotoSet& s : sets) out->push_back(std::make_shared<const PhotoSet>(std::move(s)));
    return out;
}

// Sixteen hex digits are the first eight bytes of the SHA-1. The caller must pass the paths
// already sorted, without repeats and joined by NUL bytes.
QString expected_sig(int n, const QByteArray& joined) {
    return QString::number(n) + u':' +
           QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toHex().left(16));
}

TEST(WatchSignature, IsTheCountAndTheDigestOfTheDistinctPathsInCodePointOrder) {
    // U+1F600 (a surrogate pair) sorts after U+FF21 by code point, before it by UTF-16 unit.
    const QString astral = QStringLiteral("/p/\U0001F600.jpg");
    const QString wide = QStringLiteral("/p/\uFF21.jpg");
    // The astral path is given twice among four members, so the signature must count 3 and the
    // digest must contain it once.
    const PhotoSet s = set_of({astral, wide, astral, QStringLiteral("/p/B.jpg")});
    const QByteArray joined = QByteArray("/p/B.jpg") + '\0' + wide.toUtf8() + '\0' + astral.toUtf8();
    EXPECT_EQ(plx_ui::_watch_set_signature(s), expected_sig(3, joined));
    // Case matters and nothing is normalised.
    EXPECT_NE(plx_ui::_watch_set_signature(set_of({"/p/a.jpg", "/p/b.jpg"})),
              plx_ui::_watch_set_signature(set_of({"/p/A.jpg", "/p/b.jpg"})));
}

TEST(WatchSignature, EdgeCasesOfMembersAndLabels) {
    EXPECT_FALSE(plx_ui::_watch_set_signature(set_of({"/p/a.jpg", "/p/a.jpg"}))) << "one distinct path";
    EXPECT_FALSE(plx_ui::_watch_set_signature(set_of({})));
    // The NUL is added as a single character, because a QByteArray built from a literal ends at
    // the first NUL.
    const QByteArray ab = QByteArray("/p/a.jpg") + '\0' + "/p/b.jpg";
    EXPECT_EQ(plx_ui::_watch_set_signature(set_of({"/p/b.jpg", "/p/a.jpg"}, "burst")), expected_sig(1, ab))
        << "a set never marked automatically counts 1";
    // Same paths and same digest as above, but this label counts both members where "burst" counts
    // 1.
    EXPECT_EQ(plx_ui::_watch_set_signature(set_of({"/p/b.jpg", "/p/a.jpg"}, "similar")), expected_sig(2, ab));
}

TEST(WatchSignature, AnUnpairedSurrogateIsWrittenAsItsThreeByteForm) {
    QString lone = QStringLiteral("/p/x");
    lone.append(QChar(char16_t(0xD800)));
    // `toUtf8` would replace a lone surrogate, and differing names could then give the same bytes.
    // Here U+D800 keeps its own form, ED A0 80.
    EXPECT_EQ(plx_ui::_watch_utf8(lone), QByteArray("/p/x\xED\xA0\x80"));
    QString low_first = QStringLiteral("a");
    // A low half before a high half is not a pair, so each is written on its own.
    low_first.append(QChar(char16_t(0xDC01))).append(QChar(char16_t(0xD801)));
    EXPECT_EQ(plx_ui::_watch_utf8(low_first), QByteArray("a\xED\xB0\x81\xED\xA0\x81"));
    EXPECT_EQ(plx_ui::_watch_utf8(QStringLiteral("\u00E9\U0001F600")), QStringLiteral("\u00E9\U0001F600").toUtf8());
    EXPECT_TRUE(plx_ui::_watch_set_signature(set_of({lone, QStringLiteral("/p/y")})));
}

TEST(WatchSignature, SigMapListsEachSetsSortedPaths) {
    // The single-path set has no signature and gets no entry, so three sets give a map of two.
    const plx_ui::WatchSigMap map =
        plx_ui::_watch_sig_map(list_of({set_of({"/b", "/a"}), set_of({"/solo"}), set_of({"/d", "/c", "/e"})}));
    ASSERT_EQ(map.size(), 2u);
    QList<QStringList> lists;
    // The map's order hangs on the digests, so the path lists are collected and looked up without
    // regard to order.
    for (const auto& [sig, paths] : map) lists << paths;
    EXPECT_TRUE(lists.contains(QStringList({"/a", "/b"})));
    EXPECT_TRUE(lists.contains(QStringList({"/c", "/d", "/e"})));
}

TEST(WatchDiff, CountsNewSetsAndTheNetGrowthOfRemovableCopies) {
    struct Case {
        const char* name;
        QSet<QString> known, fresh;
        int sets;
        long long files;
    };
    // Each signature stands for its count less one in removable copies, and `files` is the growth
    // of the sum, never below zero. A pair growing to four gives 3 - 1 = 2; an unreadable count
    // stands for 1, so with "3:bb" the sum is 1 + 2 = 3. `sets` counts signatures that were not
    // known before.
    const Case cases[] = {
        {"same_sets", {"2:aa", "3:bb"}, {"2:aa", "3:bb"}, 0, 0},
        {"pair_grows_to_four", {"2:aa"}, {"4:cc"}, 1, 2},
        {"only_a_related_group", {"2:aa"}, {"2:aa", "1:rr"}, 1, 0},
        {"removed_and_added_same_size", {"2:aa", "3:bb"}, {"2:aa", "3:dd"}, 1, 0},
        {"shrinks_never_negative", {"5:aa"}, {"2:bb"}, 1, 0},
        {"unreadable_count_counts_one", {}, {"x:zz", "3:bb"}, 2, 3},
        {"from_nothing", {}, {"2:aa", "2:bb"}, 2, 2},
    };
    for (const Case& c : cases) {
        const auto [sets, files] = plx_ui::_watch_diff(c.known, c.fresh);
        EXPECT_EQ(sets, c.sets) << c.name;
        EXPECT_EQ(files, c.files) << c.name;
    }
    EXPECT_EQ(plx_ui::_watch_removable(QStringLiteral("0:aa")), 0);
    EXPECT_EQ(plx_ui::_watch_removable(QStringLiteral("nonsense")), 1);
}

TEST(WatchReproducible, LeavesOutSetsWhollyInsideAnAiOnlySet) {
    const PhotoSet exact = set_of({"/p/a.jpg", "/p/b.jpg"});
    const PhotoSet inside_ai = set_of({"/p/c.jpg", "/p/d.jpg"});
    const PhotoSet straddles = set_of({"/p/d.jpg", "/p/e.jpg"});
    const SetListPtr groups = list_of({exact, inside_ai, straddles});
    // The pointers themselves are compared: without AI sets the same list comes back, not a copy.
    EXPECT_EQ(plx_ui::_watch_reproducible(groups, list_of({})), groups) << "no AI sets: all of them, as they are";
    // Both c and d are in the AI set, so that group goes. The last group shares only d with it and
    // stays.
    const SetListPtr kept = plx_ui::_watch_reproducible(groups, list_of({set_of({"/p/c.jpg", "/p/d.jpg", "/p/x.jpg"})}));
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ(kept->at(0)->members, exact.members);
    EXPECT_EQ(kept->at(1)->members, straddles.members);
}

}  // namespace
