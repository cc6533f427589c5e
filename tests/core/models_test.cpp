#include "core/models.h"

#include <gtest/gtest.h>

#include <thread>

using namespace plx_models;

namespace {
PhotoPtr photo(const QString& path, std::int64_t size = 10, int w = 4, int h = 3) {
    return make_photo({.path = path, .size = size, .width = w, .height = h, .mtime = 1.5});
}
}  // namespace

TEST(PhotoInfo, FieldsKeepTheirDocumentedOrderAndDefaults) {
    // Positional construction follows the field table.
    PhotoInfo p{"/a.jpg", 100, 640, 480, 2.0, HashList{1, 2}, HashList{3, 4}, 0.5, 2};
    EXPECT_EQ(p.path, "/a.jpg");
    EXPECT_EQ(p.size, 100);
    EXPECT_EQ(p.resolution(), 640 * 480);
    EXPECT_EQ(p.phash_ints.to_vector(), (std::vector<Hash>{1, 2}));
    EXPECT_EQ(p.dhash_ints.to_vector(), (std::vector<Hash>{3, 4}));
    EXPECT_EQ(p.sharpness, 0.5);
    EXPECT_EQ(p.face_count, 2);
    // Everything after the first five is empty unless given.
    EXPECT_FALSE(p.ssh_hash.load());
    EXPECT_TRUE(p.mrch_hashes.is_null());
    EXPECT_TRUE(p.phash_rotations.is_null());
    EXPECT_TRUE(p.video_temporal.is_null());
    EXPECT_FALSE(p.ai_attached);
    EXPECT_FALSE(p.dpi);
    EXPECT_TRUE(p.camera.isNull());
    EXPECT_FALSE(p.created);
}

TEST(PhotoInfo, ResolutionIsZeroWithoutPixelsAndDoesNotOverflow) {
    EXPECT_EQ(photo("/a", 1, 0, 480)->resolution(), 0);
    EXPECT_EQ(photo("/a", 1, 100000, 100000)->resolution(), 10'000'000'000LL);
}

TEST(PhotoInfo, RecordsMadeApartDoNotShareLists) {
    auto a = photo("/a"), b = photo("/b");
    a->phash_ints = HashList{7};
    EXPECT_TRUE(b->phash_ints.empty());
}

TEST(PhotoInfo, CopyWithReplacedFieldsSharesTheSourceLists) {
    auto src = photo("/a");
    src->phash_ints = HashList{1, 2, 3};
    src->video_color = RealList{1.0, 2.0, 3.0};
    src->embedding.set_once(RealList{0.5, 0.5});
    auto copy = copy_photo_with(*src, [](PhotoInfo& c) {
        c.path = "/b";
        c.mtime = 9.0;
    });
    EXPECT_EQ(copy->path, "/b");
    EXPECT_EQ(copy->mtime, 9.0);
    EXPECT_EQ(copy->size, src->size);
    EXPECT_TRUE(copy->phash_ints.same_storage(src->phash_ints));
    EXPECT_TRUE(copy->video_color.same_storage(src->video_color));
    EXPECT_TRUE(copy->embedding.load().same_storage(src->embedding.load()));
}

TEST(PhotoInfo, EqualityComparesAllFieldsAndTellsNullFromEmpty) {
    auto a = photo("/a"), b = photo("/a");
    EXPECT_EQ(*a, *b);
    b->video_temporal = HashList::empty_list();   // computed, unusable ≠ not computed
    EXPECT_NE(*a, *b);
    auto c = photo("/a");
    c->camera = QStringLiteral("");
    EXPECT_NE(*a, *c);   // an empty camera name is not an unknown one
    auto d = photo("/a");
    d->phash_ints = HashList::empty_list();   // the hash lists are never null: same value
    EXPECT_EQ(*a, *d);
    auto e = photo("/a");
    e->fft_hash.set_once(0);
    EXPECT_NE(*a, *e);
}

TEST(PhotoInfo, DeepFieldsAreSetOnceAndNeverBackToEmpty) {
    auto p = photo("/a");
    EXPECT_TRUE(p->ssh_hash.set_once(0xFFFF'FFFF'FFFF'FFFFull));
    EXPECT_FALSE(p->ssh_hash.set_once(1));
    EXPECT_EQ(p->ssh_hash.load(), 0xFFFF'FFFF'FFFF'FFFFull);
    EXPECT_TRUE(p->cnn_emb.set_once(FloatVec{1.0f}));
    EXPECT_FALSE(p->cnn_emb.set_once(FloatVec{2.0f}));
    EXPECT_FALSE(p->mrch_hashes.set_once(HashList{}));   // null is not a value
    EXPECT_EQ(p->cnn_emb.load()[0], 1.0f);
}

// Readers on other threads see a deep field either empty or whole while a
// background pass fills it (run under ThreadSanitizer in the sanitizer build).
TEST(PhotoInfo, ConcurrentFillAndReadSeeWholeValues) {
    std::vector<PhotoPtr> records;
    for (int i = 0; i < 2000; ++i) records.push_back(photo(QString::number(i)));
    std::atomic<bool> bad{false};
    std::thread writer([&] {
        for (auto& r : records) {
            r->embedding.set_once(RealList{1.0, 2.0, 3.0});
            r->pbhf_hash.set_once(0x1234'5678'9abc'def0ull);
            r->ai_attached = true;
        }
    });
    std::thread reader([&] {
        for (int round = 0; round < 3; ++round)
            for (auto& r : records) {
                const auto e = r->embedding.load();
                if (!e.is_null() && (e.size() != 3 || e[2] != 3.0)) bad = true;
                const auto h = r->pbhf_hash.load();
                if (h && *h != 0x1234'5678'9abc'def0ull) bad = true;
            }
    });
    writer.join();
    reader.join();
    EXPECT_FALSE(bad);
}

TEST(PhotoSet, CircumstanceLabelsOnlyOnRelatedGroups) {
    const PhotoList members{photo("/a"), photo("/b")};
    struct Row { PhotoSet set; bool circumstance; };
    const Row rows[] = {
        {RelatedGroup::related(members, "faces"), true},
        {RelatedGroup::related(members, "gps"), true},
        {RelatedGroup::related(members, "false-positive"), true},
        {RelatedGroup::related(members, "raw+jpeg"), false},
        {RelatedGroup::related(members, "unverified"), false},
        {RelatedGroup::related(members, ""), false},
        {PhotoSet::plain(members), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(is_circumstance_group(row.set), row.circumstance) << row.set.label.toStdString();
    // A plain set never carries a label, even one with a circumstance name.
    PhotoSet odd = PhotoSet::plain(members);
    odd.label = "gps";
    EXPECT_FALSE(is_circumstance_group(odd));
}

TEST(PhotoSet, SlicesArePlainAndFilteredGroupsKeepTheirKind) {
    auto g = RelatedGroup::related({photo("/a"), photo("/b"), photo("/c")}, "burst", "Day 1");
    const PhotoSet s = g.slice(0, 2);
    EXPECT_FALSE(s.is_related);
    EXPECT_TRUE(s.label.isEmpty());
    EXPECT_TRUE(s.title.isEmpty());
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(g.slice(2, 99).size(), 1u);
    const PhotoSet kept = g.with_members({g[1]});
    EXPECT_TRUE(kept.is_related);
    EXPECT_EQ(kept.label, "burst");
    EXPECT_EQ(kept.title, "Day 1");
    EXPECT_EQ(kept[0].get(), g[1].get());   // the same shared record
}

TEST(PhotoSet, WastedBytesIsTotalLessLargest) {
    EXPECT_EQ(wasted_bytes(PhotoSet::plain({photo("/a", 10), photo("/b", 30), photo("/c", 5)})), 15);
    EXPECT_EQ(wasted_bytes(PhotoSet::plain({})), 0);
}
