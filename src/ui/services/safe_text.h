#pragma once
// Texts made safe for where they are shown: labels that Qt must not read as
// rich text, accessible names, long paths that may wrap, error messages
// without full paths, and clipboard text. None of them fails: on any trouble
// they return their input.

#include <QString>

namespace plx_ui {

// Where _breakable_path puts break chances in a run without separators:
// after its PATH_BREAK_RUN-th character and every PATH_BREAK_EVERY after.
inline constexpr int PATH_BREAK_RUN = 32;
inline constexpr int PATH_BREAK_EVERY = 16;

// A text for a Qt label: unchanged when it holds neither "<" nor "&";
// otherwise escaped HTML in a pre-wrap body, so that Qt shows it literally,
// line breaks and runs of spaces included.
QString _as_plain(const QString& text);

// The plain text of a text Qt would take for rich text (for accessible
// names); any other text unchanged.
QString _spoken(const QString& text);

// A path (or a number with its Latin unit) as the window shows it, alone or
// inside a sentence: in a right-to-left language a left-to-right mark at
// each end keeps it reading left to right, so its slashes stay on their
// side; unchanged in other languages. The one way a path reaches a label
// that is not an ElideLabel eliding at the left (which reads left to right
// itself); the tables of those languages mark their path fields the same
// way.
QString _path_text(const QString& path);

// The text with zero-width spaces after every "\" and "/" and inside long
// runs without them, so that a label may wrap a long path.
QString _breakable_path(const QString& text);

// The text with every absolute path in it (quoted or not; drive, UNC and
// POSIX paths of two parts or more) cut to its base name, quotes kept; a
// path whose base name is empty becomes "…". For error texts shown to the
// user, who need the name, not where it lies.
QString _scrub_paths(const QString& text);

// The text with characters UTF-8 cannot hold (lone surrogates of Windows
// names) written as "\uXXXX", for the clipboard.
QString clip_safe(const QString& text);

}  // namespace plx_ui
