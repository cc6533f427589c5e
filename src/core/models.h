#pragma once
// The records that pass between every stage of a scan and the window.
//
// PhotoInfo is the record of one scanned file (photo, RAW, video, audio,
// document, other file or archive member). One record is made per file and
// then shared, never copied: hold it as PhotoPtr. make_photo takes the fields
// in their documented order, by name or by position:
//     auto p = make_photo({.path = path, .size = n, .width = w, .height = h, .mtime = t});
//
// Threads. A record is built by one thread and handed over (queued signal,
// future, mutex); a hand-over publishes every field. After that the plain
// fields must not be written. Only the deep fields may still change, each
// once, from empty to its final value, by the deep refine, AI discovery, the
// deep-analysis worker or the deep-result writers, while other threads read
// the record:
//     ssh_hash, mrch_hashes, pbhf_hash, embedding, fft_hash, cnn_emb, ai_attached.
// They are private and reached through accessors: ssh_hash() reads, and
// set_ssh_hash() fills an empty slot and answers whether this call filled it.
// A reader sees either empty or the whole final value, never a torn one, and
// a value once seen stays. The record carries no lock.
//
// Memory. A library may hold millions of records, so the layout is fixed and
// compact (248 bytes on 64-bit systems, plus the shared pointer's 16): lists
// are SharedArrays (8 bytes each, shared by copies; an empty one allocates
// nothing), optional reals are OptReal (8 bytes), and the deep hashes' states
// and ai_attached share one byte.

#include "core/shared_array.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_models {

using Hash = std::uint64_t;
using HashList = SharedArray<Hash>;
using RealList = SharedArray<double>;
using FloatVec = SharedArray<float>;

// A real number or null in 8 bytes (std::optional<double> takes 16). Null is
// one NaN bit pattern that no arithmetic produces; a double given with that
// exact pattern is kept as an ordinary NaN, so every double given is a value.
class OptReal {
public:
    constexpr OptReal() = default;
    constexpr OptReal(std::nullopt_t) {}
    constexpr OptReal(double v) : bits_(std::bit_cast<std::uint64_t>(v)) {
        if (bits_ == NULL_BITS) bits_ = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
    }
    constexpr OptReal(std::optional<double> v) : OptReal() {
        if (v) *this = OptReal(*v);
    }

    constexpr bool has_value() const { return bits_ != NULL_BITS; }
    constexpr explicit operator bool() const { return has_value(); }
    // The value; only when has_value().
    constexpr double operator*() const { return std::bit_cast<double>(bits_); }
    constexpr double value_or(double fallback) const { return has_value() ? **this : fallback; }
    constexpr std::optional<double> to_optional() const {
        return has_value() ? std::optional<double>(**this) : std::nullopt;
    }

    // Null equals only null; values compare as doubles (a NaN equals nothing).
    friend constexpr bool operator==(OptReal a, OptReal b) {
        if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
        return *a == *b;
    }

private:
    static constexpr std::uint64_t NULL_BITS = 0x7FF8'0000'4E55'4C4Cull;   // quiet NaN, payload "NULL"
    std::uint64_t bits_ = NULL_BITS;
};

// Horizontal and vertical dots per inch, each from 1 to DPI_MAX, or null, in
// 4 bytes. A pair outside that range is no resolution and makes null, as
// every reader of a stored or decoded value already decides.
class Dpi {
public:
    static constexpr int DPI_MAX = 20000;

    constexpr Dpi() = default;
    constexpr Dpi(std::nullopt_t) {}
    constexpr Dpi(int x, int y) {
        if (x >= 1 && x <= DPI_MAX && y >= 1 && y <= DPI_MAX) {
            x_ = std::uint16_t(x);
            y_ = std::uint16_t(y);
        }
    }
    constexpr Dpi(std::pair<int, int> xy) : Dpi(xy.first, xy.second) {}
    constexpr Dpi(std::optional<std::pair<int, int>> xy) : Dpi() {
        if (xy) *this = Dpi(*xy);
    }

    constexpr bool has_value() const { return x_ != 0; }
    constexpr explicit operator bool() const { return has_value(); }
    // The pair; only when has_value().
    constexpr std::pair<int, int> operator*() const { return {x_, y_}; }
    constexpr int x() const { return x_; }
    constexpr int y() const { return y_; }

    friend constexpr bool operator==(Dpi, Dpi) = default;

private:
    std::uint16_t x_ = 0, y_ = 0;
};

// Which file a record was made from: the device and file number the scan
// saw. A removal acts on a path only while it still names this file, so a
// folder swapped for a link after the scan cannot lead it to another one.
// Zero for none known (an archive member, a record from an older saved
// result); 16 bytes, no allocation.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    constexpr bool known() const { return inode != 0; }
    friend constexpr bool operator==(FileKey, FileKey) = default;
};

// The fields of a new record, in their documented order. Lists not given are
// null, except the two hash lists, which are never null (an empty list when
// the file is matched by its bytes only); null means "not computed" where the
// field says so.
struct PhotoFields {
    QString path;                                     // full path, or an archive member key
    std::int64_t size = 0;                            // bytes (a member's declared size)
    std::int32_t width = 0;                           // pixels, 0 when none or unknown
    std::int32_t height = 0;
    double mtime = 0.0;                               // seconds since the epoch
    HashList phash_ints = HashList::empty_list();     // never null
    HashList dhash_ints = HashList::empty_list();     // parallel to phash_ints; never null
    OptReal sharpness;                                // null when not measured
    std::optional<std::int32_t> face_count;           // carried through, never computed here
    std::optional<Hash> ssh_hash;                     // deep: edge-structure hash
    HashList mrch_hashes = HashList::null_list();     // deep: three hashes (16, 32, 64 bits)
    std::optional<Hash> pbhf_hash;                    // deep: block-mean hash
    HashList phash_rotations = HashList::null_list(); // null: made without analysis; empty: off
    RealList embedding = RealList::null_list();       // deep: 104 L2-normalised values
    std::optional<Hash> fft_hash;                     // deep: low-frequency Fourier hash
    HashList video_temporal = HashList::null_list();  // videos: null not computed, empty unusable
    FloatVec cnn_emb = FloatVec::null_list();         // deep: neural image embedding
    RealList video_color = RealList::null_list();     // videos: mean R, G, B; null / empty as above
    OptReal video_secs;                               // videos only
    OptReal exposure;                                 // 0..100, one decimal
    bool ai_attached = false;                         // attached by the AI pass as an edited copy
    Dpi dpi;
    QString camera;                                   // null QString when unknown; ≤ 80 chars
    QString colour_space;                             // null QString when unknown; ≤ 80 chars
    OptReal created;                                  // birth time, seconds since the epoch
    FileKey identity;                                 // not one of the documented fields
};

// The record of one scanned file: the fields of PhotoFields, in that order,
// with the deep ones behind accessors (see the top of this file).
class PhotoInfo {
public:
    explicit PhotoInfo(PhotoFields f);
    // A copy takes each deep field as it is at that moment; it shares every
    // list with the source.
    PhotoInfo(const PhotoInfo& o) : PhotoInfo(o, o.filled_.load(std::memory_order_acquire)) {}
    // Only before the source is shared.
    PhotoInfo(PhotoInfo&& o) noexcept;
    // A shared record is never replaced as a whole: a reader could see half of it.
    PhotoInfo& operator=(const PhotoInfo&) = delete;
    PhotoInfo& operator=(PhotoInfo&&) = delete;

    QString path;
    std::int64_t size;
    std::int32_t width;
    std::int32_t height;
    double mtime;
    HashList phash_ints;
    HashList dhash_ints;
    OptReal sharpness;
    std::optional<std::int32_t> face_count;

    std::optional<Hash> ssh_hash() const { return load_hash(ssh_hash_, SSH_SET); }
    bool set_ssh_hash(Hash v) { return publish_hash(ssh_hash_, SSH_SET, v); }
    HashList mrch_hashes() const { return mrch_hashes_.load(); }
    bool set_mrch_hashes(HashList v) { return mrch_hashes_.set_once(std::move(v)); }
    std::optional<Hash> pbhf_hash() const { return load_hash(pbhf_hash_, PBHF_SET); }
    bool set_pbhf_hash(Hash v) { return publish_hash(pbhf_hash_, PBHF_SET, v); }
    RealList embedding() const { return embedding_.load(); }
    bool set_embedding(RealList v) { return embedding_.set_once(std::move(v)); }
    std::optional<Hash> fft_hash() const { return load_hash(fft_hash_, FFT_SET); }
    bool set_fft_hash(Hash v) { return publish_hash(fft_hash_, FFT_SET, v); }
    FloatVec cnn_emb() const { return cnn_emb_.load(); }
    bool set_cnn_emb(FloatVec v) { return cnn_emb_.set_once(std::move(v)); }
    bool ai_attached() const { return filled_.load(std::memory_order_acquire) & AI_ATTACHED; }
    // Raises the flag (it is never lowered); true when this call raised it.
    bool set_ai_attached() { return !(filled_.fetch_or(AI_ATTACHED, std::memory_order_release) & AI_ATTACHED); }

private:
    std::atomic<Hash> ssh_hash_;
    AtomicSharedArray<Hash> mrch_hashes_;
    std::atomic<Hash> pbhf_hash_;

public:
    HashList phash_rotations;

private:
    AtomicSharedArray<double> embedding_;
    std::atomic<Hash> fft_hash_;

public:
    HashList video_temporal;

private:
    AtomicSharedArray<float> cnn_emb_;

public:
    RealList video_color;
    OptReal video_secs;
    OptReal exposure;

private:
    // ai_attached, and per deep hash a "set" bit (readers look only at it) and
    // a "claimed" bit (the one writer that may store the value).
    enum : std::uint8_t {
        SSH_SET = 1,
        PBHF_SET = 2,
        FFT_SET = 4,
        AI_ATTACHED = 8,
        HASHES_SET = SSH_SET | PBHF_SET | FFT_SET,
        CLAIMED_SHIFT = 4,
    };
    std::atomic<std::uint8_t> filled_;

public:
    Dpi dpi;
    QString camera;
    QString colour_space;
    OptReal created;
    // What the scan saw at `path`; not part of the record's value (==).
    FileKey identity;

    // Width × height, worked out on every read.
    std::int64_t resolution() const { return std::int64_t(width) * height; }

    // Equal when all 25 fields are equal, in order (deep fields by their
    // current values). Records are never keys of hashed containers; code that
    // must know whether it has seen a record keys it by address.
    friend bool operator==(const PhotoInfo& a, const PhotoInfo& b);

private:
    PhotoInfo(const PhotoInfo& o, std::uint8_t filled);

    std::optional<Hash> load_hash(const std::atomic<Hash>& slot, std::uint8_t set_bit) const {
        if (!(filled_.load(std::memory_order_acquire) & set_bit)) return std::nullopt;
        return slot.load(std::memory_order_relaxed);
    }
    bool publish_hash(std::atomic<Hash>& slot, std::uint8_t set_bit, Hash v) {
        const auto claimed = std::uint8_t(set_bit << CLAIMED_SHIFT);
        if (filled_.fetch_or(claimed, std::memory_order_relaxed) & claimed) return false;
        slot.store(v, std::memory_order_relaxed);
        filled_.fetch_or(set_bit, std::memory_order_release);   // orders the store before it
        return true;
    }
};

using PhotoPtr = std::shared_ptr<PhotoInfo>;
using PhotoList = std::vector<PhotoPtr>;

// The one way records are made: a fresh shared record from its fields.
inline PhotoPtr make_photo(PhotoFields fields) { return std::make_shared<PhotoInfo>(std::move(fields)); }

// A new record whose fields are the source's, with `edit` applied to it
// before it is shared. Lists and vectors stay shared with the source.
template <class Edit>
PhotoPtr copy_photo_with(const PhotoInfo& source, Edit&& edit) {
    auto copy = std::make_shared<PhotoInfo>(source);
    std::forward<Edit>(edit)(*copy);
    return copy;
}

// The labels of circumstance groups: their members share a circumstance (a
// place, a day, a burst, faces) or are listed one by one for review; they are
// not copies of one another.
inline const QStringList CIRCUMSTANCE_LABELS = {
    QStringLiteral("gps"),    QStringLiteral("burst"),     QStringLiteral("faces"),
    QStringLiteral("unique"), QStringLiteral("cleanup"),   QStringLiteral("exif-date"),
    QStringLiteral("false-positive")};

// One duplicate set of a scan result. A plain set (is_related false) is an
// ordinary duplicate set whose extra copies may be marked and removed; a
// related group (is_related true) is a labelled set, formed by a finder or
// demoted by a checking step, whose copies are never marked automatically.
// Filtering or pruning a group that must keep its kind goes through
// with_members(); slices and plain copies are plain sets.
struct PhotoSet {
    PhotoList members;
    bool is_related = false;
    QString label;    // related groups only; every group the system makes has one
    QString title;    // related groups only; optional display title

    static PhotoSet plain(PhotoList members) { return {std::move(members), false, {}, {}}; }
    static PhotoSet related(PhotoList members = {}, QString label = {}, QString title = {}) {
        return {std::move(members), true, std::move(label), std::move(title)};
    }

    // Same kind, label and title, other members.
    PhotoSet with_members(PhotoList kept) const { return {std::move(kept), is_related, label, title}; }
    // A plain set of members [from, to): a slice loses label and title.
    PhotoSet slice(std::size_t from, std::size_t to) const;

    std::size_t size() const { return members.size(); }
    bool empty() const { return members.empty(); }
    const PhotoPtr& operator[](std::size_t i) const { return members[i]; }
    auto begin() const { return members.begin(); }
    auto end() const { return members.end(); }
};

// A related group is a PhotoSet with is_related set; the name is kept for
// the code that builds labelled groups.
using RelatedGroup = PhotoSet;
using ScanResult = std::vector<PhotoSet>;

// Sets and lists of sets as the window shares them: replaced whole, never
// edited, so "the same set" or "the same list" is pointer equality.
using SetPtr = std::shared_ptr<const PhotoSet>;
using SetListPtr = std::shared_ptr<const std::vector<SetPtr>>;

// True exactly for a related group whose label is a circumstance label.
bool is_circumstance_group(const PhotoSet& group);

// The sum of the members' sizes less the largest one.
std::int64_t wasted_bytes(const PhotoSet& group);

}  // namespace plx_models
