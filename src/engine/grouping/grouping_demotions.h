#pragma once
// The four demotion steps that grouping runs over fresh duplicate sets, in
// this order, after the splitting steps: frames of one burst that differ
// ("same-moment"), a RAW beside its own JPEG ("raw+jpeg"), an animation
// beside a still of its frame ("animation"), and album covers beside music
// ("cover-art"). A demoted set stays whole but becomes a related group,
// which is never marked automatically.
//
// Every step takes the list of sets and gives it back in the same order. A
// set that already has a label, and a set of fewer than two members, passes
// unchanged, so a set keeps the label of the first step that demoted it; a
// demoted set keeps its place and member order, with the step's label and
// an empty title. A step that demoted anything logs one info line.
//
// Threads: the grouping thread. The capture and frame steps read files and
// the hash-cache database (grouping_facts.h); the cover step lists folders.
// None of them fails: what cannot be learnt leaves a set a duplicate set.

#include "core/kinds.h"
#include "core/models.h"
#include "engine/grouping/grouping_facts.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>

namespace plx_grouping {

// Asked at fixed points; true stops the step, which then passes its sets on
// unchanged. It may block while a scan is paused. Empty: never stops.
using AbortCallback = std::function<bool()>;

inline constexpr char SAME_MOMENT_LABEL[] = "same-moment";
inline constexpr char RAW_JPEG_LABEL[] = "raw+jpeg";
inline constexpr char ANIMATION_LABEL[] = "animation";
inline constexpr char COVER_ART_LABEL[] = "cover-art";

// Frames further apart than this are not one moment.
inline constexpr double MOMENT_WINDOW = 6.0;
// Frames whose pHashes come this close are copies, not frames of a burst.
inline constexpr int MOMENT_MAX_PHASH = 2;
// Larger sets are left to the other checks.
inline constexpr std::size_t MOMENT_MAX_MEMBERS = 50;
// Folders whose audio answer one cover-art call remembers.
inline constexpr qsizetype AUDIO_DIR_MEMO_MAX = 4096;

// Capture formats (lower-case extensions with their dot).
const plx_const::ExtSet& MOMENT_EXTS();
// Formats that can hold an animation.
const plx_const::ExtSet& ANIM_EXTS();
// Stems of album cover files; any stem beginning with "albumart" counts too.
const plx_const::ExtSet& COVER_STEMS();

// Unlabelled sets of 2 to 50 photos in the capture formats, all with
// pHashes, shot on one known body within (0, 6] s and with no two members
// within 2 bits: "same-moment". Abort is asked once, before any file or the
// store is touched.
plx_models::ScanResult _demote_same_moment(plx_models::ScanResult groups, const AbortCallback& abort_cb = {},
                                           const FactsStore& store = {});

// Sets holding a RAW file and an image of the same stem in the same folder
// (both compared in lower case): "raw+jpeg". Never asks abort.
plx_models::ScanResult _demote_raw_jpeg(plx_models::ScanResult groups);

// Sets with a member in an animation format that mix a member of several
// frames with one of a single frame, every count known: "animation". Abort
// is asked once, before any file or the store is touched.
plx_models::ScanResult _demote_animation(plx_models::ScanResult groups, const AbortCallback& abort_cb = {},
                                         const FactsStore& store = {});

// Sets of which every member has a cover name and lies in a folder holding
// audio: "cover-art". Lists each folder at most once per call (up to 4,096
// folders). Never asks abort.
plx_models::ScanResult _demote_cover_art(plx_models::ScanResult groups);

// Which of the three demotions above by a kind of file can find anything in
// `groups`: one needs a RAW member, one an animation, one a picture. A kind
// no member has leaves its demotion nothing to do. One look at each
// member's extension, where each demotion would take a look of its own.
struct DemotionKinds {
    bool raw = false;
    bool animation = false;
    bool image = false;
};
DemotionKinds demotion_kinds(const plx_models::ScanResult& groups);

// True when the base name, in lower case, has an image extension and a
// cover stem.
bool _is_cover_name(const QString& path);

// Folder → holds audio, for one call of the cover-art step.
using AudioDirMemo = QHash<QString, bool>;
// True when listing `folder` finds an entry with an audio extension (the
// listing stops at the first); a folder that cannot be listed holds none.
// The answer is remembered while `memo` holds fewer than 4,096 folders.
bool _dir_holds_audio(const QString& folder, AudioDirMemo& memo);

}  // namespace plx_grouping
