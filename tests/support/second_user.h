#pragma once
// A second real user for the tests of what other users can do: when the
// tests run as root, commands run as "nobody" through setpriv; otherwise the
// tests that need one are skipped (second_user_unavailable says why).

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

namespace plx_test {

inline constexpr uid_t SECOND_USER = 65534;

// Why a second user cannot be had here; empty when one can.
QString second_user_unavailable();

// setpriv and its arguments: a command put after them runs as the second user.
QStringList as_second_user();

// While it lives, every folder from `path` up to "/" can be passed through
// by other users (their execute bit set); each is put back as it was after.
class PassableToOthers {
public:
    explicit PassableToOthers(const QString& path);
    ~PassableToOthers();
    PassableToOthers(const PassableToOthers&) = delete;
    PassableToOthers& operator=(const PassableToOthers&) = delete;

private:
    struct Opened {
        QString path;
        unsigned mode;
    };
    std::vector<Opened> opened_;
};

// A copy of `program`, and of the files named `beside` in its folder (its
// modules), in `folder` (made here): the build folder may lie where the
// second user cannot go (under /root, say). `folder` must lie in a tree made
// passable to others. The copy's path, or empty with the reason in `why`
// when no copy the second user can run could be made.
QString program_for_second_user(const QString& program, const QStringList& beside, const QString& folder,
                                QString& why);

// Runs `script` with /bin/sh as the second user, "$1"… being `args`; its
// exit code, or -1 when it did not end by itself within the wait.
int run_shell_as_second_user(const QString& script, const QStringList& args = {});

}  // namespace plx_test
