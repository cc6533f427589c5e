#pragma once
// Which application object main makes for a test executable: a
// QCoreApplication unless one of its files registers another kind. Window
// tests include support/widget_application.h, which registers a QApplication.

#include <QCoreApplication>

#include <memory>

namespace plx_test {

using ApplicationMaker = std::unique_ptr<QCoreApplication> (*)(int& argc, char** argv);

struct ApplicationKind {
    explicit ApplicationKind(ApplicationMaker make);
};

// For main(): the registered kind, else a QCoreApplication.
std::unique_ptr<QCoreApplication> make_test_application(int& argc, char** argv);

}  // namespace plx_test
