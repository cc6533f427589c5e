// When a test starts this executable with the pool's worker marker (the
// image lookups do), it serves as a pool worker, as the program does,
// instead of running tests. Two file names stand for a decoder that
// misbehaves: a picture named "crash_decoder…" ends the worker as a crash
// does, one named "hang_decoder…" never gets an answer.

#include "pipeline/pool_codec.h"
#include "pipeline/pool_serve.h"
#include "store/archive.h"
#include "support/process_role.h"

#include <QCborArray>
#include <QFileInfo>

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace {

QCborValue misbehaving_analysis(const QCborValue& args) {
    const QString name = QFileInfo(args.toArray().at(0).toString()).fileName();
    if (name.startsWith(QLatin1String("crash_decoder"))) {
        std::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
        std::_Exit(139);
    }
    if (name.startsWith(QLatin1String("hang_decoder")))
        for (;;) ::pause();
    return plx_workers::analysis_task(args);
}

int serve() {
    plx_archive::install_member_access();
    plx_workers::register_pool_task(QString::fromLatin1(plx_workers::POOL_TASK_ANALYSIS), &misbehaving_analysis);
    return plx_workers::run_pool_worker();
}

const plx_test::ProcessRole WORKER(&plx_workers::is_pool_worker, &serve);

}  // namespace
