// The executable's side of the decoder module (decoder_table.h): the module
// is found beside the program, or in the folder the build installs it to
// (PLX_INSTALL_MODULE_DIR, fixed when the build was configured), and loaded
// on the first call that needs it; each function here forwards to it. Never
// a folder found from where the program stands: a copy of the program in a
// folder whose parent others can write to would load what they put there.
// Built into the plovex executable only: tests link the decoding code itself.
//
// A module that is missing, cannot be loaded or was built for another table
// is told once (report_decoders_unavailable); every call then answers as its
// function does for a file it cannot decode, so nothing crashes and nothing
// is decoded by another route.

#include "app/decoder_table.h"

#include "engine/analysis/pool_worker_init.h"
#include "engine/decode/exr_hdr_image.h"
#include "engine/decode/video_frame.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/documents/document_text.h"
#include "engine/orb/orb_verify.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/thumb_detail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace plovex {
namespace {

QString executable_folder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer)) return {};
    return QFileInfo(QFile::decodeName(QByteArray(buffer, qsizetype(n)))).absolutePath();
}

QString why_not(const QString& path, const QString& what) {
    return QStringLiteral("%1%2 %3").arg(QLatin1StringView(plx_const::DECODERS_UNAVAILABLE_PREFIX), path, what);
}

const DecoderTable* load_decoders() {
    const QString folder = executable_folder();
    const QString name = QString::fromLatin1(DECODER_MODULE_NAME);
    const QString installed = QStringLiteral(PLX_INSTALL_MODULE_DIR);
    const QStringList candidates{QDir(folder).filePath(name), QDir(installed).filePath(name)};
    QString why;
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        const QString shown = QDir::cleanPath(path);
        void* handle = ::dlopen(QFile::encodeName(shown).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            why = why_not(shown, QStringLiteral("could not be loaded (%1)").arg(QString::fromLocal8Bit(error ? error : "?")));
            break;
        }
        using Entry = const DecoderTable* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, DECODER_TABLE_SYMBOL));
        const DecoderTable* table = entry ? entry() : nullptr;
        if (!table || table->version != DECODER_TABLE_VERSION || table->size != sizeof(DecoderTable)) {
            why = why_not(shown, QStringLiteral("belongs to another build of the program"));
            break;
        }
        return table;   // the module stays loaded until the process ends
    }
    if (why.isEmpty())
        why = why_not(name, QStringLiteral("was not found beside the program (%1) nor in %2")
                                .arg(folder.isEmpty() ? QStringLiteral("?") : folder, installed));
    plx_const::report_decoders_unavailable(why);
    return nullptr;
}

// Loaded once, by the first caller; the others wait for it.
const DecoderTable* decoders() {
    static const DecoderTable* const table = load_decoders();
    return table;
}

plx_hashing::ImageError module_error() {
    return {QString::fromLatin1(plx_hashing::ERROR_DECODE), plx_const::decoders_unavailable()};
}

}  // namespace
}  // namespace plovex

using plovex::decoders;

namespace plx_const::detail {
HeifDecoders heif_decoders() {
    const auto* t = decoders();
    return t ? t->heif_decoders() : HeifDecoders{};
}
}  // namespace plx_const::detail

namespace plx_hashing {

void _limit_decoder_threads(int n_workers) {
    if (const auto* t = decoders()) t->limit_decoder_threads(n_workers);
}

std::pair<QString, std::optional<std::vector<float>>> _cnn_embed_path(const QString& path) {
    const auto* t = decoders();
    return t ? t->cnn_embed_path(path) : std::pair<QString, std::optional<std::vector<float>>>{path, std::nullopt};
}

std::optional<std::vector<float>> _cnn_embedding_from_pil(const QImage& image) {
    const auto* t = decoders();
    return t ? t->cnn_embedding_from_pil(image) : std::nullopt;
}

std::variant<QImage, ImageError> open_exr_hdr(const QString& path) {
    const auto* t = decoders();
    if (!t) return plovex::module_error();
    return t->open_exr_hdr(path);
}

bool _orb_verify(const QString& a, const QString& b) {
    const auto* t = decoders();
    return t && t->orb_verify(a, b);
}

bool _orb_verify(const QString& a, const QString& b, OrbFeatureMemo* memo) {
    const auto* t = decoders();
    return t && t->orb_verify_memo(a, b, memo);
}

OrbVerdict _orb_judge(const QString& a, const QString& b, OrbFeatureMemo* memo) {
    const auto* t = decoders();
    return t ? t->orb_judge_memo(a, b, memo) : OrbVerdict::CannotTell;
}

// The memo's state is made and freed in the module; without one the memo
// holds nothing and every verdict is "no".
OrbFeatureMemo::OrbFeatureMemo(std::size_t capacity) {
    if (const auto* t = decoders()) impl_.reset(t->make_orb_memo(capacity));
}
OrbFeatureMemo::~OrbFeatureMemo() = default;
void OrbFeatureMemo::ImplDeleter::operator()(Impl* impl) const {
    if (const auto* t = decoders()) t->free_orb_memo(impl);
}
int OrbFeatureMemo::inputs_made() const {
    const auto* t = decoders();
    return t ? t->orb_memo_inputs(impl_.get()) : 0;
}

std::variant<QImage, ImageError> video_representative_frame(const QString& path, const VideoSeams& seams) {
    const auto* t = decoders();
    if (!t) return plovex::module_error();
    return t->video_representative_frame(path, seams);
}

std::variant<VideoSignatures, VideoStub> analyze_video(const QString& path, bool find_similar, const VideoSeams& seams) {
    const auto* t = decoders();
    if (!t) return VideoStub{};
    return t->analyze_video(path, find_similar, seams);
}

namespace detail {

SourceResult heif_source(std::unique_ptr<QIODevice> device, const QString& name) {
    const auto* t = decoders();
    if (!t) return plovex::module_error();
    return t->heif_source(std::move(device), name);
}

bool looks_like_heif(QByteArrayView head) {
    const auto* t = decoders();
    return t && t->looks_like_heif(head);
}

std::unique_ptr<PilImage> open_raw_image(const QString& path, QString* why) {
    const auto* t = decoders();
    if (t) return t->open_raw_image(path, why);
    if (why) *why = plx_const::decoders_unavailable();
    return nullptr;
}

}  // namespace detail
}  // namespace plx_hashing

namespace plx_grouping {

std::optional<QByteArray> heif_exif_block(QIODevice& device, qint64 size, bool* opened) {
    if (const auto* t = decoders()) return t->heif_exif_block(device, size, opened);
    if (opened) *opened = false;
    return std::nullopt;
}

namespace detail {
std::optional<std::int64_t> heif_frame_count(QIODevice& device, qint64 size) {
    const auto* t = decoders();
    return t ? t->heif_frame_count(device, size) : std::nullopt;
}
}  // namespace detail

}  // namespace plx_grouping

namespace plx_media::detail {

std::optional<AudioTagRead> read_audio_tags(const QString& path) {
    const auto* t = decoders();
    return t ? t->read_audio_tags(path) : std::nullopt;
}

std::optional<QString> decoder_library_failure(DecoderLibrary library) {
    if (const auto* t = decoders()) return t->decoder_library_failure(library);
    return plx_const::decoders_unavailable();
}

QString pdf_text(const QString& path) {
    const auto* t = decoders();
    return t ? t->pdf_text(path) : QString();
}

}  // namespace plx_media::detail

namespace plx_ui {

std::optional<QImage> _pdf_page_image(const QString& path, int edge, bool* too_large) {
    const auto* t = decoders();
    return t ? t->pdf_page_image(path, edge, too_large) : std::nullopt;
}

namespace detail {
PixelDiff pixel_diff_resampled(const QImage& rgb_a, const QImage& rgb_b, int w, int h, int amplify) {
    const auto* t = decoders();
    if (!t) throw PixelDiffError(plx_const::decoders_unavailable().toStdString());
    return t->pixel_diff_resampled(rgb_a, rgb_b, w, h, amplify);
}
}  // namespace detail

namespace thumb_detail {

QImage cover_crop(const QImage& rgba, int pw, int ph) {
    const auto* t = decoders();
    return t ? t->cover_crop(rgba, pw, ph) : QImage();
}

QImage fit_within(const QImage& rgba, int edge) {
    const auto* t = decoders();
    return t ? t->fit_within(rgba, edge) : QImage();
}

}  // namespace thumb_detail
}  // namespace plx_ui
