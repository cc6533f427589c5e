#pragma once
// Pictures for the deep-feature and ORB tests and benchmarks: scenes full of
// corners (shapes of many colours over a shaded ground), the same bytes on
// every machine, and the files made from them.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace plx_test {

// A w × h RGB scene of a few hundred filled rectangles, ellipses and
// triangles; different seeds give unrelated scenes. `noise` adds up to that
// much grain to every channel of every pixel, as a camera sensor would.
QImage textured_scene(int w, int h, std::uint32_t seed = 1, int noise = 0);

// Writes `bytes` to `path`; fails the process when it cannot.
QString write_file(const QString& path, const QByteArray& bytes);

}  // namespace plx_test
