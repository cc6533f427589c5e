#include "core/path_text.h"

#include <algorithm>

namespace plx_const {

std::pair<QStringView, QStringView> splitext(QStringView path) {
    qsizetype sep = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    sep = std::max(sep, path.lastIndexOf(u'\\'));
#endif
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > sep) {
        for (qsizetype i = sep + 1; i < dot; ++i)
            if (path[i] != u'.') return {path.left(dot), path.mid(dot)};
    }
    return {path, QStringView()};
}

QString lower_ext(QStringView path) { return splitext(path).second.toString().toLower(); }

QString base_name(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString folder_part(const QString& path) {
    const qsizetype i = path.lastIndexOf(u'/');
    return i < 0 ? QString() : i == 0 ? QStringLiteral("/") : path.left(i);
}

QString join_path(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

}  // namespace plx_const
