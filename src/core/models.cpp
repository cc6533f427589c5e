#include "core/models.h"

#include <algorithm>

namespace plx_models {

bool operator==(const PhotoInfo& a, const PhotoInfo& b) {
    // QString compares null and empty as equal; a null field and an empty
    // text are different values here.
    auto same_text = [](const QString& x, const QString& y) {
        return x.isNull() == y.isNull() && x == y;
    };
    // The two hash lists are never null: an unset one is the empty list.
    auto same_list = [](const HashList& x, const HashList& y) {
        return std::ranges::equal(x.span(), y.span());
    };
    return same_text(a.path, b.path) && a.size == b.size && a.width == b.width &&
           a.height == b.height && a.mtime == b.mtime && same_list(a.phash_ints, b.phash_ints) &&
           same_list(a.dhash_ints, b.dhash_ints) && a.sharpness == b.sharpness &&
           a.face_count == b.face_count && a.ssh_hash.load() == b.ssh_hash.load() &&
           a.mrch_hashes.load() == b.mrch_hashes.load() && a.pbhf_hash.load() == b.pbhf_hash.load() &&
           a.phash_rotations == b.phash_rotations && a.embedding.load() == b.embedding.load() &&
           a.fft_hash.load() == b.fft_hash.load() && a.video_temporal == b.video_temporal &&
           a.cnn_emb.load() == b.cnn_emb.load() && a.video_color == b.video_color &&
           a.video_secs == b.video_secs && a.exposure == b.exposure &&
           a.ai_attached.load() == b.ai_attached.load() && a.dpi == b.dpi &&
           same_text(a.camera, b.camera) && same_text(a.colour_space, b.colour_space) &&
           a.created == b.created;
}

PhotoSet PhotoSet::slice(std::size_t from, std::size_t to) const {
    to = std::min(to, members.size());
    from = std::min(from, to);
    return plain(PhotoList(members.begin() + from, members.begin() + to));
}

bool is_circumstance_group(const PhotoSet& group) {
    return group.is_related && CIRCUMSTANCE_LABELS.contains(group.label);
}

std::int64_t wasted_bytes(const PhotoSet& group) {
    std::int64_t total = 0, largest = 0;
    for (const auto& p : group.members) {
        total += p->size;
        largest = std::max(largest, p->size);
    }
    return total - largest;
}

}  // namespace plx_models
