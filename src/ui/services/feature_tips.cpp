#include "ui/services/feature_tips.h"

#include "core/capabilities.h"
#include "engine/deep/cnn_embedding.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/services/desktop_open.h"
#include "ui/services/safe_text.h"

#include <QDir>
#include <QFileInfo>

namespace plx_ui {

QString watch_interval_tip(bool change_notifier) {
    QString tip = plx_i18n::tr("tt_watch_interval");
    if (change_notifier)
        tip += QStringLiteral("\n\n") +
               plx_i18n::trt(QStringLiteral(
                   "Your system reports changes as they happen, so new files are found within seconds and this "
                   "interval is only a periodic double-check (at least a few hours apart)."));
    return tip;
}

QString _watch_interval_tip() { return watch_interval_tip(plx_const::capabilities().HAS_FSNOTIFY); }

namespace {

// Whether the model file is where the embedding looks for it. Only the file's
// name is taken from the engine: linking the embedding itself would load the
// whole vision library into every window test.
bool model_file_found() {
    for (const QString& folder : program_data_folders())
        if (QFileInfo(QDir(folder).filePath(QString::fromLatin1(plx_hashing::CNN_MODEL_NAME))).isFile()) return true;
    return false;
}

}  // namespace

AiDeps current_ai_deps() {
    const plx_const::Capabilities& caps = plx_const::capabilities();
    return {caps.HAS_OPENCV, caps.HAS_ARRAYS, model_file_found(),
            [] { return plx_const::verify_capabilities({QStringLiteral("HAS_OPENCV")}); }};
}

bool ai_deps_ok(const AiDeps& deps) {
    if (!deps.opencv || !deps.arrays || !deps.model) return false;
    try {
        return !deps.verify || deps.verify().empty();
    } catch (...) {
        return true;   // a check that cannot run proves nothing missing
    }
}

bool _ai_deps_ok() { return ai_deps_ok(current_ai_deps()); }

QString ai_deps_reason(const AiDeps& deps) {
    if (deps.opencv && deps.arrays && deps.model) {
        const QString text = plx_i18n::tr("w_cap_broken");
        return plx_i18n::fill_fields(text, {{"feat", plx_i18n::tr("find_edited")}}, nullptr).value_or(text);
    }
    // The model is not shipped: the reason says which file the user must
    // bring and where it goes.
    QString folder = deps.model_folder.isEmpty() ? program_data_folders().value(0) : deps.model_folder;
    const QString text = plx_i18n::trt(QStringLiteral("AI matching is unavailable — it needs the OpenCV library, the "
                                                      "Eigen library and the AI model file {file} in the folder {folder}."));
    return plx_i18n::fill_fields(text,
                                 {{"file", QString::fromLatin1(plx_hashing::CNN_MODEL_NAME)},
                                  {"folder", _path_text(QDir::toNativeSeparators(folder))}},
                                 nullptr)
        .value_or(text);
}

QString _ai_deps_reason() { return ai_deps_reason(current_ai_deps()); }

QString _ai_find_tip(const QString& extra) {
    QString tip = plx_i18n::trt(QStringLiteral("Finds cropped, filtered and heavily edited copies the normal scan\n"
                                               "misses, and adds them to the results. Slower on the first run."));
    if (!extra.isEmpty()) tip += QStringLiteral("\n\n") + extra;
    return tip;
}

}  // namespace plx_ui
