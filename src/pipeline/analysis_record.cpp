// An analysis record turned into a scan record and into a cache row.

#include "pipeline/analysis_record.h"

namespace plx_workers {

using plx_hashing::AnalysisRecord;

// Copies the record field by field; only path and identity come from the caller. A field added to
// the record has to be copied here, in cache_row_of and in record_from_row, or it would differ
// between a freshly analysed file and one served from the cache.
plx_models::PhotoPtr _photoinfo_from_result(const AnalysisRecord& r, const QString& path, plx_models::FileKey identity) {
    plx_models::PhotoFields f;
    f.path = path;
    f.identity = identity;
    f.size = r.size;
    f.width = r.width;
    f.height = r.height;
    f.mtime = r.mtime;
    f.phash_ints = r.phash_ints;
    f.dhash_ints = r.dhash_ints;
    f.sharpness = r.sharpness;
    f.face_count = r.face_count;
    f.ssh_hash = r.ssh_hash;
    f.mrch_hashes = r.mrch_hashes;
    f.pbhf_hash = r.pbhf_hash;
    f.phash_rotations = r.phash_rotations;
    f.fft_hash = r.fft_hash;
    f.video_temporal = r.video_temporal;
    f.cnn_emb = r.cnn_emb;
    f.video_color = r.video_color;
    f.video_secs = r.video_secs;
    f.exposure = r.exposure;
    f.dpi = r.dpi;
    f.camera = r.camera;
    f.colour_space = r.colour_space;
    f.created = r.created;
    return plx_models::make_photo(std::move(f));
}

// The three flags and the tag travel with the hashes because reused_record compares them with what
// the next scan wants. They must describe the run that made r: a row claiming rotations it does
// not hold would be cut down wrongly.
plx_cache::CacheEntry cache_row_of(const AnalysisRecord& r, bool find_similar, bool detect_rotation, bool detect_crop,
                                   const QString& hv) {
    plx_cache::CacheEntry e;
    // The size is kept as a double, and is_fresh converts the walk's size the same way before
    // comparing, so both sides round alike.
    e.size = double(r.size);
    e.mtime = r.mtime;
    e.w = double(r.width);
    e.h = double(r.height);
    e.ph = r.phash_ints;
    e.dh = r.dhash_ints;
    e.sim = find_similar;
    e.rot = detect_rotation;
    e.crop = detect_crop;
    e.hv = hv;
    e.sharp = r.sharpness;
    if (r.face_count) e.face_count = *r.face_count;
    e.ssh = r.ssh_hash;
    e.mrch = r.mrch_hashes;
    e.pbhf = r.pbhf_hash;
    e.fft = r.fft_hash;
    e.vid_temporal = r.video_temporal;
    e.cnn = r.cnn_emb;
    e.phash_rots = r.phash_rotations;
    e.vcolor = r.video_color;
    e.vsecs = r.video_secs;
    e.exposure = r.exposure;
    e.dpi = r.dpi;
    e.camera = r.camera;
    e.colour_space = r.colour_space;
    e.created = r.created;
    return e;
}

}  // namespace plx_workers
