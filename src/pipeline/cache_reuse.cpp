/*
 * Splits the walked files into records ready at once and files that still need analysis. The stage
 * looks rows up in chunks, from the database store if there is one and otherwise from the memory
 * cache, and hands each file with its row, or null, to one Reuse object that lives for the whole
 * run. Files without a visual signature become bare records; for the others reused_record checks
 * the row and record_from_row builds the record from it. What is left in run.to_analyse is sorted
 * by size and then mixed with its videos, in that order, because the mixing keeps the order it is
 * given.
 */
#include "pipeline/cache_reuse.h"

#include "core/capabilities.h"
#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/path_text.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/match/similarity_pair.h"
#include "pipeline/pool_analysis.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "store/archive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace plx_workers {

using plx_cache::CacheEntry;
using plx_models::HashList;
using plx_models::PhotoPtr;

namespace {

// A width or height the record can hold: a finite number from 0 to the
// largest 32-bit value (any other stored value is not a size).
std::optional<std::int32_t> pixels_of(plx_models::OptReal v) {
    // The tests must come before the cast, since converting a NaN or an out-of-range double to an
    // integer is undefined. Zero passes, so a row with width 0 still counts as having a size; a
    // fraction is cut off, 1920.7 giving 1920.
    if (!v || !std::isfinite(*v) || *v < 0 || *v > double(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return std::int32_t(*v);
}

// Accepts a null row and answers false, so callers may test e here before they dereference it. A
// row without a stored size is not fresh either.
bool is_fresh(const CacheEntry* e, const FoundFile& f) {
    return e && e->size && *e->size == double(f.size) && plx_const::mtime_same(e->mtime.to_optional(), f.mtime);
}

// Whether one byte of the file can be read; notes the failure when not. A
// member is read through the archive reader, and its failure is judged by
// its archive.
bool readable(ScanWorker& w, const FoundFile& f) {
    if (f.member) {
        const auto [archive, name] = plx_const::split_key(f.path);
        if (name && plx_archive::read_member(archive, *name)) return true;
        // The member could not be read, so the archive itself is asked for its status. If that
        // fails too, its system error is noted under the member's key; if the archive is there,
        // the member is noted as "broken".
        plx_platform::OsError error;
        if (!plx_platform::entry_status(archive, /*follow=*/true, &error)) w._note_os_failure(f.path, error);
        else w._note_failure(f.path, QStringLiteral("broken"));
        return false;
    }
    plx_platform::NativeFile file;
    plx_platform::FileResult r = plx_platform::NativeFile::open_read(f.path, &file);
    QByteArray byte;
    if (r) r = file.read_some(1, &byte);
    if (!r) w._note_os_failure(f.path, r.error());
    return bool(r);
}

// Null and empty are kept apart: a null vector gives a null list, not one of length zero.
plx_models::RealList doubles_of(const plx_models::FloatVec& v) {
    if (v.is_null()) return plx_models::RealList::null_list();
    std::vector<double> out(v.begin(), v.end());
    return out;
}

// What a file's extension decides, worked out once per run of files with
// one extension (a library's files mostly share a few).
struct ExtFacts {
    QString ext;   // lower-case, with its dot
    bool visual = false;
    bool video = false;
    QString hv;    // the recipe tag of files with this extension
};

// Carries what stays the same through the stage, plus the facts of the last extension seen.
// wants.hv is the one want that changes from file to file; take sets it before each use.
struct Reuse {
    ScanWorker& w;
    ScanRun& run;
    const plx_const::ExtSet& perceptual;
    RowWants wants;
    ExtFacts facts;
    QString ext;   // buffer

    const ExtFacts& facts_of(const FoundFile& f) {
        lower_into(plx_const::splitext(f.path).second, ext);
        // The empty tag marks facts not yet worked out. Without that test, a first file with no
        // extension would match the initial empty ext and be served with the defaults.
        if (ext != facts.ext || facts.hv.isEmpty()) {
            facts.ext = ext;
            facts.visual = perceptual.contains(ext);
            facts.video = plx_const::VIDEO_EXTS().contains(ext);
            // The tag follows from the lower-case extension alone.
            facts.hv = w._hv_for(f.path);
        }
        return facts;
    }

    // True when the row's digest went into the memo.
    bool add_digest(const CacheEntry* e, const FoundFile& f) {
        if (!is_fresh(e, f) || !e->md5) return false;
        w.md5_cache.emplace_back(f.path, e->md5->hex());
        return true;
    }

    void take(const CacheEntry* e, const FoundFile& f) {
        const ExtFacts& x = facts_of(f);
        if (!x.visual) {
            // A fresh row with a digest spares the disk read. Without a row, with a stale one or
            // with one lacking a digest, the file must give up one byte, or it gets no record and
            // readable has noted why.
            if (!add_digest(e, f) && !readable(w, f)) return;
            run.infos.push_back(bare_record(f.path, f.size, f.mtime, {f.device, f.inode}));
            return;
        }
        // The result is ignored on purpose: the digest of an unchanged file holds even when the
        // row's hashes cannot serve and the file goes on to analysis.
        add_digest(e, f);
        wants.hv = x.hv;
        if (PhotoPtr p = reused_record(e, f, x.video, wants)) run.infos.push_back(std::move(p));
        else run.to_analyse.push_back(f);
    }
};

}  // namespace

PhotoPtr reused_record(const CacheEntry* e, const FoundFile& f, bool is_video, const RowWants& wants) {
    // The freshness test comes first because it also rejects a null row; everything below
    // dereferences e.
    if (!is_fresh(e, f) || !pixels_of(e->w) || !pixels_of(e->h)) return nullptr;
    // Without similar matching the hashes play no part, so the row's recipe tag and variants are
    // not looked at and both lists are handed on empty.
    if (!wants.find_similar)
        return record_from_row(f, *e, HashList::empty_list(), HashList::empty_list(), wants.detect_rotation);
    if (!e->sim) return nullptr;
    if (e->hv != wants.hv) return nullptr;
    // A still's lists are cut down to the wanted variants, or give nothing if one is missing. A
    // video's lists go through whole, since cutting them as variants would drop frames.
    auto fitted = is_video ? std::optional(std::pair{e->ph, e->dh})
                           : plx_similarity::downgrade_variant_hashes(e->ph, e->dh, e->rot, e->crop,
                                                                      wants.detect_rotation, wants.detect_crop);
    if (!fitted) return nullptr;
    if (is_video && (e->vid_temporal.is_null() || e->vcolor.is_null() || !e->vsecs)) return nullptr;
    // A still that could not be decoded has no embedding to wait for.
    if (wants.cnn && !is_video && !e->ph.empty() && e->cnn.is_null()) return nullptr;
    return record_from_row(f, *e, std::move(fitted->first), std::move(fitted->second), wants.detect_rotation);
}


std::optional<std::pair<HashList, HashList>> _reuse_hashes_for(const CacheEntry& entry, const QString& ext,
                                                                bool want_rot, bool want_crop) {
    // Both lists are never null in an entry; an absent one reads as empty.
    // A clip's lists hold one hash per kept frame and have no variants.
    if (plx_const::VIDEO_EXTS().contains(ext)) return std::pair{entry.ph, entry.dh};
    return plx_similarity::downgrade_variant_hashes(entry.ph, entry.dh, entry.rot, entry.crop, want_rot, want_crop);
}

bool _ai_wants_cnn(ScanWorker& w) {
    const ScanOptions& o = w.config().options;
    // The options are tested first, so with AI similarity or similar matching off neither OpenCV
    // nor the model path is asked about.
    return o.ai_similar && o.find_similar && plx_const::capabilities().HAS_ARRAYS && w._opencv_really_works() &&
           !plx_hashing::_cnn_model_path().isEmpty();
}

std::vector<FoundFile> _interleave_slow_media(std::vector<FoundFile> files) {
    std::vector<FoundFile> videos, others;
    for (FoundFile& f : files) (plx_const::VIDEO_EXTS().contains(plx_const::lower_ext(f.path)) ? videos : others).push_back(std::move(f));
    if (videos.empty() || others.empty()) {
        // Put back as they came: one of the two is empty.
        return videos.empty() ? others : videos;
    }
    // With 10 others and 3 videos the step is 3: videos follow the 3rd, 6th and 9th other file,
    // and the 10th ends the list. With 2 others and 5 videos the division gives 0, raised to 1 to
    // keep the modulo below valid; three videos are then left for the end.
    const std::size_t step = std::max<std::size_t>(1, others.size() / videos.size());
    std::vector<FoundFile> out;
    out.reserve(others.size() + videos.size());
    std::size_t next_video = 0;
    for (std::size_t i = 0; i < others.size(); ++i) {
        out.push_back(std::move(others[i]));
        if ((i + 1) % step == 0 && next_video < videos.size()) out.push_back(std::move(videos[next_video++]));
    }
    while (next_video < videos.size()) out.push_back(std::move(videos[next_video++]));
    return out;
}

PhotoPtr bare_record(const QString& path, std::int64_t size, double mtime, plx_models::FileKey identity) {
    plx_models::PhotoFields p;
    p.path = path;
    p.size = size;
    p.mtime = mtime;
    p.identity = identity;
    return plx_models::make_photo(std::move(p));
}

PhotoPtr record_from_row(const FoundFile& file, const CacheEntry& e, HashList ph, HashList dh, bool with_rotations) {
    plx_models::PhotoFields p;
    p.path = file.path;
    p.identity = {file.device, file.inode};
    p.size = file.size;
    p.width = pixels_of(e.w).value_or(0);
    p.height = pixels_of(e.h).value_or(0);
    p.mtime = file.mtime;
    p.phash_ints = std::move(ph);
    p.dhash_ints = std::move(dh);
    p.sharpness = e.sharp;
    // The stored count is wider than the record's field, so it is clamped before the cast: -1
    // becomes 0, and a value above the 32-bit maximum becomes that maximum. An absent count stays
    // absent.
    if (e.face_count)
        p.face_count = std::int32_t(std::clamp<std::int64_t>(*e.face_count, 0, std::numeric_limits<std::int32_t>::max()));
    p.ssh_hash = e.ssh;
    p.mrch_hashes = e.mrch;
    p.pbhf_hash = e.pbhf;
    // A row made with rotations may serve a scan that does not want them; the null list keeps them
    // out of its record.
    p.phash_rotations = with_rotations ? e.phash_rots : HashList::null_list();
    p.embedding = doubles_of(e.emb);
    p.fft_hash = e.fft;
    p.video_temporal = e.vid_temporal;
    p.cnn_emb = e.cnn;
    p.video_color = e.vcolor;
    p.video_secs = e.vsecs;
    p.exposure = e.exposure;
    p.dpi = e.dpi;
    p.camera = e.camera;
    p.colour_space = e.colour_space;
    p.created = e.created;
    return plx_models::make_photo(std::move(p));
}

void reuse_cached_signatures(ScanWorker& w, ScanRun& run) {
    const ScanOptions& o = w.config().options;
    Reuse reuse{w, run, w.config().perceptual_exts, {o.find_similar, o.detect_rotation, o.detect_crop, _ai_wants_cnn(w), {}},
                {}, {}};
    plx_persist::LoadedCache* cache = w._live_cache ? &*w._live_cache : nullptr;
    plx_cache::HashCache* db = cache ? cache->store() : nullptr;
    plx_persist::MemoryCache* memory = cache ? cache->memory() : nullptr;

    const std::vector<FoundFile>& files = run.walk.files;
    run.infos.reserve(files.size());
    // entry points into this map while a file is taken. It is cleared at the start of the next
    // chunk, so nothing may hold on to a row pointer beyond take.
    std::unordered_map<QString, CacheEntry> fetched;
    QStringList paths;
    for (std::size_t from = 0; from < files.size(); from += REUSE_CHUNK) {
        // Leaves with the records gathered so far, before the counts are set and the analysis list
        // is ordered; run.aborted tells the caller that the result is partial.
        if (w._wait_while_paused()) {
            run.aborted = true;
            return;
        }
        const std::size_t to = std::min(files.size(), from + std::size_t(REUSE_CHUNK));
        fetched.clear();
        if (!o.force_rescan && db) {
            paths.clear();
            for (std::size_t i = from; i < to; ++i) paths.append(files[i].path);
            fetched = db->get_many(paths);
        }
        for (std::size_t i = from; i < to; ++i) {
            const FoundFile& f = files[i];
            std::optional<CacheEntry> own;
            const CacheEntry* entry = nullptr;
            // A forced rescan leaves entry null: visual files all go to analysis, and the others
            // are probed for a readable byte.
            if (o.force_rescan) {
            } else if (db) {
                if (const auto it = fetched.find(f.path); it != fetched.end()) entry = &it->second;
            } else if (memory) {
                own = memory->get(f.path);
                // own holds the row for the length of this pass, so the pointer stays valid
                // through take.
                if (own) entry = &*own;
            }
            reuse.take(entry, f);
        }
    }
    // infos also holds the bare records, so files without a visual signature count as cached here,
    // with or without a row.
    run.cached = std::int64_t(run.infos.size());
    w._cache_misses = std::int64_t(run.to_analyse.size());
    std::stable_sort(run.to_analyse.begin(), run.to_analyse.end(),
                     [](const FoundFile& a, const FoundFile& b) { return a.size > b.size; });
    run.to_analyse = _interleave_slow_media(std::move(run.to_analyse));
}

}  // namespace plx_workers
