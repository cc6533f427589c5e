#pragma once
// What the related finders' files share; no other folder includes this.

#include "core/log.h"
#include "engine/related/related_groups.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace plx_related::detail {

// Asked before item 0, 256, 512 ...: true when the callback says stop (one
// that throws does not).
bool asked_to_stop(const AbortCallback& abort_cb, std::size_t item);
bool is_covered(const PathSet& covered, const QString& path);
bool has_ext_in(const QString& path, const plx_const::ExtSet& exts);
// The absolute, clean form of a path split into folder, stem and extension;
// `abs` shares the caller's text when the path already is one.
struct PathParts {
    QString abs;
    qsizetype slash = -1;   // of the last "/"
    qsizetype dot = 0;      // where the extension begins (abs.size() when none)
    // Without a trailing "/", but "/" itself for files at the root.
    QStringView folder() const { return slash <= 0 ? QStringView(u"/") : QStringView(abs).first(slash); }
    QStringView stem() const { return QStringView(abs).sliced(slash + 1, dot - slash - 1); }
    QStringView ext() const { return QStringView(abs).sliced(dot); }   // ".ext" or empty
};
PathParts parts_of(const QString& path);
QString abs_folder(const QString& path);
// The last component of `path` split at its extension: (stem, ".ext" or empty).
std::pair<QString, QString> stem_and_ext(const QString& path);
// One text of several, each ended by a zero character, so no two lists of
// parts give the same key.
QString joined_key(std::initializer_list<QStringView> parts);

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
