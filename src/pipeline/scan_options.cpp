/*
 * Turns the raw options of a scan into the settings the scan reads: cleaned glob lists, extension
 * sets, the label for what is scanned, and path keys for comparing folders. The ScanConfig
 * constructor works in one pass whose order matters, because the member set, the perceptual set
 * and part of the label are cut from the finished extension set. CAP_EXTS is a separate fixed
 * table that pairs library flags with the extensions depending on them.
 */
#include "pipeline/scan_options.h"

#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/data_home.h"
#include "core/member_key.h"
#include "core/path_patterns.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace plx_workers {

namespace {

using plx_const::ExtSet;

// Takes out of a what remains of it without b: {jpg, mp4} and {mp4, pdf} leave {jpg} first, and
// removing that from a gives {mp4}.
ExtSet intersect(const ExtSet& a, const ExtSet& b) { return a.without(a.without(b)); }

bool meets(const ExtSet& a, const ExtSet& b) {
    for (const QString& e : a.items())
        if (b.contains(e)) return true;
    return false;
}

std::int64_t whole_not_below_zero(const QVariant& v) {
    return plx_const::_user_override(v, std::numeric_limits<long long>::max());
}

QStringList prepared_skip_globs(const QStringList& given) {
    QStringList out;
    for (const QString& raw : given) {
        QString p = raw.trimmed();
        if (p.isEmpty()) continue;
        p.replace(u'/', QDir::separator());
        out << plx_const::literal_brackets(p);
    }
    return out;
}

QStringList prepared_name_globs(const QString& text) {
    QStringList out;
    for (const QString& p : plx_const::split_globs(text)) out << plx_const::literal_brackets(p);
    return out;
}

}  // namespace

QString _realpath_key(const QString& path) {
    const QString real = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist, so a missing folder
    // still gets a key, from normpath_key.
    if (real.isEmpty()) return plx_const::normpath_key(path);
    return plx_platform::HOST_IS_WINDOWS ? QDir::toNativeSeparators(real).toCaseFolded() : real;
}

ScanConfig::ScanConfig(ScanOptions given) : options(std::move(given)) {
    ScanOptions& o = options;
    o.find_exact = o.find_exact || o.include_audio || o.include_documents || o.scan_all_types;
    min_pixels = whole_not_below_zero(o.min_pixels);
    big_file_bytes = whole_not_below_zero(o.big_file_bytes);

    skip_globs = prepared_skip_globs(o.skip_globs);
    for (const auto& [folder, patterns] : o.folder_skips) {
        if (folder.trimmed().isEmpty()) continue;
        folder_skips.push_back(FolderSkip{_realpath_key(folder), prepared_skip_globs(patterns)});
    }
    exclude_patterns = prepared_name_globs(o.exclude_patterns);
    include_patterns = prepared_name_globs(o.include_patterns);

    if (o.find_system_junk) junk_kinds << QStringLiteral("junk");
    if (o.find_partial) junk_kinds << QStringLiteral("partial");

    const ExtSet photos = plx_const::IMAGE_EXTS() | plx_const::RAW_EXTS() | plx_const::EXACT_IMAGE_EXTS();
    if (o.include_photos) exts = exts | photos;
    if (o.include_videos) exts = exts | plx_const::VIDEO_EXTS();
    if (o.include_audio) exts = exts | plx_const::AUDIO_EXTS();
    if (o.include_documents) exts = exts | plx_const::DOC_EXTS();
    // With no kind chosen photos stand in, except under scan_all_types, where the set stays empty
    // and so do the two sets cut from it below.
    if (exts.size() == 0 && !o.scan_all_types) exts = photos;

    member_exts = intersect(exts, plx_const::MEMBER_EXTS());
    // EXACT_IMAGE_EXTS is left out here, so extensions found only there are scanned as photos but
    // get no visual signature. Videos join only when the OpenCV flag is set.
    ExtSet visual = plx_const::IMAGE_EXTS() | plx_const::RAW_EXTS();
    if (plx_const::capabilities().HAS_OPENCV) visual = visual | plx_const::VIDEO_EXTS();
    perceptual_exts = intersect(exts, visual);

    QStringList kinds;
    // Tested on the extensions rather than the option, so the photo fallback above is named in the
    // label too.
    if (meets(exts, photos)) kinds << plx_i18n::tr("kind_photos");
    if (meets(exts, plx_const::VIDEO_EXTS())) kinds << plx_i18n::tr("kind_videos");
    if (o.include_audio) kinds << plx_i18n::tr("kind_audio");
    if (o.include_documents) kinds << plx_i18n::tr("kind_documents");
    item_label = plx_i18n::join_kinds(kinds);

    app_data_names = plx_const::app_data_basenames();
}

QStringList ScanConfig::folder_skips_of(const QString& key) const {
    // A folder listed twice gets both pattern lists, in the order given.
    QStringList out;
    for (const FolderSkip& s : folder_skips)
        if (s.key == key) out << s.patterns;
    return out;
}

const std::vector<CapNeed>& CAP_EXTS() {
    static const std::vector<CapNeed> table = [] {
        const ExtSet video = plx_const::VIDEO_EXTS() | ExtSet{".exr", ".hdr"};
        return std::vector<CapNeed>{
            {"HAS_OPENCV", video, "cap_feat_video"},
            {"HAS_LIBRAW", plx_const::RAW_EXTS(), "cap_feat_raw"},
            {"HAS_TAGS", plx_const::AUDIO_EXTS(), "cap_feat_audio"},
            {"HAS_SNDFILE", plx_const::AUDIO_EXTS(), "cap_feat_audio"},
            {"HAS_PDFIUM", ExtSet{".pdf"}, "cap_feat_docs"},
            {"HAS_DOCX", ExtSet{".docx"}, "cap_feat_docs"},
            {"HAS_XLSX", ExtSet{".xlsx"}, "cap_feat_docs"},
        };
    }();
    return table;
}

}  // namespace plx_workers
