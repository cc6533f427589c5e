#pragma once
// The neural-network image embedding (module plx_hashing): the model file's
// place, the once-per-process network, and the embedding of one picture.
// The model is not shipped; without it every AI feature is unavailable and
// callers hide it. The model file is outside input: a file that does not load,
// or a network that fails on our input or gives nothing usable, yields
// "unavailable" or an empty embedding, never an exception.
//
// Threads: the embedding routines run in pool processes, one task at a time;
// the network holder is per process and locked, so a second thread waits.

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_hashing {

inline constexpr char CNN_MODEL_NAME[] = "squeezenet1.1-7.onnx";
inline constexpr int CNN_INPUT_SIDE = 224;
inline constexpr double CNN_MEAN_BGR[3] = {104.0, 117.0, 123.0};
inline constexpr double CNN_SCALE = 1.0 / 58.0;

// A loaded network. Opaque so that OpenCV stays out of this header.
class CnnNet {
public:
    ~CnnNet();
    CnnNet(const CnnNet&) = delete;
    CnnNet& operator=(const CnnNet&) = delete;
    struct Impl;

private:
    friend std::unique_ptr<CnnNet> load_cnn_net(const QString& path);
    friend std::optional<std::vector<float>> cnn_embedding_with(CnnNet& net, const QImage& image);
    explicit CnnNet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The folders searched for the model, first match wins: the program's data
// folder (data/ beside the executable), then the executable's own folder.
QStringList cnn_model_folders();
// The first of `folders` holding CNN_MODEL_NAME as a regular file; empty when none.
QString cnn_model_path_in(const QStringList& folders);
// cnn_model_path_in(cnn_model_folders()); empty (null) without the model file.
QString _cnn_model_path();

// Loads an ONNX network with OpenCV's reader; null when the file is missing,
// not ONNX, truncated, or OpenCV is not available.
std::unique_ptr<CnnNet> load_cnn_net(const QString& path);
// The process's network: loaded at the first call from _cnn_model_path();
// a missing file or failed load is remembered and never retried. Null when
// unavailable. The network lives until the process ends.
CnnNet* _get_cnn_net();

// The embedding of `image` by `net`: the picture resized to 224 × 224 with
// bicubic filtering, channels in blue, green, red order, (value − mean) ×
// 1/58, one image channels first; the network's output flattened and divided
// by its Euclidean norm. Empty when the norm is not above 0, the output is
// not finite, or the network fails on the input.
std::optional<std::vector<float>> cnn_embedding_with(CnnNet& net, const QImage& image);
// The same with the process's network; empty without arrays or network.
std::optional<std::vector<float>> _cnn_embedding_from_pil(const QImage& image);
// Opens and decodes the file, then embeds it; (path, empty) on any failure,
// and without the network nothing is decoded.
std::pair<QString, std::optional<std::vector<float>>> _cnn_embed_path(const QString& path);

}  // namespace plx_hashing
