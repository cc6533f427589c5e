// Where the embedding model's file is: asked by the scan before any network
// is loaded, so it needs no decoder (cnn_embedding.h).

#include "engine/deep/cnn_embedding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace plx_hashing {

namespace {

QString program_folder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : QString::fromStdString(exe.parent_path().string());
}

}  // namespace

QStringList cnn_model_folders() {
    const QString program = program_folder();
    if (program.isEmpty()) return {};
    return {QDir(program).filePath(QStringLiteral("data")), program};
}

QString cnn_model_path_in(const QStringList& folders) {
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QFileInfo info(QDir(folder).filePath(QString::fromLatin1(CNN_MODEL_NAME)));
        if (info.isFile()) return info.absoluteFilePath();
    }
    return {};
}

QString _cnn_model_path() { return cnn_model_path_in(cnn_model_folders()); }

}  // namespace plx_hashing
