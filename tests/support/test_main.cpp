// Every test executable starts here: it gets its own data home, temporary
// folder and XDG folders, so nothing a test does reaches the real home.

#include "support/application_kind.h"
#include "support/child_process.h"
#include "support/process_role.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // A process started in another role keeps the sandbox of the test that
    // started it.
    if (const std::optional<int> code = plx_test::run_process_role()) return *code;
    QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/plx_suite_XXXXXX"));
    if (!sandbox.isValid()) return 1;
    const QByteArray root = sandbox.path().toUtf8();
    for (const char* sub : {"home", "tmp", "xdg-data", "xdg-runtime", "xdg-config", "xdg-cache"})
        QDir().mkpath(QString::fromUtf8(root + "/" + sub));
    setenv("PLX_HOME", root + "/home", 1);
    setenv("TMPDIR", root + "/tmp", 1);
    setenv("XDG_DATA_HOME", root + "/xdg-data", 1);
    setenv("XDG_RUNTIME_DIR", root + "/xdg-runtime", 1);
    setenv("XDG_CONFIG_HOME", root + "/xdg-config", 1);
    setenv("XDG_CACHE_HOME", root + "/xdg-cache", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::chmod((root + "/xdg-runtime").constData(), 0700);

    if (const std::optional<int> code = plx_test::run_child_without_application_if_asked(argc, argv)) return *code;
    const std::unique_ptr<QCoreApplication> app = plx_test::make_test_application(argc, argv);
    // As the program does after making its application object, which takes
    // LC_NUMERIC from the environment; tests that need another one set it.
    std::setlocale(LC_NUMERIC, "C");
    if (const std::optional<int> code = plx_test::run_child_if_asked(argc, argv)) return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
