#pragma once
// Included by a window test executable: its main makes a QApplication
// (offscreen), so widgets, pixmaps and fonts work in every test.

#include "support/application_kind.h"

#include <QApplication>

namespace plx_test {

inline const ApplicationKind WIDGET_APPLICATION(
    [](int& argc, char** argv) -> std::unique_ptr<QCoreApplication> { return std::make_unique<QApplication>(argc, argv); });

}  // namespace plx_test
