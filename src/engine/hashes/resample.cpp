// Built with -ffp-contract=off (see CMakeLists.txt): the weights must not
// depend on whether the compiler fuses a multiply and an add.

#include "engine/hashes/resample.h"

#include "core/cpu_paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>

namespace plx_hashing {

namespace detail {
namespace {

constexpr double PI = 3.14159265358979323846;

// sin(πr) for r in [-0.5, 0.5]: the Taylor series of sin to the t^21 term
// (truncation error below 2e-18 at t = π/2), evaluated by Horner in t².
double sin_pi_reduced(double r) {
    static constexpr std::array<double, 10> c = {
        -1.0 / 6.0,
        1.0 / 120.0,
        -1.0 / 5040.0,
        1.0 / 362880.0,
        -1.0 / 39916800.0,
        1.0 / 6227020800.0,
        -1.0 / 1307674368000.0,
        1.0 / 355687428096000.0,
        -1.0 / 121645100408832000.0,
        1.0 / 51090942171709440000.0,
    };
    const double t = PI * r;
    const double t2 = t * t;
    double p = c[9];
    for (int i = 8; i >= 0; --i) p = c[std::size_t(i)] + t2 * p;
    return t + t * (t2 * p);
}

}  // namespace

double sin_pi(double x) {
    if (!std::isfinite(x)) return std::nan("");
    double sign = 1.0;
    double a = x;
    if (a < 0) {
        a = -a;
        sign = -1.0;
    }
    double r = a - 2.0 * std::floor(a * 0.5);   // exact: a mod 2
    if (r >= 1.0) {
        r -= 1.0;                   // exact: r in [1, 2)
        sign = -sign;
    }
    if (r > 0.5) r = 1.0 - r;       // exact: r in (0.5, 1)
    return sign * sin_pi_reduced(r);
}

double cos_pi(double x) {
    if (!std::isfinite(x)) return std::nan("");
    const double a = std::fabs(x);
    double r = a - 2.0 * std::floor(a * 0.5);
    double sign = 1.0;
    if (r >= 1.0) {
        r -= 1.0;
        sign = -1.0;
    }
    // cos(πr) = sin(π(1/2 − r)), with 1/2 − r in (−1/2, 1/2].
    return sign * sin_pi_reduced(0.5 - r);
}

}  // namespace detail

namespace {

constexpr int PRECISION_BITS = 32 - 8 - 2;
constexpr std::int64_t HALF = std::int64_t(1) << (PRECISION_BITS - 1);

double sinc(double x) {
    if (x == 0.0) return 1.0;
    return detail::sin_pi(x) / (3.14159265358979323846 * x);
}

double lanczos3(double x) {
    if (-3.0 <= x && x < 3.0) return sinc(x) * sinc(x / 3.0);
    return 0.0;
}

double bicubic(double x) {
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// The weights of one pass: for output i the taps start at input bounds[2i]
// and number bounds[2i+1]; weights[i*ksize + k] (double) and fixed[…] (in
// PRECISION_BITS fixed point) for tap k.
struct Kernel {
    int in_size = 0;
    int out_size = 0;
    Resample filter = Resample::Lanczos;
    int ksize = 0;
    std::vector<int> bounds;
    std::vector<double> weights;
    std::vector<std::int32_t> fixed;
    // The fixed weights again, each output's row padded with zeros to a
    // multiple of 8 taps (padded_ksize).
    int padded_ksize = 0;
    std::vector<std::int32_t> padded;
    // Whether every sum of 8-bit values times these weights, plus the
    // rounding half, fits in 32 bits (true for both filters in practice: the
    // sum of absolute weights stays below 2). Exact either way; 32-bit sums
    // are just faster.
    bool sums_fit_32 = false;
};

std::shared_ptr<const Kernel> build_kernel(int in_size, int out_size, Resample filter) {
    const double support_1 = filter == Resample::Lanczos ? 3.0 : 2.0;
    const auto fn = filter == Resample::Lanczos ? lanczos3 : bicubic;
    const double scale = double(in_size) / double(out_size);
    const double filterscale = std::max(scale, 1.0);
    const double support = support_1 * filterscale;
    auto k = std::make_shared<Kernel>();
    k->in_size = in_size;
    k->out_size = out_size;
    k->filter = filter;
    k->ksize = int(std::ceil(support)) * 2 + 1;
    const std::size_t ks = std::size_t(k->ksize);
    k->bounds.assign(std::size_t(out_size) * 2, 0);
    k->weights.assign(std::size_t(out_size) * ks, 0.0);
    k->fixed.assign(std::size_t(out_size) * ks, 0);
    const double ss = 1.0 / filterscale;
    for (int xx = 0; xx < out_size; ++xx) {
        const double center = (xx + 0.5) * scale;
        const int xmin = std::max(int(center - support + 0.5), 0);
        const int xmax = std::min(int(center + support + 0.5), in_size) - xmin;
        double* w = &k->weights[std::size_t(xx) * ks];
        double total = 0.0;
        for (int x = 0; x < xmax; ++x) {
            w[x] = fn((x + xmin - center + 0.5) * ss);
            total += w[x];
        }
        std::int32_t* f = &k->fixed[std::size_t(xx) * ks];
        for (int x = 0; x < xmax; ++x) {
            if (total != 0.0) w[x] /= total;
            const double scaled = w[x] * double(1 << PRECISION_BITS);
            f[x] = std::int32_t(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        }
        k->bounds[std::size_t(xx) * 2] = xmin;
        k->bounds[std::size_t(xx) * 2 + 1] = std::max(xmax, 0);
    }
    std::int64_t worst = 0;
    for (int xx = 0; xx < out_size; ++xx) {
        std::int64_t positive = 0, negative = 0;
        for (std::size_t x = 0; x < ks; ++x) {
            const std::int32_t w = k->fixed[std::size_t(xx) * ks + x];
            (w > 0 ? positive : negative) += w;
        }
        worst = std::max({worst, positive, -negative});
    }
    k->sums_fit_32 = worst * 255 + HALF < (std::int64_t(1) << 31);
    int longest = 0;
    for (int xx = 0; xx < out_size; ++xx) longest = std::max(longest, k->bounds[std::size_t(xx) * 2 + 1]);
    k->padded_ksize = (longest + 7) / 8 * 8;
    const std::size_t ps = std::size_t(k->padded_ksize);
    k->padded.assign(std::size_t(out_size) * ps, 0);
    for (int xx = 0; xx < out_size; ++xx)
        std::copy_n(&k->fixed[std::size_t(xx) * ks], k->bounds[std::size_t(xx) * 2 + 1], &k->padded[std::size_t(xx) * ps]);
    return k;
}

// The hash variants resize the same few geometries for every file, and the
// reduced decodes of one camera's photos share theirs: kernels are kept per
// thread (no lock) after first use, at most about 1.5 MB of them.
std::shared_ptr<const Kernel> kernel_for(int in_size, int out_size, Resample filter) {
    constexpr int CACHED_MAX_IN = 1024;
    constexpr int CACHED_MAX_OUT = 256;
    constexpr std::size_t CACHE_SLOTS = 16;
    if (in_size > CACHED_MAX_IN || out_size > CACHED_MAX_OUT) return build_kernel(in_size, out_size, filter);
    thread_local std::vector<std::shared_ptr<const Kernel>> cache;
    for (const auto& k : cache)
        if (k->in_size == in_size && k->out_size == out_size && k->filter == filter) return k;
    auto k = build_kernel(in_size, out_size, filter);
    if (cache.size() >= CACHE_SLOTS) cache.erase(cache.begin());
    cache.push_back(k);
    return k;
}

std::uint8_t clip8(std::int64_t v) {
    if (v >= (std::int64_t(1) << PRECISION_BITS << 8)) return 255;
    if (v <= 0) return 0;
    return std::uint8_t(v >> PRECISION_BITS);
}

// The two inner loops of the 32-bit passes. Integer results do not depend on
// the instruction set, so these also come in an AVX2 build, taken where the
// processor has it (core/cpu_paths.h): the baseline has no 32-bit vector
// multiply, which makes the plain build three times slower.
[[gnu::always_inline]] inline std::int32_t dot32_body(const std::int32_t* s, const std::int32_t* w, std::size_t n) {
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += s[i] * w[i];
    return sum;
}

[[gnu::always_inline]] inline void accumulate32_body(std::int32_t* acc, const std::uint8_t* src, std::int32_t w, int n) {
    for (int i = 0; i < n; ++i) acc[i] += std::int32_t(src[i]) * w;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLX_AVX2_BUILD 1
__attribute__((target("avx2"))) std::int32_t dot32_avx2(const std::int32_t* s, const std::int32_t* w, std::size_t n) {
    return dot32_body(s, w, n);
}
__attribute__((target("avx2"))) void accumulate32_avx2(std::int32_t* acc, const std::uint8_t* src, std::int32_t w,
                                                       int n) {
    accumulate32_body(acc, src, w, n);
}
#else
#define PLX_AVX2_BUILD 0
#endif

// Asked once per image pass, not per row.
bool use_avx2() {
#if PLX_AVX2_BUILD
    if (!plx_const::cpu_allows(plx_const::CPU_AVX2)) return false;
    plx_const::note_vector_path(plx_const::VP_RESAMPLE_AVX2);
    return true;
#else
    return false;
#endif
}

std::int32_t dot32(bool avx2, const std::int32_t* s, const std::int32_t* w, std::size_t n) {
#if PLX_AVX2_BUILD
    if (avx2) return dot32_avx2(s, w, n);
#endif
    return dot32_body(s, w, n);
}

void accumulate32(bool avx2, std::int32_t* acc, const std::uint8_t* src, std::int32_t w, int n) {
#if PLX_AVX2_BUILD
    if (avx2) return accumulate32_avx2(acc, src, w, n);
#endif
    accumulate32_body(acc, src, w, n);
}

// `in` (whose row 0 is input row `first`) resized vertically to k.out_size
// rows. Integer sums are exact, so accumulating row by row gives the same
// bytes as summing each pixel's taps in turn.
template <class Sum>
GreyImage vertical_pass_with(const GreyImage& in, int first, const Kernel& k) {
    GreyImage out(in.width, k.out_size);
    const std::size_t ks = std::size_t(k.ksize);
    std::vector<Sum> sums(std::size_t(in.width));
    const bool avx2 = std::is_same_v<Sum, std::int32_t> && use_avx2();
    for (int yy = 0; yy < k.out_size; ++yy) {
        const int ymin = k.bounds[std::size_t(yy) * 2] - first;
        const int n = k.bounds[std::size_t(yy) * 2 + 1];
        const std::int32_t* w = &k.fixed[std::size_t(yy) * ks];
        std::fill(sums.begin(), sums.end(), Sum(HALF));
        Sum* acc = sums.data();
        for (int y = 0; y < n; ++y) {
            const std::uint8_t* src = in.row(ymin + y);
            if constexpr (std::is_same_v<Sum, std::int32_t>) {
                accumulate32(avx2, acc, src, w[y], in.width);
            } else {
                for (int x = 0; x < in.width; ++x) acc[x] += Sum(src[x]) * Sum(w[y]);
            }
        }
        std::uint8_t* dst = out.row(yy);
        for (int x = 0; x < in.width; ++x) dst[x] = clip8(acc[x]);
    }
    return out;
}

GreyImage vertical_pass(const GreyImage& in, int first, const Kernel& k) {
    return k.sums_fit_32 ? vertical_pass_with<std::int32_t>(in, first, k) : vertical_pass_with<std::int64_t>(in, first, k);
}

// A source of `side` × `side` pixels: `image` at (left, top) on a ground of
// `fill`, or just the image when it covers the whole square. Never built.
struct Source {
    const GreyImage& image;
    int width, height;   // of the whole source
    int left = 0, top = 0;
    std::uint8_t fill = 0;
};

// One row of whole width: each output is a dot product over a fixed, padded
// number of taps (the padding weights are 0) of a widened copy of the row,
// a loop of known length that the compiler vectorises.
template <class Sum>
void resize_full_row(const std::uint8_t* src, int width, const Kernel& k, std::vector<Sum>& wide, std::uint8_t* dst,
                     bool avx2) {
    const std::size_t taps = std::size_t(k.padded_ksize);
    for (int x = 0; x < width; ++x) wide[std::size_t(x)] = Sum(src[x]);
    for (int xx = 0; xx < k.out_size; ++xx) {
        const Sum* s = wide.data() + k.bounds[std::size_t(xx) * 2];
        const std::int32_t* w = &k.padded[std::size_t(xx) * taps];
        Sum sum = 0;
        if constexpr (std::is_same_v<Sum, std::int32_t>) {
            sum = dot32(avx2, s, w, taps);
        } else {
            for (std::size_t x = 0; x < taps; ++x) sum += s[x] * Sum(w[x]);
        }
        dst[xx] = clip8(std::int64_t(sum) + HALF);
    }
}

// Rows [first, last) of the source resized horizontally to k.out_size
// columns. A row that is partly or wholly ground is summed as the ground's
// sum plus what the image pixels under the taps add to it: the same integer,
// at a cost that follows the image rather than the square (a 1 × 60000 image
// would otherwise make a 60000-pixel row per row).
template <class Sum>
GreyImage horizontal_pass_with(const Source& src, int first, int last, const Kernel& k) {
    GreyImage out(k.out_size, last - first);
    const std::size_t ks = std::size_t(k.ksize);
    std::vector<std::int64_t> ground(std::size_t(k.out_size));
    std::vector<std::uint8_t> ground_row(std::size_t(k.out_size));
    for (int xx = 0; xx < k.out_size; ++xx) {
        std::int64_t weights = 0;
        for (int x = 0; x < k.bounds[std::size_t(xx) * 2 + 1]; ++x) weights += k.fixed[std::size_t(xx) * ks + std::size_t(x)];
        ground[std::size_t(xx)] = HALF + std::int64_t(src.fill) * weights;
        ground_row[std::size_t(xx)] = clip8(ground[std::size_t(xx)]);
    }
    const GreyImage& im = src.image;
    const bool whole_rows = src.left == 0 && im.width == src.width;
    std::vector<Sum> wide;
    const bool avx2 = whole_rows && std::is_same_v<Sum, std::int32_t> && use_avx2();
    if (whole_rows) wide.assign(std::size_t(src.width) + std::size_t(k.padded_ksize), 0);
    for (int y = first; y < last; ++y) {
        std::uint8_t* dst = out.row(y - first);
        const int iy = y - src.top;
        if (iy < 0 || iy >= im.height) {
            std::copy(ground_row.begin(), ground_row.end(), dst);
        } else if (whole_rows) {
            resize_full_row<Sum>(im.row(iy), src.width, k, wide, dst, avx2);
        } else {
            const std::uint8_t* row = im.row(iy);
            for (int xx = 0; xx < k.out_size; ++xx) {
                const int xmin = k.bounds[std::size_t(xx) * 2];
                const int from = std::max(xmin, src.left);
                const int to = std::min(xmin + k.bounds[std::size_t(xx) * 2 + 1], src.left + im.width);
                const std::int32_t* w = &k.fixed[std::size_t(xx) * ks];
                std::int64_t sum = ground[std::size_t(xx)];
                for (int x = from; x < to; ++x) sum += (std::int64_t(row[x - src.left]) - src.fill) * w[x - xmin];
                dst[xx] = clip8(sum);
            }
        }
    }
    return out;
}

GreyImage horizontal_pass(const Source& src, int first, int last, const Kernel& k) {
    return k.sums_fit_32 ? horizontal_pass_with<std::int32_t>(src, first, last, k)
                         : horizontal_pass_with<std::int64_t>(src, first, last, k);
}

// The input rows the vertical pass reads: [first, last).
std::pair<int, int> rows_used(const Kernel& k) {
    const std::size_t last = std::size_t(k.out_size - 1) * 2;
    return {k.bounds[0], k.bounds[last] + k.bounds[last + 1]};
}

}  // namespace

namespace {

GreyImage resize_source(const Source& src, int width, int height, Resample filter) {
    const auto kh = kernel_for(src.width, width, filter);
    const auto kv = kernel_for(src.height, height, filter);
    if (height == src.height) return horizontal_pass(src, 0, src.height, *kh);
    const auto [first, last] = rows_used(*kv);
    if (width == src.width && src.left == 0 && src.top == 0 && src.image.width == src.width &&
        src.image.height == src.height)
        return vertical_pass(src.image, 0, *kv);
    // A width that does not change still goes through the horizontal pass
    // here: at scale 1 it only copies the ground and the image into place.
    return vertical_pass(horizontal_pass(src, first, last, *kh), first, *kv);
}

bool is_valid(const GreyImage& image) {
    return !image.empty() && image.pixels.size() == std::size_t(image.width) * std::size_t(image.height);
}

}  // namespace

GreyImage resize(const GreyImage& image, int width, int height, Resample filter) {
    if (!is_valid(image) || width < 1 || height < 1) return {};
    if (width == image.width && height == image.height) return image;
    return resize_source(Source{image, image.width, image.height}, width, height, filter);
}

GreyImage resize_padded(const GreyImage& image, int side, std::uint8_t fill, int target, Resample filter) {
    if (!is_valid(image) || side < std::max(image.width, image.height) || target < 1) return {};
    const Source src{image, side, side, (side - image.width) / 2, (side - image.height) / 2, fill};
    if (target == side && image.width == side && image.height == side) return image;
    return resize_source(src, target, target, filter);
}

FloatImage resize_lanczos(const FloatImage& image, int width, int height) {
    if (image.width < 1 || image.height < 1 || width < 1 || height < 1 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return {};
    if (width == image.width && height == image.height) return image;
    FloatImage cur = image;
    int first = 0;
    const auto kv = kernel_for(image.height, height, Resample::Lanczos);
    const bool need_v = height != image.height;
    if (width != image.width) {
        const auto kh = kernel_for(image.width, width, Resample::Lanczos);
        int last = image.height;
        if (need_v) std::tie(first, last) = rows_used(*kv);
        FloatImage out{width, last - first, std::vector<float>(std::size_t(width) * std::size_t(last - first))};
        const std::size_t ks = std::size_t(kh->ksize);
        for (int y = first; y < last; ++y) {
            const float* src = &image.pixels[std::size_t(y) * std::size_t(image.width)];
            float* dst = &out.pixels[std::size_t(y - first) * std::size_t(width)];
            for (int xx = 0; xx < width; ++xx) {
                const int xmin = kh->bounds[std::size_t(xx) * 2];
                const int n = kh->bounds[std::size_t(xx) * 2 + 1];
                const double* w = &kh->weights[std::size_t(xx) * ks];
                double sum = 0.0;
                for (int x = 0; x < n; ++x) sum += double(src[xmin + x]) * w[x];
                dst[xx] = float(sum);
            }
        }
        cur = std::move(out);
    }
    if (!need_v) return cur;
    FloatImage out{cur.width, height, std::vector<float>(std::size_t(cur.width) * std::size_t(height))};
    const std::size_t ks = std::size_t(kv->ksize);
    for (int yy = 0; yy < height; ++yy) {
        const int ymin = kv->bounds[std::size_t(yy) * 2] - first;
        const int n = kv->bounds[std::size_t(yy) * 2 + 1];
        const double* w = &kv->weights[std::size_t(yy) * ks];
        for (int x = 0; x < cur.width; ++x) {
            double sum = 0.0;
            for (int y = 0; y < n; ++y) sum += double(cur.pixels[std::size_t(ymin + y) * std::size_t(cur.width) + std::size_t(x)]) * w[y];
            out.pixels[std::size_t(yy) * std::size_t(cur.width) + std::size_t(x)] = float(sum);
        }
    }
    return out;
}

// ---- exact pixel operations ---------------------------------------------------

GreyImage grey_of_rgb(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t bytes_per_row,
                      int bytes_per_pixel) {
    GreyImage out(width, height);
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* in = pixels + y * bytes_per_row;
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < out.width; ++x, in += bytes_per_pixel) dst[x] = luma(in[0], in[1], in[2]);
    }
    return out;
}

GreyImage crop(const GreyImage& image, int left, int top, int right, int bottom) {
    left = std::clamp(left, 0, image.width);
    right = std::clamp(right, left, image.width);
    top = std::clamp(top, 0, image.height);
    bottom = std::clamp(bottom, top, image.height);
    GreyImage out(right - left, bottom - top);
    for (int y = top; y < bottom; ++y) std::copy_n(image.row(y) + left, right - left, out.row(y - top));
    return out;
}

GreyImage rotate_ccw(const GreyImage& image, int quarter_turns) {
    const int turns = ((quarter_turns % 4) + 4) % 4;
    if (turns == 0) return image;
    if (turns == 2) {
        GreyImage out = image;
        std::reverse(out.pixels.begin(), out.pixels.end());
        return out;
    }
    const int w = image.width, h = image.height;
    GreyImage out(h, w);
    for (int y = 0; y < w; ++y) {
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < h; ++x)
            // One turn: output (x, y) is input (w−1−y, x); three: input (y, h−1−x).
            dst[x] = turns == 1 ? image.at(w - 1 - y, x) : image.at(y, h - 1 - x);
    }
    return out;
}

GreyImage mirror_left_right(const GreyImage& image) {
    GreyImage out = image;
    for (int y = 0; y < out.height; ++y) std::reverse(out.row(y), out.row(y) + out.width);
    return out;
}

}  // namespace plx_hashing
