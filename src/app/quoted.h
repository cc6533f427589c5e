#pragma once
// The quoted form of a text in the command line's messages and log lines:
// the text between single quotes, or double quotes when it holds a single
// quote and no double quote; a backslash and the chosen quote escaped;
// "\n", "\r" and "\t" written as such; every other character Unicode does
// not class as printable (controls, format characters, separators other
// than the plain space, surrogates, private-use and unassigned code points)
// written as "\xhh", "\uhhhh" or "\Uhhhhhhhh". Printable non-ASCII
// characters stay as they are. A lone surrogate (a byte of an argument
// that was not UTF-8) shows as "\udcXX".
//
// A value quoted this way can always be told apart from the words around
// it, whatever it holds: a line break, a terminal control sequence or a
// right-to-left mark in a path cannot disguise a message.

#include <QString>
#include <QStringView>

namespace plovex {

QString quoted(QStringView text);

// Whether Unicode classes the code point as printable: not a control,
// format, surrogate, private-use or unassigned code point, and not a
// separator other than U+0020.
bool is_printable(char32_t cp);

}  // namespace plovex
