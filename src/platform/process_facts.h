#pragma once
// Facts about the running process that code without a Qt application object
// needs: which thread is the process's first, how it was started, and a name
// by which a library can open a file this process already holds open.

#include <QByteArray>

namespace plx_platform {

// True on the thread that started the process (the one running main).
bool is_main_thread();
// The process's first command-line argument as given; empty when the system
// does not tell it.
QByteArray first_argument();
// A path that opens the same file as the open descriptor `fd`, even when its
// name was meanwhile given to another file; empty when the system has none.
QByteArray path_of_open_file(int fd);

}  // namespace plx_platform
