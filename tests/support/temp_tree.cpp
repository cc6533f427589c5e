/*
 * Gives a test a folder of its own with helpers to fill and read it, and makes repeatable file
 * contents. Writes go through path(), so they are relative to the root, while read() takes a full
 * path such as write() returns.
 */
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace plx_test {

TempTree::TempTree() : dir_(QDir::tempPath() + QStringLiteral("/plx_test_XXXXXX")) {
    // Symbolic links are resolved once here, so paths built from the root match the canonical
    // ones.
    root_ = QFileInfo(dir_.path()).canonicalFilePath();
}

QString TempTree::path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }

QString TempTree::write(const QString& relative, const QByteArray& bytes) {
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    // A short write is as fatal as a failed open: a test must not go on with half a file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("TempTree: cannot write %s", qPrintable(p));
    return p;
}

QString TempTree::mkdir(const QString& relative) {
    const QString p = path(relative);
    QDir().mkpath(p);
    return p;
}

QByteArray TempTree::read(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray patterned_bytes(qsizetype n, quint32 seed) {
    QByteArray out(n, Qt::Uninitialized);
    // Seed 0 starts at 1 and seed 1 at 2654435762; the shifts and xors below would never leave a
    // state of 0.
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xff);
    }
    return out;
}

}  // namespace plx_test
