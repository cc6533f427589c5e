/*
 * Checks how the CNN model file is found, loaded and run on a picture. A missing or unusable model
 * has to show as an empty path, a null network or an empty embedding, and the other values of a
 * deep analysis still have to come through. Small ONNX models from a system package take the place
 * of the real one, with arithmetic that can be worked out by hand. One-colour pictures keep their
 * colour when resized, so the expected numbers hold for any picture size.
 */
#include "engine/deep/cnn_embedding.h"

#include "engine/deep/deep_analysis.h"
#include "engine/decode/image_fixtures.h"
#include "support/temp_tree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace plx_hashing;

namespace {

// Tiny models from the ONNX test data package (scripts/packages.txt).
QString onnx_model(const char* node) {
    return QStringLiteral("/usr/share/libonnx-testdata/data/node/%1/model.onnx").arg(QLatin1String(node));
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage uniform(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(CnnModelPath, FirstFolderHoldingTheModelFileWins) {
    plx_test::TempTree tree;
    const QString data = tree.mkdir(QStringLiteral("app/data"));
    const QString app = tree.path(QStringLiteral("app"));
    const QString other = tree.mkdir(QStringLiteral("other"));
    tree.mkdir(QStringLiteral("other/") + QLatin1String(CNN_MODEL_NAME));   // a folder of that name is no model
    const QString in_app = tree.write(QStringLiteral("app/") + QLatin1String(CNN_MODEL_NAME), "x");

    EXPECT_EQ(cnn_model_path_in({}), QString());
    EXPECT_EQ(cnn_model_path_in({other}), QString());
    EXPECT_EQ(cnn_model_path_in({data, app}), in_app);
    // The same list gave the file in app before this one existed, so the changed answer shows that
    // the order of the folders decides.
    const QString in_data = tree.write(QStringLiteral("app/data/") + QLatin1String(CNN_MODEL_NAME), "x");
    EXPECT_EQ(cnn_model_path_in({data, app}), in_data);
    // The empty folder name and the folder that holds only a directory of the model's name are
    // both passed over.
    EXPECT_EQ(cnn_model_path_in({QString(), other, app}), in_app);
}

TEST(CnnModelPath, WithoutTheModelNothingIsAttempted) {
    if (!_cnn_model_path().isEmpty()) GTEST_SKIP() << "a model file lies beside the test program";
    plx_test::TempTree tree;
    const QString photo = tree.write(QStringLiteral("p.png"), plx_test::encode_png(uniform(32, 32, qRgb(9, 80, 200))));
    EXPECT_EQ(_get_cnn_net(), nullptr);
    EXPECT_EQ(_get_cnn_net(), nullptr);   // remembered, not retried
    EXPECT_FALSE(_cnn_embedding_from_pil(uniform(32, 32, qRgb(1, 2, 3))));
    const auto [path, emb] = _cnn_embed_path(photo);
    EXPECT_EQ(path, photo);
    EXPECT_FALSE(emb);
    const DeepAnalysis deep = _deep_analyze_one_path(photo);
    EXPECT_TRUE(deep.embedding);   // the other deep values still come
    EXPECT_FALSE(deep.cnn_emb);
}

TEST(CnnNetLoad, ModelFilesThatAreNotUsableGiveNoNetwork) {
    plx_test::TempTree tree;
    const QByteArray real = bytes_of(onnx_model("test_globalaveragepool"));
    ASSERT_FALSE(real.isEmpty()) << "libonnx-testdata is missing";
    // The undamaged model has to load first; otherwise the null results below could come from the
    // loader and say nothing about the bad files.
    ASSERT_NE(load_cnn_net(onnx_model("test_globalaveragepool")), nullptr);
    struct Case {
        const char* name;
        QString path;
    } cases[] = {
        {"missing", tree.path(QStringLiteral("gone.onnx"))},
        {"empty", tree.write(QStringLiteral("empty.onnx"))},
        {"text", tree.write(QStringLiteral("text.onnx"), "this is not a network\n")},
        {"truncated", tree.write(QStringLiteral("cut.onnx"), real.left(real.size() / 2))},
        {"folder", tree.mkdir(QStringLiteral("dir.onnx"))},
        {"no path", QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(load_cnn_net(c.path), nullptr) << c.name;
}

// A global average pool hands back the prepared input's channel means, so
// the blue, green, red order, the means and the 1/58 scale show directly.
TEST(CnnEmbedding, InputIsBgrMinusMeanTimesScaleAndTheOutputIsNormalised) {
    auto net = load_cnn_net(onnx_model("test_globalaveragepool"));
    ASSERT_NE(net, nullptr);
    // Means of 104, 117 and 123 are taken from blue, green and red and the rest is divided by 58.
    // For RGB (200, 117, 46) that is (46 - 104) / 58 = -1, 0 and 77 / 58; after division by the
    // norm, about 1.662, the embedding is about (-0.602, 0, 0.799).
    struct Case {
        const char* name;
        QImage image;
        std::vector<double> raw;   // B, G, R after preparation
    } cases[] = {
        {"wide, resized", uniform(300, 180, qRgb(200, 117, 46)), {-1.0, 0.0, 77.0 / 58.0}},
        {"small, enlarged", uniform(7, 5, qRgb(123, 233, 104)), {0.0, 2.0, 0.0}},
        {"exact size", uniform(224, 224, qRgb(7, 0, 255)), {151.0 / 58, -117.0 / 58, -116.0 / 58}},
    };
    for (const Case& c : cases) {
        const auto emb = cnn_embedding_with(*net, c.image);
        ASSERT_TRUE(emb) << c.name;
        ASSERT_EQ(emb->size(), 3u) << c.name;
        double norm = 0;
        for (double x : c.raw) norm += x * x;
        norm = std::sqrt(norm);
        // The pool sums 50,176 values in single precision.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR((*emb)[i], c.raw[i] / norm, 1e-3) << c.name << " " << i;
    }
}

TEST(CnnEmbedding, UnusableOutputsGiveNoEmbedding) {
    auto pool = load_cnn_net(onnx_model("test_globalaveragepool"));
    ASSERT_NE(pool, nullptr);
    // The means themselves: every output value is 0.
    EXPECT_FALSE(cnn_embedding_with(*pool, uniform(50, 40, qRgb(123, 117, 104))));
    EXPECT_FALSE(cnn_embedding_with(*pool, QImage()));

    struct Case {
        const char* name;
        const char* node;
    } cases[] = {
        {"log of negative inputs: not finite", "test_log"},
        {"convolution wanting a second input", "test_conv_with_strides_no_padding"},
    };
    // Black gives (0 - 104) / 58, (0 - 117) / 58 and (0 - 123) / 58, all below zero, so each
    // logarithm is NaN.
    for (const Case& c : cases) {
        auto net = load_cnn_net(onnx_model(c.node));
        ASSERT_NE(net, nullptr) << c.name;   // loads; fails only when run
        EXPECT_FALSE(cnn_embedding_with(*net, uniform(64, 64, qRgb(0, 0, 0)))) << c.name;
    }
}
