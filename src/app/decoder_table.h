#pragma once
// The calls the program makes into its decoder module, plovex-decoders.so.
//
// The code that calls OpenCV, LibRaw, libheif, FFmpeg, TagLib and poppler
// (the *_decoders libraries of cmake/PlxModule.cmake) is built into that
// module instead of the executable, which then starts without mapping those
// libraries: --help, option parsing, the walk and the exact scan never load
// them. The first call of one of the functions below loads the module
// (decoder_stubs.cpp, in the executable only) and every later call goes
// straight through this table. Tests and benchmarks link the decoding code
// itself and never see the table.
//
// The module resolves everything else it calls (the core, the stores, the
// logger) in the executable, so there is one copy of each: the executable
// exports its symbols, the module binds its own functions to itself.

#include "core/capabilities.h"
#include "engine/decode/image_source.h"
#include "engine/grouping/grouping_facts.h"
#include "engine/media/capability_checks.h"
#include "engine/orb/orb_verify.h"
#include "engine/audio/audio_tags.h"
#include "engine/video/video_signatures.h"
#include "ui/results/pixel_diff.h"

#include <QIODevice>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace plovex {

// Raised with every change of the table's shape: a module of another shape
// is refused by name instead of being called wrongly.
inline constexpr int DECODER_TABLE_VERSION = 4;
inline constexpr char DECODER_MODULE_NAME[] = "plovex-decoders.so";
inline constexpr char DECODER_TABLE_SYMBOL[] = "plovex_decoder_table";

struct DecoderTable {
    int version;
    std::size_t size;   // sizeof(DecoderTable) as the module was built

    plx_const::detail::HeifDecoders (*heif_decoders)();
    void (*limit_decoder_threads)(int n_workers);
    std::optional<plx_media::detail::AudioTagRead> (*read_audio_tags)(const QString& path);
    std::optional<QString> (*decoder_library_failure)(plx_media::detail::DecoderLibrary library);
    std::pair<QString, std::optional<std::vector<float>>> (*cnn_embed_path)(const QString& path);
    std::optional<std::vector<float>> (*cnn_embedding_from_pil)(const QImage& image);
    QString (*pdf_text)(const QString& path);
    std::variant<QImage, plx_hashing::ImageError> (*open_exr_hdr)(const QString& path);
    std::optional<QByteArray> (*heif_exif_block)(QIODevice& device, qint64 size, bool* opened);
    std::optional<std::int64_t> (*heif_frame_count)(QIODevice& device, qint64 size);
    plx_hashing::detail::SourceResult (*heif_source)(std::unique_ptr<QIODevice> device, const QString& name);
    bool (*looks_like_heif)(QByteArrayView head);
    bool (*orb_verify)(const QString& a, const QString& b);
    bool (*orb_verify_memo)(const QString& a, const QString& b, plx_hashing::OrbFeatureMemo* memo);
    plx_hashing::OrbVerdict (*orb_judge_memo)(const QString& a, const QString& b, plx_hashing::OrbFeatureMemo* memo);
    plx_hashing::OrbFeatureMemo::Impl* (*make_orb_memo)(std::size_t capacity);
    void (*free_orb_memo)(plx_hashing::OrbFeatureMemo::Impl* impl);
    int (*orb_memo_inputs)(const plx_hashing::OrbFeatureMemo::Impl* impl);
    std::unique_ptr<plx_hashing::PilImage> (*open_raw_image)(const QString& path, QString* why);
    std::variant<QImage, plx_hashing::ImageError> (*video_representative_frame)(const QString& path,
                                                                                const plx_hashing::VideoSeams& seams);
    std::variant<plx_hashing::VideoSignatures, plx_hashing::VideoStub> (*analyze_video)(
        const QString& path, bool find_similar, const plx_hashing::VideoSeams& seams);
    plx_ui::PixelDiff (*pixel_diff_resampled)(const QImage& rgb_a, const QImage& rgb_b, int w, int h, int amplify);
    QImage (*cover_crop)(const QImage& rgba, int pw, int ph);
    QImage (*fit_within)(const QImage& rgba, int edge);
    std::optional<QImage> (*pdf_page_image)(const QString& path, int edge, bool* too_large);
};

}  // namespace plovex

// The module's one entry point: its table, which lives as long as the module.
extern "C" const plovex::DecoderTable* plovex_decoder_table();
