#pragma once
// HOME, XDG_DATA_HOME and the data home inside one temporary folder, set
// once per process before the program's paths are first read; the benches
// that move files to the bin or the quarantine work only in there.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace plx_bench {

inline const QString& home_sandbox() {
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/plx_bench_home_XXXXXX"));
        const QByteArray root = d->path().toUtf8();
        for (const char* sub : {"home", "user-home", "xdg-data"}) QDir().mkpath(QString::fromUtf8(root + '/' + sub));
        ::setenv("PLX_HOME", root + "/home", 1);
        ::setenv("HOME", root + "/user-home", 1);
        ::setenv("XDG_DATA_HOME", root + "/xdg-data", 1);
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

// An empty folder `name` in the sandbox (emptied when it was there).
inline QString fresh_folder(const QString& name) {
    const QString folder = home_sandbox() + u'/' + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

}  // namespace plx_bench
