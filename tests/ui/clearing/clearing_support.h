#pragma once
// The clearing suites' ground: an empty data home per test with real stores
// made in it, a file remover that refuses chosen paths (Linux deletes even an
// open file, so "cannot delete" is played), and a snapshot of a folder tree
// outside the data home to prove that clearing never reaches it.

#include "core/data_home.h"
#include "engine/grouping/ignored_pairs.h"
#include "platform/seam.h"
#include "store/hash_cache.h"
#include "store/store_state.h"
#include "ui/services/cache_clear.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <cerrno>

namespace plx_test {

class RefusingFiles final : public plx_ui::ClearingFiles {
public:
    plx_platform::FileResult remove_file(const QString& path) override {
        if (refused.contains(path)) return plx_platform::FileResult(plx_platform::OsError{EBUSY, 0, path});
        return ClearingFiles::remove_file(path);
    }
    QStringList refused;
};
using ClearingSeam = plx_platform::Seam<plx_ui::ClearingFiles>;

inline QString home(const QString& name) { return QDir(plx_const::HOME_DIR()).filePath(name); }

inline void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool present(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// A hash cache holding one meta value, committed and closed; its key file beside it.
inline void make_hash_cache() {
    plx_cache::HashCache cache(plx_const::CACHE_DB_PATH());
    cache.set_meta(QStringLiteral("probe"), QStringLiteral("kept"));
    cache.commit();
    cache.close();
}
inline std::optional<QString> hash_cache_probe() {
    plx_cache::HashCache cache(plx_const::CACHE_DB_PATH());
    return cache.get_meta(QStringLiteral("probe"));
}
inline QString key_path() { return plx_const::CACHE_DB_PATH() + QStringLiteral(".key"); }

// Every file under `root` (links as links) with its bytes.
inline QMap<QString, QByteArray> tree_contents(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        out.insert(p, info.isSymLink() ? ("link:" + info.symLinkTarget().toUtf8())
                      : info.isDir()   ? QByteArray("dir")
                                       : read_file(p));
    }
    return out;
}

// An empty data home and fresh store flags for every test.
class ClearingTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        plx_cache::detail::reset_store_state_for_tests();
        plx_grouping::detail::reset_migration_flag_for_tests();
        QDir(plx_const::HOME_DIR()).removeRecursively();
        ASSERT_TRUE(plx_const::ensure_data_home());
    }
};

}  // namespace plx_test
