#pragma once
// Small files for the removal benches to remove.

#include <QFile>
#include <QString>
#include <QStringList>

namespace plx_bench {

// `n` small files IMG_00000.jpg … in `folder`.
inline QStringList make_small_files(const QString& folder, int n) {
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QChar(u'0'));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("small file body ");
        out << path;
    }
    return out;
}

}  // namespace plx_bench
