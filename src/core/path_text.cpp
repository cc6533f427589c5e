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

}  // namespace plx_const
