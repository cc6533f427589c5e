#pragma once
// Keeps the folders of src/ layered: every module exports src/ as its include
// root, so only this check stops a folder from including a header of a folder
// above it. It also keeps window code off QObject::tr: a class deriving from
// QObject inherits tr(), which silently wins an unqualified call over the
// program's own lookup, so in src/ui that lookup is always called qualified.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace plx_test {

struct LayerFinding {
    QString file;   // relative to the source root
    int line = 0;
    QString what;
};

// The text with comments and the contents of string and character literals
// blanked out (quotes and line breaks stay), so that offsets and line numbers
// still match the original.
QByteArray code_only(const QByteArray& text);

// Checks one file. `relative` is its path below the source root ("engine/x.cpp");
// `order` lists the layers from the lowest up, each a folder below the source
// root ("engine", "ui/kit") or the folders of one rank joined by "|"
// ("ui/cards|ui/review"), which may not include each other; a path belongs to
// the longest folder it lies in. `exists` answers whether a path below the
// source root names a file (for includes written relative to the including
// file).
std::vector<LayerFinding> check_file(const QString& relative, const QByteArray& text, const QStringList& order,
                                     const std::function<bool(const QString&)>& exists);

// The source tree this build was configured from, and its layers from the
// lowest up (the build's own order, the window's folders in place of "ui").
QString source_root();
QStringList layer_order();

// Checks every .h, .hpp and .cpp file below `root`.
std::vector<LayerFinding> check_tree(const QString& root, const QStringList& order);

}  // namespace plx_test
