#pragma once
// ORB verification (module plx_hashing): whether two images are one
// picture, by feature points that the geometry of a copy maps onto each
// other (directly or with the second image mirrored left-right) and by the
// pictures laid on each other agreeing everywhere. Deep refine confirms sets
// with it; its verdicts are cached (orb_cache.h).
//
// Threads: any number at once; each call makes its own detector and matcher
// and shares nothing. Nothing throws: anything that fails is "no".
// Cost: two reduced grey decodes, then work on images of at most 1000 pixels
// on the longer side.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plx_hashing {

inline constexpr int ORB_MIN_PX = 400;           // shortest longer side given to ORB
inline constexpr int ORB_MAX_PX = 1000;          // longer side larger images are reduced to
inline constexpr int ORB_FEATURES = 500;
inline constexpr int ORB_MIN_KEYPOINTS = 20;
inline constexpr int ORB_MIN_MATCHES = 15;
inline constexpr int ORB_MIN_INLIERS = 12;
inline constexpr double ORB_MIN_INLIER_SHARE = 0.35;
inline constexpr double ORB_RANSAC_PX = 5.0;
inline constexpr int ORB_PICTURE_PX = 128;        // longer side of the picture kept beside the features
inline constexpr int ORB_COMPARE_PX = 64;         // longer side at which laid pictures are compared
inline constexpr double ORB_MIN_OVERLAP = 0.25;   // share of a's picture the laid b must cover
inline constexpr int ORB_CELLS = 4;               // the compared picture's cells per side
// How far one cell of b laid onto a may stray from a: the root mean square of
// the difference of the two pictures, each in units of its own contrast (its
// standard deviation of grey over the covered part). What a copy does to a
// picture (a re-encode, a resize, a crop, a quarter turn, a mirror, another
// format, a change of tone or colour) moves no cell by more than this; where
// the scene itself changed (something moved, another viewpoint) the cell
// differs by the order of its own contrast.
inline constexpr double ORB_CELL_MAX_DIFF = 0.3;

// What ORB says of two pictures. A yes or no converts: yes is OnePicture.
struct OrbVerdict {
    enum Kind : std::uint8_t {
        Different = 0,    // no copy's geometry fits, or lined up by one they differ
        OnePicture = 1,   // b (or b mirrored) is a's picture
        CannotTell = 2,   // no grey input, too few key points or too few matches
    };
    Kind kind = Different;
    constexpr OrbVerdict() = default;
    constexpr OrbVerdict(Kind k) : kind(k) {}
    constexpr OrbVerdict(bool one_picture) : kind(one_picture ? OnePicture : Different) {}
    constexpr explicit operator bool() const { return kind == OnePicture; }
    friend bool operator==(OrbVerdict, OrbVerdict) = default;
};

// True when b (or b mirrored left-right) is a copy of a's picture: both have
// at least 20 key points, the cross-checked Hamming matches of a's
// descriptors against b's number at least 15, a RANSAC similarity transform
// (one scale, one turn, an offset; 5-pixel threshold) from a's matched points
// to b's keeps at least 12 inliers and at least 0.35 of the matches, and b
// laid onto a by that transform covers at least ORB_MIN_OVERLAP of a and
// strays from it by at most ORB_CELL_MAX_DIFF in every one of ORB_CELLS ×
// ORB_CELLS cells, compared ORB_COMPARE_PX on the longer side. Two pictures
// of one scene (frames of a video, a stereo pair, another viewpoint or light)
// are not copies. False without OpenCV, for files OpenCV cannot decode
// (archive members included), and on any error.
bool _orb_verify(const QString& a, const QString& b);

// Files whose features one run keeps (about 90 KB each, mirrored ones and their small pictures included).
inline constexpr std::size_t ORB_MEMO_FILES = 512;

// The ORB features of the files one run verifies, so that a file met in
// several pairs is read, decoded and described once instead of once a pair.
// The features are made from the same grey input by the same detector as
// _orb_verify's, so the verdicts are its verdicts. Any number of threads may
// share one; a file asked for by two at once is described once, the second
// waiting for the first. It holds at most `capacity` files; the one asked
// for least recently goes first. A file changed during the run keeps the
// features of the version first read.
class OrbFeatureMemo {
public:
    explicit OrbFeatureMemo(std::size_t capacity = ORB_MEMO_FILES);
    ~OrbFeatureMemo();
    OrbFeatureMemo(const OrbFeatureMemo&) = delete;
    OrbFeatureMemo& operator=(const OrbFeatureMemo&) = delete;

    // Grey inputs made so far, the mirrored passes' included (tests).
    int inputs_made() const;
    struct Impl;
    // Frees an Impl in the code that made it (the program's decoder module
    // makes it there, decoder_table.h).
    struct ImplDeleter {
        void operator()(Impl* impl) const;
    };

private:
    std::unique_ptr<Impl, ImplDeleter> impl_;
    friend OrbVerdict _orb_judge(const QString& a, const QString& b, OrbFeatureMemo* memo);
};

// _orb_verify with the features of both files taken from `memo` (or made
// there); a null memo is _orb_verify itself.
bool _orb_verify(const QString& a, const QString& b, OrbFeatureMemo* memo);

// _orb_verify's verdict with its third answer: CannotTell without OpenCV, or
// when a file gives no grey input or fewer than ORB_MIN_KEYPOINTS key points
// (b: neither as it is nor mirrored), a picture without the detail ORB needs,
// or when neither b nor b mirrored has ORB_MIN_MATCHES matches with a to
// line them up by (smooth pictures often match too few points to say
// anything).
// Features come from `memo` (or are made there); a null memo makes them for
// this pair alone.
OrbVerdict _orb_judge(const QString& a, const QString& b, OrbFeatureMemo* memo);

namespace detail {
// OrbFeatureMemo's state, made, counted and freed where the decoders live.
OrbFeatureMemo::Impl* make_orb_memo(std::size_t capacity);
void free_orb_memo(OrbFeatureMemo::Impl* impl);
int orb_memo_inputs(const OrbFeatureMemo::Impl* impl);
}  // namespace detail

}  // namespace plx_hashing
