#pragma once
// The application object a test executable's main makes before its tests
// run: a QCoreApplication, unless the executable registers another kind at
// namespace scope (a suite of widget tests needs a QApplication):
//
//     std::unique_ptr<QCoreApplication> make_widgets(int& argc, char** argv) {
//         return std::make_unique<QApplication>(argc, argv);
//     }
//     const plx_test::ApplicationKind WIDGETS(&make_widgets);
//
// The registration is kept apart from the maker so that this library stays
// free of Qt Gui and Widgets. Child bodies run with the same kind.

#include <QCoreApplication>

#include <memory>

namespace plx_test {

using ApplicationMaker = std::unique_ptr<QCoreApplication> (*)(int& argc, char** argv);

struct ApplicationKind {
    explicit ApplicationKind(ApplicationMaker make);
};

// For main(): the registered kind, else a QCoreApplication. `argc` must
// outlive the application.
std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv);

}  // namespace plx_test
