/*
 * Holds the registered maker in a static created on first use, so registering before main needs no
 * file order; a later registration replaces an earlier one.
 */
#include "support/application_kind.h"

namespace plx_test {

namespace {
ApplicationMaker& registered() {
    static ApplicationMaker make = nullptr;
    return make;
}
}  // namespace

ApplicationKind::ApplicationKind(ApplicationMaker make) { registered() = make; }

std::unique_ptr<QCoreApplication> make_test_application(int& argc, char** argv) {
    if (registered()) return registered()(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace plx_test
