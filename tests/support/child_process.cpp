#include "support/child_process.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace plx_test {

namespace {

constexpr char CHILD_MARKER[] = "PLX_TEST_CHILD";

std::map<std::string, ChildBody>& bodies() {
    static std::map<std::string, ChildBody> registered;
    return registered;
}

}  // namespace

ChildRegistration::ChildRegistration(const char* name, ChildBody body) { bodies()[name] = body; }

ChildResult run_child(const char* name, const QStringList& args, int timeout_ms) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_MARKER), QString::fromUtf8(name));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), args);
    ChildResult result;
    if (!child.waitForStarted(timeout_ms)) return result;
    if (!child.waitForFinished(timeout_ms)) {
        child.kill();
        child.waitForFinished(5000);
        result.output = child.readAll();
        return result;
    }
    result.output = child.readAll();
    result.exited = child.exitStatus() == QProcess::NormalExit;
    result.exit_code = child.exitCode();
    return result;
}

std::optional<int> run_child_if_asked(int argc, char** argv) {
    const QByteArray name = qgetenv(CHILD_MARKER);
    if (name.isEmpty()) return std::nullopt;
    ::unsetenv(CHILD_MARKER);
    const auto it = bodies().find(name.toStdString());
    if (it == bodies().end()) {
        std::fprintf(stderr, "no child body named %s\n", name.constData());
        return 97;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return it->second(args);
}

}  // namespace plx_test
