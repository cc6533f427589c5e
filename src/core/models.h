#pragma once
// The records that pass between every stage of a scan and the window.
//
// PhotoInfo is the record of one scanned file (photo, RAW, video, audio,
// document, other file or archive member). One record is made per file and
// then shared, never copied: hold it as PhotoPtr. Its fields are in their
// documented order, so designated initialisers read like the field table:
//     auto p = make_photo({.path = path, .size = n, .width = w, .height = h, .mtime = t});
//
// Threads. A record is built by one thread and handed over (queued signal,
// future, mutex); a hand-over publishes every field. After that, only the deep
// fields below may still change, each once, from empty to its final value, by
// the deep refine, AI discovery, the deep-analysis worker or the deep-result
// writers, while other threads read the record:
//     ssh_hash, mrch_hashes, pbhf_hash, embedding, fft_hash, cnn_emb, ai_attached.
// Those fields are atomic slots (PublishedHash, AtomicSharedArray,
// PublishedFlag): read them with load(), fill them with set_once(); a reader
// sees either empty or the whole final value. All other fields are plain and
// must not be written once the record is shared.
//
// Memory. A library may hold millions of records: lists are SharedArrays
// (8 bytes each, shared by copies) and there is no room for extra attributes.

#include "core/published.h"
#include "core/shared_array.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_models {

using Hash = std::uint64_t;
using HashList = SharedArray<Hash>;
using RealList = SharedArray<double>;
using FloatVec = SharedArray<float>;

struct PhotoInfo {
    QString path;                                  // full path, or an archive member key
    std::int64_t size = 0;                         // bytes (a member's declared size)
    std::int32_t width = 0;                        // pixels, 0 when none or unknown
    std::int32_t height = 0;
    double mtime = 0.0;                            // seconds since the epoch
    HashList phash_ints;                           // never null: empty when matched by bytes only
    HashList dhash_ints;                           // parallel to phash_ints
    std::optional<double> sharpness;               // null when not measured
    std::optional<std::int32_t> face_count;        // carried through, never computed here
    PublishedHash ssh_hash;                        // deep: edge-structure hash
    AtomicSharedArray<Hash> mrch_hashes;           // deep: three hashes (16, 32, 64 bits)
    PublishedHash pbhf_hash;                       // deep: block-mean hash
    HashList phash_rotations;                      // null: made without analysis; empty: off
    AtomicSharedArray<double> embedding;           // deep: 104 L2-normalised values
    PublishedHash fft_hash;                        // deep: low-frequency Fourier hash
    HashList video_temporal;                       // videos: null not computed, empty unusable
    AtomicSharedArray<float> cnn_emb;              // deep: neural image embedding
    RealList video_color;                          // videos: mean R, G, B; null / empty as above
    std::optional<double> video_secs;              // videos only
    std::optional<double> exposure;                // 0..100, one decimal
    PublishedFlag ai_attached;                     // attached by the AI pass as an edited copy
    std::optional<std::pair<std::int32_t, std::int32_t>> dpi;   // each 1..20000
    QString camera;                                // null QString when unknown; ≤ 80 chars
    QString colour_space;                          // null QString when unknown; ≤ 80 chars
    std::optional<double> created;                 // birth time, seconds since the epoch

    // Width × height, worked out on every read.
    std::int64_t resolution() const { return std::int64_t(width) * height; }

    // Equal when all 25 fields are equal, in order (deep fields by their
    // current values). Records are never keys of hashed containers; code that
    // must know whether it has seen a record keys it by address.
    friend bool operator==(const PhotoInfo& a, const PhotoInfo& b);
};

using PhotoPtr = std::shared_ptr<PhotoInfo>;
using PhotoList = std::vector<PhotoPtr>;

// The one way records are made: a fresh shared record from its fields.
inline PhotoPtr make_photo(PhotoInfo fields) { return std::make_shared<PhotoInfo>(std::move(fields)); }

// A new record whose fields are the source's, with `edit` applied to the copy
// before it is shared. Lists and vectors stay shared with the source.
template <class Edit>
PhotoPtr copy_photo_with(const PhotoInfo& source, Edit&& edit) {
    PhotoInfo copy = source;
    std::forward<Edit>(edit)(copy);
    return make_photo(std::move(copy));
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

// True exactly for a related group whose label is a circumstance label.
bool is_circumstance_group(const PhotoSet& group);

// The sum of the members' sizes less the largest one.
std::int64_t wasted_bytes(const PhotoSet& group);

}  // namespace plx_models
