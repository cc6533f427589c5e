#include "engine/orb/orb_verify.h"

#include "core/capabilities.h"
#include "core/kinds.h"
#include "core/log_reading.h"
#include "engine/orb/orb_detail.h"
#include "platform/files.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plx_hashing {
namespace detail {
namespace {

std::atomic<std::uint64_t> decodes{0};

// OpenCV takes the bytes as one row of a Mat, so an int counts them.
constexpr qint64 MAX_FILE_BYTES = INT_MAX;

std::optional<QByteArray> read_whole(const QString& path) {
    QFile file;
    if (!plx_platform::open_regular_for_read(path, file)) return std::nullopt;
    const qint64 size = file.size();
    if (size <= 0 || size > MAX_FILE_BYTES) return std::nullopt;
    QByteArray bytes = file.read(size);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// OpenCV reads its own pixel limit from the environment while it is being
// loaded, before any start-up code of ours runs, so the image library's
// limit is held here: the size a header declares is read before OpenCV
// allocates for it. Formats the image library does not know keep OpenCV's
// own limit.
bool declares_too_many_pixels(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return false;
    const QSize size = reader.size();
    return size.isValid() && std::int64_t(size.width()) * size.height() > 2 * plx_const::MAX_IMAGE_PIXELS;
}

int longer_side(const cv::Mat& m) { return std::max(m.cols, m.rows); }

// Sides times `scale`, truncated, at least 1.
cv::Size scaled(const cv::Mat& m, double scale) {
    return {std::max(1, int(m.cols * scale)), std::max(1, int(m.rows * scale))};
}

}  // namespace

// Not in the anonymous namespace: OrbFeatureMemo::Impl holds them.
struct Features {
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    cv::Mat small;               // the grey input reduced to ORB_PICTURE_PX on its longer side
    double to_small_x = 1.0;     // small's pixels per pixel of the grey input, across
    double to_small_y = 1.0;     // and down (the sides are whole numbers of pixels)
};

// How b's features lie on a's: too few match to line them up, or b laid onto
// a as a copy would be is a's picture, or is not (no such transform fitting
// the matches included).
enum class Fit { Unaligned, Agree, Differ };

std::optional<Features> features_of(const cv::Mat& grey, cv::ORB& orb) {
    Features f;
    orb.detectAndCompute(grey, cv::noArray(), f.points, f.descriptors);
    if (f.descriptors.empty() || int(f.points.size()) < ORB_MIN_KEYPOINTS) return std::nullopt;
    cv::resize(grey, f.small, scaled(grey, std::min(1.0, double(ORB_PICTURE_PX) / longer_side(grey))), 0, 0,
               cv::INTER_AREA);
    f.to_small_x = double(f.small.cols) / grey.cols;
    f.to_small_y = double(f.small.rows) / grey.rows;
    return f;
}

namespace {

// Whether b stays within ORB_CELL_MAX_DIFF of a in every cell of a picture
// of ORB_COMPARE_PX on its longer side, both pictures in units of their own
// contrast over the part `valid` marks (cells mostly outside it are passed
// over); false when too little of `a` is covered or either is flat there.
bool laid_agrees(const cv::Mat& a, const cv::Mat& b, const cv::Mat& valid) {
    const double f = std::min(1.0, double(ORB_COMPARE_PX) / longer_side(a));
    cv::Mat sa, sb, sv;
    cv::resize(a, sa, scaled(a, f), 0, 0, cv::INTER_AREA);
    cv::resize(b, sb, sa.size(), 0, 0, cv::INTER_AREA);
    cv::resize(valid, sv, sa.size(), 0, 0, cv::INTER_AREA);
    const cv::Mat mask = sv >= 250;   // pixels the other picture covers whole
    const int covered = cv::countNonZero(mask);
    if (covered < 16 || double(covered) < ORB_MIN_OVERLAP * double(mask.total())) return false;
    cv::Mat fa, fb;
    sa.convertTo(fa, CV_64F);
    sb.convertTo(fb, CV_64F);
    cv::Scalar mean_a, sd_a, mean_b, sd_b;
    cv::meanStdDev(fa, mean_a, sd_a, mask);
    cv::meanStdDev(fb, mean_b, sd_b, mask);
    if (sd_a[0] < 1.0 || sd_b[0] < 1.0) return false;
    const cv::Mat diff = (fa - mean_a[0]) / sd_a[0] - (fb - mean_b[0]) / sd_b[0];
    const cv::Mat squared = diff.mul(diff);
    for (int row = 0; row < ORB_CELLS; ++row)
        for (int col = 0; col < ORB_CELLS; ++col) {
            const int x0 = col * sa.cols / ORB_CELLS, x1 = (col + 1) * sa.cols / ORB_CELLS;
            const int y0 = row * sa.rows / ORB_CELLS, y1 = (row + 1) * sa.rows / ORB_CELLS;
            if (x1 <= x0 || y1 <= y0) continue;
            const cv::Rect cell(x0, y0, x1 - x0, y1 - y0);
            const cv::Mat in = mask(cell);
            if (2 * cv::countNonZero(in) < int(in.total())) continue;
            if (std::sqrt(cv::mean(squared(cell), in)[0]) > ORB_CELL_MAX_DIFF) return false;
        }
    return true;
}

}  // namespace

// The matches must fit one similarity transform (the geometry a copy can
// have: one scale, a turn, a crop's offset; mirrors come through the
// mirrored pass), and b laid onto a by it must be a's picture everywhere.
// Two frames of a scene, a stereo pair or another viewpoint fit a transform
// in part (the background, one plane) but their pictures differ where
// things moved, which a picture-wide likeness would average away. Too few
// matches line nothing up and show neither one picture nor two; enough
// matches that no such transform fits show two.
Fit features_fit(const Features& a, const Features& b) {
    cv::BFMatcher matcher(cv::NORM_HAMMING, /*crossCheck=*/true);
    std::vector<cv::DMatch> matches;
    matcher.match(a.descriptors, b.descriptors, matches);
    if (int(matches.size()) < ORB_MIN_MATCHES) return Fit::Unaligned;
    std::vector<cv::Point2f> from, to;
    from.reserve(matches.size());
    to.reserve(matches.size());
    for (const cv::DMatch& m : matches) {
        from.push_back(a.points[std::size_t(m.queryIdx)].pt);
        to.push_back(b.points[std::size_t(m.trainIdx)].pt);
    }
    cv::Mat inlier_mask;
    const cv::Mat t = cv::estimateAffinePartial2D(from, to, inlier_mask, cv::RANSAC, ORB_RANSAC_PX);
    if (t.empty() || inlier_mask.empty()) return Fit::Differ;
    const int inliers = cv::countNonZero(inlier_mask);
    if (inliers < ORB_MIN_INLIERS || double(inliers) / double(matches.size()) < ORB_MIN_INLIER_SHARE)
        return Fit::Differ;
    if (a.small.empty() || b.small.empty()) return Fit::Unaligned;
    // The transform between the small pictures: a's small → a → b → b's
    // small, pixel centres kept where a reduction puts them (x of the small
    // picture is (x + 0.5) / scale - 0.5 of the large one).
    const double from_a[2] = {1.0 / a.to_small_x, 1.0 / a.to_small_y};
    const double to_b[2] = {b.to_small_x, b.to_small_y};
    cv::Mat small_t(2, 3, CV_64F);
    for (int r = 0; r < 2; ++r) {
        double shift = t.at<double>(r, 2) + 0.5;
        for (int c = 0; c < 2; ++c) {
            small_t.at<double>(r, c) = to_b[r] * t.at<double>(r, c) * from_a[c];
            shift += t.at<double>(r, c) * (0.5 * from_a[c] - 0.5);
        }
        small_t.at<double>(r, 2) = to_b[r] * shift - 0.5;
    }
    cv::Mat laid, valid;
    cv::warpAffine(b.small, laid, small_t, a.small.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Mat whole(b.small.size(), CV_8U, cv::Scalar(255));
    cv::warpAffine(whole, valid, small_t, a.small.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    return laid_agrees(a.small, laid, valid) ? Fit::Agree : Fit::Differ;
}

bool features_agree(const Features& a, const Features& b) { return features_fit(a, b) == Fit::Agree; }

cv::Mat orb_decode(const QByteArray& bytes, int flags) {
    decodes.fetch_add(1, std::memory_order_relaxed);
    if (bytes.isEmpty() || bytes.size() > MAX_FILE_BYTES) return {};
    const cv::Mat raw(1, int(bytes.size()), CV_8UC1, const_cast<char*>(bytes.constData()));
    return cv::imdecode(raw, flags);
}

std::uint64_t orb_decode_count() { return decodes.load(std::memory_order_relaxed); }

std::optional<cv::Mat> orb_grey_input(const QString& path) try {
    const plx_log::ReadingFile reading(path);
    const std::optional<QByteArray> bytes = read_whole(path);
    if (!bytes || declares_too_many_pixels(*bytes)) return std::nullopt;
    cv::Mat grey = orb_decode(*bytes, cv::IMREAD_REDUCED_GRAYSCALE_2);
    if (grey.empty()) return std::nullopt;
    if (longer_side(grey) > ORB_MAX_PX) {
        cv::Mat reduced;
        cv::resize(grey, reduced, scaled(grey, double(ORB_MAX_PX) / longer_side(grey)), 0, 0, cv::INTER_AREA);
        return reduced;
    }
    if (longer_side(grey) >= ORB_MIN_PX) return grey;
    grey = orb_decode(*bytes, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return std::nullopt;
    if (longer_side(grey) >= ORB_MIN_PX) return grey;
    cv::Mat enlarged;
    cv::resize(grey, enlarged, scaled(grey, double(ORB_MIN_PX) / longer_side(grey)), 0, 0, cv::INTER_CUBIC);
    return enlarged;
} catch (...) {
    // OpenCV asserts instead of failing softly, for example when a half-size
    // decode of a one-pixel image would have no pixels.
    return std::nullopt;
}

bool orb_agrees(const cv::Mat& a, const cv::Mat& b) {
    try {
        const cv::Ptr<cv::ORB> orb = cv::ORB::create(ORB_FEATURES);
        const auto fa = features_of(a, *orb);
        const auto fb = fa ? features_of(b, *orb) : std::nullopt;
        return fb && features_agree(*fa, *fb);
    } catch (...) {
        return false;
    }
}

}  // namespace detail

// ---- The features of one run -------------------------------------------------

struct OrbFeatureMemo::Impl {
    // One file. Its lock is held while its features are made, so a second
    // thread asking for them waits instead of making them again.
    struct Entry {
        std::mutex lock;
        bool plain_made = false, mirrored_made = false;
        bool readable = false;   // the grey input could be made
        std::optional<detail::Features> plain, mirrored;
        std::uint64_t used = 0;
    };

    explicit Impl(std::size_t cap) : capacity(std::max<std::size_t>(1, cap)) {}

    std::shared_ptr<Entry> entry(const QString& path) {
        std::lock_guard hold(lock);
        std::shared_ptr<Entry>& slot = entries[path];
        if (!slot) {
            slot = std::make_shared<Entry>();
            if (entries.size() > capacity) evict(path);
        }
        slot->used = ++tick;   // read and written under `lock` only
        return slot;
    }

    // Makes what `e` lacks of its plain features and, when asked, of its
    // mirrored ones, from one grey input. Called with e.lock held.
    void fill(Entry& e, const QString& path, bool with_mirrored) {
        const bool need_plain = !e.plain_made;
        const bool need_mirrored = with_mirrored && !e.mirrored_made;
        if (!need_plain && !need_mirrored) return;
        if (e.plain_made && !e.readable) {
            e.mirrored_made = true;
            return;
        }
        const std::optional<cv::Mat> grey = detail::orb_grey_input(path);
        made.fetch_add(1, std::memory_order_relaxed);
        const cv::Ptr<cv::ORB> orb = cv::ORB::create(ORB_FEATURES);
        e.readable = grey.has_value();
        if (need_plain) {
            if (grey) e.plain = detail::features_of(*grey, *orb);
            e.plain_made = true;
        }
        if (need_mirrored) {
            if (grey) {
                cv::Mat flipped;
                cv::flip(*grey, flipped, 1);
                e.mirrored = detail::features_of(flipped, *orb);
            }
            e.mirrored_made = true;
        }
    }

    void evict(const QString& keep) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->first != keep && (oldest == entries.end() || it->second->used < oldest->second->used)) oldest = it;
        if (oldest != entries.end()) entries.erase(oldest);
    }

    std::mutex lock;
    std::unordered_map<QString, std::shared_ptr<Entry>> entries;
    std::uint64_t tick = 0;
    std::size_t capacity;
    std::atomic<int> made{0};
};

OrbFeatureMemo::Impl* detail::make_orb_memo(std::size_t capacity) { return new OrbFeatureMemo::Impl(capacity); }
void detail::free_orb_memo(OrbFeatureMemo::Impl* impl) { delete impl; }
int detail::orb_memo_inputs(const OrbFeatureMemo::Impl* impl) {
    return impl ? impl->made.load(std::memory_order_relaxed) : 0;
}

void OrbFeatureMemo::ImplDeleter::operator()(Impl* impl) const { detail::free_orb_memo(impl); }
OrbFeatureMemo::OrbFeatureMemo(std::size_t capacity) : impl_(detail::make_orb_memo(capacity)) {}
OrbFeatureMemo::~OrbFeatureMemo() = default;
int OrbFeatureMemo::inputs_made() const { return detail::orb_memo_inputs(impl_.get()); }

OrbVerdict _orb_judge(const QString& a, const QString& b, OrbFeatureMemo* memo) {
    const plx_const::Capabilities& caps = plx_const::capabilities();
    if (!caps.HAS_OPENCV || !caps.HAS_ARRAYS) return OrbVerdict::CannotTell;
    try {
        if (!memo) {
            OrbFeatureMemo own(2);
            return _orb_judge(a, b, &own);
        }
        if (!memo->impl_) return OrbVerdict::CannotTell;
        OrbFeatureMemo::Impl& m = *memo->impl_;
        const std::shared_ptr<OrbFeatureMemo::Impl::Entry> ea = m.entry(a);
        {
            std::lock_guard hold(ea->lock);
            m.fill(*ea, a, false);
        }
        if (!ea->plain) return OrbVerdict::CannotTell;
        // The second file's mirrored features are made with its plain ones:
        // one grey input for both, and the mirrored pass is often needed.
        const std::shared_ptr<OrbFeatureMemo::Impl::Entry> eb = b == a ? ea : m.entry(b);
        {
            std::lock_guard hold(eb->lock);
            m.fill(*eb, b, true);
        }
        using detail::Fit;
        const Fit plain = eb->plain ? detail::features_fit(*ea->plain, *eb->plain) : Fit::Unaligned;
        if (plain == Fit::Agree) return OrbVerdict::OnePicture;
        const Fit mirrored = eb->mirrored ? detail::features_fit(*ea->plain, *eb->mirrored) : Fit::Unaligned;
        if (mirrored == Fit::Agree) return OrbVerdict::OnePicture;
        // Lined up as a copy would be, the pictures differ; lined up by
        // neither pass, ORB has seen nothing either way.
        return plain == Fit::Differ || mirrored == Fit::Differ ? OrbVerdict::Different : OrbVerdict::CannotTell;
    } catch (...) {
        return OrbVerdict::CannotTell;
    }
}

bool _orb_verify(const QString& a, const QString& b, OrbFeatureMemo* memo) { return bool(_orb_judge(a, b, memo)); }

bool _orb_verify(const QString& a, const QString& b) { return bool(_orb_judge(a, b, nullptr)); }

}  // namespace plx_hashing
