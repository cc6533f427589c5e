#pragma once
// What the related finders' files share; no other folder includes this.

#include "core/log.h"
#include "engine/related_groups.h"

#include <QString>

#include <cstddef>

namespace plx_related::detail {

// Asked before item 0, 256, 512 ...: true when the callback says stop (one
// that throws does not).
bool asked_to_stop(const AbortCallback& abort_cb, std::size_t item);
bool is_covered(const PathSet& covered, const QString& path);
bool has_ext_in(const QString& path, const plx_const::ExtSet& exts);
// The folder of the absolute form of `path`, without a trailing "/" (but
// "/" itself for files at the root).
QString abs_folder(const QString& path);
// The last component of `path` split at its extension: (stem, ".ext" or empty).
std::pair<QString, QString> stem_and_ext(const QString& path);

// Runs a finder; anything it throws (memory) becomes an empty list and one
// warning, so no exception leaves the module.
template <class F>
Groups guarded(const char* finder, F&& run) {
    try {
        return run();
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Warning, "[related] %1 gave up", QString::fromLatin1(finder));
    }
    return {};
}

}  // namespace plx_related::detail
