#include "platform/process.h"
#include "platform/seam.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>

namespace plx_platform {
namespace {

class LinuxProcessServices final : public ProcessServices {
public:
    // Console programs here keep the streams they were started with.
    bool attach_parent_console() override { return false; }
    bool is_process_alive(qint64 pid) override {
        if (pid <= 0) return false;
        // EPERM means the process exists but belongs to someone else.
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }
    bool end_with_parent() override { return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0; }
};

}  // namespace

ProcessServices& process_services() { return Seam<ProcessServices>::get<LinuxProcessServices>(); }

}  // namespace plx_platform
