/*
 * Decodes a picture once and derives the deep features from that one RGB image. Its grey copy is
 * shrunk to a 128-pixel square for three hashes and, on request, padded for the FFT hash; the RGB
 * itself goes on to the rich vector and the network embedding. Nothing is kept between calls, and
 * a failure turns into empty values instead of an exception.
 */
#include "engine/deep/deep_analysis.h"

#include "core/capabilities.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/deep/deep_source.h"
#include "engine/hashes/image_hashes.h"
#include "engine/hashes/resample.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace plx_hashing {
namespace {

constexpr int SIDE = RICH_EMBEDDING_SIDE;

// One channel (0 red, 1 green, 2 blue) of an RGB888 picture.
GreyImage channel_of(const QImage& rgb, int channel) {
    GreyImage out(rgb.width(), rgb.height());
    for (int y = 0; y < out.height; ++y) {
        // QImage pads its rows to whole 32-bit words, so each row is fetched by scan line. The
        // added channel offset makes in[3 * x] land on that channel's byte.
        const uchar* in = rgb.constScanLine(y) + channel;
        std::uint8_t* row = out.row(y);
        for (int x = 0; x < out.width; ++x) row[x] = in[3 * x];
    }
    return out;
}

GreyImage grey_of(const QImage& rgb) {
    return grey_of_rgb(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), 3);
}

// The neural-network embedding of the decoded picture; empty without the model.
std::optional<std::vector<float>> cnn_embedding_of(const QImage& rgb) { return _cnn_embedding_from_pil(rgb); }

}  // namespace

std::optional<std::vector<double>> _compute_rich_embedding(const QString& path, const QImage* image) {
    if (!plx_const::capabilities().HAS_ARRAYS) return std::nullopt;
    try {
        // With neither a given image nor a readable file this stays null and the check below ends
        // the call.
        QImage rgb;
        if (image) {
            rgb = to_rgb888(*image);
        } else if (auto opened = open_deep_rgb(path)) {
            rgb = std::move(*opened);
        }
        if (rgb.isNull() || rgb.width() < 1 || rgb.height() < 1) return std::nullopt;

        // The three channels at 64 × 64, each resized on its own as the image
        // library resizes an RGB picture.
        GreyImage small[3];
        for (int c = 0; c < 3; ++c) {
            small[c] = resize(channel_of(rgb, c), SIDE, SIDE, Resample::Lanczos);
            // The loops below index by SIDE without bounds checks, so another size must stop here.
            if (small[c].width != SIDE || small[c].height != SIDE) return std::nullopt;
        }
        const auto px = [&](int c, int r, int col) { return small[c].pixels[std::size_t(r) * SIDE + std::size_t(col)]; };
        float grey[SIDE][SIDE];
        // The sum is made in int, where 255 + 255 + 255 = 765 cannot wrap, and divided as float.
        for (int r = 0; r < SIDE; ++r)
            for (int col = 0; col < SIDE; ++col)
                grey[r][col] = float(int(px(0, r, col)) + px(1, r, col) + px(2, r, col)) / 3.0f;

        std::vector<double> v;
        v.reserve(RICH_EMBEDDING_LEN);
        constexpr double PIXELS = double(SIDE) * SIDE;
        for (int c = 0; c < 3; ++c) {
            int bins[8] = {};
            // The top three bits pick the bin: 200 >> 5 is 6, and 255 >> 5 is 7, the last.
            for (std::uint8_t value : small[c].pixels) ++bins[value >> 5];
            // Here and below, values pass through float so that they carry single precision
            // although stored as double.
            for (int b : bins) v.push_back(double(float(b / PIXELS)));
        }
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx)
                for (int c = 0; c < 3; ++c) {
                    long sum = 0;
                    for (int r = by * 16; r < by * 16 + 16; ++r)
                        for (int col = bx * 16; col < bx * 16 + 16; ++col) sum += px(c, r, col);
                    v.push_back(double(float(double(sum) / 256.0 / 255.0)));
                }
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                double sum = 0.0;
                // Blocks of 15 end at row and column 59, so r + 1 and col + 1 stay inside the 64 ×
                // 64 grey.
                for (int r = by * 15; r < by * 15 + 15; ++r)
                    for (int col = bx * 15; col < bx * 15 + 15; ++col) {
                        const float gx = grey[r][col + 1] - grey[r][col];
                        const float gy = grey[r + 1][col] - grey[r][col];
                        sum += double(std::fabs(gx) + std::fabs(gy));
                    }
                v.push_back(double(float(sum / 225.0 / 255.0)));
            }
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                // The mean must be complete before the second pass. A block half 0 and half 255
                // has mean 127.5 and variance 16256.25, stored as 0.25.
                double sum = 0.0, squares = 0.0;
                for (int r = by * 16; r < by * 16 + 16; ++r)
                    for (int col = bx * 16; col < bx * 16 + 16; ++col) sum += grey[r][col];
                const double mean = sum / 256.0;
                for (int r = by * 16; r < by * 16 + 16; ++r)
                    for (int col = bx * 16; col < bx * 16 + 16; ++col) squares += (grey[r][col] - mean) * (grey[r][col] - mean);
                v.push_back(double(float(squares / 256.0 / 65025.0)));
            }

        // Unit length lets _embedding_similarity take a plain dot product as the cosine.
        double norm = 0.0;
        for (double x : v) norm += x * x;
        norm = std::sqrt(norm);
        if (norm > 0.0)
            for (double& x : v) x = double(float(x / norm));
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

DeepAnalysis _deep_analyze_one_path(const QString& path, bool with_fft) {
    DeepAnalysis out{path, {}, {}, {}, {}, {}, {}};
    if (!plx_const::capabilities().HAS_ARRAYS) return out;
    try {
        std::optional<QImage> rgb = open_deep_rgb(path);
        if (!rgb) return out;
        {
            // The full-size grey lives only while its two reductions are made.
            const GreyImage grey = grey_of(*rgb);
            const GreyImage straight = resize(grey, DEEP_GREY_SIDE, DEEP_GREY_SIDE, Resample::Lanczos);
            out.ssh_hash = _ssh_from_arr(straight);
            out.mrch_hashes = _mrch_from_arr(straight);
            out.pbhf_hash = _pbhf_from_arr(straight);
            if (with_fft) out.fft_hash = _fft_hash_from_arr(_square_pad(grey, DEEP_GREY_SIDE));
        }
        // Handing over the decoded picture spares a second decode of the file.
        out.embedding = _compute_rich_embedding(path, &*rgb);
        out.cnn_emb = cnn_embedding_of(*rgb);
        return out;
    } catch (...) {
        // A fresh result, so that fields filled before the exception are not returned half done.
        return DeepAnalysis{path, {}, {}, {}, {}, {}, {}};
    }
}

}  // namespace plx_hashing
