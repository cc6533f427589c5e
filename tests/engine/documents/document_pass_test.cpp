/*
 * Checks how documents are matched by content, from the bottom up: the 64-bit signature of a text,
 * its stored form, the identity of mails, then the pass that groups files or attaches them to sets
 * that already exist. Several pass tests plant hand-picked signatures in a fake store, under paths
 * with no file behind them, so the distance between two documents is known exactly. That distance
 * is the number of differing bits, the popcount of the XOR of two signatures.
 */
#include "engine/audio/audio_fixtures.h"
#include "document_fixtures.h"
#include "engine/documents/document_pass.h"
#include "engine/media/media_sig_kinds.h"
#include "support/temp_tree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <bit>

using namespace plx_media;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_test::FakeSigStore;
using plx_test::TempTree;

namespace {

const QString KIND = QString::fromLatin1(DOC_SIG_KIND);

// The size and time are made up and need not match a file on disk. The abort test writes its store
// row with the same 1000 and 1.0e9 by hand, so change them together.
PhotoPtr doc_info(const QString& path, std::int64_t size = 1000) {
    return plx_models::make_photo({.path = path, .size = size, .mtime = 1.0e9});
}

// Documents that exist only in the store, with the signatures a test picks.
struct StoredDocs {
    FakeSigStore store;
    PhotoPtr add(const QString& name, std::uint64_t sig) {
        auto info = doc_info("/nowhere/" + name);
        store.rows[{info->path, KIND}] = {info->size, info->mtime, doc_sig_payload(sig)};
        return info;
    }
};

std::vector<PhotoList> members_of(const std::vector<PhotoSet>& groups) {
    std::vector<PhotoList> out;
    for (const auto& g : groups) {
        EXPECT_TRUE(g.is_related);
        EXPECT_EQ(g.label, "document");
        out.push_back(g.members);
    }
    return out;
}

TEST(Simhash, MatchesTheWorkedExampleAndNeedsFourWords) {
    const auto sig = _simhash(u"The quick brown fox");
    ASSERT_TRUE(sig);
    // The bytes run from the lowest up, so as a number the signature is 0xC2EC154B91AE1C42. A
    // change in word splitting, shingles or hashing shows here, and would also make signatures
    // already stored useless for comparison with new ones.
    EXPECT_EQ(doc_sig_payload(*sig), QByteArray::fromHex("421CAE914B15ECC2"));
    // Case, punctuation and spacing are not words.
    EXPECT_EQ(_simhash(u"  the QUICK, brown\n\tfox!! "), sig);
    EXPECT_FALSE(_simhash(u"only three words"));
}

// The check on scripts at the end has four words, one per script. Four is the fewest that give a
// signature, so it fails if one of them is not counted.
TEST(Simhash, ShinglesAreASetOfWholeCharacters) {
    // Repeating the text adds no new shingles but the seams.
    const QString text = plx_test::words_text(200, 5);
    const auto once = _simhash(text);
    ASSERT_TRUE(once);
    EXPECT_LE(std::popcount(*once ^ *_simhash(text + " " + text)), 3);
    // Characters outside the first plane count as one character each.
    const auto shingles = detail::distinct_shingles(u"𝒜𝒜𝒜𝒜𝒜 b c d");
    // Five of these letters are ten UTF-16 units; counted by units, a shingle of five would cut
    // the third letter in half.
    ASSERT_FALSE(shingles.empty());
    EXPECT_TRUE(std::find(shingles.begin(), shingles.end(), QStringLiteral("c:𝒜𝒜𝒜𝒜𝒜").toUtf8()) != shingles.end());
    // Letters of any script are words; combining marks are not.
    EXPECT_TRUE(_simhash(u"Ελληνικά кириллица 日本語 العربية"));
}

TEST(Simhash, LightEditsStayWithinTheDistance) {
    const QString text = plx_test::words_text(400, 11);
    QStringList words = text.split(u' ');
    for (int i : {50, 150, 250}) words[i] = "edited";
    const auto a = _simhash(text), b = _simhash(words.join(u' ')), c = _simhash(plx_test::words_text(400, 12));
    ASSERT_TRUE(a && b && c);
    EXPECT_LE(std::popcount(*a ^ *b), DOC_MAX_DIST);
    EXPECT_GT(std::popcount(*a ^ *c), DOC_MAX_DIST);
}

TEST(DocSigPayload, EightBytesLittleEndianOtherLengthsAbsent) {
    EXPECT_EQ(doc_sig_payload(0x0102030405060708ull), QByteArray::fromHex("0807060504030201"));
    EXPECT_EQ(doc_sig_from_payload(QByteArray::fromHex("0807060504030201")), 0x0102030405060708ull);
    // No value, rather than a partial one: the pass then computes the signature anew and replaces
    // the row, as its first test shows.
    EXPECT_FALSE(doc_sig_from_payload(QByteArray(7, '\1')));
    EXPECT_FALSE(doc_sig_from_payload(QByteArray(9, '\1')));
}

TEST(DocIdentity, TakesTheFirstBracketedMessageIdOfMailsOnly) {
    TempTree tree;
    // Ids keep their brackets and are lower-cased. A header without brackets is passed over for a
    // later one, a folded line is followed, and an indented name is not taken for a header.
    const struct {
        const char* name;
        QByteArray text;
        std::optional<QString> id;
    } cases[] = {
        {"plain.eml", "From: a\r\nMessage-ID: <ABC@Example.org>\r\n\r\nbody", "<abc@example.org>"},
        {"folded.eml", "message-id:\r\n   <Folded@X>\r\n", "<folded@x>"},
        {"later.eml", "Message-Id: none here\nMESSAGE-ID: <second@x>\n", "<second@x>"},
        {"indented.eml", "X: y\n Message-ID: <not-at-line-start@x>\n", std::nullopt},
        {"empty_id.eml", "Message-ID: <>\n", std::nullopt},
        {"none.eml", "Subject: hi\n\nno id", std::nullopt},
        {"mail.txt", "Message-ID: <abc@example.org>\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_doc_identity(tree.write(QString::fromLatin1(c.name), c.text)), c.id) << c.name;
    EXPECT_EQ(_doc_identity(tree.path("missing.eml")), std::nullopt);
    // A missing id fits any other, but two known ids must be equal. The relation is therefore not
    // transitive: a mail without an id fits both a and b, yet a does not fit b, so a shared
    // neighbour does not make two mails alike.
    EXPECT_TRUE(_same_identity(std::nullopt, QString("<a>")));
    EXPECT_TRUE(_same_identity(QString("<a>"), QString("<a>")));
    EXPECT_FALSE(_same_identity(QString("<a>"), QString("<b>")));
}

// ---- The pass ---------------------------------------------------------------

TEST(DocPass, OneTextAsTxtAndMdIsOneGroupAndSignaturesAreReused) {
    TempTree tree;
    const QByteArray text = plx_test::words_text(300, 1).toUtf8();
    PhotoList files = {doc_info(tree.write("a.txt", text)), doc_info(tree.write("a.md", text)),
                       doc_info(tree.write("other.txt", plx_test::words_text(300, 2).toUtf8())),
                       doc_info(tree.write("short.txt", "three words only")),
                       doc_info(tree.write("picture.jpg", text))};
    FakeSigStore store;
    store.rows[{files[1]->path, KIND}] = {files[1]->size, files[1]->mtime, QByteArray(7, '\1')};   // replaced
    EXPECT_EQ(members_of(_doc_similar_groups(files, {}, {.cache = &store})),
              (std::vector<PhotoList>{{files[0], files[1]}}));
    EXPECT_EQ(store.sets, 3);   // the short text stores nothing
    EXPECT_EQ(store.rows.at({files[1]->path, KIND}).sig.size(), 8);

    // With the three signed files gone, the same group can come only from the store. The short
    // text stays on disk, as nothing was stored for it.
    for (int i = 0; i < 3; ++i) QFile::remove(files[std::size_t(i)]->path);
    EXPECT_EQ(members_of(_doc_similar_groups(files, {}, {.cache = &store})),
              (std::vector<PhotoList>{{files[0], files[1]}}));
    EXPECT_EQ(store.sets, 3);
}

TEST(DocPass, MailsWithDifferentIdsNeverShareAGroup) {
    TempTree tree;
    // The leading line break ends the header line put before it. With 3000 words the differing
    // header weighs little, so it is the ids, not the distance, that keep the first two apart.
    const QByteArray body = "\r\n" + plx_test::words_text(3000, 4).toUtf8();
    const PhotoList mails = {doc_info(tree.write("1.eml", "Message-ID: <one@x>" + body)),
                             doc_info(tree.write("2.eml", "Message-ID: <two@x>" + body)),
                             // Its header line joins to as many characters as
                             // "message id one x": character shingles start at even
                             // offsets, so an odd shift would change every one.
                             doc_info(tree.write("3.eml", "Subject: abcd xyz" + body))};
    // The third, without an id, joins the clique the first one seeds.
    EXPECT_EQ(members_of(_doc_similar_groups(mails)), (std::vector<PhotoList>{{mails[0], mails[2]}}));
}

TEST(DocPass, CliquesAndTheirOrder) {
    StoredDocs docs;
    // a–b 12 bits apart, b–c 1 bit: one component, but a and c are 13 apart.
    const PhotoList files = {docs.add("a.txt", 0), docs.add("b.txt", 0xFFF), docs.add("c.txt", 0x1FFF),
                             docs.add("d.txt", ~0ull), docs.add("e.txt", ~0ull ^ 1)};
    // c is 1 bit from b but 13 from a, so it is left out, and a single file makes no group. With
    // the limit raised to 13 the same three form a clique.
    EXPECT_EQ(members_of(_doc_similar_groups(files, {}, {.cache = &docs.store})),
              (std::vector<PhotoList>{{files[0], files[1]}, {files[3], files[4]}}));
    EXPECT_EQ(members_of(_doc_similar_groups(files, {}, {.max_dist = 13, .cache = &docs.store})),
              (std::vector<PhotoList>{{files[0], files[1], files[2]}, {files[3], files[4]}}));
    // The result holds indices, not signatures. 0 reaches 2 at 12 bits and 4 at 1 bit, and 2
    // reaches 3 at 1 bit; index 1 is near nothing and is left out.
    const auto components = detail::near_components({0, ~0ull, 0xFFF, 0x1FFF, 1}, 12, {});
    ASSERT_TRUE(components);
    EXPECT_EQ(*components, (std::vector<std::vector<std::uint32_t>>{{0, 2, 3, 4}}));
}

TEST(DocPass, CandidatesNearAnAnchorJoinItsSetWhichBecomesADocumentGroup) {
    StoredDocs docs;
    const PhotoPtr x = docs.add("x.txt", 0xF0), x_copy = docs.add("x copy.txt", 0xF0), photo = doc_info("/p/x.jpg");
    const PhotoPtr y = docs.add("y.txt", 0xFF00), y_copy = docs.add("y copy.txt", 0xFF00);
    // In bits from x and from y, c1 lies at 1 and 13, c2 at 2 and 14, c3 at 13 and 1. At a limit
    // of 16 each is in reach of both, so the nearer one has to decide.
    const PhotoPtr near_x = docs.add("c1.txt", 0xF1), near_both = docs.add("c2.txt", 0xF3);
    const PhotoPtr near_y = docs.add("c3.txt", 0xFF01);
    // The third set is already related, and its members have the same signature as x, yet it has
    // to keep its label.
    std::vector<PhotoSet> sets = {PhotoSet::plain({photo, x, x_copy}), PhotoSet::plain({y, y_copy}),
                                  PhotoSet::related({docs.add("r.txt", 0xF0), docs.add("r2.txt", 0xF0)}, "filename")};
    const PathSet covered = {x->path, x_copy->path, photo->path, y->path, y_copy->path,
                                         sets[2][0]->path, sets[2][1]->path};
    PhotoList attached;
    // The cap counts candidates only: anchors are never dropped.
    const auto groups = _doc_similar_groups({near_x, near_both, near_y, x, y}, covered,
                                            {.max_dist = 16, .cap = 3, .cache = &docs.store, .result_groups = &sets,
                                             .attached_out = &attached});
    EXPECT_TRUE(groups.empty());
    // c1 and c2 lie nearer x than y; c3 nearer y. Sets in order of first attachment.
    EXPECT_EQ(sets[0].members, (PhotoList{photo, x, x_copy, near_x, near_both}));
    EXPECT_TRUE(sets[0].is_related);
    EXPECT_EQ(sets[0].label, "document");
    EXPECT_EQ(sets[1].members, (PhotoList{y, y_copy, near_y}));
    EXPECT_EQ(sets[2].label, "filename");
    EXPECT_EQ(attached, (PhotoList{near_x, near_both, near_y}));
}

TEST(DocPass, TooManyCandidatesAbortAndProgress) {
    StoredDocs docs;
    PhotoList files;
    for (int i = 0; i < 25; ++i) files.push_back(docs.add(QStringLiteral("%1.txt").arg(i), std::uint64_t(i % 2)));
    std::vector<std::pair<std::int64_t, std::int64_t>> capped, progress;
    // 25 files against a cap of 24 give no groups at all, not those of the first 24, and the store
    // is not even asked.
    EXPECT_TRUE(_doc_similar_groups(files, {}, {.cap = 24, .cache = &docs.store,
                                                 .cap_cb = [&](auto n, auto cap) { capped.emplace_back(n, cap); }})
                    .empty());
    EXPECT_EQ(capped, (std::vector<std::pair<std::int64_t, std::int64_t>>{{25, 24}}));
    EXPECT_EQ(docs.store.gets, 0);

    std::vector<PhotoSet> sets = {PhotoSet::plain({doc_info("/n/a.txt"), doc_info("/n/b.txt")})};
    const PathSet covered = {"/n/a.txt", "/n/b.txt"};
    docs.store.rows[{"/n/a.txt", KIND}] = {1000, 1.0e9, doc_sig_payload(0)};
    // Asked before each of the 26 files, then before pair row 0; 26 rows
    // never reach row 64.
    for (int stop_at : {1, 26, 27, 28}) {
        // Each round answers yes from question stop_at on: 1 stops at the first file, 26 at the
        // last, 27 before the pairs. A full run asks 27 times, so 28 is never reached.
        int asked = 0;
        PhotoList attached;
        const auto groups = _doc_similar_groups(
            files, covered,
            {.cache = &docs.store, .abort_cb = [&] { return ++asked >= stop_at; }, .result_groups = &sets,
             .attached_out = &attached});
        EXPECT_TRUE(groups.empty());   // every candidate joins the anchor's set
        const bool finished = stop_at == 28;
        // An aborted run leaves the sets and the attached list as they were; a finished one adds
        // all 25 files to the 2 in the set.
        EXPECT_EQ(sets[0].is_related, finished) << stop_at;
        EXPECT_EQ(sets[0].size(), finished ? 27u : 2u) << stop_at;
        EXPECT_EQ(attached.size(), finished ? 25u : 0u) << stop_at;
        sets = {PhotoSet::plain({doc_info("/n/a.txt"), doc_info("/n/b.txt")})};
    }
    // Progress comes at the first file, at every tenth after it, and once more when the count
    // reaches the total.
    _doc_similar_groups(files, {}, {.cache = &docs.store, .progress_cb = [&](auto d, auto t) { progress.emplace_back(d, t); }});
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 25}, {11, 25}, {21, 25}, {25, 25}}));
}

}  // namespace
