#pragma once
// A temporary folder owned by one test, removed with everything in it.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace plx_test {

class TempTree {
public:
    TempTree();
    const QString& root() const { return root_; }
    // Absolute path of `relative` inside the tree (not created).
    QString path(const QString& relative) const;
    // Writes `bytes` to `relative`, making folders on the way; returns the path.
    QString write(const QString& relative, const QByteArray& bytes = {});
    QString mkdir(const QString& relative);
    static QByteArray read(const QString& path);

private:
    QTemporaryDir dir_;
    QString root_;
};

// Deterministic non-repeating bytes, for files that must differ where a test
// says and nowhere else.
QByteArray patterned_bytes(qsizetype n, quint32 seed = 1);

}  // namespace plx_test
