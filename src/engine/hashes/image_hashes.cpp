// Built with -ffp-contract=off (see CMakeLists.txt). Wherever the values are
// whole numbers the comparisons run on exact integer sums (a mean compared
// with a median of means of equal counts is a sum compared with a sum), so
// only the DCT, Fourier and edge hashes use floating point at all.

#include "engine/hashes/image_hashes.h"
#include "core/number_text.h"

#include "engine/hashes/resample.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>

namespace plx_hashing {
namespace {

// Packs decisions most significant first into the low `n` bits.
template <class T>
Hash pack(const T* decisions, int n) {
    // Decisions 1, 0, 1 with n = 3 give binary 101, which is 5. With more than 64 decisions the
    // first ones would be shifted out.
    Hash out = 0;
    for (int i = 0; i < n; ++i) out = (out << 1) | Hash(decisions[i] ? 1 : 0);
    return out;
}

// Decision i = values[i] above the median of all values (exact for integers:
// v > (a + b) / 2 is 2v > a + b).
Hash above_median(std::span<const std::int64_t> values) {
    const std::size_t n = values.size();
    std::vector<std::int64_t> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    // Working with twice the median avoids the half. For 1, 2, 3, 4 it is 5, and only 2 × 3 and 2
    // × 4 exceed it, so the hash is binary 0011. `values` must not be empty.
    const std::int64_t twice_median = n % 2 ? 2 * sorted[n / 2] : sorted[n / 2 - 1] + sorted[n / 2];
    // char rather than bool, because std::vector<bool> has no plain array to hand to pack.
    std::vector<char> bits(n);
    for (std::size_t i = 0; i < n; ++i) bits[i] = 2 * values[i] > twice_median;
    return pack(bits.data(), int(n));
}

// The same rule for the DCT and Fourier values, which are not whole numbers. A value equal to the
// median gives 0 here too, so a list of equal values hashes to 0.
Hash above_median(std::span<const double> values) {
    const std::size_t n = values.size();
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    std::vector<char> bits(n);
    for (std::size_t i = 0; i < n; ++i) bits[i] = values[i] > median;
    return pack(bits.data(), int(n));
}

// The sides and the pixel vector are public fields that can disagree, and at() checks nothing, so
// the vector's length is tested along with the sides.
bool is_square_of(const GreyImage& image, int side) {
    return image.width == side && image.height == side &&
           image.pixels.size() == std::size_t(side) * std::size_t(side);
}

bool is_valid(const GreyImage& image) {
    return !image.empty() && image.pixels.size() == std::size_t(image.width) * std::size_t(image.height);
}

// Row sums (top to bottom) then column sums (left to right) of a square grid:
// as means of equal counts they order exactly as the sums do.
std::vector<std::int64_t> row_then_column_sums(const GreyImage& grid) {
    // Rows fill entries 0 to n − 1 and columns n to 2n − 1. The width serves for both sides, so
    // the grid has to be square.
    const int n = grid.width;
    std::vector<std::int64_t> out(std::size_t(2 * n), 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            out[std::size_t(y)] += grid.at(x, y);
            out[std::size_t(n + x)] += grid.at(x, y);
        }
    return out;
}

const std::vector<double>& dct32() {
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together. Afterwards the table is only read.
    static const std::vector<double> d = _dct_matrix(32);
    return d;
}

}  // namespace

// ---- the hash base and its variants -------------------------------------------

GreyImage _square_pad(const GreyImage& image, int target) {
    if (!is_valid(image) || target < 1) return {};
    // A square image needs no border, so the fill value is never computed for it.
    if (image.width == image.height) return resize(image, target, target, Resample::Lanczos);
    const std::uint64_t total = std::accumulate(image.pixels.begin(), image.pixels.end(), std::uint64_t(0));
    // Integer division drops the fraction: pixels 10 and 11 give 10. is_valid has ruled out an
    // empty pixel vector, so the divisor is not 0.
    const auto fill = std::uint8_t(total / image.pixels.size());
    return resize_padded(image, std::max(image.width, image.height), fill, target, Resample::Lanczos);
}

std::vector<GreyImage> geometric_variants(const GreyImage& base, bool rotation, bool crop) {
    std::vector<GreyImage> out;
    if (!is_valid(base)) return out;
    out.reserve(1 + (rotation ? ROTATION_VARIANTS : 0) + (crop ? CROP_VARIANTS : 0));
    out.push_back(base);
    if (rotation) {
        for (int turns = 1; turns <= 3; ++turns) out.push_back(rotate_ccw(base, turns));
        out.push_back(mirror_left_right(base));
    }
    // Windows are measured from the width alone, so the base is expected to be square.
    const int side = base.width;
    const int shallow = int(side * CROP_WIN_SHALLOW);
    const int deep = int(side * CROP_WIN_DEEP);
    // Both sides must pass or no window is cut at all: a side of 16 gives 10 and 8, and the 8
    // rules out all six.
    if (crop && shallow > 8 && deep > 8) {
        // At side 128 the windows are 87 and 71 wide, so c = 20, far = 41 and d = 28; the middle
        // windows span 20 to 106 and 28 to 98.
        const int c = (side - shallow) / 2, far = side - shallow, d = (side - deep) / 2;
        // Qualified because the bool parameter `crop` hides the function of that name.
        out.push_back(plx_hashing::crop(base, c, c, c + shallow, c + shallow));
        out.push_back(plx_hashing::crop(base, 0, 0, shallow, shallow));
        out.push_back(plx_hashing::crop(base, far, 0, side, shallow));
        out.push_back(plx_hashing::crop(base, 0, far, shallow, side));
        out.push_back(plx_hashing::crop(base, far, far, side, side));
        out.push_back(plx_hashing::crop(base, d, d, d + deep, d + deep));
    }
    return out;
}

// ---- per-variant hashes ---------------------------------------------------------

Hash projection_hash_32(const GreyImage& grid32) {
    if (!is_square_of(grid32, 32)) return 0;
    // 32 row sums and 32 column sums make exactly 64 decisions. Each sum covers 32 pixels, so rows
    // and columns can share one median.
    return above_median(row_then_column_sums(grid32));
}

Hash projection_hash(const GreyImage& variant) {
    if (!is_valid(variant)) return 0;
    return projection_hash_32(resize(variant, 32, 32, Resample::Lanczos));
}

std::optional<Hash> _dhash_int(const GreyImage& image) {
    if (!is_valid(image)) return std::nullopt;
    // Nine columns give eight neighbouring pairs per row, hence 8 × 8 = 64 decisions. Equal
    // neighbours give 0, so a flat image hashes to 0.
    const GreyImage small = resize(image, 9, 8, Resample::Lanczos);
    bool bits[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) bits[y * 8 + x] = small.at(x + 1, y) > small.at(x, y);
    return pack(bits, 64);
}

std::vector<double> _dct_matrix(int n) {
    if (n < 1) return {};
    std::vector<double> d(std::size_t(n) * std::size_t(n));
    const std::int64_t period = 4 * std::int64_t(n);   // cos(π m / 2n) repeats every 4n
    for (int k = 0; k < n; ++k)
        for (int x = 0; x < n; ++x) {
            // Reducing by the period keeps the angle below 2π. For n = 32, k = 3, x = 30 the
            // product 183 becomes 55, and cos(55π/64) equals cos(183π/64). The 64-bit product
            // doesn't overflow for large n.
            const std::int64_t m = (std::int64_t(2 * x + 1) * k) % period;
            d[std::size_t(k) * std::size_t(n) + std::size_t(x)] = 2.0 * detail::cos_pi(double(m) / double(2 * n));
        }
    return d;
}

std::optional<Hash> _phash_int(const GreyImage& image) {
    if (!is_valid(image)) return std::nullopt;
    const GreyImage p = resize(image, 32, 32, Resample::Lanczos);
    const std::vector<double>& d = dct32();
    // T = D[0..7] · P, then C = T · D[0..7]ᵀ: only the block that is kept.
    double t[8][32];
    for (int u = 0; u < 8; ++u)
        for (int y = 0; y < 32; ++y) {
            double s = 0.0;
            // at() takes the column first, so p.at(y, x) is row x, column y. The sum therefore
            // runs down a column, and u is the vertical frequency.
            for (int x = 0; x < 32; ++x) s += d[std::size_t(u * 32 + x)] * double(p.at(y, x));
            t[u][y] = s;
        }
    std::vector<double> c(64);
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0.0;
            for (int y = 0; y < 32; ++y) s += t[u][y] * d[std::size_t(v * 32 + y)];
            c[std::size_t(u * 8 + v)] = s;
        }
    // Row 0 of D is all 2, so c[0] is four times the pixel sum. It takes part in the median like
    // the other 63 values.
    return above_median(c);
}

// ---- hashes of the 128 × 128 base ---------------------------------------------

std::optional<Hash> _trh_from_arr(const GreyImage& arr128) {
    if (!is_square_of(arr128, HASH_BASE_SIDE)) return std::nullopt;
    std::vector<std::int64_t> sums(64, 0);
    for (int y = 0; y < HASH_BASE_SIDE; ++y)
        for (int x = 0; x < HASH_BASE_SIDE; ++x) sums[std::size_t((y / 16) * 8 + x / 16)] += arr128.at(x, y);
    // A flat image has no tile above the median and so returns TRH_MASK itself, not 0.
    return above_median(sums) ^ TRH_MASK;
}

std::optional<Hash> _fft_hash_from_arr(const GreyImage& arr128) {
    if (!is_square_of(arr128, HASH_BASE_SIDE)) return std::nullopt;
    constexpr int N = 64, LOW = 8, AT = 32;
    // e^{−2πi m/64} = cos(πm/32) − i sin(πm/32)
    double cs[N], sn[N];
    // The factor repeats after 64 steps, so one table of 64 angles covers every product v × y and
    // u × x once it is reduced modulo 64.
    for (int m = 0; m < N; ++m) {
        cs[m] = detail::cos_pi(double(m) / 32.0);
        sn[m] = detail::sin_pi(double(m) / 32.0);
    }
    // Row transforms at the low frequencies: G[x][v] = Σ_y a[x][y] e^{−2πi vy/64}.
    double gr[N][LOW], gi[N][LOW];
    for (int x = 0; x < N; ++x) {
        // x counts rows and y columns here, both from 32, so the loops see rows and columns 32 to
        // 95 of the base.
        const std::uint8_t* row = arr128.row(AT + x) + AT;
        for (int v = 0; v < LOW; ++v) {
            double re = 0.0, im = 0.0;
            for (int y = 0; y < N; ++y) {
                const int m = (v * y) % N;
                re += double(row[y]) * cs[m];
                // Subtracted because the factor is cos − i sin.
                im -= double(row[y]) * sn[m];
            }
            gr[x][v] = re;
            gi[x][v] = im;
        }
    }
    std::vector<double> mags(LOW * LOW);
    for (int u = 0; u < LOW; ++u)
        for (int v = 0; v < LOW; ++v) {
            double re = 0.0, im = 0.0;
            for (int x = 0; x < N; ++x) {
                const int m = (u * x) % N;
                // The complex product (gr + i·gi)(cos − i sin), split into its real part here and
                // its imaginary part on the next line.
                re += gr[x][v] * cs[m] + gi[x][v] * sn[m];
                im += gi[x][v] * cs[m] - gr[x][v] * sn[m];
            }
            // The magnitude drops the phase and keeps only the strength of each frequency.
            mags[std::size_t(u * LOW + v)] = std::sqrt(re * re + im * im);
        }
    return above_median(mags);
}

std::vector<Hash> _phash_rotations(const GreyImage& base) {
    if (!is_valid(base)) return {};
    // Resized once and then turned, so the four hashes come from the same 1024 pixel values, only
    // rearranged.
    const GreyImage grid = resize(base, 32, 32, Resample::Lanczos);
    std::vector<Hash> out;
    out.reserve(4);
    for (int turns = 0; turns < 4; ++turns) out.push_back(projection_hash_32(rotate_ccw(grid, turns)));
    return out;
}

std::optional<Hash> _ssh_from_arr(const GreyImage& arr128) {
    if (!is_square_of(arr128, HASH_BASE_SIDE)) return std::nullopt;
    FloatImage a{HASH_BASE_SIDE, HASH_BASE_SIDE, std::vector<float>(arr128.pixels.begin(), arr128.pixels.end())};
    // 66 rather than 64, so that each of the inner 64 × 64 pixels has a neighbour on all four
    // sides.
    const FloatImage g = resize_lanczos(a, 66, 66);
    // px assumes exactly this size when it indexes, so any other result ends the hash here.
    if (g.width != 66 || g.height != 66) return std::nullopt;
    const auto px = [&](int x, int y) { return g.pixels[std::size_t(y) * 66 + std::size_t(x)]; };
    std::vector<float> mag(64 * 64);
    for (int y = 1; y <= 64; ++y)
        for (int x = 1; x <= 64; ++x) {
            // The differences aren't halved: a common scale moves the percentile along with the
            // magnitudes and leaves the edges the same.
            const float gx = px(x + 1, y) - px(x - 1, y);
            const float gy = px(x, y + 1) - px(x, y - 1);
            mag[std::size_t((y - 1) * 64 + (x - 1))] = std::sqrt(gx * gx + gy * gy);
        }
    std::vector<float> sorted = mag;
    std::sort(sorted.begin(), sorted.end());
    // 70th percentile, linear between the neighbours of position 0.7 × 4095.
    const double pos = 0.7 * 4095.0;
    // The position is about 2866.5, so the threshold lies roughly midway between sorted[2866] and
    // sorted[2867].
    const auto lo = std::size_t(pos);
    const double t = pos - double(lo);
    const double a_lo = sorted[lo], a_hi = sorted[std::min<std::size_t>(lo + 1, sorted.size() - 1)];
    // Interpolates from whichever neighbour is nearer. For neighbours 10 and 14 with t = 0.5, both
    // forms give 12.
    const double threshold = t >= 0.5 ? a_hi - (a_hi - a_lo) * (1.0 - t) : a_lo + (a_hi - a_lo) * t;
    int total = 0;
    int blocks[64] = {};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (double(mag[std::size_t(y * 64 + x)]) > threshold) {
                ++total;
                ++blocks[(y / 8) * 8 + x / 8];
            }
    // A block's fraction above the map's: count/64 > total/4096.
    bool bits[64];
    // Cross-multiplied to stay in integers. With 1229 edges in the map a block needs at least 20,
    // since 64 × 19 = 1216 falls short. A flat image has no edges, and its hash is 0.
    for (int i = 0; i < 64; ++i) bits[i] = 64 * blocks[i] > total;
    return pack(bits, 64);
}

std::optional<std::array<Hash, 3>> _mrch_from_arr(const GreyImage& arr128) {
    if (!is_square_of(arr128, HASH_BASE_SIDE)) return std::nullopt;
    std::array<Hash, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Half the bits come from rows and half from columns, so 16 bits need an 8 × 8 grid. The
        // shorter hashes occupy the low bits and leave the upper ones 0.
        const int size = MRCH_BITS[i] / 2;
        out[i] = above_median(row_then_column_sums(resize(arr128, size, size, Resample::Lanczos)));
    }
    return out;
}

std::optional<Hash> _pbhf_from_arr(const GreyImage& arr128) {
    if (!is_square_of(arr128, HASH_BASE_SIDE)) return std::nullopt;
    struct Block {
        std::int64_t variance64;   // 64² × population variance, exact
        std::int64_t sum;          // 64 × mean
        int index;
    };
    std::vector<Block> blocks;
    blocks.reserve(256);
    for (int by = 0; by < 16; ++by)
        for (int bx = 0; bx < 16; ++bx) {
            std::int64_t s = 0, q = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const std::int64_t v = arr128.at(bx * 8 + x, by * 8 + y);
                    s += v;
                    q += v * v;
                }
            // 64 Σv² − (Σv)² avoids any division. A block of 32 zeros and 32 twos has s = 64 and q
            // = 128, giving 8192 − 4096 = 4096, which is 64² times its variance of 1.
            blocks.push_back({64 * q - s * s, s, by * 16 + bx});
        }
    // The index settles the last ties, so no two blocks compare equal and the order can't depend
    // on how std::sort treats equals.
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        if (a.variance64 != b.variance64) return a.variance64 > b.variance64;
        if (a.sum != b.sum) return a.sum > b.sum;
        return a.index < b.index;
    });
    std::vector<std::int64_t> means(64);
    // A bit's position is the block's rank by variance, not its place in the image.
    for (std::size_t i = 0; i < 64; ++i) means[i] = blocks[i].sum;
    return above_median(means);
}

int _rotation_invariant_dist(std::span<const Hash> a, std::span<const Hash> b) {
    if (a.empty() || b.empty()) return 64;
    // 64 is the largest distance two hashes can have, so the first pair can only keep or lower it.
    int best = 64;
    for (const Hash x : a)
        for (const Hash y : b) best = std::min(best, std::popcount(x ^ y));
    return best;
}

// ---- scores of the grey source --------------------------------------------------

std::pair<int, int> sharpness_grid(int w, int h) {
    // The 1 keeps the divisor above 0 when both sides are 0. A 4000 × 6 image gives s = 0.064 and
    // 0.384 rows, which rounds to 0 and is raised to 1, so the grid is 256 × 1.
    const double s = 256.0 / double(std::max({w, h, 1}));
    // nearbyint in the default rounding mode: halves to even.
    return {std::max(1, int(std::nearbyint(w * s))), std::max(1, int(std::nearbyint(h * s)))};
}

double sharpness_score(const GreyImage& grey) {
    if (!is_valid(grey)) return 0.0;
    const auto [w, h] = sharpness_grid(grey.width, grey.height);
    const GreyImage a = resize(grey, w, h, Resample::Bicubic);
    if (a.empty()) return 0.0;
    // The Laplacian of whole numbers is a whole number: its variance is the
    // exact ratio (n Σl² − (Σl)²) / n², one rounding in all.
    std::int64_t sum = 0, squares = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = a.row(y);
        // Adding h keeps the index from going negative: row 0 takes the bottom row as its upper
        // neighbour. With h = 1 both neighbours are the row itself.
        const std::uint8_t* up = a.row((y + h - 1) % h);
        const std::uint8_t* down = a.row((y + 1) % h);
        for (int x = 0; x < w; ++x) {
            const int left = x == 0 ? w - 1 : x - 1, right = x == w - 1 ? 0 : x + 1;
            const std::int64_t l = -4 * std::int64_t(row[x]) + up[x] + down[x] + row[left] + row[right];
            sum += l;
            squares += l * l;
        }
    }
    // n is at most 65536 and |l| at most 1020, so n × squares stays below 4.5 × 10^15. That fits
    // 64 bits and converts to double exactly.
    const std::int64_t n = std::int64_t(w) * h;
    return double(n * squares - sum * sum) / (double(n) * double(n));
}

std::optional<double> _exposure_score(const GreyImage& grey) {
    if (!is_valid(grey)) return std::nullopt;
    std::uint64_t total = 0, clipped_count = 0;
    for (const std::uint8_t v : grey.pixels) {
        total += v;
        clipped_count += v < 16 || v > 239;
    }
    const double n = double(grey.pixels.size());
    const double mean = double(total) / n;
    const double clipped = double(clipped_count) / n;
    const double bright = 1.0 - std::fabs(mean - 128.0) / 128.0;
    // Reaches 0 once a third of the pixels are clipped; max stops it from going negative beyond
    // that.
    const double clip = std::max(0.0, 1.0 - 3.0 * clipped);
    // A mean of 64 with 10 % clipped gives bright 0.5 and clip 0.7, so q = 0.30 + 0.28 = 0.58 and
    // the score is 58.0.
    const double q = 0.6 * bright + 0.4 * clip;
    return plx_const::round_one_decimal(std::clamp(q, 0.0, 1.0) * 100.0);
}

}  // namespace plx_hashing
