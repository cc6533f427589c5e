#pragma once
// Names the calling thread as the system shows it (`ps -L`, debuggers, the
// hang watchdog's stack dumps).

#include <QString>

namespace plx_platform {

// Linux keeps at most 15 bytes of a name: a longer one is cut at a character
// boundary. Failures are ignored; a thread without a name still runs.
void set_current_thread_name(const QString& name);
// The calling thread's name as the system holds it; empty when unknown.
QString current_thread_name();

}  // namespace plx_platform
