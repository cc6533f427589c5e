#pragma once
// Process services the program needs of the operating system.

#include <QString>

namespace plx_platform {

class ProcessServices {
public:
    virtual ~ProcessServices() = default;
    // Attaches the standard streams to the console of the parent process where
    // the system separates window programs from console ones; true when it
    // reopened at least one stream (on Linux, false at once: the streams
    // stay as they are).
    virtual bool attach_parent_console() = 0;
    // True while a process with this id exists.
    virtual bool is_process_alive(qint64 pid) = 0;
    // Asks the system to end this process when its parent dies; false when
    // the system offers no such request.
    virtual bool end_with_parent() = 0;
};

ProcessServices& process_services();

}  // namespace plx_platform
