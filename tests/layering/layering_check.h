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
// `order` lists the top folders from the lowest layer up; `exists` answers
// whether a path below the source root names a file (for includes written
// relative to the including file). `inner` lists, lowest first, the
// sub-folders ("engine/hashes") of the top folders that are layered inside
// too: every file of such a folder lies in one of them, and includes between
// them go one way, like those between top folders. An entry may name several
// sub-folders of one rank ("ui/cards|ui/review"), which may not include each
// other.
std::vector<LayerFinding> check_file(const QString& relative, const QByteArray& text, const QStringList& order,
                                     const std::function<bool(const QString&)>& exists,
                                     const QStringList& inner = {});

// The source tree this build was configured from, its folders from the
// lowest layer up and the layered sub-folders (the build's own order).
QString source_root();
QStringList layer_order();
QStringList inner_layer_order();

// Checks every .h, .hpp and .cpp file below `root`.
std::vector<LayerFinding> check_tree(const QString& root, const QStringList& order, const QStringList& inner = {});

}  // namespace plx_test
