/*
 * The maker lives in a function-local static, so a registration at namespace scope in another file
 * works in whatever order files initialize; the last one wins.
 */
#include "support/application.h"

namespace plx_test {
namespace {

ApplicationMaker& maker() {
    static ApplicationMaker registered = nullptr;
    return registered;
}

}  // namespace

ApplicationKind::ApplicationKind(ApplicationMaker make) { maker() = make; }

std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv) {
    if (ApplicationMaker make = maker()) return make(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace plx_test
