/*
 * Turns the analysed records into the sets the window shows. group_and_deliver runs the base
 * grouping first, then the passes for related photos, audio and documents, AI matches and trimmed
 * videos, and last filters, delivers and writes back. The passes share one list of sets and one
 * set of covered paths, so their order decides which pass may claim a file. A signature over the
 * settings and the file list tells whether the lone files of the last scan can be reused. An abort
 * seen between the stages ends the run with nothing delivered or written.
 */
#include "pipeline/scan_grouping.h"

#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "engine/audio/audio_acoustic.h"
#include "engine/audio/audio_tags.h"
#include "engine/documents/document_pass.h"
#include "engine/documents/document_text.h"
#include "engine/grouping/grouping_splits.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/media/media_sig_cache.h"
#include "engine/related/related_groups.h"
#include "engine/match/similarity_pair.h"
#include "i18n/i18n.h"
#include "pipeline/ai_discover.h"
#include "pipeline/pool_analysis.h"
#include "pipeline/scan_worker.h"
#include "store/hash_cache.h"

#include <QCryptographicHash>

#include <algorithm>
#include <numeric>
#include <thread>
#include <unordered_map>

namespace plx_workers {

using plx_i18n::group_num;
using plx_i18n::tr;
using plx_i18n::tr_n;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

QString bit(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Backslash-escapes the separators, so items that hold them cannot run
// into their neighbours.
QString esc(QString text) {
    // The backslash must go first, or the ones added below would be doubled. The text a,b|c
    // becomes a\,b\|c.
    text.replace(u'\\', QLatin1String("\\\\"));
    text.replace(u'|', QLatin1String("\\|"));
    text.replace(u',', QLatin1String("\\,"));
    text.replace(QChar(0x241F), QStringLiteral("\\") + QChar(0x241F));
    return text;
}

// Items are escaped before they are joined. Sorting makes the order they were given in irrelevant;
// callers pass false to keep that order as part of the result.
QString joined(QStringList items, QStringView sep, bool sort = true) {
    for (QString& item : items) item = esc(item);
    if (sort) items.sort();
    return items.join(sep);
}

// One connection to the hash cache for a stretch of the scan: closed (and
// committed) on the way out, every error ignored.
class CacheHold {
public:
    // A failure leaves cache_ empty: db() then gives null and the step goes on without the cache.
    explicit CacheHold(ScanWorker& w) {
        try {
            cache_.emplace(w._open_cache());
        } catch (...) {
            PLX_WARNING("[scan] hash cache could not be opened for this step");
        }
    }
    ~CacheHold() { close(); }
    CacheHold(const CacheHold&) = delete;
    CacheHold& operator=(const CacheHold&) = delete;

    // Null when the cache could not be opened, was closed, or has no store behind it; callers must
    // test it.
    plx_cache::HashCache* db() const { return cache_ ? cache_->store() : nullptr; }
    // May be called again, as the destructor does: the first call leaves cache_ empty. The reset
    // has a try of its own, so a failed commit does not keep the cache open.
    void close() {
        if (!cache_) return;
        try {
            if (plx_cache::HashCache* d = cache_->store()) {
                d->commit();
                d->close();
            }
        } catch (...) {
        }
        try {
            cache_.reset();
        } catch (...) {
        }
    }

private:
    std::optional<plx_persist::LoadedCache> cache_;
};

void add_paths(QSet<QString>& covered, const PhotoSet& set) {
    for (const auto& m : set)
        if (m) covered.insert(m->path);
}

template <class Sets>
void append_all(ScanResult& sets, QSet<QString>& covered, Sets added) {
    for (auto& g : added) {
        // Read before the move below empties the set.
        add_paths(covered, g);
        sets.push_back(std::move(g));
    }
}

// For files that a pass added to sets already in the list; append_all sees only new sets.
void cover_list(QSet<QString>& covered, const PhotoList& list) {
    for (const auto& m : list)
        if (m) covered.insert(m->path);
}

}  // namespace

// Gives the files that stood alone in the last scan and must still do so, for build_groups to take
// as known. That needs no forced rescan, no cache miss, the same signature and a strength no lower
// than the stored one. Any doubt or error gives an empty set, which only costs time.
QSet<QString> _reusable_singletons(ScanWorker& w, const QString& signature) {
    QSet<QString> out;
    const ScanOptions& o = w.config().options;
    if (o.force_rescan || w._cache_misses != 0) return out;
    CacheHold hold(w);
    try {
        plx_cache::HashCache* db = hold.db();
        if (!db) return out;
        if (db->get_meta(QStringLiteral("singleton_sig")).value_or(QString()) != signature) return out;
        // Lies above every percentage, so a missing or unreadable stored strength rules reuse out.
        double stored = 1000.0;
        if (auto text = db->get_meta(QStringLiteral("singleton_sim"))) {
            bool ok = false;
            const double v = text->trimmed().toDouble(&ok);
            if (ok && std::isfinite(v)) stored = v;
        }
        // A stricter setting cannot pair files that a looser one left alone. After a scan at 85, a
        // scan at 90 may reuse the list, but one at 80 may not.
        if (double(o.sim_percent) < stored) return out;
        QSet<QString> present;
        for (const auto& info : w.scan_infos)
            if (info) present.insert(info->path);
        for (const QString& p : db->singleton_paths())
            if (present.contains(p)) out.insert(p);
    } catch (...) {
        // Drops a half-read list.
        out.clear();
    }
    return out;
}

namespace {

void notices(ScanWorker& w) {
    const PhotoList& infos = w.scan_infos;
    const auto& caps = plx_const::capabilities();
    const auto& raw = plx_const::RAW_EXTS();
    std::int64_t raw_n = 0, img_n = 0;
    for (const auto& info : infos) {
        // Only records without a perceptual hash count here, that is, files the visual matching
        // cannot compare.
        if (!info || !info->phash_ints.empty()) continue;
        const QString ext = plx_const::lower_ext(info->path);
        // With LibRaw present a RAW file is not counted apart; it then falls to the next test like
        // any other image.
        if (!caps.HAS_LIBRAW && raw.contains(ext))
            ++raw_n;
        else if (_PERCEPTUAL_EXTS().contains(ext))
            ++img_n;
    }
    if (raw_n > 0) emit w.status(tr_n("st_raw_no_decoder", raw_n, {{"n", group_num(raw_n)}}));
    if (img_n > 0) {
        emit w.status(tr_n("st_images_no_visual", img_n, {{"n", group_num(img_n)}}));
        PLX_INFO("[scan] %1 image(s) could not be decoded for visual matching — byte-exact only", img_n);
    }
    if (caps.HAS_OPENCV) {
        const std::int64_t vid_n = _count_hashless_videos(infos);
        if (vid_n > 0) {
            emit w.status(tr_n("st_videos_no_visual", vid_n, {{"n", group_num(vid_n)}}));
            PLX_INFO("[scan] %1 video(s) could not be decoded for visual matching — byte-exact only", vid_n);
        }
    }
    const auto exact_only = _count_exact_only_images(infos);
    // The counts come per extension; the notice gives their sum and the sorted extensions.
    std::int64_t total = 0;
    QStringList exts;
    for (const auto& [ext, n] : exact_only) {
        total += n;
        exts << ext;
    }
    if (total > 0) {
        exts.sort();
        const QString list = exts.join(QStringLiteral(", "));
        emit w.status(tr_n("st_images_exact_only", total, {{"n", group_num(total)}, {"exts", list}}));
        PLX_INFO("[scan] %1 image(s) matched by exact bytes only: %2", total, list);
    }
}

// Passes 1 to 6: errors reach the caller and end the run.
void related_passes(ScanWorker& w, ScanResult& sets, QSet<QString>& covered) {
    const ScanOptions& o = w.config().options;
    const PhotoList& infos = w.scan_infos;
    if (infos.empty()) return;
    if (o.find_burst) {
        w._before_pass("burst");
        emit w.status(tr("w_burst"));
        append_all(sets, covered, plx_related::_burst_groups(infos, 3.0, {}, covered));
    }
    // None of the passes that need the cache is wanted, so the file names are grouped without
    // opening it.
    if (!(o.exif_burst || o.gps_groups || o.find_raw_jpeg)) {
        if (o.fname_similar) {
            w._before_pass("fname");
            emit w.status(tr("w_fname_group"));
            append_all(sets, covered, plx_related::_filename_similar_groups(infos, covered));
        }
        return;
    }
    CacheHold hold(w);
    // Declared after `hold`, so it is destroyed before the connection it refers to is closed.
    std::optional<plx_media::HashCacheSigStore> store;
    if (plx_cache::HashCache* db = hold.db()) store.emplace(*db);
    // Null without a cache; the passes below take it either way.
    plx_media::MediaSigStore* sig = store ? &*store : nullptr;
    if (o.find_raw_jpeg) {
        w._before_pass("raw+jpeg");
        emit w.status(tr("w_rawjpeg"));
        // RAW files are first attached to sets that exist already; only what is left over can form
        // new RAW and JPEG sets. The returned list replaces `sets`.
        auto [attached_sets, added] = plx_related::attach_orphan_raws(sets, infos, covered);
        sets = std::move(attached_sets);
        // Without this the attached files would still look free to the pass below and could land
        // in a second set.
        cover_list(covered, added);
        append_all(sets, covered, plx_related::_raw_jpeg_groups(infos, covered, sig));
    }
    // Runs before the names and the places, so files it groups are covered when those passes look
    // for theirs.
    if (o.exif_burst) {
        w._before_pass("exif");
        emit w.status(tr("w_exif_group"));
        append_all(sets, covered, plx_related::_exif_date_groups(infos, covered, plx_related::DEFAULT_MOMENT_WINDOW, sig));
    }
    if (o.fname_similar) {
        w._before_pass("fname");
        emit w.status(tr("w_fname_group"));
        append_all(sets, covered, plx_related::_filename_similar_groups(infos, covered));
    }
    if (o.gps_groups) {
        w._before_pass("gps");
        emit w.status(tr("w_gps_group"));
        append_all(sets, covered,
                   plx_related::_gps_location_groups(infos, covered, plx_related::DEFAULT_RADIUS_KM, sig));
    }
}

// Pass 7: contained; what it found before an error stays.
void media_passes(ScanWorker& w, ScanResult& sets, QSet<QString>& covered) {
    const ScanOptions& o = w.config().options;
    const PhotoList& infos = w.scan_infos;
    if (!(o.include_audio || o.include_documents) || !o.find_similar || infos.empty() || w._abort()) return;
    // Outside the try, as the constructor deals with its own errors.
    CacheHold hold(w);
    try {
        std::optional<plx_media::HashCacheSigStore> store;
        if (plx_cache::HashCache* db = hold.db()) store.emplace(*db);
        plx_media::MediaSigStore* sig = store ? &*store : nullptr;
        auto abort_cb = [&w] { return w._abort_or_wait(); };
        if (o.include_audio && !w._abort()) {
            w._before_pass("audio");
            emit w.status(tr("w_audio_group"));
            PhotoList attached;
            plx_media::AudioTagOptions to;
            to.abort_cb = abort_cb;
            to.progress_cb = _prog(w, "w_audio_group");
            // Lets the pass add files to sets found earlier. It lists those files in `attached`,
            // and they are marked covered below.
            to.result_groups = &sets;
            to.attached_out = &attached;
            auto found = plx_media::_audio_tag_groups(infos, covered, to);
            // The pass has returned by now, so growing `sets` cannot disturb its work through the
            // pointer given above.
            append_all(sets, covered, std::move(found));
            cover_list(covered, attached);
            // Counted after the tag pass, so only files that no set holds yet are reported.
            const std::int64_t unsupported = plx_media::acoustic_unsupported_count(infos, covered);
            if (unsupported > 0) {
                emit w.status(tr_n("st_acoustic_ffmpeg", unsupported, {{"n", group_num(unsupported)}}));
                PLX_INFO("[scan] %1 audio file(s) in formats the acoustic matcher cannot read", unsupported);
            }
            // The notice covers audio files that are still in no set; files already matched by
            // bytes or tags do not need the decoder.
            if (!plx_media::acoustic_available()) {
                std::int64_t n = 0;
                for (const auto& info : infos)
                    if (info && !covered.contains(info->path) &&
                        plx_const::AUDIO_EXTS().contains(plx_const::lower_ext(info->path)))
                        ++n;
                if (n > 0) emit w.status(tr_n("st_audio_no_decoder", n, {{"n", group_num(n)}}));
            }
            // A second list, so the files attached by tags are not mixed with those attached by
            // sound.
            PhotoList attached2;
            plx_media::AcousticOptions ao;
            ao.cap = plx_media::AUDIO_ACOUSTIC_MAX;
            ao.cache = sig;
            ao.abort_cb = abort_cb;
            ao.progress_cb = _prog(w, "w_audio_group");
            ao.cap_cb = _emit_cap_skip(w, "w_audio_cap");
            ao.result_groups = &sets;
            ao.attached_out = &attached2;
            auto acoustic = plx_media::_audio_acoustic_groups(infos, covered, ao);
            append_all(sets, covered, std::move(acoustic));
            cover_list(covered, attached2);
        }
        if (o.include_documents && !w._abort()) {
            w._before_pass("documents");
            emit w.status(tr("w_doc_group"));
            PhotoList attached;
            plx_media::DocSimilarOptions d;
            d.cap = plx_media::DOC_SIMILAR_MAX;
            d.cache = sig;
            d.abort_cb = abort_cb;
            d.cap_cb = _emit_cap_skip(w, "w_doc_cap");
            d.progress_cb = _prog(w, "w_doc_group");
            // Works as in the audio passes: documents may join existing sets and are then reported
            // through `attached`.
            d.result_groups = &sets;
            d.attached_out = &attached;
            auto docs = plx_media::_doc_similar_groups(infos, covered, d);
            append_all(sets, covered, std::move(docs));
            cover_list(covered, attached);
            if (!plx_media::pdf_text_available()) {
                std::int64_t n = 0;
                for (const auto& info : infos)
                    if (info && !covered.contains(info->path) &&
                        info->path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
                        ++n;
                if (n > 0) emit w.status(tr_n("st_pdf_no_reader", n, {{"n", group_num(n)}}));
            }
        }
    } catch (...) {
        PLX_EXCEPTION("audio/document near-dup pass failed — the feature silently found nothing (see trace)");
    }
}

}  // namespace

// Saves what the next scan can reuse: the files that ended up alone, and the digests. A file
// counts as alone only when it is neither in a set nor in `linked`, which build_groups filled.
// `grouped` must come from the sets before the ignore filter.
void _write_back(ScanWorker& w, const ScanRun& run, const QSet<QString>& grouped, const QSet<QString>& linked,
                 const QString& signature, const plx_grouping::Md5Cache& digests) {
    try {
        CacheHold hold(w);
        plx_cache::HashCache* db = hold.db();
        if (!db) return;
        QStringList singles;
        for (const auto& info : w.scan_infos)
            if (info && !grouped.contains(info->path) && !linked.contains(info->path)) singles << info->path;
        // The signature and the strength go with the list, for _reusable_singletons to compare.
        db->rewrite_singletons(singles, signature, QString::number(w.config().options.sim_percent));
        if (!digests.isEmpty()) {
            std::vector<plx_cache::Md5Item> items;
            // Goes through the walk rather than the digests because the size and time stored with
            // each digest come from there. A digest for a path the walk did not find is left out.
            for (const FoundFile& f : run.walk.files) {
                auto it = digests.constFind(f.path);
                if (it == digests.constEnd()) continue;
                items.push_back({f.path, f.size, f.mtime, *it});
            }
            db->store_md5s(items);
        }
        // Committed here although CacheHold would do it too, because a failure at this point is
        // logged and one in close() is swallowed.
        db->commit();
    } catch (...) {
        PLX_WARNING("[scan] singleton and digest write-back failed; the next scan re-checks");
    }
}

// Collects the flags whose extensions occur among the files, verifies just those, and names the
// features behind the ones that fail. An error ends the check but not the scan, and returns the
// features found so far.
QStringList report_broken_capabilities(ScanWorker& w, const WalkResult& walk) {
    QStringList features;
    try {
        QSet<QString> exts;
        for (const FoundFile& f : walk.files) exts.insert(plx_const::lower_ext(f.path));
        QStringList flags;
        for (const CapNeed& need : CAP_EXTS()) {
            const QString flag = QString::fromLatin1(need.flag);
            // Several needs may share a flag; once it is listed, their extensions need no search.
            if (flags.contains(flag)) continue;
            for (const QString& e : need.exts.items())
                if (exts.contains(e)) {
                    flags << flag;
                    break;
                }
        }
        if (flags.isEmpty()) return {};
        const auto broken = plx_const::verify_capabilities(flags);
        if (broken.empty()) return {};
        for (const CapNeed& need : CAP_EXTS()) {
            auto it = broken.find(QString::fromLatin1(need.flag));
            if (it == broken.end() || !flags.contains(it->first)) continue;
            const QString text = tr(need.feature_key);
            // Needs with the same feature text are reported once.
            if (!features.contains(text)) {
                PLX_WARNING("[scan] capability %1 claims available but the import failed — %2", it->first,
                            it->second);
                features << text;
            }
        }
        if (!features.isEmpty())
            emit w.status(tr("w_cap_broken").replace(QLatin1String("{feat}"), features.join(QStringLiteral(", "))));
    } catch (...) {
        PLX_EXCEPTION("capability verification skipped");
    }
    return features;
}

// The returned function keeps a reference to the worker and a view of the key, so both must
// outlive it. The callers here pass string literals. An error while reporting is swallowed, so it
// cannot end the pass that calls this.
plx_media::CapFn _emit_cap_skip(ScanWorker& w, std::string_view key) {
    return [&w, key](std::int64_t n, std::int64_t cap) {
        try {
            emit w.status(tr_n(key, n, {{"n", group_num(n)}, {"cap", group_num(cap)}}));
        } catch (...) {
        }
    };
}

// Holds the worker and the key the same way as _emit_cap_skip. The text is the label, two spaces
// and the count, such as 3/10.
plx_media::ProgressFn _prog(ScanWorker& w, std::string_view label_key) {
    return [&w, label_key](std::int64_t done, std::int64_t total) {
        emit w.status(tr(label_key) + QStringLiteral("  ") + QString::number(done) + u'/' + QString::number(total));
    };
}

// Joins the settings and the file list into one text that must match before old singletons are
// reused. The strength is left out on purpose of the comparison: _reusable_singletons checks it on
// its own, since a higher one still allows reuse. A new option that changes which files can match
// belongs in here.
QString singleton_signature(const ScanConfig& config, const QString& hv_base, const std::vector<FoundFile>& files) {
    const ScanOptions& o = config.options;
    QStringList roots;
    for (const QString& r : o.folders) roots << plx_const::normpath_key(r);
    QStringList folder_skips;
    // The patterns keep their order, so reordering them changes the signature.
    for (const FolderSkip& s : config.folder_skips) folder_skips << esc(s.key) + u'=' + joined(s.patterns, u",", false);
    QStringList paths;
    paths.reserve(qsizetype(files.size()));
    for (const FoundFile& f : files) paths << f.path;
    // Makes the digest independent of the order in which the walk found the files.
    paths.sort();
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QString& p : paths) {
        const QByteArray bytes = p.toUtf8();
        // The length goes in before each path so that the borders count: without it the lists
        // "ab", "c" and "a", "bc" would feed the same bytes.
        const auto n = std::uint64_t(bytes.size());
        digest.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        digest.addData(bytes);
    }
    // Fields are told apart by position alone. Adding, removing or moving one changes every
    // signature, so the next scan finds no match and groups without reuse.
    const QStringList fields = {
        bit(o.find_exact),
        bit(o.find_similar),
        bit(o.detect_rotation),
        bit(o.detect_crop),
        esc(hv_base),
        joined(roots, QString(QChar(0x241F))),
        joined(config.exclude_patterns, u","),
        joined(config.include_patterns, u","),
        QString::number(o.min_size),
        QString::number(o.max_size),
        joined(config.exts.items(), u","),
        QString::number(plx_const::USER_MAX_FILES.load()),
        bit(o.scan_archives),
        joined(config.skip_globs, u",", false),
        folder_skips.join(u','),
        bit(o.recursive),
        bit(o.follow_links),
        bit(o.skip_cloud),
        QString::number(o.changed_after, 'g', 17),
        QString::number(config.min_pixels),
        QString::fromLatin1(digest.result().toHex()),
    };
    return fields.join(u'|');
}

// Compares each pair of videos that have temporal data, joins matches with a union-find, and turns
// each cluster into a candidate set. The candidates go through the coherence split before they are
// added to `groups`. An abort during the comparison leaves `groups` and `covered` as they were.
void _video_trim_pass(ScanWorker& w, const PhotoList& infos, ScanResult& groups, QSet<QString>& covered,
                      plx_grouping::Md5Cache* md5) {
    w._before_pass("video-trim");
    PhotoList vids;
    for (const auto& info : infos)
        if (info && !info->video_temporal.empty() &&
            plx_const::VIDEO_EXTS().contains(plx_const::lower_ext(info->path)))
            vids.push_back(info);
    const std::int64_t n = std::int64_t(vids.size());
    if (n < 2) return;
    // The pair loop grows with the square of the count, 499,500 pairs for 1000 videos, so above
    // the cap the pass is left out whole rather than run on a part.
    if (n > VID_TEMPORAL_MAX) {
        emit w.status(tr_n("w_vid_cap", n, {{"n", group_num(n)}, {"cap", group_num(VID_TEMPORAL_MAX)}}));
        return;
    }
    emit w.status(tr_n("w_vid_match", n, {{"n", group_num(n)}}));
    const int max_dist = plx_const::max_hamming_dist(double(w.config().options.sim_percent));
    std::vector<std::size_t> parent(vids.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    // Finds the root of a cluster and shortens the path on the way by pointing each visited entry
    // at its grandparent.
    auto find = [&parent](std::size_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    for (std::size_t a = 0; a < vids.size(); ++a) {
        // Asked once per outer video, so a stop waits for at most one row of comparisons.
        if (w._abort_or_wait()) return;
        const auto& va = *vids[a];
        for (std::size_t b = a + 1; b < vids.size(); ++b) {
            const auto& vb = *vids[b];
            if (!plx_similarity::_video_temporal_match(va.video_temporal.span(), vb.video_temporal.span(),
                                                       va.video_secs, vb.video_secs))
                continue;
            // Both tests must hold: a temporal match alone does not join two videos.
            if (!plx_similarity::_pair_matches(va, vb, max_dist)) continue;
            const std::size_t ra = find(a), rb = find(b);
            // Joins are transitive: if A matches B and B matches C, all three share a cluster even
            // when A and C do not match. The split below deals with such chains.
            if (ra != rb) parent[ra] = rb;
        }
        std::this_thread::yield();
    }
    std::unordered_map<std::size_t, std::size_t> slot;
    std::vector<PhotoList> clusters;
    for (std::size_t i = 0; i < vids.size(); ++i) {
        // The root maps to the cluster's place in `clusters`. A root seen for the first time takes
        // the next free place, so clusters keep the order of their first video.
        auto [it, fresh] = slot.try_emplace(find(i), clusters.size());
        if (fresh) clusters.emplace_back();
        clusters[it->second].push_back(vids[i]);
    }
    ScanResult candidates;
    // Covered videos are dropped only now, after the joining, so a covered one can still link two
    // free ones. At least two free videos must remain to make a set.
    for (const PhotoList& c : clusters) {
        PhotoList fresh;
        for (const auto& m : c)
            if (!covered.contains(m->path)) fresh.push_back(m);
        if (fresh.size() >= 2) candidates.push_back(PhotoSet::plain(std::move(fresh)));
    }
    if (candidates.empty()) return;
    ScanResult split;
    try {
        split = plx_grouping::_split_incoherent_video_groups(candidates, md5, [&w] { return w._abort_or_wait(); });
    } catch (...) {
        PLX_EXCEPTION("video-trim coherence split failed — emitting unsplit");
        // Falls back to the unsplit candidates, so a failing split loses no matches.
        split = candidates;
    }
    std::int64_t added = 0;
    for (auto& g : split) {
        // The split may leave a video on its own, which is no set.
        if (g.size() < 2) continue;
        // Must come before the move of the members below.
        add_paths(covered, g);
        groups.push_back(PhotoSet::plain(std::move(g.members)));
        ++added;
    }
    if (added > 0) emit w.status(tr("w_vid_found").replace(QLatin1String("{n}"), group_num(added)));
}

// Runs the whole grouping stage. Returns nullopt when aborted, otherwise the delivered sets with
// the ignored pairs taken apart.
std::optional<ScanResult> group_and_deliver(ScanWorker& w, ScanRun& run) {
    const ScanOptions& o = w.config().options;
    const PhotoList& infos = w.scan_infos;
    if (o.find_similar && !infos.empty()) notices(w);

    const double gb = w._available_ram_gb();
    emit w.status(tr("w_grouping_ram").replace(QLatin1String("{gb}"), group_num(gb, 1)));
    const QString signature = singleton_signature(w.config(), w._hv_base(), run.walk.files);
    const QSet<QString> singles = _reusable_singletons(w, signature);
    if (!singles.isEmpty()) PLX_INFO("[scan] reusing %1 singletons of the last scan", std::int64_t(singles.size()));

    plx_grouping::Md5Cache digests;
    // A stored text that does not parse as a digest is left out of the memo.
    for (const auto& [path, hex] : w.md5_cache)
        if (auto d = plx_const::Digest::from_hex(hex)) digests.insert(path, *d);
    QSet<QString> linked;
    const double t0 = w._now();
    ScanResult sets = plx_grouping::build_groups(
        infos, double(o.sim_percent), o.find_exact, o.find_similar, &digests, [&w] { return w._abort_or_wait(); },
        [&w](const QString& text) { emit w.status(text); }, gb, singles.isEmpty() ? nullptr : &singles,
        w._use_disk, &linked);
    // What build_groups returns after a stop may be incomplete, so it is dropped here.
    if (w._abort()) return std::nullopt;
    PLX_INFO("[scan] cluster done %1s — %2 base duplicate groups", QString::number(w._now() - t0, 'f', 1),
             std::int64_t(sets.size()));
    const std::size_t base_n = sets.size();
    // Starts with the files of the base sets, so the later passes leave byte and visual matches
    // where they are.
    QSet<QString> covered;
    for (const auto& g : sets) add_paths(covered, g);

    related_passes(w, sets, covered);
    media_passes(w, sets, covered);
    if (o.ai_similar && o.find_similar && !infos.empty() && !w._abort()) _ai_discover(w, infos, sets, covered);
    if (o.find_similar && !w._abort()) {
        try {
            // Contained here, so an error costs only this pass and the sets found before it are
            // still delivered.
            _video_trim_pass(w, infos, sets, covered, &digests);
        } catch (...) {
            PLX_EXCEPTION("video trim pass failed (see trace)");
        }
    }
    // The passes return early on an abort without saying so; this test keeps their partial result
    // from being delivered or written back.
    if (w._abort()) return std::nullopt;

    // Replaced with the memo as it stands after the grouping, before the sets are delivered.
    w.md5_cache.clear();
    w.md5_cache.reserve(std::size_t(digests.size()));
    for (auto it = digests.constBegin(); it != digests.constEnd(); ++it) w.md5_cache.emplace_back(it.key(), it->hex());

    // Taken before the filter: a file whose set is ignored still has a match and must not be
    // stored as a singleton.
    QSet<QString> grouped;
    for (const auto& g : sets) add_paths(grouped, g);
    // Counts new sets only; files attached to existing sets do not change it.
    const std::int64_t extras = std::int64_t(sets.size()) - std::int64_t(base_n);
    ScanResult filtered = plx_grouping::_filter_ignored_groups(std::move(sets));
    PLX_INFO("[scan] extras added %1 groups (burst/raw+jpeg/faces/exif/fname/gps/ai/video-trim); emitting %2 sets, "
             "first-results elapsed=%3s",
             extras,
             std::int64_t(filtered.size()), QString::number(w._now() - w._started_at(), 'f', 1));
    // The sets go out before the write-back, whose failure is only logged and leaves the result as
    // it is.
    w._deliver(filtered);
    _write_back(w, run, grouped, linked, signature, digests);
    return filtered;
}

}  // namespace plx_workers
