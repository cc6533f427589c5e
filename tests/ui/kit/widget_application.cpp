// The widgets of this suite need a QApplication (offscreen, as main sets).

#include "support/application.h"

#include <QApplication>

namespace {

std::unique_ptr<QCoreApplication> make_widgets(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

const plx_test::ApplicationKind WIDGETS(&make_widgets);

}  // namespace
