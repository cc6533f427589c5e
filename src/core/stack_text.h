#pragma once
// Call stacks as text for the log: the frames of a stack taken with the
// system's backtrace, each as "  #N 0x… symbol".

#include <QString>
#include <QStringList>

#include <span>

namespace plx_log {

// A C++ symbol or type name made readable; the name itself when it is not a
// mangled one, "?" for none.
QString demangle(const char* name);

// One line per frame, the first frame numbered 0: its address and the name
// of the function (or the file of the library) it lies in, "??" when unknown.
QStringList describe_frames(std::span<void* const> frames);

}  // namespace plx_log
