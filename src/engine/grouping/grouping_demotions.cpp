/*
 * Takes sets out of plain duplicate standing by giving them a label when their members are related
 * rather than spare copies. The four demotion steps share one gate, is_open_set, so a set labelled
 * earlier is passed over by the later ones. The moment and animation steps first collect
 * candidates by path and record data, then fetch facts for them in one batch and judge each set;
 * the RAW and cover steps judge from paths, the latter also from folder listings. Sets are
 * replaced where they stand, so their number and order do not change. demotion_kinds tells a
 * caller beforehand which of the last three steps could find anything.
 */
#include "engine/grouping/grouping_demotions.h"

#include "core/file_identity.h"
#include "core/log.h"
#include "core/path_text.h"

#include <QDirIterator>
#include <QSet>

#include <algorithm>
#include <span>
#include <utility>

namespace plx_grouping {

using plx_models::PhotoInfo;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using detail::lower_ext;

const plx_const::ExtSet& MOMENT_EXTS() {
    static const plx_const::ExtSet s{".dng", ".hif",  ".jpe",  ".jpg",  ".tif", ".heic",
                                     ".heif", ".jfif", ".jpeg", ".tiff", ".webp"};
    return s;
}

// These formats can hold one frame or many, so a match only means that the frame count has to be
// looked up.
const plx_const::ExtSet& ANIM_EXTS() {
    static const plx_const::ExtSet s{".flc",  ".fli",  ".gif",   ".mng",   ".png",  ".apng",
                                     ".avif", ".webp", ".avifs", ".heics", ".heifs"};
    return s;
}

// Whole stems in lower case and without a dot, so a name must be lowered and split before the
// lookup.
const plx_const::ExtSet& COVER_STEMS() {
    static const plx_const::ExtSet s{"cd",    "back",  "disc",   "album",    "cover",
                                     "front", "thumb", "folder", "albumart", "albumartsmall"};
    return s;
}

namespace {

// Sets a demotion step may look at: unlabelled, of at least two members.
bool is_open_set(const PhotoSet& g) { return g.label.isEmpty() && g.size() >= 2; }

// The new set is assigned over the old one in the same place, so candidate indexes collected
// before a demotion still point at the right sets.
void demote(PhotoSet& g, const char* label) {
    g = PhotoSet::related(std::move(g.members), QString::fromLatin1(label));
}

// Where the last "/" splits a path: its folder and its base name.
std::pair<QStringView, QStringView> split_folder(QStringView path) {
    qsizetype sep = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    // Either separator may come last on Windows. A missing one gives -1, so the larger index is
    // the one to split at.
    sep = std::max(sep, path.lastIndexOf(u'\\'));
#endif
    // The empty folder returned here makes _dir_holds_audio answer false. Both parts are views
    // into the caller's text, which must outlive them.
    if (sep < 0) return {QStringView(), path};
    // The root keeps its separator, as the platform's split does.
    return {path.left(sep == 0 ? 1 : sep), path.mid(sep + 1)};
}

// Takes as many pHashes as there are dHashes, but at least one and no more than exist: 4 dHashes
// and 5 pHashes give the first 4, no dHash and 5 pHashes give 1, and no pHash gives an empty span.
std::span<const plx_models::Hash> head_phashes(const PhotoInfo& p) {
    const std::size_t k = std::max<std::size_t>(p.dhash_ints.size(), 1);
    const std::span<const plx_models::Hash> all(p.phash_ints.data(), p.phash_ints.size());
    return all.first(std::min(k, all.size()));
}

// Copies, not frames: some two members come within MOMENT_MAX_PHASH bits on
// their geometric pHashes (the trailing block hash takes no part).
bool has_close_pair(const PhotoSet& g) {
    // Compares each pair once, 6 comparisons for 4 members. The member limit in
    // is_moment_candidate keeps this small.
    for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = i + 1; j < g.size(); ++j)
            if (plx_const::_within(head_phashes(*g[i]), head_phashes(*g[j]), MOMENT_MAX_PHASH)) return true;
    return false;
}

// Needs a time and a camera body for each member: a single gap leaves the set as it was. The pair
// comparison comes last because it costs the most.
bool is_moment_frames(const PhotoSet& g, const CaptureMap& facts) {
    double earliest = 0, latest = 0;
    std::optional<QString> body;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const auto it = facts.constFind(g[i]->path);
        if (it == facts.cend() || !it->ts || !it->body) return false;
        if (i == 0) {
            earliest = latest = *it->ts;
            body = it->body;
        } else {
            if (*it->body != *body) return false;
            earliest = std::min(earliest, *it->ts);
            latest = std::max(latest, *it->ts);
        }
    }
    // Times 10.0, 11.0 and 10.5 give a span of 1.0 whatever their order. The test below is a
    // negated range, so a NaN span is refused as well.
    const double span = latest - earliest;
    // Equal times are one shot saved twice; further apart is not one moment.
    if (!(span > 0 && span <= MOMENT_WINDOW)) return false;
    return !has_close_pair(g);
}

// All members must qualify, so one file of another format keeps the set out. A member without
// pHashes could not be shown to differ from the others, hence the check for them.
bool is_moment_candidate(const PhotoSet& g) {
    if (!is_open_set(g) || g.size() > MOMENT_MAX_MEMBERS) return false;
    return std::all_of(g.begin(), g.end(), [](const plx_models::PhotoPtr& p) {
        return !p->phash_ints.empty() && MOMENT_EXTS().contains(lower_ext(p->path));
    });
}

// One member of such a format is enough; the others may be plain stills, which is the mix looked
// for later.
bool is_animation_candidate(const PhotoSet& g) {
    return is_open_set(g) && std::any_of(g.begin(), g.end(), [](const plx_models::PhotoPtr& p) {
               return ANIM_EXTS().contains_ext_of(p->path);
           });
}

// A member outside ANIM_EXTS counts as one frame without a lookup. A GIF of 24 frames beside a
// JPEG is a mix, two animations of 24 and 12 frames are not, and an unknown count leaves the set
// alone.
bool mixes_animation_and_still(const PhotoSet& g, const FrameMap& frames) {
    bool many = false, single = false;
    for (const auto& p : g) {
        std::optional<std::int64_t> n = 1;
        if (ANIM_EXTS().contains_ext_of(p->path)) n = frames.value(p->path);
        if (!n) return false;
        (*n > 1 ? many : single) = true;
    }
    return many && single;
}

PhotoList members_of(const ScanResult& groups, const std::vector<std::size_t>& which) {
    PhotoList out;
    for (std::size_t i : which) out.insert(out.end(), groups[i].begin(), groups[i].end());
    return out;
}

// Calling an empty std::function throws, so a missing callback has to be tested first and means no
// abort.
bool is_abort(const AbortCallback& abort_cb) { return abort_cb && abort_cb(); }

}  // namespace

// The abort is polled once, after the cheap filter and before the metadata is fetched, so an
// aborted call returns the sets unchanged.
ScanResult _demote_same_moment(ScanResult groups, const AbortCallback& abort_cb, const FactsStore& store) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (is_moment_candidate(groups[i])) candidates.push_back(i);
    if (candidates.empty() || is_abort(abort_cb)) return groups;

    const CaptureMap facts = _capture_meta(members_of(groups, candidates), store);
    int demoted = 0;
    for (std::size_t i : candidates) {
        if (!is_moment_frames(groups[i], facts)) continue;
        demote(groups[i], SAME_MOMENT_LABEL);
        ++demoted;
    }
    if (demoted)
        PLX_INFO("[cluster] same moment — %1 set(s) of frames shot within %2s on one camera are no longer "
                 "auto-markable",
                 demoted, QString::number(MOMENT_WINDOW, 'f', 0));
    return groups;
}

ScanResult _demote_raw_jpeg(ScanResult groups) {
    int demoted = 0;
    for (PhotoSet& g : groups) {
        if (!is_open_set(g)) continue;
        // Most sets hold no RAW file: nothing to pair then.
        if (std::none_of(g.begin(), g.end(), [](const plx_models::PhotoPtr& p) {
                return plx_const::RAW_EXTS().contains_ext_of(p->path);
            }))
            continue;
        // RAW is tested first, so a member enters at most one of the two key sets.
        QSet<QString> raw_keys, image_keys;
        for (const auto& p : g) {
            const auto [folder, base] = split_folder(p->path);
            const auto [stem, ext_view] = plx_const::splitext(base);
            const QString ext = ext_view.toString().toLower();
            // The NUL keeps folder and stem apart, as it cannot occur in a file path. A RAW file
            // /p/IMG_1 and an image /p/img_1 share a key; an image /q/img_1 does not.
            const QString key = folder.toString().toLower() + u'\0' + stem.toString().toLower();
            if (plx_const::RAW_EXTS().contains(ext))
                raw_keys.insert(key);
            else if (plx_const::in_image_exts(ext))
                image_keys.insert(key);
        }
        // One shared key labels the whole set, whatever its other members are.
        if (!raw_keys.intersects(image_keys)) continue;
        demote(g, RAW_JPEG_LABEL);
        ++demoted;
    }
    if (demoted)
        PLX_INFO("[cluster] raw+jpeg — %1 set(s) holding a RAW beside its own JPEG are no longer auto-markable",
                 demoted);
    return groups;
}

ScanResult _demote_animation(ScanResult groups, const AbortCallback& abort_cb, const FactsStore& store) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (is_animation_candidate(groups[i])) candidates.push_back(i);
    if (candidates.empty() || is_abort(abort_cb)) return groups;

    const FrameMap frames = _frames_meta(members_of(groups, candidates), store);
    int demoted = 0;
    for (std::size_t i : candidates) {
        if (!mixes_animation_and_still(groups[i], frames)) continue;
        demote(groups[i], ANIMATION_LABEL);
        ++demoted;
    }
    if (demoted)
        PLX_INFO("[cluster] animation — %1 set(s) mixing an animation with a still of its frame are no longer "
                 "auto-markable",
                 demoted);
    return groups;
}

bool _is_cover_name(const QString& path) {
    const auto [stem, ext] = plx_const::splitext(split_folder(path).second);
    if (!plx_const::in_image_exts(ext.toString().toLower())) return false;
    const QString s = stem.toString().toLower();
    // The prefix also admits longer names such as AlbumArt_Large, while cover2 fails because other
    // stems must match whole.
    return COVER_STEMS().contains(s) || s.startsWith(u"albumart");
}

bool _dir_holds_audio(const QString& folder, AudioDirMemo& memo) {
    if (folder.isEmpty()) return false;   // a bare name has no folder to list
    if (const auto it = memo.constFind(folder); it != memo.cend()) return *it;
    bool found = false;
    // Names only: an entry is not opened or followed, so a pipe or a dead
    // link named like audio counts as it would in any listing.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (!found && it.hasNext()) found = plx_const::AUDIO_EXTS().contains(lower_ext(it.next()));
    // Both answers are remembered. Once the memo is full, further folders are simply listed again,
    // with the same result at more cost.
    if (memo.size() < AUDIO_DIR_MEMO_MAX) memo.insert(folder, found);
    return found;
}

// The name test runs before the folder test, so folders are listed only for sets made up wholly of
// cover names. One cover in a folder without audio keeps the set unlabelled. The memo lasts for
// this call and spares repeated listings of a folder shared by several sets.
ScanResult _demote_cover_art(ScanResult groups) {
    AudioDirMemo memo;
    int demoted = 0;
    for (PhotoSet& g : groups) {
        if (!is_open_set(g)) continue;
        const auto is_cover = [](const plx_models::PhotoPtr& p) { return _is_cover_name(p->path); };
        if (!std::all_of(g.begin(), g.end(), is_cover)) continue;
        const auto beside_audio = [&](const plx_models::PhotoPtr& p) {
            return _dir_holds_audio(split_folder(p->path).first.toString(), memo);
        };
        if (!std::all_of(g.begin(), g.end(), beside_audio)) continue;
        demote(g, COVER_ART_LABEL);
        ++demoted;
    }
    if (demoted)
        PLX_INFO("[cluster] cover-art — %1 set(s) of album covers placed beside audio are no longer auto-markable",
                 demoted);
    return groups;
}

// Labels and set sizes are ignored here, so a true flag only means the step is worth running,
// while a false one means no member could qualify for it.
DemotionKinds demotion_kinds(const ScanResult& groups) {
    DemotionKinds kinds;
    // Members mostly share a few extensions: each is asked about once, and
    // then looked up among those met.
    struct Met {
        // Kept as written, so .JPG and .jpg take an entry each.
        QString ext;
        DemotionKinds kinds;
    };
    constexpr std::size_t MET_MAX = 32;
    std::vector<Met> met;
    for (const PhotoSet& g : groups) {
        for (const plx_models::PhotoPtr& p : g) {
            if (!p) continue;
            const QStringView ext = plx_const::splitext(p->path).second;
            const auto known = std::find_if(met.begin(), met.end(), [&](const Met& m) { return m.ext == ext; });
            DemotionKinds of;
            if (known != met.end()) {
                of = known->kinds;
            } else {
                const QString text = ext.toString();
                of.raw = plx_const::RAW_EXTS().contains_ext_of(p->path);
                of.animation = ANIM_EXTS().contains_ext_of(p->path);
                of.image = plx_const::in_image_exts(text.toLower());
                // The limit keeps the linear search short; an extension met after that is worked
                // out afresh each time.
                if (met.size() < MET_MAX) met.push_back({text, of});
            }
            kinds.raw = kinds.raw || of.raw;
            kinds.animation = kinds.animation || of.animation;
            kinds.image = kinds.image || of.image;
            // No flag can change any more, so the remaining members need no look.
            if (kinds.raw && kinds.animation && kinds.image) return kinds;
        }
    }
    return kinds;
}

}  // namespace plx_grouping
