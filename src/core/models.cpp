/*
 * Builds, copies, moves and compares the records of scanned files, and works out a few facts about
 * groups of them. A new record takes over the fields it is given and notes in one atomic byte
 * which deep hashes came with them. Copying, moving and comparing all depend on that byte to know
 * which hashes count. The group functions work on lists of shared pointers, so they reach the same
 * records as everyone else and leave them unchanged.
 */
#include "core/models.h"

#include <algorithm>

namespace plx_models {

namespace {
// The hash lists are never null: a null one given is the empty list.
HashList never_null(HashList list) { return list.is_null() ? HashList::empty_list() : std::move(list); }
}  // namespace

// Strings and lists are moved out of f, but the optional hashes are only read, so the body can
// still ask which were given. An absent hash is stored as 0, which is also a possible real hash;
// only its bit in filled_ tells the two apart.
PhotoInfo::PhotoInfo(PhotoFields f)
    : path(std::move(f.path)),
      size(f.size),
      width(f.width),
      height(f.height),
      mtime(f.mtime),
      phash_ints(never_null(std::move(f.phash_ints))),
      dhash_ints(never_null(std::move(f.dhash_ints))),
      sharpness(f.sharpness),
      face_count(f.face_count),
      ssh_hash_(f.ssh_hash.value_or(0)),
      mrch_hashes_(std::move(f.mrch_hashes)),
      pbhf_hash_(f.pbhf_hash.value_or(0)),
      phash_rotations(std::move(f.phash_rotations)),
      embedding_(std::move(f.embedding)),
      fft_hash_(f.fft_hash.value_or(0)),
      video_temporal(std::move(f.video_temporal)),
      cnn_emb_(std::move(f.cnn_emb)),
      video_color(std::move(f.video_color)),
      video_secs(f.video_secs),
      exposure(f.exposure),
      filled_(0),
      dpi(f.dpi),
      camera(std::move(f.camera)),
      colour_space(std::move(f.colour_space)),
      created(f.created),
      identity(f.identity) {
    // With ssh_hash and fft_hash given this is 1 | 4 = 5. The claimed bits add 5 << 4 = 80, making
    // 85, and AI_ATTACHED brings it to 93.
    std::uint8_t given = (f.ssh_hash ? SSH_SET : 0) | (f.pbhf_hash ? PBHF_SET : 0) |
                         (f.fft_hash ? FFT_SET : 0);
    // A value given here is claimed: set_…() cannot replace it.
    given |= std::uint8_t(given << CLAIMED_SHIFT);
    // Added after the shift because this flag has no claimed bit: set_ai_attached() raises it in a
    // single atomic step, with no value to store first.
    if (f.ai_attached) given |= AI_ATTACHED;
    // Relaxed is enough here, as no other thread can see the record yet; handing it over publishes
    // this byte along with the fields.
    filled_.store(given, std::memory_order_relaxed);
}

// `filled` was read (acquire) before any deep value: a hash whose bit it shows
// is final, and one published later is left out as a whole.
PhotoInfo::PhotoInfo(const PhotoInfo& o, std::uint8_t filled)
    : path(o.path),
      size(o.size),
      width(o.width),
      height(o.height),
      mtime(o.mtime),
      phash_ints(o.phash_ints),
      dhash_ints(o.dhash_ints),
      sharpness(o.sharpness),
      face_count(o.face_count),
      ssh_hash_(filled & SSH_SET ? o.ssh_hash_.load(std::memory_order_relaxed) : 0),
      mrch_hashes_(o.mrch_hashes_),
      pbhf_hash_(filled & PBHF_SET ? o.pbhf_hash_.load(std::memory_order_relaxed) : 0),
      phash_rotations(o.phash_rotations),
      embedding_(o.embedding_),
      fft_hash_(filled & FFT_SET ? o.fft_hash_.load(std::memory_order_relaxed) : 0),
      video_temporal(o.video_temporal),
      cnn_emb_(o.cnn_emb_),
      video_color(o.video_color),
      video_secs(o.video_secs),
      exposure(o.exposure),
      filled_(std::uint8_t((filled & (HASHES_SET | AI_ATTACHED)) |
                           ((filled & HASHES_SET) << CLAIMED_SHIFT))),
      dpi(o.dpi),
      camera(o.camera),
      colour_space(o.colour_space),
      created(o.created),
      identity(o.identity) {}

// Relaxed loads suffice because the source must not be shared yet. The filled_ byte is taken
// whole, claimed bits included. A copy instead derives its claimed bits from the set bits it saw,
// so a hash claimed but not yet published in the source can still be filled in the copy.
PhotoInfo::PhotoInfo(PhotoInfo&& o) noexcept
    : path(std::move(o.path)),
      size(o.size),
      width(o.width),
      height(o.height),
      mtime(o.mtime),
      phash_ints(std::move(o.phash_ints)),
      dhash_ints(std::move(o.dhash_ints)),
      sharpness(o.sharpness),
      face_count(o.face_count),
      ssh_hash_(o.ssh_hash_.load(std::memory_order_relaxed)),
      mrch_hashes_(std::move(o.mrch_hashes_)),
      pbhf_hash_(o.pbhf_hash_.load(std::memory_order_relaxed)),
      phash_rotations(std::move(o.phash_rotations)),
      embedding_(std::move(o.embedding_)),
      fft_hash_(o.fft_hash_.load(std::memory_order_relaxed)),
      video_temporal(std::move(o.video_temporal)),
      cnn_emb_(std::move(o.cnn_emb_)),
      video_color(std::move(o.video_color)),
      video_secs(o.video_secs),
      exposure(o.exposure),
      filled_(o.filled_.load(std::memory_order_relaxed)),
      dpi(o.dpi),
      camera(std::move(o.camera)),
      colour_space(std::move(o.colour_space)),
      created(o.created),
      identity(o.identity) {
    // The moved-from record keeps the documented states: never-null hash
    // lists, null elsewhere.
    o.phash_ints = HashList::empty_list();
    o.dhash_ints = HashList::empty_list();
}

// Deep fields are read one after another through their accessors, so while another thread fills
// them the answer may mix different moments. A NaN in mtime or sharpness makes a record unequal
// even to itself.
bool operator==(const PhotoInfo& a, const PhotoInfo& b) {
    // QString compares null and empty as equal; a null field and an empty
    // text are different values here.
    auto same_text = [](const QString& x, const QString& y) {
        return x.isNull() == y.isNull() && x == y;
    };
    // The two hash lists are never null; should one be set to null before the
    // record is shared, it still means the empty list.
    auto same_list = [](const HashList& x, const HashList& y) {
        return std::ranges::equal(x.span(), y.span());
    };
    return same_text(a.path, b.path) && a.size == b.size && a.width == b.width &&
           a.height == b.height && a.mtime == b.mtime && same_list(a.phash_ints, b.phash_ints) &&
           same_list(a.dhash_ints, b.dhash_ints) && a.sharpness == b.sharpness &&
           a.face_count == b.face_count && a.ssh_hash() == b.ssh_hash() &&
           a.mrch_hashes() == b.mrch_hashes() && a.pbhf_hash() == b.pbhf_hash() &&
           a.phash_rotations == b.phash_rotations && a.embedding() == b.embedding() &&
           a.fft_hash() == b.fft_hash() && a.video_temporal == b.video_temporal &&
           a.cnn_emb() == b.cnn_emb() && a.video_color == b.video_color &&
           a.video_secs == b.video_secs && a.exposure == b.exposure &&
           a.ai_attached() == b.ai_attached() && a.dpi == b.dpi &&
           same_text(a.camera, b.camera) && same_text(a.colour_space, b.colour_space) &&
           a.created == b.created;
}

PhotoSet PhotoSet::slice(std::size_t from, std::size_t to) const {
    // The end is clamped first and then bounds the start, so the range is valid for every input.
    // With 5 members, (3, 10) gives the last two, while (7, 10) and (4, 2) give an empty set.
    to = std::min(to, members.size());
    from = std::min(from, to);
    return plain(PhotoList(members.begin() + from, members.begin() + to));
}

bool is_circumstance_group(const PhotoSet& group) {
    // Both tests are needed: a plain set that happens to carry the label "gps" is still not a
    // circumstance group.
    return group.is_related && CIRCUMSTANCE_LABELS.contains(group.label);
}

// One pass keeps the sum and the maximum: sizes 500, 300 and 200 give 1000 - 500 = 500. An empty
// group or a single member gives 0. Each member is dereferenced, so none may be null.
std::int64_t wasted_bytes(const PhotoSet& group) {
    std::int64_t total = 0, largest = 0;
    for (const auto& p : group.members) {
        total += p->size;
        largest = std::max(largest, p->size);
    }
    return total - largest;
}

}  // namespace plx_models
