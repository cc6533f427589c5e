/*
 * Turns a picture into a vector of length 1 by running it through an ONNX network. A path is
 * opened and decoded, the picture is resized channel by channel into a float matrix, and the
 * network's output is normalised. The process-wide network is created on first use and shared by
 * later calls, so a lock guards each run. Failures come back as null or an empty optional.
 */
#include "engine/deep/cnn_embedding.h"

#include "core/capabilities.h"
#include "engine/deep/deep_source.h"
#include "engine/hashes/grey_image.h"
#include "engine/hashes/resample.h"

#include <QFile>
#include <QFileInfo>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <mutex>

namespace plx_hashing {

struct CnnNet::Impl {
    cv::dnn::Net net;
    std::mutex lock;   // forward() changes the network's state
};

CnnNet::CnnNet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
CnnNet::~CnnNet() = default;

namespace {

// One channel (0 red, 1 green, 2 blue) of an RGB888 picture.
GreyImage channel_of(const QImage& rgb, int channel) {
    GreyImage out(rgb.width(), rgb.height());
    for (int y = 0; y < out.height; ++y) {
        // Starting at the channel's byte offset, every third byte belongs to the same channel;
        // constScanLine accounts for row padding.
        const uchar* in = rgb.constScanLine(y) + channel;
        std::uint8_t* row = out.row(y);
        for (int x = 0; x < out.width; ++x) row[x] = in[3 * x];
    }
    return out;
}

}  // namespace

std::unique_ptr<CnnNet> load_cnn_net(const QString& path) {
    if (path.isEmpty() || !plx_const::capabilities().HAS_OPENCV || !QFileInfo(path).isFile()) return nullptr;
    try {
        auto impl = std::make_unique<CnnNet::Impl>();
        impl->net = cv::dnn::readNetFromONNX(QFile::encodeName(path).toStdString());
        if (impl->net.empty()) return nullptr;
        // The constructor is private and make_unique is no friend, hence the plain new.
        return std::unique_ptr<CnnNet>(new CnnNet(std::move(impl)));
    } catch (...) {
        return nullptr;
    }
}

CnnNet* _get_cnn_net() {
    // Tried once per process; a failure stays remembered as "unavailable".
    static const std::unique_ptr<CnnNet> net = [] {
        const QString path = _cnn_model_path();
        return path.isEmpty() ? nullptr : load_cnn_net(path);
    }();
    // The static keeps ownership; callers must not delete the pointer.
    return net.get();
}

std::optional<std::vector<float>> cnn_embedding_with(CnnNet& net, const QImage& image) {
    try {
        const QImage rgb = to_rgb888(image);
        if (rgb.isNull() || rgb.width() < 1 || rgb.height() < 1) return std::nullopt;
        // Each channel resized on its own as the image library resizes RGB,
        // then laid out blue, green, red.
        cv::Mat bgr(CNN_INPUT_SIDE, CNN_INPUT_SIDE, CV_32FC3);
        for (int c = 0; c < 3; ++c) {
            const GreyImage small = resize(channel_of(rgb, c), CNN_INPUT_SIDE, CNN_INPUT_SIDE, Resample::Bicubic);
            if (small.width != CNN_INPUT_SIDE || small.height != CNN_INPUT_SIDE) return std::nullopt;
            for (int y = 0; y < CNN_INPUT_SIDE; ++y) {
                const std::uint8_t* in = small.row(y);
                // Red (0) goes to offset 2, green stays at 1 and blue (2) goes to 0, matching the
                // order of CNN_MEAN_BGR.
                float* out = bgr.ptr<float>(y) + (2 - c);
                for (int x = 0; x < CNN_INPUT_SIDE; ++x) out[3 * x] = float(in[x]);
            }
        }
        // The mean is subtracted before scaling: a blue value of 162 gives (162 − 104) / 58 = 1.
        // The empty size keeps the matrix as it is, and swapRB stays off because the channels are
        // already in order.
        const cv::Mat blob = cv::dnn::blobFromImage(bgr, CNN_SCALE, cv::Size(),
                                                    cv::Scalar(CNN_MEAN_BGR[0], CNN_MEAN_BGR[1], CNN_MEAN_BGR[2]),
                                                    /*swapRB=*/false, /*crop=*/false, CV_32F);
        cv::Mat output;
        {
            std::lock_guard guard(net.impl_->lock);
            net.impl_->net.setInput(blob);
            // The returned matrix may refer to the network's own memory, so it is cloned before
            // the lock is released.
            output = net.impl_->net.forward().clone();
        }
        // The loops below read the output as one flat run of floats, which holds only for this
        // depth and continuous storage.
        if (output.empty() || output.depth() != CV_32F || !output.isContinuous()) return std::nullopt;
        const float* values = output.ptr<float>();
        const std::size_t count = output.total() * std::size_t(output.channels());
        double norm = 0.0;
        for (std::size_t i = 0; i < count; ++i) norm += double(values[i]) * double(values[i]);
        norm = std::sqrt(norm);
        // Written as a negation so that NaN fails too. One NaN or infinite value spoils the sum,
        // so this single test covers the whole output. An output of (3, 4) has norm 5 and becomes
        // (0.6, 0.8).
        if (!(norm > 0.0) || !std::isfinite(norm)) return std::nullopt;
        std::vector<float> out(count);
        for (std::size_t i = 0; i < count; ++i) out[i] = float(double(values[i]) / norm);
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<float>> _cnn_embedding_from_pil(const QImage& image) {
    if (!plx_const::capabilities().HAS_ARRAYS) return std::nullopt;
    CnnNet* net = _get_cnn_net();
    if (!net) return std::nullopt;
    return cnn_embedding_with(*net, image);
}

std::pair<QString, std::optional<std::vector<float>>> _cnn_embed_path(const QString& path) {
    // Asking for the network first avoids decoding a file in vain; the path is returned in every
    // case, so a result can be matched to its file.
    if (!plx_const::capabilities().HAS_ARRAYS || !_get_cnn_net()) return {path, std::nullopt};
    try {
        std::optional<QImage> rgb = open_deep_rgb(path);
        if (!rgb) return {path, std::nullopt};
        return {path, _cnn_embedding_from_pil(*rgb)};
    } catch (...) {
        return {path, std::nullopt};
    }
}

}  // namespace plx_hashing
