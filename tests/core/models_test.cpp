/*
 * Pins down the photo record, the small value types it is built from and the groups that hold
 * shared pointers to records. Some record fields are plain members that can be reassigned; the
 * deep ones go through getters and setters, are filled once, and may be read, copied and filled
 * from several threads. Throughout, "not computed" must stay distinct from "computed as zero or
 * empty", since equality, copying and the setters depend on it.
 */
#include "core/models.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

using namespace plx_models;

namespace {
// The defaults are fixed, modification time included, so two calls with the same path give records
// that compare equal. The equality tests change one field at a time from that base.
PhotoPtr photo(const QString& path, std::int64_t size = 10, int w = 4, int h = 3) {
    return make_photo({.path = path, .size = size, .width = w, .height = h, .mtime = 1.5});
}
}  // namespace

TEST(PhotoInfo, PositionalFieldsLandInTheirDocumentedOrder) {
    // Neighbouring fields of one type get different values, so a change in their order shows:
    // swapped hash lists would give {3, 4} where {1, 2} is expected.
    const PhotoInfo p(PhotoFields{"/a.jpg", 100, 640, 480, 2.0, HashList{1, 2}, HashList{3, 4}, 0.5, 2,
                                  11u, HashList{12, 13, 14}, 15u, HashList{16}, RealList{0.25},
                                  17u, HashList{18}, FloatVec{0.5f}, RealList{1.0, 2.0, 3.0}, 19.5,
                                  20.5, true, Dpi(300, 72), "Cam", "sRGB", 21.0});
    EXPECT_EQ(p.path, "/a.jpg");
    EXPECT_EQ(p.size, 100);
    EXPECT_EQ(p.resolution(), 640 * 480);
    EXPECT_EQ(p.mtime, 2.0);
    EXPECT_EQ(p.phash_ints.to_vector(), (std::vector<Hash>{1, 2}));
    EXPECT_EQ(p.dhash_ints.to_vector(), (std::vector<Hash>{3, 4}));
    EXPECT_EQ(p.sharpness, 0.5);
    EXPECT_EQ(p.face_count, 2);
    EXPECT_EQ(p.ssh_hash(), 11u);
    EXPECT_EQ(p.mrch_hashes().to_vector(), (std::vector<Hash>{12, 13, 14}));
    EXPECT_EQ(p.pbhf_hash(), 15u);
    EXPECT_EQ(p.phash_rotations.to_vector(), (std::vector<Hash>{16}));
    EXPECT_EQ(p.embedding().to_vector(), (std::vector<double>{0.25}));
    EXPECT_EQ(p.fft_hash(), 17u);
    EXPECT_EQ(p.video_temporal.to_vector(), (std::vector<Hash>{18}));
    EXPECT_EQ(p.cnn_emb().to_vector(), (std::vector<float>{0.5f}));
    EXPECT_EQ(p.video_color.size(), 3u);
    EXPECT_EQ(p.video_secs, 19.5);
    EXPECT_EQ(p.exposure, 20.5);
    EXPECT_TRUE(p.ai_attached());
    EXPECT_EQ(*p.dpi, std::pair(300, 72));
    EXPECT_EQ(p.camera, "Cam");
    EXPECT_EQ(p.colour_space, "sRGB");
    EXPECT_EQ(p.created, 21.0);
}

TEST(PhotoInfo, FieldsNotGivenStartInTheirDocumentedState) {
    const auto p = photo("/a.jpg");
    // The two hash lists are never null: they start as the empty list.
    EXPECT_FALSE(p->phash_ints.is_null());
    EXPECT_FALSE(p->dhash_ints.is_null());
    EXPECT_TRUE(p->phash_ints.empty());
    // Everything else is null until given or filled.
    EXPECT_FALSE(p->sharpness);
    EXPECT_FALSE(p->face_count);
    EXPECT_FALSE(p->ssh_hash());
    EXPECT_TRUE(p->mrch_hashes().is_null());
    EXPECT_FALSE(p->pbhf_hash());
    EXPECT_TRUE(p->phash_rotations.is_null());
    EXPECT_TRUE(p->embedding().is_null());
    EXPECT_FALSE(p->fft_hash());
    EXPECT_TRUE(p->video_temporal.is_null());
    EXPECT_TRUE(p->cnn_emb().is_null());
    EXPECT_TRUE(p->video_color.is_null());
    EXPECT_FALSE(p->video_secs);
    EXPECT_FALSE(p->exposure);
    EXPECT_FALSE(p->ai_attached());
    EXPECT_FALSE(p->dpi);
    // A null QString also counts as empty, so isEmpty() would not tell an unknown camera from one
    // recorded as an empty string.
    EXPECT_TRUE(p->camera.isNull());
    EXPECT_TRUE(p->colour_space.isNull());
    EXPECT_FALSE(p->created);
    // A null hash list given by mistake is the empty list too.
    const auto q = make_photo({.path = "/b", .phash_ints = HashList::null_list()});
    EXPECT_FALSE(q->phash_ints.is_null());
}

// A million records: the layout stays compact (sizes on 64-bit systems).
TEST(PhotoInfo, RecordStaysCompact) {
    // At 8 bytes OptReal has no room for a flag beside its double, so null has to be one of the
    // double's bit patterns. Dpi packs two numbers into 4 bytes.
    static_assert(sizeof(OptReal) == 8 && sizeof(Dpi) == 4 && sizeof(HashList) == 8);
    if constexpr (sizeof(void*) == 8) {
        // This is a ceiling, not an exact size. Over a million records, each 8 bytes added to the
        // record cost about 8 MB.
        EXPECT_LE(sizeof(PhotoInfo), 248u);
    }
}

TEST(PhotoInfo, ResolutionIsZeroWithoutPixelsAndDoesNotOverflow) {
    EXPECT_EQ(photo("/a", 1, 0, 480)->resolution(), 0);
    // The product, 10,000,000,000, is beyond the 32-bit limit of 2,147,483,647, so the sides must
    // be widened before they are multiplied.
    EXPECT_EQ(photo("/a", 1, 100000, 100000)->resolution(), 10'000'000'000LL);
}

TEST(PhotoInfo, RecordsMadeApartShareOnlyTheEmptyList) {
    auto a = photo("/a"), b = photo("/b");
    // One shared empty list, not an allocation per record.
    EXPECT_TRUE(a->phash_ints.same_storage(b->dhash_ints));
    // Assigning gives this record another list; it must not write into the shared empty one, or b
    // would change too.
    a->phash_ints = HashList{7};
    EXPECT_TRUE(b->phash_ints.empty());
}

TEST(PhotoInfo, CopyWithReplacedFieldsSharesTheSourceLists) {
    auto src = make_photo({.path = "/a", .phash_ints = HashList{1, 2, 3}, .ssh_hash = 5u,
                           .video_color = RealList{1.0, 2.0, 3.0}, .ai_attached = true});
    // Deep values reach the source both ways, some at construction and these by setter, and the
    // copy has to carry both kinds.
    src->set_embedding(RealList{0.5, 0.5});
    src->set_fft_hash(6);
    // The callback edits the new record after the source's values are in it, so whatever it leaves
    // alone, such as size, keeps the source's value.
    auto copy = copy_photo_with(*src, [](PhotoInfo& c) {
        c.path = "/b";
        c.mtime = 9.0;
    });
    EXPECT_EQ(copy->path, "/b");
    EXPECT_EQ(copy->mtime, 9.0);
    EXPECT_EQ(copy->size, src->size);
    EXPECT_TRUE(copy->phash_ints.same_storage(src->phash_ints));
    EXPECT_TRUE(copy->video_color.same_storage(src->video_color));
    EXPECT_TRUE(copy->embedding().same_storage(src->embedding()));
    EXPECT_EQ(copy->ssh_hash(), 5u);
    EXPECT_EQ(copy->fft_hash(), 6u);
    EXPECT_TRUE(copy->ai_attached());
    // The copy's deep slots are its own: filling one leaves the source alone.
    EXPECT_TRUE(copy->set_pbhf_hash(7));
    EXPECT_FALSE(src->pbhf_hash());
    EXPECT_FALSE(copy->set_fft_hash(8));   // a copied value is final too
}

TEST(PhotoInfo, EqualityComparesAllFieldsAndTellsNullFromEmpty) {
    auto a = photo("/a"), b = photo("/a");
    EXPECT_EQ(*a, *b);
    b->video_temporal = HashList::empty_list();   // computed, unusable ≠ not computed
    EXPECT_NE(*a, *b);
    auto c = photo("/a");
    // Qt's own comparison treats a null and an empty QString as equal, so the record's equality
    // has to look at nullness separately.
    c->camera = QStringLiteral("");
    EXPECT_NE(*a, *c);   // an empty camera name is not an unknown one
    auto d = photo("/a");
    d->sharpness = 0.0;
    EXPECT_NE(*a, *d);   // measured as 0 is not unmeasured
    auto e = photo("/a");
    // Zero is a valid hash, so a filled slot holding 0 must differ from an unfilled one.
    e->set_fft_hash(0);
    EXPECT_NE(*a, *e);
    auto f = photo("/a");
    f->set_ai_attached();
    EXPECT_NE(*a, *f);
}

TEST(PhotoInfo, DeepFieldsAreSetOnceAndNeverBackToEmpty) {
    auto p = photo("/a");
    // A value with all 64 bits set is accepted here and 0 is accepted further down, so neither can
    // serve as the mark for "not set".
    EXPECT_TRUE(p->set_ssh_hash(0xFFFF'FFFF'FFFF'FFFFull));
    EXPECT_FALSE(p->set_ssh_hash(1));
    EXPECT_EQ(p->ssh_hash(), 0xFFFF'FFFF'FFFF'FFFFull);
    EXPECT_FALSE(p->pbhf_hash());   // each hash has its own state
    EXPECT_TRUE(p->set_cnn_emb(FloatVec{1.0f}));
    EXPECT_FALSE(p->set_cnn_emb(FloatVec{2.0f}));
    EXPECT_EQ(p->cnn_emb()[0], 1.0f);
    // The refused null leaves the slot open, which is why the empty list on the next line can
    // still be stored.
    EXPECT_FALSE(p->set_mrch_hashes(HashList::null_list()));   // null is not a value
    EXPECT_TRUE(p->set_mrch_hashes(HashList::empty_list()));   // computed, nothing found is one
    // True goes only to the call that turns the flag on; the repeat returns false although the
    // flag is set.
    EXPECT_TRUE(p->set_ai_attached());
    EXPECT_FALSE(p->set_ai_attached());
    EXPECT_FALSE(p->ssh_hash() == std::nullopt);
    // A value given when the record was made is final as well.
    auto q = make_photo({.path = "/q", .pbhf_hash = 0u});
    EXPECT_FALSE(q->set_pbhf_hash(9));
    EXPECT_EQ(q->pbhf_hash(), 0u);
}

TEST(PhotoInfo, MovingARecordOrSlotTakesItsValuesAlong) {
    // When a std::vector grows, it moves copyable elements only if their move constructor cannot
    // throw; otherwise it copies them.
    static_assert(std::is_nothrow_move_constructible_v<AtomicSharedArray<double>>);
    static_assert(std::is_nothrow_move_constructible_v<PhotoInfo>);
    AtomicSharedArray<double> slot(RealList{1.0, 2.0});
    // This second handle on the storage lets the test show that the move passed on the same array
    // and not an equal copy.
    const RealList before = slot.load();
    AtomicSharedArray<double> moved(std::move(slot));
    EXPECT_TRUE(slot.is_null());   // taken, not copied
    EXPECT_TRUE(moved.load().same_storage(before));

    PhotoInfo src(PhotoFields{.path = "/a", .phash_ints = HashList{1}, .ssh_hash = 3u,
                              .embedding = RealList{0.5}, .ai_attached = true});
    const RealList emb = src.embedding();
    PhotoInfo dst(std::move(src));
    EXPECT_TRUE(dst.embedding().same_storage(emb));
    EXPECT_EQ(dst.ssh_hash(), 3u);
    EXPECT_TRUE(dst.ai_attached());
    EXPECT_EQ(dst.phash_ints.to_vector(), (std::vector<Hash>{1}));
    // Reading the moved-from record is deliberate: its deep slot must be null, while its hash list
    // must be a usable empty list.
    EXPECT_TRUE(src.embedding().is_null());
    EXPECT_FALSE(src.phash_ints.is_null());   // still never null
}

// Readers and copies on other threads see a deep field either empty or whole
// while background passes race to fill it (run under ThreadSanitizer in the
// sanitizer build).
TEST(PhotoInfo, ConcurrentFillReadAndCopySeeWholeValues) {
    // The writers use salts 0 and 1, so a filled slot may hold only H, ending in f0, or H ^ 1,
    // ending in f1. Any other value would be a mix of two writes.
    constexpr Hash H = 0x1234'5678'9abc'def0ull;
    std::vector<PhotoPtr> records;
    for (int i = 0; i < 2000; ++i) records.push_back(photo(QString::number(i)));
    std::atomic<int> winners{0};
    // The worker threads only raise this flag; the assertion on it runs once, after they have been
    // joined.
    std::atomic<bool> bad{false};
    // Both writers try every record, but only the hash setter's result is counted. They store
    // equal embeddings, so there the check looks for a partly visible array, not for a winner.
    auto writer = [&](Hash salt) {
        for (auto& r : records) {
            if (r->set_pbhf_hash(H ^ salt)) winners.fetch_add(1);
            r->set_embedding(RealList{1.0, 2.0, 3.0});
            r->set_ai_attached();
        }
    };
    auto check = [&](const PhotoInfo& r) {
        const auto e = r.embedding();
        // Null is allowed because the reader may arrive before either writer. Once the array is
        // visible it must have all three elements, the last one included.
        if (!e.is_null() && (e.size() != 3 || e[2] != 3.0)) bad = true;
        const auto h = r.pbhf_hash();
        if (h && *h != H && *h != (H ^ 1)) bad = true;
    };
    std::thread w1(writer, 0), w2(writer, 1);
    std::thread reader([&] {
        for (int round = 0; round < 3; ++round)
            for (auto& r : records) check(*r);
    });
    std::thread copier([&] {
        for (auto& r : records) {
            // The hash must be read before the copy is made. As a filled slot never changes, the
            // later copy has to hold the value seen. In the other order, a writer could fill the
            // slot in between and the check would fail on correct code.
            const auto seen = r->pbhf_hash();
            const auto c = copy_photo_with(*r, [](PhotoInfo&) {});
            check(*c);
            if (seen && c->pbhf_hash() != seen) bad = true;   // a value once seen stays
        }
    });
    // All four threads use the local records and flags by reference, so they must finish before
    // the results are read and the locals are destroyed.
    w1.join();
    w2.join();
    reader.join();
    copier.join();
    EXPECT_FALSE(bad);
    // Two writers make 4000 attempts on 2000 slots. More than 2000 wins would mean that a second
    // writer was also told it had filled a slot.
    EXPECT_EQ(winners.load(), 2000);   // exactly one writer fills each slot
    for (auto& r : records) {
        EXPECT_TRUE(r->pbhf_hash());
        EXPECT_TRUE(r->ai_attached());
    }
}

TEST(HashListStates, NullAndEmptyAreNamedAndDistinct) {
    // HashList{} would not say which state it means, so it does not compile.
    static_assert(!std::is_default_constructible_v<HashList>);
    const auto none = HashList::null_list(), empty = HashList::empty_list();
    EXPECT_TRUE(none.is_null());
    EXPECT_FALSE(empty.is_null());
    EXPECT_NE(none, empty);
    // Every empty list is the one shared list: nothing is allocated for it.
    EXPECT_TRUE(HashList(std::vector<Hash>{}).same_storage(empty));
    EXPECT_TRUE(RealList(std::span<const double>{}).same_storage(RealList::empty_list()));
    // The two lists are built separately, so this equality is by content and not by shared
    // storage.
    EXPECT_EQ(HashList{5}, HashList(std::vector<Hash>{5}));
}

TEST(OptRealAndDpi, NullIsDistinctFromEveryValue) {
    // NaN does not equal even itself, so the loop asks whether a value is present and does not
    // compare it with what went in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0, -0, infinity and NaN are values; so is a NaN with the bits used for null.
    for (const double v : {0.0, -0.0, std::numeric_limits<double>::infinity(), nan,
                           std::bit_cast<double>(0x7FF8'0000'4E55'4C4Cull)})
        EXPECT_TRUE(OptReal(v).has_value()) << v;
    EXPECT_FALSE(OptReal().has_value());
    EXPECT_FALSE(OptReal(std::optional<double>()).has_value());
    EXPECT_EQ(OptReal(std::optional<double>(2.5)), 2.5);
    EXPECT_NE(OptReal(), 0.0);
    EXPECT_EQ(OptReal(), OptReal(std::nullopt));
    EXPECT_EQ(OptReal(1.5).value_or(9.0), 1.5);
    EXPECT_EQ(OptReal().to_optional(), std::nullopt);

    // Both numbers must lie in 1 to 20000, and one bad number makes the whole pair null. The range
    // has to be checked before the values are narrowed to 16 bits: 70000 would wrap to 4464 and
    // pass.
    struct Row { int x, y; bool has; };
    for (const Row& r : {Row{300, 72, true}, Row{1, 20000, true}, Row{0, 300, false},
                         Row{300, 20001, false}, Row{-5, 300, false}, Row{70000, 70000, false}})
        EXPECT_EQ(Dpi(r.x, r.y).has_value(), r.has) << r.x << "x" << r.y;
    EXPECT_EQ(*Dpi(std::optional(std::pair(96, 96))), std::pair(96, 96));
    EXPECT_FALSE(Dpi(std::optional<std::pair<int, int>>()));
}

TEST(PhotoSet, CircumstanceLabelsOnlyOnRelatedGroups) {
    const PhotoList members{photo("/a"), photo("/b")};
    struct Row { PhotoSet set; bool circumstance; };
    // Being a related group is not enough: the label must also be one of the circumstance names,
    // so "raw+jpeg" and an empty label give false.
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
    // The label is set directly on the plain set, so only its kind can make the answer false.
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
    // A range that runs past the end is cut to what exists: from index 2 of three members, one is
    // left.
    EXPECT_EQ(g.slice(2, 99).size(), 1u);
    // Only the member list is replaced; kind, label and title come from g. This is the way to
    // filter a group, as a slice would lose all three.
    const PhotoSet kept = g.with_members({g[1]});
    EXPECT_TRUE(kept.is_related);
    EXPECT_EQ(kept.label, "burst");
    EXPECT_EQ(kept.title, "Day 1");
    // The pointers are compared, not the contents, so a deep field filled through one group is
    // seen through the other.
    EXPECT_EQ(kept[0].get(), g[1].get());   // the same shared record
}

TEST(PhotoSet, WastedBytesIsTotalLessLargest) {
    // The total is 10 + 30 + 5 = 45, and without the largest, 30, it leaves 15.
    EXPECT_EQ(wasted_bytes(PhotoSet::plain({photo("/a", 10), photo("/b", 30), photo("/c", 5)})), 15);
    // An empty set has no largest member, so this case must give 0 without looking for one.
    EXPECT_EQ(wasted_bytes(PhotoSet::plain({})), 0);
}
